/*
 * Turns numeric controller and joystick values into the words and key=value texts used in event
 * log lines. Axis and button numbers index fixed name tables through one bounds-checked lookup,
 * while hat states are matched as combinations of direction bits. A number with no name comes out
 * in decimal, so an unusual device still gives a readable line. The event texts build on these
 * helpers and write flags as 0 or 1; the functions keep no state and can be called in any order.
 */
#include "client/input/input_event_names.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tavu::input {

namespace {

// The position in each table is SDL's own enum value, so the order must not change: axis 4 is
// TriggerLeft and button 11 is DPadUp.
constexpr std::array<std::string_view, 6> kAxisNames = {"LeftX",  "LeftY",       "RightX",
                                                        "RightY", "TriggerLeft", "TriggerRight"};
constexpr std::array<std::string_view, 21> kButtonNames = {"A",
                                                           "B",
                                                           "X",
                                                           "Y",
                                                           "Back",
                                                           "Guide",
                                                           "Start",
                                                           "LeftStick",
                                                           "RightStick",
                                                           "LeftShoulder",
                                                           "RightShoulder",
                                                           "DPadUp",
                                                           "DPadDown",
                                                           "DPadLeft",
                                                           "DPadRight",
                                                           "Misc1",
                                                           "Paddle1",
                                                           "Paddle2",
                                                           "Paddle3",
                                                           "Paddle4",
                                                           "Touchpad"};

template <std::size_t N>
std::string table_name(const std::array<std::string_view, N>& names, int value) {
  // The sign is tested before the cast to an unsigned type. With 21 names, 20 gives Touchpad,
  // while 21 and -1 come out as the digits themselves.
  if (value >= 0 && static_cast<std::size_t>(value) < N) return std::string(names[static_cast<std::size_t>(value)]);
  return fmt::format("{}", value);
}

}  // namespace

std::string hat_state_name(std::uint8_t state) {
  // The state is a bit mask with up 1, right 2, down 4 and left 8, so 6 is right plus down.
  // Opposing pairs such as 5 have no name and fall to the default.
  switch (state) {
    case 0: return "Centered";
    case 1: return "Up";
    case 2: return "Right";
    case 3: return "RightUp";
    case 4: return "Down";
    case 6: return "RightDown";
    case 8: return "Left";
    case 9: return "LeftUp";
    case 12: return "LeftDown";
    default: return fmt::format("{}", state);
  }
}

std::string controller_axis_name(int axis) { return table_name(kAxisNames, axis); }

std::string controller_button_name(int button) { return table_name(kButtonNames, button); }

}  // namespace tavu::input

namespace tavu::input {

std::string controller_button_event_text(const SDL_ControllerButtonEvent& event, bool matched) {
  return fmt::format("kind={} instance={} button={} matched={}",
                     event.type == SDL_CONTROLLERBUTTONDOWN ? "controller_button_down" : "controller_button_up",
                     event.which, controller_button_name(event.button), flag_digit(matched));
}

std::string controller_remapped_event_text(const SDL_ControllerDeviceEvent& event, bool matched) {
  return fmt::format("kind=controller_remapped instance={} matched={}", event.which, flag_digit(matched));
}

}  // namespace tavu::input
