// The action and control step against a real session state, a network
// handle whose thread the test plays through real channels, and a sound
// output whose command ring the test reads.
#include "client/shell/game_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/audio/mixer.h"
#include "client/state/feed.h"
#include "client/state/session_queries.h"
#include "client/state/status_line.h"
#include "support/channel.h"

namespace tavu::shell {
namespace {

namespace am = input::autopilot_mode;

// One sent command as a short text, so tables can list what went out.
std::string describe(const net::NetworkCommand& command) {
  // The lambda is instantiated once per command type, and if constexpr discards the branches that
  // do not match. That is why a branch may read a field such as side_id that the other types lack.
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, net::NetworkCommand::Spawn>) return "Spawn";
        if constexpr (std::is_same_v<T, net::NetworkCommand::ReturnToReadyRoom>) return "ReturnToReadyRoom";
        if constexpr (std::is_same_v<T, net::NetworkCommand::SelectSide>) return "SelectSide " + c.side_id;
        if constexpr (std::is_same_v<T, net::NetworkCommand::SelectSpawnField>) return "SelectSpawnField " + c.field_id;
        if constexpr (std::is_same_v<T, net::NetworkCommand::TextCommand>) return "TextCommand " + c.text;
        if constexpr (std::is_same_v<T, net::NetworkCommand::Chat>)
          return fmt::format("Chat {} {}", c.channel == protocol::ChatChannel::Team ? "team" : "global", c.text);
        if constexpr (std::is_same_v<T, net::NetworkCommand::ControlInput>) return "ControlInput";
        // Whatever has no branch above ends up here, so a new command type would read as
        // "Shutdown" until it gets its own line.
        return "Shutdown";
      },
      command.value);
}

// The two indices differ so that a test can tell a shot from an empty click by the sample in the
// cue.
constexpr audio::SampleIndex kGunSample = 1;
constexpr audio::SampleIndex kGunEmptySample = 2;

// Everything one frame's actions touch, fresh for each case.
struct ActionHarness {
  // Wires up both channels crosswise: the handle gets the event receiver and the command sender,
  // while the harness keeps the opposite ends and so plays the network thread. The ends are moved,
  // so dropping one later really closes that side.
  ActionHarness() {
    auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
    auto [commands_tx, commands_rx] = support::make_channel<net::NetworkCommand>();
    events_tx_ = std::move(events_tx);
    commands_rx_ = std::move(commands_rx);
    network_.emplace();
    network_->event_receiver = std::move(events_rx);
    network_->command_sender = std::move(commands_tx);

    // The ring is shared between the harness and the audio output, so what the code under test
    // pushes can be popped by cues().
    ring_ = std::make_shared<audio::AudioCommandRing>(64);
    audio::EnabledAudio enabled;
    enabled.command_sender = ring_;
    enabled.sample_indices = {{"audio/gun_fire_primary", kGunSample}, {"audio/gun_fire_empty", kGunEmptySample}};
    enabled.impact_variants = {"audio/impact_a"};
    audio_ = audio::AudioOutput::enabled(std::move(enabled));

    state_.session.local_player_id = "p1";
    // The map receives a copy of member_. Later changes must go through state_.session.members, as
    // the helpers below do; editing member_ after this has no effect on the session.
    member_.player_id = "p1";
    state_.session.members.emplace("p1", member_);
    // A known starting text, so that a case still showing "ready" afterwards proves the action
    // left the status alone.
    state::set_status_text(state_.session, "ready");
  }

  // Hands the step functions access to the harness's own members, which is where the tests look
  // for the results afterwards. The go_offline callback captures this, so the parts must not
  // outlive the harness.
  GameActionParts parts() {
    return GameActionParts{.state = state_,
                           .controls = controls_,
                           .audio = audio_,
                           .network = network_,
                           .pending_failure = failure_,
                           .go_offline =
                               [this] {
                                 // Taking the text with exchange leaves failure_ empty, so the
                                 // same failure cannot be reported a second time.
                                 offline_text_ = std::exchange(failure_, std::nullopt);
                                 // Emptying the handle at once, within the frame, is what makes
                                 // the later actions of that frame take their offline path.
                                 network_.reset();
                               },
                           .view = view_,
                           .map_zoom_with_aircraft = zoom_with_aircraft_,
                           .perf_overlay = &perf_overlay_,
                           .gun_timing = nullptr};
  }

  // The local player's aircraft, usable unless told otherwise.
  state::AircraftSnapshot& spawn_local(bool fatal = false, bool crashed = false) {
    // Relies on the constructor having added "p1"; the result of find is used without a check.
    state_.session.members.find("p1")->second.aircraft_id = "a1";
    protocol::AircraftSnapshot aircraft;
    aircraft.aircraft_id = "a1";
    aircraft.status.fatal = fatal;
    aircraft.status.crashed = crashed;
    // The autopilot test expects exactly this yaw and height back as its targets, so the values
    // here and there must change together.
    aircraft.attitude.yaw = 90'000;
    aircraft.position.z = 1'500'000;
    aircraft.primary_ammo_remaining = 50;
    // A second call replaces the stored aircraft. The reference returned is to the map entry, not
    // to the local variable, so a test can change ammunition or bombs between steps. It dangles
    // once the fleet is cleared.
    state_.fleet.aircraft.insert_or_assign("a1", aircraft);
    return state_.fleet.aircraft.find("a1")->second;
  }

  // Two sides and three fields, in an order the cases depend on: red before blue, and north before
  // south within red. The player is on red with no field chosen.
  void add_sides_and_fields() {
    for (const auto* id : {"red", "blue"}) {
      protocol::WorldRuntimeSideSnapshot side;
      side.side_id = id;
      state_.session.world.sides.push_back(side);
    }
    state_.session.members.find("p1")->second.side_id = "red";
    for (const auto& [id, side] : {std::pair{"north", "red"}, {"south", "red"}, {"east", "blue"}}) {
      protocol::WorldRuntimeFieldSnapshot field;
      field.field_id = id;
      field.side_id = side;
      field.spawn_slots.emplace_back();
      state_.session.world.fields.push_back(field);
    }
    // fields[0] is north. It starts with one of two slots free; the full-field cases set the free
    // count to 0.
    state_.session.world.fields[0].spawn_slot_capacity = 2;
    state_.session.world.fields[0].available_spawn_slot_count = 1;
  }

  // Runs only the one-shot requests. A test that needs the flight controls as well has to call
  // control() itself.
  std::expected<void, RunError> act() {
    auto p = parts();
    return take_one_shot_requests(p, frame_);
  }
  // Runs only the control step, so requests set before it have not been through act() first.
  ControlStepResult control() {
    auto p = parts();
    return run_control_step(p, frame_);
  }

  // Drains the channel, so a call returns just what was sent since the last one. It dereferences
  // commands_rx_ and must not be used after a test has reset that end.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto command = commands_rx_->try_recv()) out.push_back(describe(*command));
    return out;
  }
  // Also drains: a second call without new cues returns an empty list.
  std::vector<audio::AudioCommand> cues() {
    std::vector<audio::AudioCommand> out;
    while (auto command = ring_->pop()) out.push_back(*command);
    return out;
  }

  state::ClientState state_ = state::new_client_session_state("ace", "embedded_release", "<embedded-release-bundle>");
  protocol::SessionMemberSnapshot member_;
  input::FlightControlState controls_;
  audio::AudioOutput audio_ = audio::AudioOutput::disabled("test");
  std::shared_ptr<audio::AudioCommandRing> ring_;
  support::Sender<net::NetworkEvent> events_tx_;
  // Optional so that a test can destroy the receiving end, after which the code's next send is
  // refused.
  std::optional<support::Receiver<net::NetworkCommand>> commands_rx_;
  // An empty handle is how the run is offline; there is no separate flag.
  std::optional<net::NetworkClientHandle> network_;
  // failure_ is the text waiting to be shown, and offline_text_ keeps what go_offline took from
  // it.
  std::optional<std::string> failure_;
  std::optional<std::string> offline_text_;
  // The zoom here is 1 and the one below is 2, so a test can see which of the two levels a key
  // changed.
  ViewChoice view_{.map_open = true, .camera = kCameraChase, .zoom_without_aircraft = 1};
  std::uint8_t zoom_with_aircraft_ = 2;
  std::optional<diagnostics::RenderTimingSummary> perf_overlay_;
  ControlStepFrame frame_{.frame_start = std::chrono::steady_clock::time_point(std::chrono::seconds(5)),
                          .frame_delta = std::chrono::milliseconds(16),
                          .next_input_sequence = 7};
};

// Inheriting the harness lets a test body use its members directly. The table tests build a
// separate harness for each row instead, so that no request, command or status leaks from one row
// to the next.
class InGameActions : public testing::Test, public ActionHarness {};

TEST_F(InGameActions, EachRequestSendsAndShowsWhatItShould) {
  using Setup = std::function<void(ActionHarness&)>;
  struct Case {
    const char* name;
    Setup setup;
    std::string status;  // "ready" when the status is left alone
    std::vector<std::string> commands;
  };
  const auto usable = [](ActionHarness& t) { t.spawn_local(); };
  const auto with_bombs = [](std::uint8_t bombs) {
    // bombs is captured by value because the returned lambda runs after this call has ended, when
    // a reference to the parameter would dangle.
    return [bombs](ActionHarness& t) { t.spawn_local().bombs_remaining = bombs; };
  };
  const auto offline = [](ActionHarness& t) { t.network_.reset(); };
  const Case cases[] = {
      {"spawn", [](ActionHarness& t) { t.controls_.confirm_request = true; }, "spawn requested", {"Spawn"}},
      {"spawn on a full field",
       [](ActionHarness& t) {
         // With no field chosen, the expected status names north, the first field of the player's
         // side. The press is refused on the client and nothing is sent.
         t.add_sides_and_fields();
         t.state_.session.world.fields[0].available_spawn_slot_count = 0;
         t.controls_.confirm_request = true;
       },
       "field north full",
       {}},
      {"spawn on a full field with a retry due",
       [](ActionHarness& t) {
         // The retry is due, as 100 is reached at tick 100, but a full field comes first: neither
         // the press nor the retry sends a Spawn.
         t.add_sides_and_fields();
         t.state_.session.world.fields[0].available_spawn_slot_count = 0;
         t.state_.session.spawn_retry_tick = 100;
         t.state_.session.tick = 100;
         t.controls_.confirm_request = true;
       },
       "field north full",
       {}},
      {"spawn with a retry due",
       [](ActionHarness& t) {
         // The key press and the overdue retry fall in one frame. They must yield a single Spawn,
         // and the status is that of the retry, not "spawn requested".
         t.state_.session.spawn_retry_tick = 90;
         t.state_.session.tick = 100;
         t.controls_.confirm_request = true;
       },
       "Making room... retrying spawn",
       {"Spawn"}},
      {"spawn offline",
       [&](ActionHarness& t) {
         offline(t);
         t.controls_.confirm_request = true;
       },
       "ready",
       {}},
      {"next side",
       [](ActionHarness& t) {
         // Going down from red gives the next side, blue. In the following case going up from red,
         // the first side, wraps round to the last one, which is blue again.
         t.add_sides_and_fields();
         t.controls_.down_pressed = true;
       },
       "select side blue",
       {"SelectSide blue"}},
      {"previous side wraps",
       [](ActionHarness& t) {
         t.add_sides_and_fields();
         t.controls_.up_pressed = true;
       },
       "select side blue",
       {"SelectSide blue"}},
      {"next field of the side",
       [](ActionHarness& t) {
         // No field is chosen yet, so the step counts from north, the first red field, and lands
         // on south.
         t.add_sides_and_fields();
         t.controls_.right_pressed = true;
       },
       "select field south",
       {"SelectSpawnField south"}},
      {"no side to cycle", [](ActionHarness& t) { t.controls_.down_pressed = true; }, "ready", {}},
      {"load bomb without an aircraft",
       [](ActionHarness& t) { t.controls_.load_bomb_request = true; },
       "spawn required before load_bomb",
       {}},
      {"load bomb when crashed",
       [](ActionHarness& t) {
         // Crashed but not fatal. The ready room case below uses fatal but not crashed, and either
         // flag alone makes the aircraft unusable.
         t.spawn_local(false, true);
         t.controls_.load_bomb_request = true;
       },
       "usable aircraft required before load_bomb",
       {}},
      {"load bomb with 3 aboard",
       [&](ActionHarness& t) {
         // Three aboard still leaves room for one more; four, in the next case, is full and sends
         // nothing.
         with_bombs(3)(t);
         t.controls_.load_bomb_request = true;
       },
       "load bomb requested",
       {"TextCommand load_bomb"}},
      {"load bomb with 4 aboard",
       [&](ActionHarness& t) {
         with_bombs(4)(t);
         t.controls_.load_bomb_request = true;
       },
       "bomb loadout full",
       {}},
      {"ready room without an aircraft",
       [](ActionHarness& t) { t.controls_.ready_room_request = true; },
       "spawn required before returning to ready room",
       {}},
      {"ready room when fatal",
       [](ActionHarness& t) {
         t.spawn_local(true);
         t.controls_.ready_room_request = true;
       },
       "usable aircraft required before returning to ready room",
       {}},
      {"ready room",
       [&](ActionHarness& t) {
         usable(t);
         t.controls_.ready_room_request = true;
       },
       "return to ready room requested",
       {"ReturnToReadyRoom"}},
      {"global chat",
       [](ActionHarness& t) {
         // Channel 0 is global and channel 1 is team, which the status text and the sent command
         // must both reflect.
         t.controls_.outgoing_chat = input::OutgoingChat{"hello", 0};
       },
       "global chat sent",
       {"Chat global hello"}},
      {"team chat",
       [](ActionHarness& t) {
         t.controls_.outgoing_chat = input::OutgoingChat{"six high", 1};
       },
       "team chat sent",
       {"Chat team six high"}},
      {"debug combat line in debug mode",
       [](ActionHarness& t) {
         // The prefix is recognised in capitals too, and the line goes out as typed rather than in
         // lower case. It goes as a text command in place of chat, not in addition to it.
         t.controls_.debug_damage_enabled = true;
         t.controls_.outgoing_chat = input::OutgoingChat{"DEBUG_combat_event wing", 0};
       },
       "debug: DEBUG_combat_event wing",
       {"TextCommand DEBUG_combat_event wing"}},
      {"debug combat line without debug mode is chat",
       [](ActionHarness& t) {
         // The same kind of line with debug mode off gets no special treatment, so other players
         // see it as ordinary chat.
         t.controls_.outgoing_chat = input::OutgoingChat{"debug_combat_event wing", 0};
       },
       "global chat sent",
       {"Chat global debug_combat_event wing"}},
      {"debug damage",
       [](ActionHarness& t) { t.controls_.debug_damage_request = input::DebugDamageRequest::damage(1, 100); },
       "debug: " + input::format_debug_damage_label(input::DebugDamageRequest::damage(1, 100)),
       {"TextCommand " + input::format_debug_damage_label(input::DebugDamageRequest::damage(1, 100))}},
      {"debug damage offline",
       [&](ActionHarness& t) {
         // The request is dropped without a status change; the check after the loop body's act()
         // still expects it to be cleared.
         offline(t);
         t.controls_.debug_damage_request = input::DebugDamageRequest::heal();
       },
       "ready",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionHarness h;
    c.setup(h);
    // act() returns an expected, so this fails only if the step asks for the run to end. A refused
    // request is not an error.
    ASSERT_TRUE(h.act());
    EXPECT_EQ(h.state_.session.status_text, c.status);
    // Offline rows have no handle, so they are judged by their status text and by the requests
    // being cleared.
    if (h.network_) { EXPECT_EQ(h.sent(), c.commands); }
    // Every request is taken, whatever it did.
    const auto& k = h.controls_;
    // A request left set would be acted on again in the next frame, for instance sending the same
    // chat line twice.
    EXPECT_FALSE(k.confirm_request || k.up_pressed || k.down_pressed || k.right_pressed || k.load_bomb_request ||
                 k.ready_room_request || k.outgoing_chat || k.debug_damage_request);
  }
}

TEST_F(InGameActions, AnArmedRetrySpawnsAtItsTickThenEveryThirtyTicks) {
  // Arming the tick is enough; no confirm request is set in this test, so the spawns come from the
  // retry alone.
  state_.session.spawn_retry_tick = 100;
  std::vector<std::uint32_t> spawned_at;
  // Starting at 95 shows that nothing is sent before the armed tick. Sending at 100 moves the
  // retry to 130, and that to 160; the next, 190, lies beyond the loop.
  for (std::uint32_t tick = 95; tick <= 170; ++tick) {
    state_.session.tick = tick;
    ASSERT_TRUE(act());
    const auto commands = sent();
    if (!commands.empty()) {
      EXPECT_EQ(commands, std::vector<std::string>{"Spawn"});
      EXPECT_EQ(state_.session.status_text, "Making room... retrying spawn");
      spawned_at.push_back(tick);
    }
  }
  EXPECT_EQ(spawned_at, (std::vector<std::uint32_t>{100, 130, 160}));

  // The retry tick stops at the top of the range instead of wrapping.
  state_.session.tick = 0xFFFF'FFF0u;
  // The retry left at 190 is long overdue, so it fires. Adding 30 to 0xFFFFFFF0 would wrap to 14,
  // a tick already past, and the retry would then fire on every frame.
  ASSERT_TRUE(act());
  EXPECT_EQ(state_.session.spawn_retry_tick, 0xFFFF'FFFFu);
}

TEST_F(InGameActions, OfflineChatIsReportedInTheFeedAndNotSent) {
  network_.reset();
  controls_.outgoing_chat = input::OutgoingChat{"anyone?", 0};
  ASSERT_TRUE(act());
  ASSERT_FALSE(state_.feed.entries.empty());
  EXPECT_EQ(state_.feed.entries.back().text, "network disconnected: chat not sent");
  // The harness still holds its receiving end after the handle is gone, so the channel can be read
  // to show that it stayed empty.
  EXPECT_TRUE(sent().empty());
}

TEST_F(InGameActions, SentChatLeavesAPendingCopyTheEchoCanFind) {
  controls_.outgoing_chat = input::OutgoingChat{"tally ho", 1};
  ASSERT_TRUE(act());
  // The 0 is an index, the first entry of a feed that began empty, and not a sign of failure. A
  // wrong channel gives nullopt even though the text is the same.
  EXPECT_EQ(state::find_local_chat_pending(state_.feed.entries, 1, "tally ho"), std::optional<std::size_t>(0));
  EXPECT_EQ(state::find_local_chat_pending(state_.feed.entries, 0, "tally ho"), std::nullopt);
}

TEST_F(InGameActions, ChatRequestsInOneFrameOpenGlobalChat) {
  // A half-typed team line is open beforehand, to show that a chat request starts over with empty
  // text and the cursor at 0 instead of keeping the draft.
  controls_.chat_entry = input::ChatEntry{.text = "half typed", .cursor = 4, .channel = 1};
  controls_.global_chat_request = true;
  controls_.team_chat_request = true;
  ASSERT_TRUE(act());
  ASSERT_TRUE(controls_.chat_entry);
  EXPECT_EQ(controls_.chat_entry->channel, input::kChatChannelGlobal);
  EXPECT_EQ(controls_.chat_entry->text, "");
  EXPECT_EQ(controls_.chat_entry->cursor, 0u);
  EXPECT_EQ(state_.session.status_text, "global chat");
  // The losing request is taken as well. Left set, it would switch the entry to team chat one
  // frame later.
  EXPECT_FALSE(controls_.team_chat_request);

  controls_.team_chat_request = true;
  ASSERT_TRUE(act());
  EXPECT_EQ(controls_.chat_entry->channel, input::kChatChannelTeam);
  EXPECT_EQ(state_.session.status_text, "team chat");
}

TEST_F(InGameActions, AutopilotCyclesWithAUsableAircraftOnly) {
  auto& aircraft = spawn_local();
  std::vector<std::string> texts;
  std::vector<std::uint8_t> modes;
  // Four presses make one full cycle from Off back to Off.
  for (int i = 0; i < 4; ++i) {
    controls_.autopilot_request = true;
    ASSERT_TRUE(act());
    texts.push_back(state_.session.status_text);
    modes.push_back(controls_.autopilot.mode);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"autopilot: level", "autopilot: climb - throttle up", "autopilot: orbit",
                                             "autopilot off"}));
  EXPECT_EQ(modes, (std::vector<std::uint8_t>{am::Level, am::Climb, am::Orbit, am::Off}));
  // The targets come from the aircraft's yaw and height. They are read after the last press, when
  // the mode is already Off.
  EXPECT_EQ(controls_.autopilot.target_heading, 90'000);
  EXPECT_EQ(controls_.autopilot.target_altitude, 1'500'000);

  // Going off keeps the targets.
  aircraft.attitude.yaw = 10;
  controls_.autopilot_request = true;
  ASSERT_TRUE(act());
  // Two presses lead from Off through Level to Climb. The new heading of 10 shows that engaging
  // again reads the aircraft afresh instead of reusing 90,000.
  controls_.autopilot_request = true;
  ASSERT_TRUE(act());
  EXPECT_EQ(controls_.autopilot.mode, am::Climb);
  EXPECT_EQ(controls_.autopilot.target_heading, 10);

  struct Case {
    bool aircraft;
    bool fatal;
    const char* status;
  };
  for (const auto& c : {Case{false, false, "spawn required before autopilot"},
                        Case{true, true, "usable aircraft required before autopilot"}}) {
    // Clearing the fleet ends the life of the aircraft reference above, so it must not be used
    // from here on. The member still names "a1", so the first row also covers an id with no
    // aircraft behind it.
    state_.fleet.aircraft.clear();
    if (c.aircraft) spawn_local(c.fatal);
    // Start from an engaged mode, so that Off below can only be the work of the refused request.
    controls_.autopilot.mode = am::Orbit;
    controls_.autopilot_request = true;
    ASSERT_TRUE(act());
    EXPECT_EQ(state_.session.status_text, c.status);
    EXPECT_EQ(controls_.autopilot.mode, am::Off);
  }
}

TEST_F(InGameActions, MapZoomAndCamera) {
  // Without an aircraft the map stays open; with one Tab closes it.
  controls_.map_request = true;
  ASSERT_TRUE(act());
  EXPECT_TRUE(view_.map_open);

  // Zoom in at 4 stays 4 and still says so; zoom out stops at 1.
  view_.zoom_without_aircraft = 4;
  controls_.map_zoom_in_request = true;
  ASSERT_TRUE(act());
  EXPECT_EQ(view_.zoom_without_aircraft, 4);
  EXPECT_EQ(state_.session.status_text, "map zoom 4");
  // Four presses from 4 give 3, 2, 1 and 1 again: one more than needed, to reach the lower stop.
  for (int i = 0; i < 4; ++i) {
    controls_.map_zoom_out_request = true;
    ASSERT_TRUE(act());
  }
  EXPECT_EQ(view_.zoom_without_aircraft, 1);
  EXPECT_EQ(state_.session.status_text, "map zoom 1");

  // With an aircraft the other level is used.
  spawn_local();
  // The level used with an aircraft goes from 2 to 3, while the other stays at the 1 it was left
  // at above.
  controls_.map_zoom_in_request = true;
  ASSERT_TRUE(act());
  EXPECT_EQ(zoom_with_aircraft_, 3);
  EXPECT_EQ(view_.zoom_without_aircraft, 1);
  EXPECT_EQ(state_.session.status_text, "map zoom 3");

  controls_.map_request = true;
  ASSERT_TRUE(act());
  EXPECT_FALSE(view_.map_open);
  // Zoom keys with the map closed do nothing.
  state::set_status_text(state_.session, "ready");
  // Both keys are pressed in one frame while the map is closed. They are still taken, so they do
  // not change the zoom when the map opens again.
  controls_.map_zoom_in_request = true;
  controls_.map_zoom_out_request = true;
  ASSERT_TRUE(act());
  EXPECT_EQ(zoom_with_aircraft_, 3);
  EXPECT_EQ(state_.session.status_text, "ready");
  EXPECT_FALSE(controls_.map_zoom_in_request || controls_.map_zoom_out_request);
  controls_.map_request = true;
  ASSERT_TRUE(act());
  EXPECT_TRUE(view_.map_open);

  // The camera order: FOCUS goes to POV, not back to CHASE.
  std::vector<std::uint8_t> cameras;
  // Starts from chase, and the fourth press returns to it, so the order is a closed ring.
  for (int i = 0; i < 4; ++i) {
    controls_.camera_request = true;
    ASSERT_TRUE(act());
    cameras.push_back(view_.camera);
  }
  EXPECT_EQ(cameras, (std::vector<std::uint8_t>{kCameraBomb, kCameraFocus, kCameraPov, kCameraChase}));
}

TEST_F(InGameActions, PerfOverlayAndFeedToggles) {
  controls_.perf_overlay_request = true;
  ASSERT_TRUE(act());
  // The optional itself is the on and off switch: the first press fills it with a summary in
  // overlay mode, and the second empties it.
  ASSERT_TRUE(perf_overlay_);
  EXPECT_EQ(perf_overlay_->mode, diagnostics::RenderTimingMode::Overlay);
  controls_.perf_overlay_request = true;
  ASSERT_TRUE(act());
  EXPECT_FALSE(perf_overlay_);

  // A scrolled feed, so that the toggles can be seen to bring it back to the newest lines, at 0.
  state_.feed.scroll = 3;
  controls_.chat_visibility_request = true;
  controls_.chat_history_request = true;
  ASSERT_TRUE(act());
  EXPECT_TRUE(state_.feed.hidden);
  EXPECT_TRUE(state_.feed.expanded);
  EXPECT_EQ(state_.feed.scroll, 0u);
}

TEST_F(InGameActions, HistoryScrollStaysWithinTheFeed) {
  struct Case {
    std::size_t feed;
    bool expanded;
    std::uint64_t offset;
    std::int32_t count;
    std::uint64_t expected;
  };
  // The new offset is the old one minus the count, held between 0 and the last entry: 8 - (-5) =
  // 13 becomes 9 in a feed of 10. A collapsed feed keeps its offset. The INT32_MIN row matters
  // because its negation does not fit in 32 bits, and INT32_MAX because the unsigned offset must
  // not wrap below 0.
  const Case cases[] = {
      {10, true, 0, -3, 3},        {10, true, 8, -5, 9},        {10, true, 2, 1, 1},
      {10, true, 2, 5, 0},         {10, false, 2, -1, 2},       {0, true, 0, -1, 0},
      {10, true, 4, INT32_MIN, 9}, {10, true, 4, INT32_MAX, 0}, {1, true, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feed << " " << c.offset << " " << c.count);
    state_.feed.entries.clear();
    for (std::size_t i = 0; i < c.feed; ++i)
      state_.feed.entries.push_back({.key = fmt::format("k{}", i), .text = "line"});
    state_.feed.expanded = c.expanded;
    state_.feed.scroll = c.offset;
    controls_.chat_history_scroll = c.count;
    ASSERT_TRUE(act());
    EXPECT_EQ(state_.feed.scroll, c.expected);
    // The count is used up even when the collapsed or empty feed could not move.
    EXPECT_EQ(controls_.chat_history_scroll, 0);
  }
}

TEST_F(InGameActions, LookDirectionFirstMatchWins) {
  using Flag = bool input::FlightControlState::*;
  struct Case {
    std::vector<Flag> held;
    std::uint8_t expected;
  };
  using S = input::FlightControlState;
  // Whenever several flags are held, the lowest result wins: rear down is 0, either left flag 1,
  // either right flag 2, forward up 3, hat down 4 and hat up 5. With nothing held the result is 6.
  const Case cases[] = {
      {{}, 6},
      {{&S::look_rear_down, &S::look_left_wing, &S::hat_up}, 0},
      {{&S::look_left_wing, &S::look_right_wing}, 1},
      {{&S::hat_left}, 1},
      {{&S::look_right_wing, &S::look_forward_up}, 2},
      {{&S::hat_right, &S::hat_down}, 2},
      {{&S::look_forward_up, &S::hat_down}, 3},
      {{&S::hat_down, &S::hat_up}, 4},
      {{&S::hat_up}, 5},
  };
  for (const auto& c : cases) {
    input::FlightControlState controls;
    for (const auto flag : c.held) controls.*flag = true;
    EXPECT_EQ(look_direction(controls), c.expected) << c.held.size();
  }
}

TEST_F(InGameActions, ARefusedSendGoesOfflineUnlessNoFailureWasReported) {
  // The network thread reported its failure and went.
  events_tx_.send(net::NetworkEvent::Failed{"server went away"});
  commands_rx_.reset();
  controls_.confirm_request = true;
  // A second action in the same frame, to show that it finds the network already gone after the
  // spawn attempt.
  controls_.outgoing_chat = input::OutgoingChat{"after", 0};
  ASSERT_TRUE(act());
  EXPECT_EQ(offline_text_, "server went away");
  EXPECT_FALSE(network_);
  // Later actions of the same frame see the run offline.
  EXPECT_EQ(state_.feed.entries.back().text, "network disconnected: chat not sent");

  // A thread that went without a word ends the run.
  ActionHarness h;
  h.commands_rx_.reset();
  // Replacing the sender closes the event channel with nothing in it, so the refused send has no
  // failure text to explain it and act() returns an error instead of going offline.
  h.events_tx_ = {};
  h.controls_.confirm_request = true;
  auto ended = h.act();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, RunError::Kind::Network);
  EXPECT_EQ(ended.error().display(), "client command channel closed unexpectedly");
}

// Adds nothing to the fixture; the separate type gives the control step tests a suite name of
// their own.
class InGameActionsControlStep : public InGameActions {};

TEST_F(InGameActionsControlStep, ModesFollowTheAircraftAndTheConnection) {
  struct Case {
    const char* name;
    bool aircraft;
    bool fatal;
    bool crashed;
    bool online;
    input::StepMode mode;
  };
  // The state of the aircraft is judged before the connection: crashed while offline is still
  // AircraftUnusable, whereas a usable aircraft without a connection counts as NoAircraft.
  const Case cases[] = {
      {"no aircraft", false, false, false, true, input::StepMode::NoAircraft},
      {"usable offline", true, false, false, false, input::StepMode::NoAircraft},
      {"fatal", true, true, false, true, input::StepMode::AircraftUnusable},
      {"crashed", true, false, true, false, input::StepMode::AircraftUnusable},
      {"usable online", true, false, false, true, input::StepMode::AircraftReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionHarness h;
    if (c.aircraft) h.spawn_local(c.fatal, c.crashed);
    if (!c.online) h.network_.reset();
    // Set for every row, so that the mode alone decides whether the request is sent, dropped or
    // kept.
    h.controls_.ignition_request = true;
    h.controls_.fire_secondary_request = true;
    h.controls_.throttle_up_held = true;
    const auto result = h.control();
    EXPECT_EQ(result.mode, c.mode);
    const bool ready = c.mode == input::StepMode::AircraftReady;
    // Controls and the aircraft id are filled only in the ready mode; a caller has to test for
    // controls before reading them.
    EXPECT_EQ(result.controls.has_value(), ready);
    EXPECT_EQ(result.aircraft_id, ready ? "a1" : "");
    if (ready) { EXPECT_TRUE(result.controls->toggle_ignition); }
    // An unusable aircraft drops the one-shot requests; no aircraft keeps them.
    EXPECT_EQ(h.controls_.ignition_request, c.mode == input::StepMode::NoAircraft);
  }
}

TEST_F(InGameActionsControlStep, TheAutopilotGoesOffWithoutAUsableAircraft) {
  struct Case {
    const char* name;
    bool aircraft;
    bool fatal;
    bool online;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"no aircraft", false, false, true, am::Off},
      {"fatal", true, true, true, am::Off},
      // Offline with a usable aircraft nothing is sent, but the aircraft is
      // still there: the mode stays.
      {"usable offline", true, false, false, am::Climb},
      {"usable online", true, false, true, am::Climb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionHarness h;
    if (c.aircraft) h.spawn_local(c.fatal);
    if (!c.online) h.network_.reset();
    // Set directly instead of through requests, so a row can start in Climb even where engaging
    // would be refused.
    h.controls_.autopilot.mode = am::Climb;
    h.control();
    EXPECT_EQ(h.controls_.autopilot.mode, c.expected);
  }
}

TEST_F(InGameActionsControlStep, StickInputOverridesTheAutopilot) {
  spawn_local();
  controls_.autopilot.mode = am::Level;
  // One held stick key is enough to override. The same step both switches the mode off and turns
  // the key into pitch, so no frame of manual input is lost.
  controls_.up_held = true;
  const auto result = control();
  EXPECT_EQ(state_.session.status_text, "autopilot manual override");
  EXPECT_EQ(controls_.autopilot.mode, am::Off);
  ASSERT_TRUE(result.controls);
  EXPECT_NE(result.controls->pitch, 0);
}

TEST_F(InGameActionsControlStep, FireReportsAndTheirCues) {
  // Kept as a reference, so that emptying the bomb rack further down changes the aircraft the next
  // step reads.
  auto& aircraft = spawn_local();
  aircraft.bombs_remaining = 1;
  controls_.fire_primary_held = true;
  controls_.fire_secondary_request = true;
  auto result = control();
  ASSERT_TRUE(result.controls);
  EXPECT_TRUE(result.primary_report);
  EXPECT_TRUE(result.bomb_report);
  EXPECT_TRUE(result.controls->fire_secondary);
  // Drains the ring, so the check for silence at the end sees only the second step. The two cues
  // belong to the shot and the release.
  auto played = cues();
  ASSERT_EQ(played.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<audio::Play>(played[0]));
  EXPECT_EQ(std::get<audio::Play>(played[0]).sample, kGunSample);

  // No bomb aboard: no release, and the server is not told of one.
  aircraft.bombs_remaining = 0;
  // The trigger is let go, so a cue from the second step could come only from the refused bomb.
  controls_.fire_primary_held = false;
  controls_.fire_secondary_request = true;
  result = control();
  ASSERT_TRUE(result.controls);
  EXPECT_FALSE(result.bomb_report);
  EXPECT_FALSE(result.controls->fire_secondary);
  EXPECT_TRUE(cues().empty());
}

TEST_F(InGameActionsControlStep, AnEmptyGunClicksOncePerPress) {
  spawn_local().primary_ammo_remaining = 0;
  std::vector<std::size_t> clicks;
  // One harness serves all four steps, because a click depends on whether the trigger was already
  // held in the step before. Holding gives one click, and letting go arms the next.
  for (const bool held : {true, true, false, true}) {
    controls_.fire_primary_held = held;
    const auto result = control();
    EXPECT_FALSE(result.primary_report);
    std::size_t n = 0;
    // Only empty-gun clicks are counted, so other cues do not disturb the result.
    for (const auto& cue : cues())
      if (std::holds_alternative<audio::Play>(cue) && std::get<audio::Play>(cue).sample == kGunEmptySample) ++n;
    clicks.push_back(n);
  }
  EXPECT_EQ(clicks, (std::vector<std::size_t>{1, 0, 0, 1}));
}

}  // namespace
}  // namespace tavu::shell
