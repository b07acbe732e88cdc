/*
 * Turns raw signed 16-bit axis readings into the small integer commands the controls use, working
 * on a unit-range float and rounding only at the end.
 */
#include "client/input/axis_shaping.h"

#include <algorithm>
#include <cmath>

namespace tavu::input {

namespace {

// Single precision on purpose: the dead-zone edges (3645 -> 0, 3646 -> 1)
// are those of float arithmetic.
constexpr float kDeadZone = 0.1f;
constexpr float kStickScale = 0.8f;
constexpr float kCommandScale = 50.0f;
constexpr float kThrottleDeadBand = 0.02f;
constexpr float kThrottleSpan = 0.98f;

// Each sign has its own divisor, so -32768 and 32767 land exactly on -1 and 1.
float unit(std::int16_t raw) {
  return raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
}

std::int16_t shape(std::int16_t raw, float direction) {
  float x = unit(raw);
  float magnitude = std::fabs(x);
  if (magnitude <= kDeadZone) return 0;
  // Taking the dead zone off first lets the output grow from zero at its edge; full deflection
  // gives 0.9 / 0.9 * 0.8 * 50 = 40.
  float s = (magnitude - kDeadZone) / 0.9f * kStickScale;
  s = std::copysign(s, x) * direction;
  s = std::clamp(s, -1.0f, 1.0f) * kCommandScale;
  float rounded = std::round(s);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

}  // namespace

std::int16_t shape_stick_axis(std::int16_t raw) { return shape(raw, 1.0f); }

std::int16_t shape_reversed_stick_axis(std::int16_t raw) { return shape(raw, -1.0f); }

std::uint8_t shape_throttle_axis(std::int16_t raw) {
  float t = (1.0f - unit(raw)) / 2.0f;
  if (t <= kThrottleDeadBand) return 0;
  // A centred lever (raw 0) has t = 0.5, so 0.48 / 0.98 * 255 rounds to 125.
  t = std::clamp((t - kThrottleDeadBand) / kThrottleSpan, 0.0f, 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::clamp(std::round(t), 0.0f, 255.0f));
}

}  // namespace tavu::input
