#include "client/replay/demo/demo_pilot.h"

#include <algorithm>
#include <utility>

#include "core/fixed_math.h"

namespace tavu::replay::demo {

namespace {

using i64 = std::int64_t;

// A waypoint counts as reached within this distance (mm); wide enough that
// a turn never circles it.
constexpr i64 kReachMm = 350'000;
// Bank for a heading error: one milli-degree of bank per this many of error,
// up to the limit (mdeg). Positive roll turns towards lower headings.
constexpr i64 kHeadingErrorPerBank = 2;
constexpr i64 kMaxBankMdeg = 40'000;
constexpr std::uint16_t kFullThrottle = 255;
// Climb or sink rate asked for per metre off the altitude (mm/s per m), and
// its limit (mm/s).
constexpr i64 kClimbPerMetre = 400;
constexpr i64 kMaxClimbMmps = 5'000;
// Nose attitude asked for per mm/s of climb-rate error (mdeg per mm/s), on
// top of the nose-up trim of level flight (mdeg), and its limits.
constexpr i64 kPitchPerClimbError = 2;
constexpr i64 kLevelTrimMdeg = 4'000;
constexpr i64 kMaxNoseUpMdeg = 15'000;
constexpr i64 kMaxNoseDownMdeg = -12'000;
// Stick per attitude error (one unit per this many mdeg) and against the
// rate (one unit per this many mdeg/s); the stick reads +-50.
constexpr i64 kAttitudePerStick = 600;
constexpr i64 kRatePerStick = 900;
constexpr i64 kStickLimit = 50;

std::int16_t stick(i64 attitude_error, i64 rate) {
  const i64 v = attitude_error / kAttitudePerStick - rate / kRatePerStick;
  return static_cast<std::int16_t>(std::clamp(v, -kStickLimit, kStickLimit));
}

// This tick's controls that turn the aircraft towards the point (x, y) on
// the ground plane and take it to the altitude (mm above the sea).
core::SimControls fly_towards(const core::SimAircraft& a, std::int64_t x_mm, std::int64_t y_mm,
                              std::int32_t altitude_mm) {
  core::SimControls c;
  c.throttle = kFullThrottle;
  // Only the direction matters: scaled down, any offset within the world
  // fits the 32 bits the bearing takes.
  const auto shrink = [](i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v / 16, -(1LL << 30), 1LL << 30)); };
  const std::int32_t bearing = core::atan2_mdeg(shrink(y_mm - a.position.y), shrink(x_mm - a.position.x));
  const i64 heading_error = core::wrap_mdeg(core::sub32(bearing, a.attitude.heading));
  const i64 bank = std::clamp(-heading_error / kHeadingErrorPerBank, -kMaxBankMdeg, kMaxBankMdeg);
  c.roll = stick(bank - a.attitude.roll, a.rates.roll);

  const i64 climb =
      std::clamp((i64{altitude_mm} - a.position.z) * kClimbPerMetre / 1000, -kMaxClimbMmps, kMaxClimbMmps);
  const i64 nose =
      std::clamp(kLevelTrimMdeg + (climb - a.velocity.z) * kPitchPerClimbError, kMaxNoseDownMdeg, kMaxNoseUpMdeg);
  c.pitch = stick(nose - a.attitude.pitch, a.rates.pitch);
  return c;
}

}  // namespace

DemoPilot::DemoPilot(DemoCourse course) : course_(std::move(course)) {}

core::SimControls DemoPilot::steer(const core::SimAircraft& a) {
  if (course_.waypoints.empty()) return fly_towards(a, a.position.x, a.position.y, course_.altitude_mm);
  const DemoWaypoint* w = &course_.waypoints[next_];
  const i64 dx = i64{w->x_mm} - a.position.x;
  const i64 dy = i64{w->y_mm} - a.position.y;
  if (dx * dx + dy * dy < kReachMm * kReachMm) {
    next_ = (next_ + 1) % course_.waypoints.size();
    w = &course_.waypoints[next_];
  }
  return fly_towards(a, w->x_mm, w->y_mm, course_.altitude_mm);
}

}  // namespace tavu::replay::demo
