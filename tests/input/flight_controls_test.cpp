/*
 * Drives the flight-control state with synthetic SDL events and checks both the state's fields and
 * the control input produced from it. Events pass through the dispatcher, which routes them to the
 * chat editor, the game menu or the flight keys depending on what is open. A step then turns held
 * keys, analog values and pending requests into one input record, and it also changes the state by
 * moving the keyboard throttle and using up requests. The order of presses and steps therefore
 * matters in each test.
 */
#include <gtest/gtest.h>

#include "client/input/flight_control_state.h"
#include "client/input/flight_input_events.h"
#include "fake_backend.h"
#include "test_events.h"

namespace tavu::input {
namespace {

using test::key_event;
using test::text_event;

// Keyboard, chat and menu routing go through the real dispatcher with a
// device set that has nothing open.
class FlightControls : public ::testing::Test {
 protected:
  FlightControls() {
    InputDevicesOptions options;
    options.backend = std::make_shared<test::FakeBackend>();
    options.log_settings.enabled = false;
    options.console = console.file();
    options.error_console = console.file();
    devices.emplace(init_input_devices(std::move(options)));
  }

  // The result tells the caller's loop whether to end: true for a quit event, false for an
  // ordinary key.
  bool send(const SDL_Event& e) { return handle_flight_input_event(*devices, e, state); }
  void press(SDL_Keycode key, Uint16 mod = 0) { send(key_event(key, true, mod)); }
  void release(SDL_Keycode key) { send(key_event(key, false)); }
  void tap(SDL_Keycode key, Uint16 mod = 0) {
    press(key, mod);
    release(key);
  }
  // Runs one step with a usable aircraft. value() throws if no input comes back, which fails the
  // test. Each call also advances the keyboard throttle and consumes pending requests, so an extra
  // call changes later results.
  protocol::ControlInputState step() { return take_control_input(state, StepMode::AircraftReady).value(); }

  // Declared before the devices so that it is destroyed after them, since their options were given
  // this file as console.
  test::ConsoleCapture console;
  std::optional<InputDevices> devices;
  FlightControlState state;
};

// The last check also shows that a step on an untouched state gives a default-constructed input,
// with no stray request or deflection.
TEST_F(FlightControls, DefaultsMatchAFreshRun) {
  EXPECT_TRUE(state.view_banner_hidden);
  EXPECT_EQ(state.autopilot_mode_display, 3);
  EXPECT_EQ(state.game_menu.pending_resolution, 4);
  EXPECT_EQ(state.game_menu.pending_window_mode, 2);
  EXPECT_EQ(step(), protocol::ControlInputState{});
}

// A held key moves the throttle by 3 per step, so 84 steps give 84 * 3 = 252. The next reaches 255
// and further ones stay there.
TEST_F(FlightControls, KeyboardThrottleSweepSaturatesBothWays) {
  press(SDLK_w);
  for (int i = 0; i < 84; ++i) step();
  EXPECT_EQ(state.keyboard_throttle, 252);
  EXPECT_EQ(step().throttle, 255);  // 85 steps make a full sweep
  EXPECT_EQ(step().throttle, 255);
  release(SDLK_w);

  // Starts just above the floor: 2 - 3 would be -1, which must clamp to 0 and not wrap round to a
  // high throttle.
  state.keyboard_throttle = 2;
  press(SDLK_s);
  EXPECT_EQ(step().throttle, 0);
  EXPECT_EQ(step().throttle, 0);

  // Both held: the +3 and -3 cancel, even at the top.
  state.keyboard_throttle = 255;
  // S is still down from above, so this press holds both keys. Applying and clamping W first and S
  // afterwards would give 252 instead of 255.
  press(SDLK_w);
  EXPECT_EQ(step().throttle, 255);
  state.keyboard_throttle = 100;
  EXPECT_EQ(step().throttle, 100);
}

// Deflection comes from which keys are down at the step, and opposite keys add up to zero: Up and
// Down give -24 + 24 = 0.
TEST_F(FlightControls, HeldKeysGiveFixedDeflections) {
  struct Case {
    std::vector<SDL_Keycode> keys;
    std::int16_t pitch, roll, yaw;
  };
  const Case cases[] = {
      {{SDLK_DOWN}, 24, 0, 0},  {{SDLK_UP}, -24, 0, 0}, {{SDLK_UP, SDLK_DOWN}, 0, 0, 0}, {{SDLK_RIGHT}, 0, 24, 0},
      {{SDLK_LEFT}, 0, -24, 0}, {{SDLK_a}, 0, 0, 24},   {{SDLK_d}, 0, 0, -24},           {{SDLK_a, SDLK_d}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    FlightControlState fresh;
    state = fresh;
    for (auto k : c.keys) press(k);
    auto in = step();
    EXPECT_EQ(in.pitch, c.pitch);
    EXPECT_EQ(in.roll, c.roll);
    EXPECT_EQ(in.yaw, c.yaw);
    for (auto k : c.keys) release(k);
    // Letting go centres the axis at the very next step; nothing lingers or decays.
    EXPECT_EQ(step(), (protocol::ControlInputState{0, 0, 0, 0, false, false, false}));
  }
}

TEST_F(FlightControls, AnalogAxisWinsUntilTheDeviceIsCleared) {
  // A present analog value replaces the key's deflection and is not added to it: -7 wins over the
  // 24 from Down.
  state.pitch_axis = -7;
  press(SDLK_DOWN);
  EXPECT_EQ(step().pitch, -7);
  // Down has been held all along, so its 24 takes over without a new press.
  clear_device_members(state);
  EXPECT_EQ(step().pitch, 24);
  state.throttle_axis = 200;
  state.keyboard_throttle = 10;
  EXPECT_EQ(step().throttle, 200);
}

// A request is latched on the first key-down and outlives the release, so a tap between two steps
// is not lost. Without an aircraft it stays pending; a ready step delivers it once and clears it.
TEST_F(FlightControls, OneShotRequestsIgnoreRepeatsAndWaitForAReadyStep) {
  press(SDLK_x);
  send(key_event(SDLK_x, true, 0, true));
  release(SDLK_x);
  tap(SDLK_i);
  EXPECT_FALSE(take_control_input(state, StepMode::NoAircraft).has_value());
  EXPECT_TRUE(state.fire_secondary_request);
  auto in = step();
  EXPECT_TRUE(in.fire_secondary);
  EXPECT_TRUE(in.toggle_ignition);
  in = step();
  EXPECT_FALSE(in.fire_secondary);
  EXPECT_FALSE(in.toggle_ignition);

  tap(SDLK_x);
  // Unlike NoAircraft, an unusable aircraft discards the request, so it cannot fire later.
  EXPECT_FALSE(take_control_input(state, StepMode::AircraftUnusable).has_value());
  EXPECT_FALSE(state.fire_secondary_request);
}

// Primary fire follows the held key instead of being a one-shot, and a repeat must not disturb it.
TEST_F(FlightControls, FireKeyHeldThroughRepeats) {
  press(SDLK_SPACE);
  send(key_event(SDLK_SPACE, true, 0, true));
  EXPECT_TRUE(step().fire_primary);
  release(SDLK_SPACE);
  EXPECT_FALSE(step().fire_primary);
  // The key is up by now, so the device flag alone is enough to fire.
  state.device_fire_primary = true;
  EXPECT_TRUE(step().fire_primary);
}

// Pointers to members let one loop check a whole table of keys against the field each one sets.
TEST_F(FlightControls, KeyMapSetsRequestsAndToggles) {
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    bool FlightControlState::*member;
  };
  const Case one_shots[] = {
      {SDLK_RETURN, 0, &FlightControlState::confirm_request},
      {SDLK_r, 0, &FlightControlState::confirm_request},
      {SDLK_p, 0, &FlightControlState::ready_room_request},
      {SDLK_b, 0, &FlightControlState::load_bomb_request},
      {SDLK_o, 0, &FlightControlState::autopilot_request},
      {SDLK_TAB, 0, &FlightControlState::map_request},
      {SDLK_c, 0, &FlightControlState::map_zoom_in_request},
      {SDLK_z, 0, &FlightControlState::map_zoom_out_request},
      {SDLK_v, 0, &FlightControlState::camera_request},
      {SDLK_t, 0, &FlightControlState::global_chat_request},
      {SDLK_y, 0, &FlightControlState::team_chat_request},
      {SDLK_f, 0, &FlightControlState::perf_overlay_request},
      {SDLK_F11, 0, &FlightControlState::window_mode_request},
      {SDLK_u, 0, &FlightControlState::chat_visibility_request},
      {SDLK_u, KMOD_LSHIFT, &FlightControlState::chat_history_request},
      {SDLK_u, KMOD_RSHIFT, &FlightControlState::chat_history_request},
      {SDLK_UP, 0, &FlightControlState::up_pressed},
      {SDLK_LEFT, 0, &FlightControlState::left_pressed},
  };
  for (const auto& c : one_shots) {
    state = FlightControlState{};
    // The tap includes the release, so the check proves that the request, arrow presses included,
    // survives key-up until something consumes it.
    tap(c.key, c.mod);
    EXPECT_TRUE(state.*c.member) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    // Shift+U and U set one request each, never both.
    if (c.key == SDLK_u) { EXPECT_NE(state.chat_history_request, state.chat_visibility_request); }
  }

  const Case toggles[] = {
      {SDLK_BACKQUOTE, 0, &FlightControlState::view_banner_hidden},
      {SDLK_n, 0, &FlightControlState::nameplates_on},
      {SDLK_g, 0, &FlightControlState::reticle_mode},
      {SDLK_h, 0, &FlightControlState::help_open},
      {SDLK_F1, 0, &FlightControlState::help_open},
      {SDLK_m, 0, &FlightControlState::leaderboard_open},
      {SDLK_F2, 0, &FlightControlState::leaderboard_open},
  };
  for (const auto& c : toggles) {
    state = FlightControlState{};
    // Read from the fresh state because the defaults differ: view_banner_hidden starts true.
    bool before = state.*c.member;
    tap(c.key);
    send(key_event(c.key, true, 0, true));  // a repeat does not flip again
    EXPECT_NE(state.*c.member, before) << SDL_GetKeyName(c.key);
    tap(c.key);
    EXPECT_EQ(state.*c.member, before) << SDL_GetKeyName(c.key);
  }

  state = FlightControlState{};
  // The look keys are neither latched nor toggled; each flag lasts as long as its key is down.
  for (auto k : {SDLK_j, SDLK_l, SDLK_k, SDLK_SEMICOLON}) press(k);
  EXPECT_TRUE(state.look_left_wing && state.look_right_wing && state.look_rear_down && state.look_forward_up);
  for (auto k : {SDLK_j, SDLK_l, SDLK_k, SDLK_SEMICOLON}) release(k);
  EXPECT_FALSE(state.look_left_wing || state.look_right_wing || state.look_rear_down || state.look_forward_up);

  tap(SDLK_LEFTBRACKET);
  tap(SDLK_LEFTBRACKET);
  tap(SDLK_RIGHTBRACKET);
  // Presses add up until something reads them, and the sum may be negative.
  EXPECT_EQ(state.chat_history_scroll, -1);
}

TEST_F(FlightControls, DigitsRequestDebugDamageOnlyWhenEnabled) {
  tap(SDLK_3);
  EXPECT_FALSE(state.debug_damage_request.has_value());
  state.debug_damage_enabled = true;
  tap(SDLK_3);
  // The digit is one-based and the first argument zero-based, so key 3 gives damage(2, 100).
  EXPECT_EQ(state.debug_damage_request, DebugDamageRequest::damage(2, 100));
  tap(SDLK_6);
  tap(SDLK_7);  // the later digit replaces a pending request
  EXPECT_EQ(state.debug_damage_request, DebugDamageRequest::heal());
  state.debug_damage_request.reset();
  send(key_event(SDLK_1, true, 0, true));
  EXPECT_FALSE(state.debug_damage_request.has_value());
}

TEST_F(FlightControls, ChatEditorTypesEditsAndSends) {
  state.chat_entry = ChatEntry{"", 0, kChatChannelTeam};
  // The two escaped bytes are one UTF-8 letter. The x after them is no hex digit, so it ends the
  // escape and stays a character of its own.
  send(text_event("hi \xc3\xa9x"));  // the non-ASCII letter is dropped
  EXPECT_EQ(state.chat_entry->text, "hi x");
  EXPECT_EQ(state.chat_entry->cursor, 4u);
  tap(SDLK_LEFT);
  tap(SDLK_LEFT);
  // The cursor has moved from 4 to 2, so the text goes in the middle and leaves the cursor at 3.
  // The two Backspaces below then remove "!" and "i", leaving it at 1.
  send(text_event("!"));
  EXPECT_EQ(state.chat_entry->text, "hi! x");
  tap(SDLK_BACKSPACE);
  send(key_event(SDLK_BACKSPACE, true, 0, true));  // Backspace repeats
  EXPECT_EQ(state.chat_entry->text, "h x");
  EXPECT_EQ(state.chat_entry->cursor, 1u);
  // Five presses from 1 stop at 3, the length of the text.
  for (int i = 0; i < 5; ++i) tap(SDLK_RIGHT);
  EXPECT_EQ(state.chat_entry->cursor, 3u);
  // Keys typed into the chat never reach the flight controls.
  tap(SDLK_x);
  EXPECT_FALSE(state.fire_secondary_request);
  tap(SDLK_RETURN);
  EXPECT_FALSE(state.chat_entry.has_value());
  ASSERT_TRUE(state.outgoing_chat.has_value());
  EXPECT_EQ(state.outgoing_chat->text, "h x");
  EXPECT_EQ(state.outgoing_chat->channel, kChatChannelTeam);
  // Return also maps to confirm in flight, so the editor must swallow it.
  EXPECT_FALSE(state.confirm_request);
}

// Backspace on an empty text does nothing, a message of spaces closes the editor without being
// sent, and Escape discards the draft without also opening the menu.
TEST_F(FlightControls, ChatEditorEdgeCases) {
  state.chat_entry = ChatEntry{};
  tap(SDLK_BACKSPACE);
  EXPECT_EQ(state.chat_entry->text, "");
  send(text_event("   "));
  tap(SDLK_RETURN);
  EXPECT_FALSE(state.chat_entry.has_value());
  EXPECT_FALSE(state.outgoing_chat.has_value());

  state.chat_entry = ChatEntry{"draft", 5, 0};
  tap(SDLK_ESCAPE);
  EXPECT_FALSE(state.chat_entry.has_value());
  EXPECT_FALSE(state.outgoing_chat.has_value());
  EXPECT_FALSE(state.game_menu.is_open());

  send(text_event("ignored while closed"));
  EXPECT_FALSE(state.chat_entry.has_value());
}

// Key-ups still reach the flight controls while the chat is open. Otherwise a key held when the
// chat opened would stay held after its release, firing or raising the throttle on each step.
TEST_F(FlightControls, KeyReleasedWhileChattingIsReleased) {
  press(SDLK_SPACE);
  press(SDLK_w);
  state.chat_entry = ChatEntry{};
  EXPECT_TRUE(step().fire_primary);
  release(SDLK_SPACE);
  release(SDLK_w);
  EXPECT_FALSE(step().fire_primary);
  EXPECT_FALSE(state.throttle_up_held);
  // A key-down while chatting still goes to the chat only.
  press(SDLK_SPACE);
  EXPECT_FALSE(state.fire_primary_held);
}

// Each fresh press closes one layer: help first, then the leaderboard, and with neither open it
// brings up the menu. Preset 2 is set beforehand to show that opening the menu copies the one in
// use.
TEST_F(FlightControls, EscapeClosesOverlaysBeforeOpeningTheMenu) {
  state.help_open = true;
  state.leaderboard_open = true;
  state.render_target_preset = 2;
  tap(SDLK_ESCAPE);
  EXPECT_FALSE(state.help_open);
  EXPECT_TRUE(state.leaderboard_open);
  send(key_event(SDLK_ESCAPE, true, 0, true));  // a repeat does nothing
  EXPECT_TRUE(state.leaderboard_open);
  tap(SDLK_ESCAPE);
  EXPECT_FALSE(state.leaderboard_open);
  EXPECT_FALSE(state.game_menu.is_open());
  tap(SDLK_ESCAPE);
  EXPECT_EQ(state.game_menu.state, menu_state::Main);
  EXPECT_EQ(state.game_menu.current_resolution, 2);
}

TEST_F(FlightControls, MenuTakesKeyDownsButNotReleases) {
  press(SDLK_SPACE);
  tap(SDLK_ESCAPE);
  ASSERT_TRUE(state.game_menu.is_open());
  tap(SDLK_DOWN);
  tap(SDLK_DOWN);
  // Two Downs have moved from row 0 to row 2; an accepted repeat would bring this back to 1.
  send(key_event(SDLK_UP, true, 0, true));  // repeats are ignored in the menu
  EXPECT_EQ(state.game_menu.selection, 2);
  EXPECT_FALSE(state.down_pressed);
  release(SDLK_SPACE);
  EXPECT_FALSE(state.fire_primary_held);
  tap(SDLK_RETURN);
  EXPECT_EQ(state.game_menu.state, menu_state::QuitConfirm);
  EXPECT_FALSE(state.confirm_request);
  // In flight this key asks for team chat, but here it answers the quit question. The dispatcher
  // turns the menu's answer into quit_requested and leaves quit_confirmed at 0.
  tap(SDLK_y);
  EXPECT_TRUE(state.quit_requested);
  EXPECT_EQ(state.game_menu.quit_confirmed, 0);
  EXPECT_FALSE(state.team_chat_request);
}

TEST_F(FlightControls, QuitEventEndsTheLoopWhateverIsOpen) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(send(quit));
  // Neither an open chat nor an open menu may swallow the quit event.
  state.chat_entry = ChatEntry{};
  state.game_menu.state = menu_state::Main;
  EXPECT_TRUE(send(quit));
  EXPECT_FALSE(send(key_event(SDLK_a, true)));
}

}  // namespace
}  // namespace tavu::input
