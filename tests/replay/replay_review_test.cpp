// Review commands: their effects and status texts, the text forms, the
// scripted list's parser with its error text, the key table and the
// checkpoint lines.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>

#include "client/replay/replay_checkpoint.h"
#include "client/replay/replay_commands.h"
#include "client/replay/replay_keys.h"
#include "client/replay/replay_review_list.h"
#include "client/replay/replay_seek.h"
#include "tests/replay/playback_fixture.h"

namespace {

using namespace tavu::replay;
using namespace tavu::replay::testing;
using C = ReplayControlCommand;

// Follows review commands from text to effect: a comma-separated list or a key press becomes
// ReplayControlCommand values, which are applied to a loaded session, and the outcome is read back
// from the status text, the session fields, the camera and the checkpoint lines. The fixture owns
// the camera mode, camera rig and map flag that commands may change, and passes them along through
// view(). Sessions are first moved to their start with seek_replay_to_start, before commands are
// applied. Parsing, formatting and key mapping need no session and are tested on their own.
class ReplayReviewCommands : public PlaybackTest {
 protected:
  // The returned controls refer to the fixture's members, so a command that changes the camera or
  // closes the map is visible in camera_ and map_open_ afterwards, even though the controls object
  // itself is a temporary.
  ReplayViewControls view() { return {camera_, rig_, map_open_}; }
  CameraMode camera_ = CameraMode::Chase;
  tavu::view3d::CameraTransition rig_;
  // Starts open so that a command which closes the map leaves a visible change.
  bool map_open_ = true;
};

// Covers the commands that write a status text. Starting or stopping playback drops the leftover
// part of a tick, while play during play and pause during pause keep it. Speed commands do not
// touch it.
TEST_F(ReplayReviewCommands, EffectsAndStatusTexts) {
  struct Case {
    const char* name;
    // Puts the session into the wanted playing state with a remainder of 0.5, a value that shows
    // whether a command kept or cleared it.
    std::function<void(ReplaySession&)> before;
    std::vector<C> commands;
    const char* status;
    bool playing;
    double remainder;
    // An index into the list of speeds, not a factor: 0 is 0.25x, 2 is 1x, 3 is 2x and 4 is 4x. A
    // session starts at 2, so three steps up would give 5 but stop at 4, and three steps down
    // would give -1 but stop at 0.
    std::uint64_t speed;
    std::uint32_t tick;
  };
  const auto playing = [](ReplaySession& s) {
    s.playing = true;
    s.tick_remainder = 0.5;
  };
  const auto paused = [](ReplaySession& s) {
    s.playing = false;
    s.tick_remainder = 0.5;
  };
  const Case cases[] = {
      {"play while playing", playing, {C::play()}, "replay play", true, 0.5, 2, 4},
      {"play while paused", paused, {C::play()}, "replay play", true, 0.0, 2, 4},
      {"pause while paused", paused, {C::pause()}, "replay pause", false, 0.5, 2, 4},
      {"pause while playing", playing, {C::pause()}, "replay pause", false, 0.0, 2, 4},
      {"speed up to the end", playing, {C::speed(1), C::speed(1), C::speed(1)}, "replay speed 4x", true, 0.5, 4, 4},
      {"speed down to the end",
       playing,
       {C::speed(-1), C::speed(-1), C::speed(-1)},
       "replay speed 0.25x",
       true,
       0.5,
       0,
       4},
      {"speed step of zero counts as up", playing, {C::speed(0)}, "replay speed 2x", true, 0.5, 3, 4},
      {"speed reset", playing, {C::speed(1), C::speed_reset()}, "replay speed 1x", true, 0.5, 2, 4},
      {"restart", paused, {C::restart()}, "replay restart", true, 0.0, 2, 2},
  };
  for (const Case& c : cases) {
    // The manifest's start_tick of 2 differs from the first recorded tick 0, so restart has to
    // return to 2 and not to the first frame.
    ReplaySession s = load(ticks(0, 9), [](ojson& m) { m["start_tick"] = 2; });
    seek_replay_to_start(s, state_, services_);
    // Two ticks on from 2 is tick 4, the value expected in each row but restart. Without these
    // steps a restart could not be told from doing nothing.
    step_replay_ticks(s, 2, state_, services_);
    // Runs after the seek and the steps so that neither can overwrite the playing flag and
    // remainder it sets.
    c.before(s);
    for (const C& command : c.commands) apply_replay_command(command, s, state_, services_, view());
    EXPECT_EQ(state_.session.status_text, c.status) << c.name;
    // The status must carry the tick the state has after the command, which for restart is the
    // tick it went back to.
    EXPECT_EQ(state_.session.status_tick, state_.session.tick) << c.name;
    EXPECT_EQ(s.playing, c.playing) << c.name;
    EXPECT_EQ(s.tick_remainder, c.remainder) << c.name;
    EXPECT_EQ(s.speed_index, c.speed) << c.name;
    EXPECT_EQ(s.tick, c.tick) << c.name;
  }
}

// Starting from Chase, four commands pass through the other three modes and come back to Chase.
TEST_F(ReplayReviewCommands, CameraNextCyclesClosesTheMapAndResetsTheRig) {
  ReplaySession s = load(ticks(0, 3));
  seek_replay_to_start(s, state_, services_);
  const std::array<std::pair<CameraMode, const char*>, 4> cycle{{{CameraMode::Bomb, "replay camera BOMB"},
                                                                 {CameraMode::Focus, "replay camera FOCUS"},
                                                                 {CameraMode::Pov, "replay camera POV"},
                                                                 {CameraMode::Chase, "replay camera CHASE"}}};
  for (const auto& [want, text] : cycle) {
    // The map, the blend and the presented pose are set again in each round, since the command
    // before has cleared them and a later mode could otherwise pass without doing so itself.
    map_open_ = true;
    rig_.elapsed = {0, 100};  // a blend running
    rig_.presented = tavu::view3d::CameraPose{};
    apply_replay_command(C::camera_next(), s, state_, services_, view());
    EXPECT_EQ(camera_, want);
    EXPECT_EQ(state_.session.status_text, text);
    EXPECT_FALSE(map_open_);
    EXPECT_FALSE(rig_.running());
    EXPECT_FALSE(rig_.presented);
    // Besides stopping the blend and dropping the presented pose, the command stores the new mode
    // in the rig, so the rig and camera_ agree.
    EXPECT_EQ(rig_.stored_kind, want);
  }
}

TEST_F(ReplayReviewCommands, ScrubAndStepLeaveTheStatusAloneAndFocusSetsItsOwn) {
  // Deltas only: a seek applies no snapshot, so nothing else sets a status.
  ReplaySession s = load({delta(1, {"a", "b"}), delta(2, {"a", "b"}), delta(3, {"a", "b"}), delta(4, {"a", "b"})});
  seek_replay_to_start(s, state_, services_);
  state_.session.status_text = "before";
  // A tick that is not among the recorded 1 to 4, so a write of the current tick would show up.
  state_.session.status_tick = 77;
  // Both signs of both commands are used, one after another on the same session, and after each of
  // them playback is paused.
  for (const C& c : {C::scrub(-1), C::step(2), C::step(-1), C::scrub(1)}) {
    apply_replay_command(c, s, state_, services_, view());
    EXPECT_EQ(state_.session.status_text, "before") << format_replay_command(c);
    EXPECT_EQ(state_.session.status_tick, 77u) << format_replay_command(c);
    EXPECT_FALSE(s.playing);
  }
  // Focus moves from a to the next aircraft, b, and writes its own status. Unlike camera_next it
  // leaves the camera mode and the open map as they were.
  apply_replay_command(C::focus(1), s, state_, services_, view());
  EXPECT_EQ(state_.session.status_text, "replay focus b");
  EXPECT_EQ(camera_, CameraMode::Chase);
  EXPECT_TRUE(map_open_);
}

// This form is used in checkpoint lines and is not the input syntax: focus prints its number where
// the list takes focus:next, and speed:1 is printed here but refused by the list parser. The two
// INT32 limits check that the sign and all digits come out right.
TEST(ReplayReviewFormat, TextForms) {
  const std::pair<C, const char*> cases[] = {
      {C::pause(), "pause"},
      {C::play(), "play"},
      {C::restart(), "restart"},
      {C::scrub(-3), "scrub:-3"},
      {C::scrub(INT32_MIN), "scrub:-2147483648"},
      {C::step(1), "step:1"},
      {C::step(INT32_MAX), "step:2147483647"},
      {C::speed(-1), "speed:-1"},
      {C::speed(1), "speed:1"},
      {C::speed_reset(), "speed:reset"},
      {C::focus(1), "focus:1"},
      {C::focus(-1), "focus:-1"},
      {C::camera_next(), "camera:next"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(format_replay_command(command), text);
}

// Expects the piece already quoted and escaped, exactly as the message shows it. The rest of the
// sentence is compared letter by letter, so a change to the accepted commands has to be made here
// too.
std::string invalid(std::string_view quoted) {
  return "invalid TAVU_REPLAY_REVIEW_COMMANDS command " + std::string(quoted) +
         "; expected pause, play, restart, scrub:<seconds>, step:<ticks>, focus:next, focus:previous, camera:next, "
         "or speed:reset";
}

// One bad piece fails the whole list, and no commands are returned, not even those read before it.
TEST(ReplayReviewList, ParsesTheListOrNamesTheFirstBadPiece) {
  struct Case {
    std::string text;
    std::vector<C> commands;
    std::string error;  // "" when the list reads
  };
  const Case cases[] = {
      {"", {}, ""},
      {" , ,\t,\u3000, ", {}, ""},
      {"pause,play,restart,focus:next,focus:previous,camera:next,speed:reset",
       {C::pause(), C::play(), C::restart(), C::focus(1), C::focus(-1), C::camera_next(), C::speed_reset()},
       ""},
      {"  scrub:-3 ,, step:+2,step:0007,", {C::scrub(-3), C::step(2), C::step(7)}, ""},
      {"scrub:2147483647,scrub:-2147483648", {C::scrub(INT32_MAX), C::scrub(INT32_MIN)}, ""},
      {"Play", {}, invalid(R"("Play")")},
      {"PAUSE", {}, invalid(R"("PAUSE")")},
      {"scrub:", {}, invalid(R"("scrub:")")},
      {"step:-", {}, invalid(R"("step:-")")},
      {"step: 1", {}, invalid(R"("step: 1")")},
      {"step:1.5", {}, invalid(R"("step:1.5")")},
      {"step:12x", {}, invalid(R"("step:12x")")},
      {"playing", {}, invalid(R"("playing")")},
      {"scrub:2147483648", {}, invalid(R"("scrub:2147483648")")},
      {"step:-2147483649", {}, invalid(R"("step:-2147483649")")},
      {"step:99999999999999999999999", {}, invalid(R"("step:99999999999999999999999")")},
      {"speed:1", {}, invalid(R"("speed:1")")},
      {"play, pause , bogus \"q\\\" ,restart", {}, invalid(R"("bogus \"q\\\"")")},
      {"a\x01"
       "b\x7f",
       {},
       invalid(R"("a\u{1}b\u{7f}")")},
      {"x\xc2\x85y", {}, invalid(R"("x\u{85}y")")},
  };
  for (const Case& c : cases) {
    const auto got = collect_replay_review_commands(c.text);
    if (c.error.empty()) {
      // ASSERT ends the test at the first list that should have read, since the next line
      // dereferences the result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, c.commands) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    }
  }
}

TEST(ReplayReviewList, ReadsTheVariableOnceAndReplacesBytesThatAreNotText) {
  // Builds an environment lookup that answers to a single name, so reading under another name
  // would look like an unset variable. The value is copied into the inner lambda because that one
  // outlives the call.
  const auto env_of = [](std::optional<std::string> value) -> tavu::support::EnvLookup {
    return [value](std::string_view name) -> std::optional<std::string> {
      if (name == "TAVU_REPLAY_REVIEW_COMMANDS") return value;
      return std::nullopt;
    };
  };
  // An unset variable is not an error and gives an empty list.
  EXPECT_EQ(read_replay_review_commands_env(env_of(std::nullopt)).value(), std::vector<C>{});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read_replay_review_commands_env(env_of("play,step:-1")).value(), (std::vector<C>{C::play(), C::step(-1)}));
  const auto bad = read_replay_review_commands_env(env_of("play,step:\xff"));
  ASSERT_FALSE(bad);
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, before
  // parsing, so the piece fails as a bad number and the message remains valid text.
  EXPECT_EQ(bad.error(), invalid("\"step:\xEF\xBF\xBD\""));
}

// The result has two layers: the outer one is false for a bad piece, the inner one is empty when
// the list has ended.
TEST(ReplayReviewList, NextCommandWalksThePieces) {
  ReplayReviewPosition at{"play,,x,pause"};
  auto first = next_replay_review_command(at);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, C::play());
  // This call skips the empty piece and fails on x. The position still moves past x, so the next
  // call returns pause and does not report x again.
  EXPECT_FALSE(next_replay_review_command(at));
  auto after = next_replay_review_command(at);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, C::pause());
  auto end = next_replay_review_command(at);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// An event is a key, modifiers, pressed and repeat. Naming just the key stands for a fresh press
// without modifiers, and a wanted value of {} means that the key does nothing.
TEST(ReplayReviewKeys, KeyTable) {
  using K = ReplayKeyActionKind;
  // The three helpers fill in whichever part an action does not use: commands and plain actions
  // carry LeftWing as their look, and look actions carry an empty command.
  const auto cmd = [](C c) { return ReplayKeyAction{K::Command, c, ReplayLook::LeftWing}; };
  const auto act = [](K k) { return ReplayKeyAction{k, {}, ReplayLook::LeftWing}; };
  const auto look = [](K k, ReplayLook l) { return ReplayKeyAction{k, {}, l}; };
  struct Case {
    ReplayKeyEvent event;
    bool playing;
    ReplayKeyAction want;
  };
  // Space depends on the playing flag and asks for the opposite state. Either Shift turns a scrub
  // of 1 into 10, while Ctrl changes nothing. Escape still quits on a repeat, unlike the arrow
  // keys, and releases matter for look keys but not for Space or Escape.
  const Case cases[] = {
      {{SDLK_ESCAPE}, true, act(K::Quit)},
      {{SDLK_ESCAPE, KMOD_NONE, true, true}, true, act(K::Quit)},
      {{SDLK_TAB}, true, act(K::ToggleMap)},
      {{SDLK_SPACE}, true, cmd(C::pause())},
      {{SDLK_SPACE}, false, cmd(C::play())},
      {{SDLK_r}, true, cmd(C::restart())},
      {{SDLK_RIGHT}, true, cmd(C::scrub(1))},
      {{SDLK_RIGHT, KMOD_LSHIFT}, true, cmd(C::scrub(10))},
      {{SDLK_LEFT}, true, cmd(C::scrub(-1))},
      {{SDLK_LEFT, KMOD_RSHIFT}, true, cmd(C::scrub(-10))},
      {{SDLK_LEFT, KMOD_LCTRL}, true, cmd(C::scrub(-1))},
      {{SDLK_PERIOD}, true, cmd(C::step(1))},
      {{SDLK_COMMA}, true, cmd(C::step(-1))},
      {{SDLK_EQUALS}, true, cmd(C::speed(1))},
      {{SDLK_MINUS}, true, cmd(C::speed(-1))},
      {{SDLK_0}, true, cmd(C::speed_reset())},
      {{SDLK_KP_0}, true, cmd(C::speed_reset())},
      {{SDLK_e}, true, cmd(C::focus(1))},
      {{SDLK_q}, true, cmd(C::focus(-1))},
      {{SDLK_v}, true, cmd(C::camera_next())},
      {{SDLK_n}, true, act(K::ToggleNameplates)},
      {{SDLK_h}, true, act(K::ToggleHelp)},
      {{SDLK_F1}, true, act(K::ToggleHelp)},
      {{SDLK_j}, true, look(K::LookSet, ReplayLook::LeftWing)},
      {{SDLK_l}, true, look(K::LookSet, ReplayLook::RightWing)},
      {{SDLK_k}, true, look(K::LookSet, ReplayLook::RearDown)},
      {{SDLK_SEMICOLON}, true, look(K::LookSet, ReplayLook::ForwardUp)},
      {{SDLK_k, KMOD_NONE, false}, true, look(K::LookClear, ReplayLook::RearDown)},
      // Repeats, releases of other keys, keys without a code and unused keys do nothing.
      {{SDLK_RIGHT, KMOD_NONE, true, true}, true, {}},
      {{SDLK_j, KMOD_NONE, true, true}, true, {}},
      {{SDLK_SPACE, KMOD_NONE, false}, true, {}},
      {{SDLK_ESCAPE, KMOD_NONE, false}, true, {}},
      {{SDLK_UNKNOWN}, true, {}},
      {{SDLK_x}, true, {}},
      {{SDLK_KP_1}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_replay_key(c.event, c.playing), c.want)
        << SDL_GetKeyName(c.event.key) << " pressed=" << c.event.pressed << " repeat=" << c.event.repeat;
  }
}

TEST(ReplayReviewKeys, LookFlagsStaySetUntilTheirOwnKeyIsReleased) {
  std::array<bool, 4> flags{};
  bool map_open = true;
  // Plays the part of a caller that keeps one flag per look, with the enum value as index, and
  // closes the map when a look begins. The mapping itself holds no state, so two looks can be held
  // together.
  const auto feed = [&](SDL_Keycode key, bool pressed) {
    const ReplayKeyAction a = map_replay_key({key, KMOD_NONE, pressed, false}, true);
    if (a.kind == ReplayKeyActionKind::LookSet) {
      flags[static_cast<std::size_t>(a.look)] = true;
      map_open = false;
    } else if (a.kind == ReplayKeyActionKind::LookClear) {
      flags[static_cast<std::size_t>(a.look)] = false;
    }
  };
  const auto left = static_cast<std::size_t>(ReplayLook::LeftWing);
  const auto rear = static_cast<std::size_t>(ReplayLook::RearDown);
  feed(SDLK_j, true);
  EXPECT_FALSE(map_open);
  feed(SDLK_k, true);
  EXPECT_TRUE(flags[left] && flags[rear]);
  // Letting go of j must clear the left-wing flag alone while k is still down. One shared "current
  // look" would lose the rear view here.
  feed(SDLK_j, false);
  EXPECT_FALSE(flags[left]);
  EXPECT_TRUE(flags[rear]);
  feed(SDLK_k, false);
  EXPECT_FALSE(flags[rear]);
}

// Adds nothing to the fixture; it gives the checkpoint test a suite name of its own while keeping
// view() and the camera members.
class ReplayReviewCheckpoint : public ReplayReviewCommands {};

TEST_F(ReplayReviewCheckpoint, ScriptedListPrintsOneLinePerCommand) {
  ReplaySession s = load(ticks(0, 600), [](ojson& m) {
    // The second aircraft id contains a line break followed by text that looks like another field.
    // The output must show it as a backslash and n, so that one command still gives one line.
    m["participants"] = ojson::array({ojson{{"player_id", "p1"}, {"callsign", "x"}, {"aircraft_id", "a"}},
                                      ojson{{"player_id", "p2"}, {"callsign", "y"}, {"aircraft_id", "b\nfake=1"}}});
  });
  seek_replay_to_start(s, state_, services_);
  camera_ = CameraMode::Chase;
  const auto commands = collect_replay_review_commands("focus:next, step:300, scrub:-3,camera:next,play").value();
  // Lines come back in command order, each with the state right after its own command.
  const std::vector<std::string> lines = apply_replay_review_commands(commands, s, state_, services_, view());
  // The step takes tick 0 to 300 and pauses. Scrub counts seconds, so -3 goes back 3 x 60 = 180
  // ticks to 120. The camera changes from the fourth line on, and the final play resumes without
  // moving the tick.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "replay_review_checkpoint command=focus:1 tick=0 playing=true focus=b\\nfake=1 camera=CHASE",
                "replay_review_checkpoint command=step:300 tick=300 playing=false focus=b\\nfake=1 camera=CHASE",
                "replay_review_checkpoint command=scrub:-3 tick=120 playing=false focus=b\\nfake=1 camera=CHASE",
                "replay_review_checkpoint command=camera:next tick=120 playing=false focus=b\\nfake=1 camera=BOMB",
                "replay_review_checkpoint command=play tick=120 playing=true focus=b\\nfake=1 camera=BOMB",
            }));

  ReplaySession none = load({keyframe(0)});
  seek_replay_to_start(none, state_, services_);
  // The formatter prints what it is handed: pause was not applied here, so playing stays true, and
  // POV comes from the argument although camera_ is still Bomb. Without a focused aircraft the
  // field reads none.
  EXPECT_EQ(format_replay_checkpoint_line(C::pause(), replay_playback_status(none), CameraMode::Pov),
            "replay_review_checkpoint command=pause tick=0 playing=true focus=none camera=POV");
}

}  // namespace
