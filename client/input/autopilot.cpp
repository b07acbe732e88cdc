/*
 * Turns the autopilot mode and its targets into pitch, roll and yaw inputs. cycle_autopilot steps
 * through the modes and captures the current heading and altitude as targets;
 * compute_autopilot_controls then derives the inputs from those targets and the aircraft snapshot.
 * The two share AutopilotState, and manual steering switches the mode back to off.
 */
#include "client/input/autopilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu::input {

namespace {

// Server values are any 32-bit numbers: every difference and negation is
// taken in 64 bits and every square in unsigned 64 bits, so nothing overflows.
using i64 = std::int64_t;

constexpr i64 kClimbRefLaunch = 32200;
constexpr i64 kClimbRefOther = 33600;
constexpr i64 kSlowAirspeed = 30000;
constexpr i64 kPitchLimit = 12;
constexpr i64 kSlowPitchLimit = 3;
constexpr i64 kAltitudeDivisor = 5;
constexpr i64 kAltitudeClamp = 8000;
constexpr i64 kAirspeedGain = 4000;
constexpr i64 kAltitudeGain = 1200;
constexpr i64 kPitchRateGain = 4000;
constexpr i64 kBankLimit = 35000;
constexpr i64 kOrbitBank = -22000;
constexpr i64 kBankGain = 3000;
constexpr i64 kRollRateGain = 6000;
constexpr i64 kRollLimit = 18;
constexpr i64 kRudderGain = 12000;
constexpr i64 kRudderLimit = 6;
constexpr std::int16_t kOrbitRudder = 3;
constexpr i64 kFullTurn = 360000;
constexpr i64 kHalfTurn = 180000;

// Integer division rounded half away from zero.
i64 div_round(i64 a, i64 b) { return (a >= 0 ? a + b / 2 : a - b / 2) / b; }

// The limits passed in are small, so the narrowing cast loses nothing.
std::int16_t clamp16(i64 value, i64 lo, i64 hi) { return static_cast<std::int16_t>(std::clamp(value, lo, hi)); }

i64 airspeed(const protocol::FixedVec3& v) {
  auto square = [](std::int32_t c) {
    auto m = static_cast<std::uint64_t>(c < 0 ? -static_cast<i64>(c) : static_cast<i64>(c));
    return m * m;
  };
  // Three squares of at most 2^62 each fit in 64 unsigned bits.
  std::uint64_t sum = square(v.x) + square(v.y) + square(v.z);
  double root = std::sqrt(static_cast<double>(sum));
  // Three full-range components can exceed the 32-bit maximum, so the speed is capped there.
  return std::min(static_cast<i64>(root), static_cast<i64>(std::numeric_limits<std::int32_t>::max()));
}

// Heading error folded into -179999..180000.
i64 heading_error(std::int32_t target, std::int32_t heading) {
  // Takes the short way round: target 10000 and heading 350000 give -340000, which folds to 20000.
  i64 e = (static_cast<i64>(target) - heading) % kFullTurn;
  if (e < 0) e += kFullTurn;
  if (e > kHalfTurn) e -= kFullTurn;
  return e;
}

}  // namespace

// Any pitch, roll or yaw from the player turns the autopilot off and returns true in that call
// only. The player's other inputs pass through unchanged.
AutopilotResult compute_autopilot_controls(const protocol::ControlInputState& player, AutopilotState& autopilot,
                                           const protocol::AircraftSnapshot& aircraft) {
  if (autopilot.mode == autopilot_mode::Off) return {player, false};
  if (player.pitch != 0 || player.roll != 0 || player.yaw != 0) {
    autopilot.mode = autopilot_mode::Off;
    return {player, true};
  }

  const i64 speed = airspeed(aircraft.linear_velocity);
  // At low speed only the nose-up limit shrinks, from 12 to 3; nose-down keeps its full 12.
  const i64 pitch_max = speed >= kSlowAirspeed ? kPitchLimit : kSlowPitchLimit;
  // Damping opposes the current rate. The division truncates, so pitch rates below 4000 add
  // nothing.
  const i64 pitch_damping = -static_cast<i64>(aircraft.angular_velocity.pitch) / kPitchRateGain;
  const i64 roll_damping = -static_cast<i64>(aircraft.angular_velocity.roll) / kRollRateGain;
  const i64 bank = aircraft.attitude.roll;

  i64 pitch = 0;
  if (autopilot.mode == autopilot_mode::Climb) {
    i64 ref = aircraft.aircraft_type == protocol::AircraftFamily::Launch ? kClimbRefLaunch : kClimbRefOther;
    // Climb holds airspeed through pitch: 8000 above the reference raises the nose by 2, and too
    // little speed lowers it.
    pitch = div_round(speed - ref, kAirspeedGain) + pitch_damping;
  } else {
    // The altitude error sets a wanted climb speed: 50000 too low asks for 10000, limited to 8000.
    // At a vertical speed of 2000 the remaining 6000 gives pitch 5.
    i64 climb = std::clamp((static_cast<i64>(autopilot.target_altitude) - aircraft.position.z) / kAltitudeDivisor,
                           -kAltitudeClamp, kAltitudeClamp);
    i64 h = climb - aircraft.linear_velocity.z;
    pitch = div_round(h, kAltitudeGain) + pitch_damping;
  }

  protocol::ControlInputState out = player;
  out.pitch = clamp16(pitch, -kPitchLimit, pitch_max);
  if (autopilot.mode == autopilot_mode::Orbit) {
    // Orbit holds a fixed bank and ignores the target heading; altitude is still held by the
    // branch above.
    out.roll = clamp16(div_round(kOrbitBank - bank, kBankGain) + roll_damping, -kRollLimit, kRollLimit);
    out.yaw = kOrbitRudder;
  } else {
    i64 e = heading_error(autopilot.target_heading, aircraft.attitude.yaw);
    // Bank grows with the heading error and reaches its limit at 45000. An error of 20000 gives
    // 15556. Bank has the opposite sign to the error, so the roll term settles where bank equals
    // -bank_target.
    i64 bank_target = std::clamp(div_round(7 * e, 9), -kBankLimit, kBankLimit);
    out.roll = clamp16(div_round(-(bank_target + bank), kBankGain) + roll_damping, -kRollLimit, kRollLimit);
    out.yaw = clamp16(div_round(e, kRudderGain), -kRudderLimit, kRudderLimit);
  }
  return {out, false};
}

// The order is off, level, climb, orbit, off. Without a usable aircraft the mode is forced to off.
std::string_view cycle_autopilot(AutopilotState& autopilot, const protocol::AircraftSnapshot* aircraft) {
  if (aircraft == nullptr || aircraft->status.fatal || aircraft->status.crashed) {
    autopilot.mode = autopilot_mode::Off;
    return aircraft == nullptr ? "spawn required before autopilot" : "usable aircraft required before autopilot";
  }
  namespace am = autopilot_mode;
  std::string_view status;
  switch (autopilot.mode) {
    case am::Level:
      autopilot.mode = am::Climb;
      status = "autopilot: climb - throttle up";
      break;
    case am::Climb:
      autopilot.mode = am::Orbit;
      status = "autopilot: orbit";
      break;
    case am::Orbit:
      // Going off keeps the targets.
      autopilot.mode = am::Off;
      return "autopilot off";
    default:
      autopilot.mode = am::Level;
      status = "autopilot: level";
      break;
  }
  // Each newly engaged mode starts from the present heading and altitude, so orbit after a climb
  // holds the height reached.
  autopilot.target_heading = aircraft->attitude.yaw;
  autopilot.target_altitude = aircraft->position.z;
  return status;
}

}  // namespace tavu::input
