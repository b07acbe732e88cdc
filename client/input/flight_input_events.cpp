/*
 * Dispatches SDL events into FlightControlState and keeps the open input device in step with
 * hotplugging. Key and text events are passed on to the routing functions, while joystick and
 * controller events count only when their instance id belongs to the device in use. An open
 * controller takes precedence over an open joystick. When devices change, the device-owned fields
 * are cleared, a device is reopened and its current position is read back, in that order. The same
 * apply functions serve both live events and that read-back, so a change to one affects both
 * paths.
 */
#include "client/input/flight_input_events.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/input/axis_shaping.h"
#include "client/input/input_event_names.h"

namespace tavu::input {

namespace {

// About a fifth of full travel, so a stick resting slightly off centre does not move the throttle.
constexpr std::int16_t kRightStickThreshold = 6553;
constexpr std::int16_t kTriggerThreshold = 1639;
constexpr std::int16_t kShoulderYaw = 24;
// Axis and button indexes are narrowed to a byte during the read-back, so the loops stop at index
// 254 and the cast cannot wrap.
constexpr std::uint32_t kSyncIndexLimit = 255;

// SDL also sends joystick events for a pad opened as a controller; refusing them while a
// controller is open keeps one movement from being applied twice under two numberings.
bool joystick_matches(const InputDevices& devices, SDL_JoystickID which) {
  return !devices.open_controller && devices.open_joystick &&
         devices.open_joystick->instance_id == static_cast<std::uint32_t>(which);
}

bool controller_matches(const InputDevices& devices, SDL_JoystickID which) {
  return devices.open_controller && devices.open_controller->instance_id == static_cast<std::uint32_t>(which);
}

// The hat value is a bit mask: a diagonal sets two flags, and the centred value 0 clears all four.
void apply_hat(FlightControlState& state, std::uint8_t hat) {
  state.hat_up = (hat & SDL_HAT_UP) != 0;
  state.hat_right = (hat & SDL_HAT_RIGHT) != 0;
  state.hat_down = (hat & SDL_HAT_DOWN) != 0;
  state.hat_left = (hat & SDL_HAT_LEFT) != 0;
}

// Button 0 follows both press and release because firing lasts as long as the hold. Buttons 1 and
// 2 act on the press alone, since their requests are cleared by the code that consumes them.
void apply_joystick_button(FlightControlState& state, std::uint8_t button, bool down) {
  if (button == 0) {
    state.device_fire_primary = down;
  } else if (down && button == 1) {
    state.fire_secondary_request = true;
  } else if (down && button == 2) {
    state.ignition_request = true;
  }
}

void apply_controller_axis(FlightControlState& state, int axis, std::int16_t value) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: state.roll_axis = shape_stick_axis(value); break;
    case SDL_CONTROLLER_AXIS_LEFTY: state.pitch_axis = shape_stick_axis(value); break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
      // SDL reports stick up as negative, so -7000 raises the throttle, 7000 lowers it, and
      // anything from -6553 to 6553 does neither. Both flags are rewritten on each reading, so
      // returning to the centre stops the change.
      state.stick_throttle_up = value < -kRightStickThreshold;
      state.stick_throttle_down = value > kRightStickThreshold;
      break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: {
      // Bomb release on the press edge only, however long the trigger is held.
      bool pressed = value >= kTriggerThreshold;
      if (pressed && !state.left_trigger_held) state.fire_secondary_request = true;
      // Updated only after the edge test above, which needs the previous value.
      state.left_trigger_held = pressed;
      break;
    }
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: state.device_fire_primary = value >= kTriggerThreshold; break;
    default: break;
  }
}

void apply_menu_button(FlightControlState& state, int button) {
  GameMenuState& menu = state.game_menu;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: game_menu_confirm(menu); break;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_START: game_menu_back(menu); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: menu_select_previous(menu); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: menu_select_next(menu); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: game_menu_left(menu); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: game_menu_right(menu); break;
    default: break;
  }
  // Runs after every menu press, so a quit confirmed by this button reaches `quit_requested` at
  // once.
  settle_menu_quit(state);
}

// Both shoulders share one yaw axis. Pressing left gives 24, adding right gives 0, letting go of
// left gives -24 for the right still held, and letting go of right empties the axis so that the
// yaw keys work again.
void apply_shoulder(FlightControlState& state, bool left, bool down) {
  (left ? state.left_shoulder_held : state.right_shoulder_held) = down;
  const bool other = left ? state.right_shoulder_held : state.left_shoulder_held;
  const std::int16_t own = left ? kShoulderYaw : static_cast<std::int16_t>(-kShoulderYaw);
  if (down) {
    state.yaw_axis = other ? std::int16_t{0} : own;
  } else if (other) {
    state.yaw_axis = static_cast<std::int16_t>(-own);
  } else {
    state.yaw_axis.reset();
  }
}

// The hat flag follows the button, while the pressed flag is only ever set here and stays set
// until its consumer clears it, so a quick tap is not lost.
void apply_dpad(bool& hat, bool& pressed, bool down) {
  hat = down;
  if (down) pressed = true;
}

void apply_controller_button(FlightControlState& state, int button, bool down) {
  // An open menu takes the buttons for itself: A then confirms a menu entry and does not set
  // `confirm_request`.
  if (state.game_menu.is_open()) {
    if (down) apply_menu_button(state, button);
    return;
  }
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      if (down) state.confirm_request = true;
      break;
    case SDL_CONTROLLER_BUTTON_B:
      if (down) state.ready_room_request = true;
      break;
    case SDL_CONTROLLER_BUTTON_X:
      if (down) state.ignition_request = true;
      break;
    case SDL_CONTROLLER_BUTTON_Y:
      if (down) state.load_bomb_request = true;
      break;
    case SDL_CONTROLLER_BUTTON_BACK:
      if (down) state.map_request = true;
      break;
    case SDL_CONTROLLER_BUTTON_START:
      if (down) apply_escape(state);
      break;
    // Shoulders and D-pad pass releases on as well, because they drive held state.
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: apply_shoulder(state, true, down); break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: apply_shoulder(state, false, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: apply_dpad(state.hat_up, state.up_pressed, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: apply_dpad(state.hat_down, state.down_pressed, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: apply_dpad(state.hat_left, state.left_pressed, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: apply_dpad(state.hat_right, state.right_pressed, down); break;
    default: break;
  }
}

// The order matters. Clearing first removes values of the old device, which would otherwise go on
// overriding the keyboard if no new device opens; reading back has to come last because it needs
// the newly opened device.
void device_changed(InputDevices& devices, FlightControlState& state) {
  clear_device_members(state);
  reopen_input_device(devices);
  sync_controller_axes(devices, state);
}

}  // namespace

// Resets only what a device writes as held state. Key flags, the keyboard throttle and pending
// one-shot requests stay, so unplugging a stick does not disturb a player on the keyboard.
void clear_device_members(FlightControlState& state) {
  // Empty rather than 0: a stored 0 would count as a centred stick and block the keys in
  // `take_control_input`.
  state.pitch_axis.reset();
  state.roll_axis.reset();
  state.yaw_axis.reset();
  state.throttle_axis.reset();
  state.stick_throttle_up = false;
  state.stick_throttle_down = false;
  state.left_trigger_held = false;
  state.left_shoulder_held = false;
  state.right_shoulder_held = false;
  state.device_fire_primary = false;
  state.hat_left = false;
  state.hat_right = false;
  state.hat_down = false;
  state.hat_up = false;
}

void apply_joystick_axis(FlightControlState& state, std::uint8_t axis, std::int16_t value) {
  switch (axis) {
    case 0: state.roll_axis = shape_stick_axis(value); break;
    case 1: state.pitch_axis = shape_stick_axis(value); break;
    case 2: state.throttle_axis = shape_throttle_axis(value); break;
    // Axes 3 and 5 both write yaw, so whichever was reported last holds.
    case 3:
    case 5: state.yaw_axis = shape_reversed_stick_axis(value); break;
    default: break;
  }
}

// Events report changes only, so a stick already deflected when its device opens would go
// unnoticed without this reading of the current state.
void sync_controller_axes(InputDevices& devices, FlightControlState& state) {
  if (devices.open_controller) {
    ControllerDevice& pad = *devices.open_controller->device;
    for (int axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTY,
                     SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_TRIGGERLEFT}) {
      apply_controller_axis(state, axis, pad.axis(axis));
    }
    // Only buttons with held state are read back; A, B, X, Y, BACK and START are left out, so
    // holding one while plugging in triggers nothing. Releases are applied too, and order does no
    // harm: with left alone held, yaw becomes 24, and the right shoulder's release then computes
    // 24 again.
    for (int button :
         {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
          SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN}) {
      apply_controller_button(state, button, pad.button(button));
    }
    return;
  }
  if (devices.open_joystick) {
    OpenJoystick& stick = *devices.open_joystick;
    for (std::uint32_t axis = 0; axis < std::min(stick.axis_count, kSyncIndexLimit); ++axis) {
      // A refused reading is skipped, which leaves the field as it was instead of storing a false
      // 0.
      if (auto value = stick.device->axis(static_cast<int>(axis))) {
        apply_joystick_axis(state, static_cast<std::uint8_t>(axis), *value);
      }
    }
    for (std::uint32_t button = 0; button < std::min(stick.button_count, kSyncIndexLimit); ++button) {
      auto down = stick.device->button(static_cast<int>(button));
      if (!down) continue;
      if (button == 0) {
        state.device_fire_primary = *down;
      } else if (*down) {
        apply_joystick_button(state, static_cast<std::uint8_t>(button), true);
      }
    }
    // Hat indexes are passed on as int without narrowing, so they need no byte limit.
    for (std::uint32_t hat = 0; hat < stick.hat_count; ++hat) {
      if (auto value = stick.device->hat(static_cast<int>(hat))) apply_hat(state, *value);
    }
  }
}

// Returns true for SDL_QUIT alone; a quit chosen in the menu is reported through `quit_requested`
// instead.
bool handle_flight_input_event(InputDevices& devices, const SDL_Event& event, FlightControlState& state) {
  switch (event.type) {
    case SDL_QUIT: return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      route_key_event(state, event.key.keysym.sym, event.type == SDL_KEYDOWN, event.key.keysym.mod,
                      event.key.repeat != 0);
      return false;
    case SDL_TEXTINPUT: route_text_input(state, event.text.text); return false;
    case SDL_JOYAXISMOTION: {
      bool matched = joystick_matches(devices, event.jaxis.which);
      // Logged before the match is acted on, so events from devices not in use appear too, with
      // their matched flag showing why they had no effect.
      log_input_event(devices.log,
                      fmt::format("kind=joystick_axis instance={} axis={} value={} matched={}", event.jaxis.which,
                                  event.jaxis.axis, event.jaxis.value, flag_digit(matched)));
      if (matched) apply_joystick_axis(state, event.jaxis.axis, event.jaxis.value);
      return false;
    }
    case SDL_JOYHATMOTION: {
      bool matched = joystick_matches(devices, event.jhat.which);
      log_input_event(devices.log, fmt::format("kind=joystick_hat instance={} state={} matched={}", event.jhat.which,
                                               hat_state_name(event.jhat.value), flag_digit(matched)));
      if (matched) apply_hat(state, event.jhat.value);
      return false;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      bool down = event.type == SDL_JOYBUTTONDOWN;
      bool matched = joystick_matches(devices, event.jbutton.which);
      log_input_event(devices.log, fmt::format("kind={} instance={} button={} matched={}",
                                               down ? "joystick_button_down" : "joystick_button_up",
                                               event.jbutton.which, event.jbutton.button, flag_digit(matched)));
      if (matched) apply_joystick_button(state, event.jbutton.button, down);
      return false;
    }
    case SDL_JOYDEVICEADDED:
      append_input_log_line(devices.log,
                            fmt::format("input_hotplug added kind=joystick index={}", event.jdevice.which));
      // For an added device SDL's `which` is a device index, while for a removed one it is an
      // instance id; that is why only the removal cases compare it with the open device.
      device_changed(devices, state);
      return false;
    case SDL_JOYDEVICEREMOVED:
      if (!devices.open_controller && devices.open_joystick &&
          devices.open_joystick->instance_id == static_cast<std::uint32_t>(event.jdevice.which)) {
        // Destroying the handle closes the lost joystick before `device_changed` looks for another
        // device.
        devices.open_joystick.reset();
        device_changed(devices, state);
      }
      return false;
    case SDL_CONTROLLERAXISMOTION: {
      bool matched = controller_matches(devices, event.caxis.which);
      log_input_event(devices.log,
                      fmt::format("kind=controller_axis instance={} axis={} value={} matched={}", event.caxis.which,
                                  controller_axis_name(event.caxis.axis), event.caxis.value, flag_digit(matched)));
      if (matched) apply_controller_axis(state, event.caxis.axis, event.caxis.value);
      return false;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      bool matched = controller_matches(devices, event.cbutton.which);
      log_input_event(devices.log, controller_button_event_text(event.cbutton, matched));
      if (matched) apply_controller_button(state, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
      return false;
    }
    case SDL_CONTROLLERDEVICEADDED:
      append_input_log_line(devices.log,
                            fmt::format("input_hotplug added kind=controller index={}", event.cdevice.which));
      // SDL announces a recognised pad as a joystick as well, so one plug-in can bring two passes
      // through `device_changed`; each starts from cleared fields.
      device_changed(devices, state);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Removing some other pad leaves the open one and its held state untouched.
      if (controller_matches(devices, event.cdevice.which)) {
        devices.open_controller.reset();
        device_changed(devices, state);
      }
      return false;
    case SDL_CONTROLLERDEVICEREMAPPED: {
      bool matched = controller_matches(devices, event.cdevice.which);
      log_input_event(devices.log, controller_remapped_event_text(event.cdevice, matched));
      // A new mapping can change which physical input feeds each axis, so the values are read
      // again. Nothing is cleared first, so a left trigger that was already held does not count as
      // a new press.
      if (matched) sync_controller_axes(devices, state);
      return false;
    }
    default: return false;
  }
}

}  // namespace tavu::input
