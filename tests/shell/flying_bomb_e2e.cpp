// A loaded aircraft drops a bomb: the game session starts the pilot in the
// air with two bombs aboard and X releases one. The session's world drops
// it and reports it, the count falls, the client draws the bomb on its way
// down and then its mark where it struck the ground.
#include "core/sim_command.h"
#include "tests/shell/flying_fixture.h"

namespace tavu::shell::testing_flying {
namespace {

TEST_F(FlyingE2e, ReleasesABombThatFallsAndLeavesItsMark) {
  air_start_ = peers::AirStart{};
  health_log_ = true;
  ASSERT_NO_FATAL_FAILURE(join());
  ASSERT_NO_FATAL_FAILURE(spawn());
  const auto bombs_aboard = [&] {
    return session_.read([](peers::TestGameSession& s) {
      const core::SimAircraft* a = s.aircraft();
      return a != nullptr ? static_cast<int>(a->bombs_remaining) : -1;
    });
  };
  EXPECT_EQ(bombs_aboard(), 2);
  // The client's health line, once a second: how many shots and bombs it
  // draws in flight or fading, and how many bomb marks on the ground.
  const auto health = [&](const std::string& key) {
    return line_values(output_.err, "client_health_sample ", " ", key);
  };
  // The camera the newest health line names.
  const auto camera = [&] {
    const auto line = output_.err.rfind("client_health_sample ");
    const auto at = line == std::string::npos ? line : output_.err.find(" camera=", line);
    if (at == std::string::npos) return std::string();
    return output_.err.substr(at + 8, output_.err.find(' ', at + 8) - at - 8);
  };
  // Full throttle keeps the aircraft flying while the bomb falls.
  x_.tool("xdotool keydown w");
  w_held_ = true;
  // V steps through the cameras to the bomb camera, which looks down on
  // where a bomb would fall; each step is seen in the next health line.
  ASSERT_TRUE(eventually([&] { return !camera().empty(); })) << output_.err;
  // The keys go where the keyboard is: make sure the window still has it.
  ASSERT_TRUE(x_.focus(window_)) << "window " << window_ << " lost the keyboard";
  for (int presses = 0; presses < 4 && camera() != "BOMB"; ++presses) {
    const std::string before = camera();
    x_.tool("xdotool key v");
    ASSERT_TRUE(eventually([&] { return camera() != before; }))
        << "camera " << before << ", focus on " << x_.tool("xdotool getwindowfocus") << " (window " << window_ << ")\n"
        << output_.err;
  }
  ASSERT_EQ(camera(), "BOMB");
  (void)capture("loaded.png");

  const std::size_t samples_before = health("projectiles").size();
  x_.tool("xdotool key x");
  ASSERT_TRUE(eventually([&] { return session_.record().bombs_released == 1; })) << output_.err;
  EXPECT_EQ(bombs_aboard(), 1);
  // The status line in the window's title names the release the session reported.
  EXPECT_TRUE(eventually([&] { return title().find(" | a1 fired Secondary | ") != std::string::npos; })) << title();
  // The client draws the bomb on its way down: a health line counts it.
  EXPECT_TRUE(eventually([&] {
    const auto drawn = health("projectiles");
    return std::any_of(drawn.begin() + std::min(samples_before, drawn.size()), drawn.end(),
                       [](double n) { return n >= 1.0; });
  })) << output_.err;
  (void)capture("falling.png");

  // The session's world sees it strike the ground; the client marks the spot.
  ASSERT_TRUE(eventually([&] { return !session_.record().bomb_ends.empty(); })) << output_.err;
  const auto ends = session_.record().bomb_ends;
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].outcome, core::kBombOnTerrain);
  // The mark stays for two seconds; a health line that counts it is seen
  // within one, so the capture that follows shows it.
  EXPECT_TRUE(eventually([&] {
    const auto marks = health("bomb_decals");
    return std::any_of(marks.begin() + std::min(samples_before, marks.size()), marks.end(),
                       [](double n) { return n >= 1.0; });
  })) << output_.err;
  (void)capture("impact.png");
  EXPECT_EQ(bombs_aboard(), 1);

  quit_through_menu();
}

}  // namespace
}  // namespace tavu::shell::testing_flying
