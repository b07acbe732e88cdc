#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <SDL_events.h>

namespace tavu::input {

// Names written in event log lines; values outside the tables are written in
// decimal.
std::string hat_state_name(std::uint8_t state);
std::string controller_axis_name(int axis);
std::string controller_button_name(int button);

inline std::string_view flag_digit(bool flag) { return flag ? "1" : "0"; }

// Event texts shared by the game and the account screens.
std::string controller_button_event_text(const SDL_ControllerButtonEvent& event, bool matched);
std::string controller_remapped_event_text(const SDL_ControllerDeviceEvent& event, bool matched);

}  // namespace tavu::input
