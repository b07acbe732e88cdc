// A scripted run of tick and movement updates from the test game server to
// the real network client, drained as the main loop drains it, against the
// same frames applied in-process.
#include <gtest/gtest.h>

#include "tests/net/session_fixture.h"
#include "tests/state/event_drain.h"
#include "tests/state/scenario.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::kAuthAck;

using LiveUpdates = net::testing::SessionFixture;

TEST_F(LiveUpdates, ScriptedRunMatchesInProcessApplication) {
  const auto frames = read_scenario("scenario_live");
  ASSERT_FALSE(frames.empty());
  std::size_t updates_expected = 0;
  // Reliable frames are left out because the drain adds a report for an applied update, and these
  // reports are what the wait loop counts.
  for (const auto& f : frames) updates_expected += f.reliable ? 0 : 1;

  auto expected_env = std::make_shared<TestEnv>();
  ClientState expected = make_state();
  StateServices expected_services = make_services(expected_env);
  // The live client receives this acknowledgement before the script, so the in-process state has
  // to apply it too or the two dumps could differ from the start.
  ASSERT_FALSE(apply_scenario_frame(expected, expected_services, {true, std::string(kAuthAck)}));
  for (const auto& f : frames) ASSERT_FALSE(apply_scenario_frame(expected, expected_services, f));

  start_server();
  auto env = std::make_shared<TestEnv>();
  ClientState state = make_state();
  StateServices services = make_services(env);
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kAuthAck)));
    for (const auto& f : frames) {
      // The lane follows the script's flag. Order is kept within a lane, but not between the two.
      const auto lane = f.reliable ? net::testing::DownLane::Reliable : net::testing::DownLane::Update;
      EXPECT_TRUE(co_await server_->send_frame(lane, peers::text_bytes(f.json)));
    }
    std::size_t updates = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (updates < updates_expected && std::chrono::steady_clock::now() < until) {
      const DrainResult r = drain_network_events(state, services, h->event_receiver);
      EXPECT_FALSE(r.failure) << *r.failure;
      updates += r.reports.size();
      if (updates < updates_expected) co_await peers::sleep_for(1ms);
    }
    EXPECT_EQ(updates, updates_expected);
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
  // Compares whole dumps, so a difference in any dumped part of the state shows up without a check
  // of its own.
  EXPECT_EQ(dump_state(state, services), dump_state(expected, expected_services));
  // Two runs that both did nothing would also have equal dumps. This line proves that the script
  // had a visible effect.
  EXPECT_NE(dump_state(state, services).find("ace downed bravo"), std::string::npos);
}

}  // namespace
}  // namespace tavu::state::testing
