/*
 * Collects key events into the shared FlightControlState and turns that state into one control
 * record per step. A key is looked up first as an arrow, then as a held key, a one-shot request or
 * a toggle, and the helpers return pointers into the state so that one function does the writing.
 * The step function then merges keys with device axes, which win whenever they are present. It
 * also changes the state, so calling it twice for a step would move the keyboard throttle twice.
 */
#include "client/input/flight_control_state.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <utility>

namespace tavu::input {

namespace {

constexpr std::int16_t kKeyDeflection = 24;
// Added or taken off per ready step, not per key event, so going from 0 to 255 takes 85 steps with
// the key held.
constexpr int kKeyboardThrottleStep = 3;

// Null means the key is not a held one, which lets the caller go on to the next lookup.
bool* held_member(FlightControlState& s, std::int32_t keycode) {
  switch (keycode) {
    case SDLK_a: return &s.yaw_left_held;
    case SDLK_d: return &s.yaw_right_held;
    case SDLK_w: return &s.throttle_up_held;
    case SDLK_s: return &s.throttle_down_held;
    case SDLK_SPACE: return &s.fire_primary_held;
    case SDLK_j: return &s.look_left_wing;
    case SDLK_l: return &s.look_right_wing;
    case SDLK_k: return &s.look_rear_down;
    case SDLK_SEMICOLON: return &s.look_forward_up;
    default: return nullptr;
  }
}

bool* one_shot_member(FlightControlState& s, std::int32_t keycode) {
  switch (keycode) {
    case SDLK_x: return &s.fire_secondary_request;
    case SDLK_i: return &s.ignition_request;
    case SDLK_RETURN:
    case SDLK_r: return &s.confirm_request;
    case SDLK_p: return &s.ready_room_request;
    case SDLK_b: return &s.load_bomb_request;
    case SDLK_o: return &s.autopilot_request;
    case SDLK_TAB: return &s.map_request;
    case SDLK_c: return &s.map_zoom_in_request;
    case SDLK_z: return &s.map_zoom_out_request;
    case SDLK_v: return &s.camera_request;
    case SDLK_t: return &s.global_chat_request;
    case SDLK_y: return &s.team_chat_request;
    case SDLK_f: return &s.perf_overlay_request;
    case SDLK_F11: return &s.window_mode_request;
    default: return nullptr;
  }
}

bool* toggle_member(FlightControlState& s, std::int32_t keycode) {
  switch (keycode) {
    case SDLK_BACKQUOTE: return &s.view_banner_hidden;
    case SDLK_n: return &s.nameplates_on;
    case SDLK_g: return &s.reticle_mode;
    case SDLK_h:
    case SDLK_F1: return &s.help_open;
    case SDLK_m:
    case SDLK_F2: return &s.leaderboard_open;
    default: return nullptr;
  }
}

// Arrow keys: a held flag plus a one-shot press flag.
bool arrow_members(FlightControlState& s, std::int32_t keycode, bool*& held, bool*& pressed) {
  switch (keycode) {
    case SDLK_UP:
      held = &s.up_held;
      pressed = &s.up_pressed;
      return true;
    case SDLK_DOWN:
      held = &s.down_held;
      pressed = &s.down_pressed;
      return true;
    case SDLK_LEFT:
      held = &s.left_held;
      pressed = &s.left_pressed;
      return true;
    case SDLK_RIGHT:
      held = &s.right_held;
      pressed = &s.right_pressed;
      return true;
    default: return false;
  }
}

// Opposite keys held together cancel to 0; one alone gives 24 or -24.
std::int16_t key_axis(bool positive, bool negative) {
  return static_cast<std::int16_t>(kKeyDeflection * (static_cast<int>(positive) - static_cast<int>(negative)));
}

}  // namespace

void apply_keyboard_key(FlightControlState& state, std::int32_t keycode, bool pressed, std::uint16_t modifiers,
                        bool repeat) {
  // Key repeats arrive as further presses, so only the first press of a hold counts as fresh.
  const bool fresh = pressed && !repeat;
  bool* held = nullptr;
  bool* press = nullptr;
  if (arrow_members(state, keycode, held, press)) {
    *held = pressed;
    if (fresh) *press = true;
    return;
  }
  // Held keys are handled before the fresh test below, because their flags must also see the
  // release.
  if (bool* member = held_member(state, keycode)) {
    *member = pressed;
    return;
  }
  // From here on releases and repeats are dropped; otherwise a key held down would keep flipping
  // its toggle.
  if (!fresh) return;
  if (bool* member = one_shot_member(state, keycode)) {
    *member = true;
  } else if (bool* toggle = toggle_member(state, keycode)) {
    *toggle = !*toggle;
  } else if (keycode == SDLK_u) {
    if ((modifiers & KMOD_SHIFT) != 0) {
      state.chat_history_request = true;
    } else {
      state.chat_visibility_request = true;
    }
  } else if (keycode == SDLK_LEFTBRACKET || keycode == SDLK_RIGHTBRACKET) {
    // Unsigned wrap keeps a runaway count well defined.
    std::uint32_t count = static_cast<std::uint32_t>(state.chat_history_scroll);
    // Adding the wrapped -1 subtracts one, so a count of 0 becomes -1 after the cast back; no
    // limit is applied here.
    count += keycode == SDLK_RIGHTBRACKET ? 1u : static_cast<std::uint32_t>(-1);
    state.chat_history_scroll = static_cast<std::int32_t>(count);
  } else if (keycode >= SDLK_1 && keycode <= SDLK_7 && state.debug_damage_enabled) {
    // The digit keycodes are consecutive: 1 gives part 0, 6 gives part 5, and 7 gives 6, which
    // equals the part count and so means heal.
    auto digit = static_cast<std::uint8_t>(keycode - SDLK_1);
    state.debug_damage_request = digit < kDebugDamagePartCount
                                     ? DebugDamageRequest::damage(digit, kDebugDamageKeyAmount)
                                     : DebugDamageRequest::heal();
  }
}

std::optional<protocol::ControlInputState> take_control_input(FlightControlState& state, StepMode step_mode) {
  if (step_mode == StepMode::NoAircraft) return std::nullopt;
  if (step_mode == StepMode::AircraftUnusable) {
    // Dropped here so that a bomb or ignition press made now does not take effect once the
    // aircraft is ready; NoAircraft returns earlier and leaves the state as it is.
    state.fire_secondary_request = false;
    state.ignition_request = false;
    return std::nullopt;
  }

  // Held as an int so that 255 + 3 does not wrap. The upper limit is applied after both steps, so
  // up and down together cancel even at full: 255, 258, 255.
  int throttle = state.keyboard_throttle;
  if (state.throttle_up_held || state.stick_throttle_up) throttle += kKeyboardThrottleStep;
  if (state.throttle_down_held || state.stick_throttle_down) {
    throttle = throttle < kKeyboardThrottleStep ? 0 : throttle - kKeyboardThrottleStep;
  }
  state.keyboard_throttle = static_cast<std::uint8_t>(std::min(throttle, 255));

  protocol::ControlInputState input;
  input.fire_secondary = std::exchange(state.fire_secondary_request, false);
  input.toggle_ignition = std::exchange(state.ignition_request, false);
  // A present axis wins even at 0, so a centred stick still hides the arrow keys; the keys count
  // only while the axis is empty.
  input.pitch = state.pitch_axis.value_or(key_axis(state.down_held, state.up_held));
  input.roll = state.roll_axis.value_or(key_axis(state.right_held, state.left_held));
  // Left is the positive side for yaw, matching the reversed rudder axis and the shoulder buttons.
  input.yaw = state.yaw_axis.value_or(key_axis(state.yaw_left_held, state.yaw_right_held));
  // The keyboard throttle keeps stepping above even while a lever overrides it here.
  input.throttle = state.throttle_axis.value_or(state.keyboard_throttle);
  input.fire_primary = state.fire_primary_held || state.device_fire_primary;
  return input;
}

}  // namespace tavu::input
