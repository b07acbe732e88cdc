// A player's first flight with the built client against the game session:
// Return spawns at a field slot, I starts the engine, W held opens the
// throttle and the aircraft rolls down the runway; the game menu quits.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/shell/flying_fixture.h"

namespace tavu::shell::testing_flying {
namespace {

TEST_F(FlyingE2e, SpawnsStartsTheEngineAndRollsThenQuitsThroughTheMenu) {
  ASSERT_NO_FATAL_FAILURE(join());
  ASSERT_NO_FATAL_FAILURE(spawn());
  const auto parked = capture("parked.png");
  ASSERT_NO_FATAL_FAILURE(ignite_and_open_throttle());

  // The aircraft gathers speed and leaves its slot behind.
  constexpr std::int64_t kRollMm = 10'000;
  const bool rolled = eventually([&] { return session_.record().farthest_mm > kRollMm; });
  const Span roll = since_throttle_opened();
  auto flight = session_.record();
  EXPECT_TRUE(rolled) << "moved " << flight.farthest_mm << " mm at up to " << flight.top_speed_mm_s << " mm/s\n"
                      << output_.err;
  EXPECT_GT(flight.top_speed_mm_s, 0);
  std::printf("ground_roll wall_ms=%lld ticks=%llu distance_mm=%lld top_speed_mm_s=%lld\n",
              static_cast<long long>(roll.wall.count()), static_cast<unsigned long long>(roll.ticks),
              static_cast<long long>(flight.farthest_mm), static_cast<long long>(flight.top_speed_mm_s));
  const auto rolling = capture("rolling.png");
  EXPECT_GT(x_.pixels_differing(parked, rolling), 1000);

  // The spawn came after the join, then inputs for the seated aircraft:
  // one ignition toggle and a throttle that only rises while W is held.
  // W is let go first, so the throttle stops rising; the session has
  // applied all it received once its highest throttle is the newest one.
  x_.tool("xdotool keyup w");
  w_held_ = false;
  std::vector<peers::UplinkControlInput> inputs;
  EXPECT_TRUE(eventually([&] {
    auto [record, frames] = session_.record_and_inputs();
    flight = std::move(record);
    inputs = control_inputs(frames);
    return !inputs.empty() && flight.highest_throttle == inputs.back().controls.throttle &&
           flight.ignition_toggles >= 1;
  }));
  const auto& reliable = flight.reliable;
  const auto join_at = std::ranges::find(reliable, "join_session");
  EXPECT_NE(join_at, reliable.end());
  EXPECT_NE(std::find(join_at, reliable.end(), "spawn"), reliable.end());
  EXPECT_EQ(flight.ignition_toggles, 1u);
  std::vector<int> throttles;
  int ignition_inputs = 0;
  for (const auto& input : inputs) {
    EXPECT_EQ(input.aircraft_id, "a1");
    throttles.push_back(input.controls.throttle);
    ignition_inputs += input.controls.toggle_ignition ? 1 : 0;
  }
  EXPECT_EQ(ignition_inputs, 1);
  ASSERT_FALSE(throttles.empty());
  EXPECT_TRUE(std::ranges::is_sorted(throttles));
  EXPECT_LT(throttles.front(), throttles.back());
  EXPECT_EQ(flight.highest_throttle, throttles.back());

  // The client predicted its own aircraft stepping along.
  const auto steps =
      line_values(read(presentation_log()), "presentation_timing_tick ", " local_aircraft=a1 ", "local_raw_step_mm");
  EXPECT_TRUE(std::ranges::any_of(steps, [](double mm) { return mm > 0.0; })) << steps.size() << " local samples";

  quit_through_menu();
}

// The session program, started by hand as the notes say, hands the client
// all it needs to join without a network: a certificate the client reads,
// the start-up documents and the client's arguments, for the session the
// client joins by default. The client joins and spawns with them.
TEST_F(FlyingE2e, TheSessionProgramGivesTheClientAllItNeedsToJoin) {
  std::map<std::string, std::string> env;
  e2e::keep_from_parent(env, {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"});
  program_ = e2e::spawn({TAVU_TEST_GAME_SESSION_BINARY, "--cert-out", (root_ / "session.der").string(),
                         "--client-files-out", root_.string(), "--port", "0", "--minutes", "2"},
                        env);
  ASSERT_GT(program_.pid, 0);
  const auto listening = [](const e2e::Output& o) { return o.out.find('\n') != std::string::npos; };
  ASSERT_TRUE(e2e::wait_output(program_, program_output_, listening, 30s)) << program_output_.err;
  const std::string line = program_output_.out.substr(0, program_output_.out.find('\n'));
  ASSERT_TRUE(line.starts_with("test_game_session_listening addr=127.0.0.1:")) << line;
  const auto at = line.find(" client_args=");
  ASSERT_NE(at, std::string::npos) << line;
  std::vector<std::string> client_args;
  std::istringstream words(line.substr(at + 13));
  for (std::string word; words >> word;) client_args.push_back(word);

  ASSERT_NO_FATAL_FAILURE(join(client_args));
  x_.tool("xdotool key Return");
  EXPECT_TRUE(eventually([&] { return title().find(" aircraft=a1 state=spawned ") != std::string::npos; })) << title();

  e2e::terminate(child_);
  EXPECT_EQ(e2e::wait_exit(child_, output_, 30s), 0) << output_.err;
  e2e::terminate(program_);
  EXPECT_EQ(e2e::wait_exit(program_, program_output_, 30s), 0) << program_output_.err;
  EXPECT_NE(program_output_.out.find("\ntest_game_session_ended inputs="), std::string::npos) << program_output_.out;
}

}  // namespace
}  // namespace tavu::shell::testing_flying
