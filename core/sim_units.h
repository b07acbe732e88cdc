#pragma once
// Units shared by every step of the simulation. Lengths are mm, speeds mm/s,
// angles milli-degrees (360000 a turn), angular rates milli-degrees per
// second; throttle, spool and fuel run 0..100000.

#include <cstdint>

namespace tavu::core {

// One tick is 1/60 s: a per-second quantity moves by value / kTicksPerSecond
// in one tick (truncating, as every integer step here).
inline constexpr std::int32_t kTicksPerSecond = 60;

// 1 milli-degree = 17,453 nano-radians (pi / 180,000 rad, truncated): turns an
// angle or rate in milli-degrees into nano-radians.
inline constexpr std::int64_t kNanoRadiansPerMilliDegree = 17'453;
inline constexpr std::int64_t kNanoRadiansPerMicroRadian = 1'000;
inline constexpr std::int64_t kNanoRadiansPerRadian = 1'000'000'000;
inline constexpr std::int64_t kMicroRadiansPerRadian = 1'000'000;

// 1 radian = 57,295,780 micro-degrees (180 / pi degrees).
inline constexpr std::int64_t kMicroDegreesPerRadian = 57'295'780;
inline constexpr std::int64_t kMicroDegreesPerMilliDegree = 1'000;

// The aerodynamic terms work in airflow units of 17.678 mm/s: a speed in mm/s
// becomes speed * 1000 / 17678 airflow units. A lever arm L (airflow-unit
// lengths) turning at w rad/s moves its point by w * L airflow units.
inline constexpr std::int64_t kMicrometresPerMillimetre = 1'000;
inline constexpr std::int64_t kAirflowUnitMicrometresPerSecond = 17'678;

}  // namespace tavu::core
