#pragma once

#include <cstdint>
#include <string_view>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/control_input_state.h"

namespace tavu::input {

namespace autopilot_mode {
inline constexpr std::uint8_t Level = 0;
inline constexpr std::uint8_t Climb = 1;
inline constexpr std::uint8_t Orbit = 2;
inline constexpr std::uint8_t Off = 3;
}  // namespace autopilot_mode

struct AutopilotState {
  std::int32_t target_heading = 0;   // milli-degrees
  std::int32_t target_altitude = 0;  // millimetres
  std::uint8_t mode = autopilot_mode::Off;
};

struct AutopilotResult {
  protocol::ControlInputState controls;
  bool manual_override = false;
};

// Replaces the player's stick and rudder with the autopilot's while a mode is
// on; any manual pitch, roll or yaw switches it off and reports the override.
AutopilotResult compute_autopilot_controls(const protocol::ControlInputState& player, AutopilotState& autopilot,
                                           const protocol::AircraftSnapshot& aircraft);

// The autopilot key: Level, Climb, Orbit, Off and round again, each step
// into a mode taking the aircraft's heading and height as its targets; going
// off keeps them. Without a usable aircraft (none, fatal or crashed) the
// autopilot goes off. The status text of the step.
std::string_view cycle_autopilot(AutopilotState& autopilot, const protocol::AircraftSnapshot* aircraft);

}  // namespace tavu::input
