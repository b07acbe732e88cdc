// Whole frames of the loop on the dummy video driver, a virtual clock and a
// network handle whose thread the test plays through real channels.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "client/shell/frame_loop.h"
#include "client/shell/game_window.h"
#include "client/shell/render_target.h"
#include "client/state/view_scene.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/temp_folder.h"
#include "tests/shell/loop_rig.h"

namespace tavu::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time moves only when a test adds to t or the loop asks to sleep, so elapsed times in the tests
// are exact whatever the machine's speed. Each sleep request is also recorded, which lets a test
// tell a loop that paced itself from one that did not.
class VirtualClock final : public LoopClock {
 public:
  nanoseconds now() override { return t; }
  void sleep_for(nanoseconds d) override {
    sleeps.push_back(d);
    t += d;
  }
  nanoseconds t{milliseconds(1000)};
  std::vector<nanoseconds> sleeps;
};

using testing_loop::builtin_assets;

class FrameLoopRun : public testing_loop::LoopRig<::testing::Test> {
 protected:
  // The run starts at the clock's present reading, so time a test adds before the first run_frame
  // counts as elapsed time for that frame.
  FrameLoop make_loop(bool pace) {
    auto parts = loop_parts(clock_);
    parts.pace = pace;
    return FrameLoop(std::move(parts), clock_.now());
  }

  VirtualClock clock_;
};

TEST_F(FrameLoopRun, AFailureEventShowsANoticeAndTheLoopDrawsOnOffline) {
  auto loop = make_loop(true);
  // Queued before the first frame, so that one frame has to take the event, go offline and still
  // finish.
  events_tx_.send(net::NetworkEvent::Failed{"server went away"});
  testing::internal::CaptureStderr();
  auto first = loop.run_frame();
  const auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().display();
  // A reported failure is not an error of the frame: the result holds Continue, and only online()
  // and the status text change.
  EXPECT_EQ(*first, FrameStep::Continue);
  EXPECT_FALSE(loop.online());
  EXPECT_NE(state_.session.status_text.find("network disconnected: server went away"), std::string::npos)
      << state_.session.status_text;
  EXPECT_NE(err.find("client_network_fatal"), std::string::npos) << err;

  // The thread is gone for good; the loop no longer looks at its channel.
  events_tx_ = {};
  clock_.t += milliseconds(20);
  // The sender is now gone, which would end an online run with a Network error, as the next test
  // shows. Success here proves that the offline loop leaves the channel alone.
  auto second = loop.run_frame();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(loop.frames(), 2u);
  EXPECT_EQ(loop.counters().commands_sent, 0u);
  EXPECT_FALSE(commands_rx_->try_recv());
}

TEST_F(FrameLoopRun, AClosedEventChannelEndsTheRunWithTheNetworkText) {
  auto loop = make_loop(true);
  // Assigning an empty sender drops the old one and closes the channel without a Failed event
  // first. That case ends the run instead of taking it offline.
  events_tx_ = {};
  auto frame = loop.run_frame();
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().kind, RunError::Kind::Network);
  EXPECT_EQ(frame.error().display(), "client event channel closed unexpectedly");
  EXPECT_EQ(loop.frames(), 0u);
}

TEST_F(FrameLoopRun, PacesToThePeriodOnlyWhenThePresentDoesNotWait) {
  {
    auto paced = make_loop(true);
    ASSERT_TRUE(paced.run_frame());
    // The virtual clock stands still inside the frame: the whole period is slept.
    ASSERT_EQ(clock_.sleeps.size(), 1u);
    // A sixtieth of a second rounded up to whole microseconds: 16,667 us.
    EXPECT_EQ(clock_.sleeps[0], nanoseconds{16'667'000});
  }
  clock_.sleeps.clear();
  // The second loop gets a fresh channel and handle. The new sender has to stay alive in
  // events_tx_, since a closed channel would make run_frame fail.
  auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
  events_tx_ = std::move(events_tx);
  handle_.emplace();
  handle_->event_receiver = std::move(events_rx);
  auto vsynced = make_loop(false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(vsynced.run_frame());
  EXPECT_TRUE(clock_.sleeps.empty());
}

// A KEEP pressed before the deadline keeps, however long the loop stalls
// between the key and the frame that takes it; unanswered, the change goes
// back in the first frame at the deadline.
TEST_F(FrameLoopRun, AKeepPressedBeforeTheDeadlineSurvivesAStalledFrame) {
  namespace ms = input::menu_state;
  const auto root = testing_files::make_unique_temp_folder("tavu_test_keep");
  const auto settings = root / "player-settings.json";
  auto made = create_window_and_renderer(real_sdl_video_calls(), RenderTargetPreset::R640x480, std::nullopt, false);
  ASSERT_TRUE(made) << made.error();
  GameWindow window = std::move(*made);
  // Both passes share one window and one settings path, so each pass first undoes what the one
  // before left: the kept 1024x768 size, the settings file and the menu state.
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    ASSERT_TRUE(window.set_logical_size(RenderTargetPreset::R640x480));
    std::filesystem::remove(settings);
    auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
    events_tx_ = std::move(events_tx);
    handle_.emplace();
    handle_->event_receiver = std::move(events_rx);
    controls_ = input::FlightControlState{};
    auto parts = loop_parts(clock_);
    parts.game_window = &window;
    // Only the settings path is answered, which keeps the test's writes inside the temporary
    // folder; other variables read as unset. The lambda refers to settings, which outlives the
    // loop.
    parts.env = [&](std::string_view name) {
      return name == "TAVU_PLAYER_SETTINGS_PATH" ? std::optional<std::string>(settings.string()) : std::nullopt;
    };
    FrameLoop loop(std::move(parts), clock_.now());
    // 1024x768 picked on the resolution page; the next frame applies it.
    input::open_game_menu(controls_.game_menu, 0);
    controls_.game_menu.state = ms::ResolutionList;
    controls_.game_menu.selection = 1;
    input::game_menu_confirm(controls_.game_menu);
    ASSERT_TRUE(loop.run_frame());
    ASSERT_EQ(controls_.game_menu.state, ms::KeepResolution);
    ASSERT_EQ(loop.screen(), ui2d::Screen(1));

    if (answered) {
      clock_.t += std::chrono::seconds(3);
      SDL_Event key{};
      key.type = SDL_KEYDOWN;
      key.key.state = SDL_PRESSED;
      key.key.keysym.sym = SDLK_RETURN;
      // The key waits in SDL's queue while the clock jumps, so the next frame starts 3 + 16 = 19 s
      // after the change with the key still unread. The answer has to win over the deadline that
      // passed meanwhile.
      SDL_PushEvent(&key);
    }
    // The stall: the next frame starts past the deadline.
    clock_.t += std::chrono::seconds(16);
    ASSERT_TRUE(loop.run_frame());
    // Both outcomes return to the resolution list, so only the screen and the settings file tell
    // them apart: a kept size is saved, one that went back leaves no file.
    EXPECT_EQ(controls_.game_menu.state, ms::ResolutionList);
    EXPECT_EQ(loop.screen(), ui2d::Screen(answered ? 1 : 0));
    EXPECT_EQ(std::filesystem::exists(settings), answered);
  }
  std::filesystem::remove_all(root);
}

TEST_F(FrameLoopRun, QuitEventEndsTheLoopBeforeDrawing) {
  auto loop = make_loop(true);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  auto frame = loop.run_frame();
  // Quitting is a normal result, not an error, and the unfinished frame is not counted.
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, FrameStep::Quit);
  EXPECT_EQ(loop.frames(), 0u);
}

// The full map shows terrain whenever the session names the loaded world,
// whether or not the server turned terrain on; the 3D view asks for both.
TEST_F(FrameLoopRun, TheMapDrawsTheTerrainOfTheNamedWorldWhateverTheTerrainSwitch) {
  const auto& world = builtin_assets().world->canonical_world;
  struct Case {
    const char* world_id;
    bool terrain_enabled;
    bool terrain_drawn;
    bool view_has_world;
  };
  // The first case separates the two rules: the name matches but the switch is off, so the map has
  // terrain and the 3D view has no world. The last shows that the switch cannot make up for
  // another name.
  const Case cases[] = {
      {world.definition.world_id.c_str(), false, true, false},
      {world.definition.world_id.c_str(), true, true, true},
      {"another_world", true, false, false},
  };
  // The map's plain background, (18, 26, 40), where no terrain is drawn.
  constexpr std::uint32_t kBackground = 0xFF121A28;
  for (const Case& c : cases) {
    state_.session.world.world_id = c.world_id;
    state_.session.world.terrain_enabled = c.terrain_enabled;
    auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
    events_tx_ = std::move(events_tx);
    handle_.emplace();
    handle_->event_receiver = std::move(events_rx);
    auto loop = make_loop(false);
    ASSERT_TRUE(loop.run_frame());
    // With the map closed, the pixels counted below would not be the map's.
    ASSERT_TRUE(loop.view().map_open);
    std::vector<std::uint32_t> pixels(640 * 480);
    ASSERT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), 640 * 4), 0)
        << SDL_GetError();
    const auto background = std::count(pixels.begin(), pixels.end(), kBackground);
    // Of 307,200 pixels, fewer than 30,720 may be background with terrain and more than 153,600
    // must be without it. The wide gap leaves room for whatever else the map draws.
    if (c.terrain_drawn) {
      EXPECT_LT(background, std::ssize(pixels) / 10) << c.world_id << " terrain " << c.terrain_enabled;
    } else {
      EXPECT_GT(background, std::ssize(pixels) / 2) << c.world_id << " terrain " << c.terrain_enabled;
    }
    const scene::ViewScene scene = state::build_view_scene(state_, nullptr);
    EXPECT_EQ(view3d::frame_world(scene, builtin_assets()) != nullptr, c.view_has_world) << c.world_id;
  }
}

}  // namespace
}  // namespace tavu::shell

namespace tavu::shell {
namespace {

TEST_F(FrameLoopRun, OneInputCommandPerFixedStepFromTheRunStart) {
  // The ids have to link up: the local player p1 is a member holding a1, and a1 is in the fleet.
  state_.session.local_player_id = "p1";
  protocol::SessionMemberSnapshot member;
  member.player_id = "p1";
  member.aircraft_id = "a1";
  state_.session.members.emplace("p1", member);
  protocol::AircraftSnapshot aircraft;
  aircraft.aircraft_id = "a1";
  state_.fleet.aircraft.emplace("a1", aircraft);
  auto loop = make_loop(false);

  std::vector<std::uint32_t> sequences;
  // Empties the channel, so each call yields just the commands sent since the last one. The
  // input's tick field carries the sequence number.
  auto take_sent = [&] {
    sequences.clear();
    while (auto command = commands_rx_->try_recv()) {
      const auto& input = std::get<net::NetworkCommand::ControlInput>(command->value).input;
      EXPECT_EQ(input.aircraft_id, "a1");
      sequences.push_back(input.tick);
    }
  };
  // The first frame comes a whole second after the run start: a stall
  // sends six commands, not sixty, and leaves nothing behind.
  clock_.t += std::chrono::seconds(1);
  ASSERT_TRUE(loop.run_frame());
  take_sent();
  EXPECT_EQ(sequences, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  // A second holds about sixty steps; those beyond the six sent are dropped, not carried into
  // later frames.
  EXPECT_EQ(loop.tick_clock().backlog, nanoseconds{0});

  // 10 ms is short of one step, so nothing is sent, but the time is kept and the next 10 ms
  // completes the step.
  clock_.t += milliseconds(10);
  ASSERT_TRUE(loop.run_frame());
  take_sent();
  EXPECT_TRUE(sequences.empty());
  clock_.t += milliseconds(10);
  ASSERT_TRUE(loop.run_frame());
  take_sent();
  EXPECT_EQ(sequences, (std::vector<std::uint32_t>{7}));
  // 20,000,000 ns less one step of 16,666,666 ns leaves 3,333,334 ns.
  EXPECT_EQ(loop.tick_clock().backlog, nanoseconds{3'333'334});
  EXPECT_EQ(loop.input_sequence(), 8u);

  // Without an aircraft the clock starts over instead of piling up.
  state_.fleet.aircraft.clear();
  // With the backlog, 50 ms would be enough for three steps, yet none is sent and the backlog is
  // cleared.
  clock_.t += milliseconds(50);
  ASSERT_TRUE(loop.run_frame());
  take_sent();
  EXPECT_TRUE(sequences.empty());
  EXPECT_EQ(loop.tick_clock().backlog, nanoseconds{0});
}

TEST_F(FrameLoopRun, TheFramesActionsGoOutBeforeItsInputCommands) {
  state_.session.local_player_id = "p1";
  protocol::SessionMemberSnapshot member;
  member.player_id = "p1";
  member.aircraft_id = "a1";
  state_.session.members.emplace("p1", member);
  protocol::AircraftSnapshot aircraft;
  aircraft.aircraft_id = "a1";
  state_.fleet.aircraft.emplace("a1", aircraft);
  auto loop = make_loop(false);
  controls_.load_bomb_request = true;
  controls_.camera_request = true;
  controls_.look_left_wing = true;
  // 20 ms covers exactly one fixed step, hence the single input expected below.
  clock_.t += milliseconds(20);
  ASSERT_TRUE(loop.run_frame());
  std::vector<std::string> kinds;
  // Commands come out in the order they were sent, so the list shows which went first. Other kinds
  // of command are passed over.
  while (auto command = commands_rx_->try_recv()) {
    if (std::holds_alternative<net::NetworkCommand::TextCommand>(command->value))
      kinds.push_back(std::get<net::NetworkCommand::TextCommand>(command->value).text);
    if (std::holds_alternative<net::NetworkCommand::ControlInput>(command->value)) kinds.push_back("input");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"load_bomb", "input"}));
  EXPECT_EQ(state_.session.status_text, "load bomb requested");
  EXPECT_EQ(loop.view().camera, kCameraBomb);
}

}  // namespace
}  // namespace tavu::shell
