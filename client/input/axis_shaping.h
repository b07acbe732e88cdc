#pragma once

#include <cstdint>

namespace tavu::input {

// Raw signed 16-bit stick value to a command in -40..40 (dead zone 0.1).
std::int16_t shape_stick_axis(std::int16_t raw);
// The same with the direction reversed (rudder: pushing right gives negative yaw).
std::int16_t shape_reversed_stick_axis(std::int16_t raw);
// Plain-joystick throttle lever to 0..255; fully forward (-32768) is full.
std::uint8_t shape_throttle_axis(std::int16_t raw);

}  // namespace tavu::input
