#pragma once

#include <cstdint>

namespace tavu::protocol {

// The control record sent to the server once per fixed step. `toggle_ignition`
// is a one-shot request and is left off the wire when false.
struct ControlInputState {
  std::int16_t pitch = 0;
  std::int16_t roll = 0;
  std::int16_t yaw = 0;
  std::uint8_t throttle = 0;
  bool fire_primary = false;
  bool fire_secondary = false;
  bool toggle_ignition = false;

  friend bool operator==(const ControlInputState&, const ControlInputState&) = default;
};

}  // namespace tavu::protocol
