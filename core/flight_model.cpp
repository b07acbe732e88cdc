#include "core/flight_model.h"

#include <algorithm>

#include "core/damage_model.h"
#include "core/sim_units.h"
#include "core/terrain_contact.h"

namespace tavu::core {

namespace {

using i64 = std::int64_t;

// ---- Constants of the model ---------------------------------------------
// Every value here is part of the simulation the server runs too: changing
// one changes every digest. Forces are in force units, moments in force units
// times lever-arm units; see `acceleration` for how they move an aircraft.

// Controls, throttle, spool and fuel.
constexpr i64 kControlLimit = 50;                      // pitch, roll and yaw commands are read within +-this
constexpr std::int32_t kFullSpool = 100'000;           // full throttle, full spool (spool units)
constexpr std::int32_t kIdleThrottle = 25'000;         // least engine target while the ignition is on
constexpr std::int32_t kThrustSpool = 30'000;          // the engine pushes only when its new spool exceeds this
constexpr std::uint64_t kSpoolPerThrustStep = 1'000;   // thrust slot is force per this many spool units
constexpr std::int32_t kFuelBurnScale = 1'000;         // the fuel-burn slot counts thousandths of a fuel unit
constexpr std::uint32_t kEngineDestroyed = 15;         // engine damage field at which the ignition cuts out
constexpr std::int64_t kFuelUnitsPerMassUnit = 1'000;  // mass units are weighed in fuel units

// Thrust thins out linearly above kThrustFadeStartMm and is gone from
// kThrustCeilingMm up; the fade runs in steps of 10 mm.
constexpr std::int32_t kThrustFadeStartMm = 600'000;
constexpr std::int32_t kThrustCeilingMm = 2'100'000;
constexpr std::int32_t kThrustFadeStepMm = 10;
constexpr std::int32_t kThrustFadeSteps = (kThrustCeilingMm - kThrustFadeStartMm) / kThrustFadeStepMm;

// Gravity and the speed of the rates.
constexpr std::int32_t kGravity = 12'000;          // downward acceleration (mm/s^2)
constexpr std::int32_t kMaxAngularRate = 120'000;  // each rate is clamped to +-this (mdeg/s)
// Acceleration (mm/s^2) = force * 12,000,000 / mass / 384, truncated at each
// division (the force already divided by 1e6, the mass in fuel units).
constexpr i64 kForceToAccelerationScale = 12'000'000;
constexpr i64 kForceToAccelerationDivisor = 384;

// Control authority Q: a per-million authority times 20,000, so full
// authority is 2e10; a command times Q / 1e6 is the deflection the surfaces get.
constexpr i64 kAuthorityScale = 20'000;
constexpr i64 kFullAuthority = i64{kMillion} * kAuthorityScale;
constexpr i64 kAileronScale = 1'000'000'000'000;  // roll deflection times the aileron slot, over this

// Lever arms from the centre of mass, in lengths of one airflow unit per
// rad/s (17.678 mm): a rotation of w rad/s moves a point at arm L by w * L
// airflow units, and a force F there makes a moment L * F.
constexpr i64 kWingSpanArm = 120;     // each wing's centre of lift, to the side
constexpr i64 kWingForwardArm = 10;   // the wings' centre of lift, ahead
constexpr i64 kElevatorArm = 120;     // the elevator, behind
constexpr i64 kTailArm = 50;          // tailplane and fin, behind
constexpr i64 kRudderArm = 160;       // the rudder, behind
constexpr i64 kRudderHeightArm = 20;  // the rudder, above

// Wings.
constexpr i64 kStallAnglePercent = 24;  // a wing stalls when |angle| exceeds this share of its flow
constexpr i64 kStallDragPercent = 6;    // stalled drag grows by this share of induced drag per unit past it

// Tail, rudder and body.
constexpr i64 kStillSpeed = 17;               // forward speeds within this count as standing (mm/s)
constexpr i64 kGroundTrimFullThrottle = 255;  // throttle at which the ground trim is all in
constexpr i64 kPropwashSpool = 250;           // spool units per airflow unit of wash over the rudder
constexpr i64 kRudderSideDamping = 400;       // side force per airflow unit of sideways flow at the rudder
constexpr i64 kYawRateDamping = 130'000;      // side force against yaw, per rad/s
constexpr i64 kElevatorLift = 90'000;         // up force per million of tail angle times forward flow
constexpr i64 kElevatorRateDamping = 40'000;  // up force with the pitch rate, per rad/s
constexpr i64 kBombDrag = 100'000;            // parasite drag each bomb adds (per million)

// Control-activity drag of the tuned profiles: the stick's activity (weights
// per axis, per million per unit of command) and the fastest rate, full at
// kActivityFullRate, set how much of the activity-drag slot applies.
constexpr i64 kRollActivity = 7;
constexpr i64 kPitchActivity = 9;
constexpr i64 kYawActivity = 8;
constexpr i64 kActivityScale = 1'250;
constexpr i64 kActivityFullRate = 240'000;        // mdeg/s
constexpr i64 kSlowPitchSinkDivisor = 3'000'000;  // sink force = forward flow^2 * drag term / this

// Buffet: each impulse value is 60 force units, placed as a blast or contact
// left it: a on the right wing, b on the left, c sideways at the elevator's
// arm, d at the tail.
constexpr i64 kBuffetForce = 60;

// ---- Conversions ---------------------------------------------------------

// Truncating division, as every division of the model.
constexpr i64 trunc_div(i64 a, i64 b) { return div64(a, b); }

// A body-frame speed (mm/s) in airflow units.
constexpr i64 airflow(i64 speed_mm_s) {
  return trunc_div(speed_mm_s * kMicrometresPerMillimetre, kAirflowUnitMicrometresPerSecond);
}

// An angular rate (mdeg/s) in micro-radians per second.
constexpr i64 micro_rad(i64 rate_mdeg_s) {
  return trunc_div(rate_mdeg_s * kNanoRadiansPerMilliDegree, kNanoRadiansPerMicroRadian);
}

// A rate (mdeg/s) as rad/s times `Factor`, divided once from nano-radians:
// with a lever arm as the factor, the flow (airflow units) the rate makes there.
template <i64 Factor>
constexpr i64 rate_times(i64 rate_mdeg_s) {
  static_assert(kNanoRadiansPerRadian % Factor == 0, "the factor divides a radian's nano-radians");
  return trunc_div(rate_mdeg_s * kNanoRadiansPerMilliDegree, kNanoRadiansPerRadian / Factor);
}

// ---- Wings ---------------------------------------------------------------

struct Wing {
  i64 drag = 0;  // along the forward axis (force units)
  i64 lift = 0;  // along the up axis (force units)
};

// One wing's forces. `flow` is its chordwise flow and `vertical` its vertical
// flow (airflow units), `aileron` the aileron's angle (airflow units, added
// on the left wing, taken on the right).
Wing wing_forces(std::int32_t flow, bool flow_overflowed, std::int32_t vertical, i64 aileron, bool right_wing,
                 i64 lift_coefficient, i64 drag_coefficient, const FlightProfile& p) {
  Wing out;
  out.lift = neg64(trunc_div(mul64(mul64(vertical, abs64(vertical)), p[kProfWingDamping]), kMillion));
  if (flow_overflowed || flow <= 0) return out;
  const i64 angle = right_wing ? sub64(vertical, aileron) : add64(vertical, aileron);
  const i64 abs_angle = abs64(angle);
  const i64 lift = neg64(trunc_div(mul64(mul64(lift_coefficient, flow), angle), kMillion));
  out.lift = add64(out.lift, lift);
  const i64 induced = trunc_div(mul64(mul64(abs_angle, flow), p[kProfInducedDrag]), kMillion);
  out.drag = sub64(neg64(trunc_div(mul64(mul64(flow, flow), drag_coefficient), kMillion)), induced);
  const i64 stall_angle = std::int64_t{flow} * kStallAnglePercent / 100;
  if (abs_angle > stall_angle) {
    const i64 past_stall = sub64(abs_angle, stall_angle);
    // Share of the lift lost, per million.
    const auto lift_lost = static_cast<i64>(static_cast<std::uint64_t>(past_stall) * std::uint64_t{kMillion} /
                                            (static_cast<std::uint64_t>(abs_angle) + 1));
    out.lift = add64(out.lift, neg64(trunc_div(mul64(lift_lost, lift), kMillion)));
    out.drag = add64(out.drag, trunc_div(mul64(mul64(-kStallDragPercent, induced), past_stall), 100));
  }
  return out;
}

// A 32-bit sum that reports overflow, for the chordwise flow of a wing.
std::int32_t sum32_checked(i64 a, i64 b, bool& overflowed) {
  std::int32_t r = 0;
  overflowed = __builtin_add_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), &r);
  return r;
}

i64 control(std::int16_t v) { return std::clamp<i64>(v, -kControlLimit, kControlLimit); }

// Flight control authority Q (kFullAuthority = full): in the tuned profiles
// it ramps up from rest and fades at speed. `vf` is the forward speed (mm/s).
i64 control_authority(i64 vf, const FlightProfile& p) {
  if (p[kProfFadeSpeed] < 1 && p[kProfRampSpeed] < 1) return kFullAuthority;
  const i64 forward_speed = std::max<i64>(vf, 0);  // mm/s
  std::int32_t ramp_authority = kMillion;          // per million
  if (p[kProfRampSpeed] > 0) {
    const i64 ramp = std::min<i64>(forward_speed * kMillion / p[kProfRampSpeed], kMillion);
    const std::int32_t span = sat_sub32(kMillion, p[kProfRestAuthority]);
    ramp_authority = sat_add32(p[kProfRestAuthority], clamp_i32(trunc_div(std::int64_t{span} * ramp, kMillion)));
  }
  std::int32_t fade_authority = kMillion;  // per million
  if (p[kProfFadeSpeed] > 0 && p[kProfFadeSpeed] < forward_speed) {
    const i64 fade = std::int64_t{p[kProfFadeSpeed]} * kMillion / std::max<i64>(vf, 1);
    fade_authority = static_cast<std::int32_t>(std::min<i64>(std::max<i64>(fade, p[kProfLeastAuthority]), kMillion));
  }
  return clamp_range(mul_div_million(ramp_authority, fade_authority), 0, kMillion) * kAuthorityScale;
}

}  // namespace

FlightForces flight_forces_step(const SimVec3& body_velocity, const SimAngularRates& rates, std::int32_t spool,
                                const SimControls& controls, std::uint8_t bombs, std::uint8_t probe_mask,
                                const FlightProfile& p) {
  // Body-frame velocity (mm/s) and angular rates (mdeg/s).
  const i64 vr = body_velocity.x, vf = body_velocity.y, vu = body_velocity.z;
  const i64 pr = rates.pitch, rr = rates.roll, yr = rates.yaw;
  // Commands within +-kControlLimit; throttle as sent.
  const i64 cp = control(controls.pitch), cr = control(controls.roll), cy = control(controls.yaw);
  const i64 th = controls.throttle;

  // The same velocity in airflow units, and the rates in micro-radians per second.
  const i64 ur = airflow(vr), uf = airflow(vf), uu = airflow(vu);
  const i64 pmu = micro_rad(pr), rmu = micro_rad(rr), ymu = micro_rad(yr);
  const i64 q_auth = control_authority(vf, p);
  const i64 roll_deflection = trunc_div(mul64(cr, q_auth), kMillion);
  const i64 aileron = trunc_div(mul64(roll_deflection, p[kProfAileron]), kAileronScale);  // airflow units

  // Wings: chordwise flow (forward flow plus yaw at the span) and vertical
  // flow (up flow plus roll at the span and pitch ahead), airflow units.
  bool wr_overflow = false, wl_overflow = false;
  const std::int32_t wr = sum32_checked(trunc_div(ymu * kWingSpanArm, kMicroRadiansPerRadian), uf, wr_overflow);
  const std::int32_t wl = sum32_checked(trunc_div(-kWingSpanArm * ymu, kMicroRadiansPerRadian), uf, wl_overflow);
  const std::int32_t vright = add32(
      static_cast<std::int32_t>(trunc_div(sub64(kWingSpanArm * rmu, kWingForwardArm * pmu), kMicroRadiansPerRadian)),
      static_cast<std::int32_t>(uu));
  const std::int32_t vleft = add32(
      static_cast<std::int32_t>(trunc_div(sub64(-kWingSpanArm * rmu, kWingForwardArm * pmu), kMicroRadiansPerRadian)),
      static_cast<std::int32_t>(uu));
  Wing right = wing_forces(wr, wr_overflow, vright, aileron, true, p[kProfRightLift], p[kProfRightDrag], p);
  Wing left = wing_forces(wl, wl_overflow, vleft, aileron, false, p[kProfLeftLift], p[kProfLeftDrag], p);
  // Sideslip at the wings rolls the aircraft through the dihedral.
  const i64 wing_sideslip = add64(rate_times<kWingForwardArm>(yr), ur);
  const i64 dihedral = trunc_div(mul64(wing_sideslip, p[kProfDihedral]), kMillion);
  right.lift = add64(right.lift, dihedral);
  left.lift = sub64(left.lift, dihedral);

  // Tail angle of the trim (airflow units); more on the ground under power.
  std::int32_t trim = p[kProfPitchTrim];
  if (p[kProfGroundTrim] > 0 && probe_mask != 0 && vf >= -kStillSpeed && th != 0) {
    trim = sat_add32(p[kProfPitchTrim], clamp_i32(std::min<i64>(th, kGroundTrimFullThrottle) * p[kProfGroundTrim] /
                                                  kGroundTrimFullThrottle));
  }

  // Control-activity drag and slow pitch-control sink (tuned profiles).
  i64 activity_drag = 0, activity_sink = 0;  // force units
  if ((p[kProfActivityDrag] > 0 || p[kProfSlowPitchDrag] > 0) && vf > kStillSpeed) {
    const i64 u = std::max<i64>(uf, 0);
    const i64 activity = std::min<i64>(
        (kRollActivity * abs64(cr) + kPitchActivity * abs64(cp) + kYawActivity * abs64(cy)) * kActivityScale,
        kMillion);  // per million
    const i64 fastest_rate = std::min<i64>(std::max({abs64(pr), abs64(rr), abs64(yr)}), kMaxAngularRate);  // mdeg/s
    const i64 kappa =
        clamp_range(activity * activity / kMillion + fastest_rate * kMillion / kActivityFullRate, 0, kMillion);
    i64 slowness = 0;  // per million: full at rest, none from the ramp speed up
    if (p[kProfRampSpeed] > 0) {
      const i64 q = vf * kMillion / p[kProfRampSpeed];
      slowness = q <= kMillion ? kMillion - q : 0;
    }
    const i64 slow_pitch =
        trunc_div(mul64(p[kProfSlowPitchDrag], trunc_div(mul64(mul64(abs64(cp), slowness), kAuthorityScale), kMillion)),
                  kMillion);
    activity_drag = neg64(trunc_div(
        mul64(mul64(add64(trunc_div(mul64(kappa, p[kProfActivityDrag]), kMillion), slow_pitch), u), u), kMillion));
    activity_sink = trunc_div(mul64(mul64(u, u), slow_pitch), -kSlowPitchSinkDivisor);
  }

  // Fin: sideslip at the tail.
  const i64 fin_sideslip = add64(rate_times<kTailArm>(yr), ur);
  const i64 fin = neg64(trunc_div(mul64(mul64(fin_sideslip, abs64(fin_sideslip)), p[kProfFin]), kMillion));
  // Rudder: forward flow at the rudder, propeller wash included, against the
  // sideways flow there and the yaw rate.
  const i64 propwash = spool < 0 ? 0 : spool / kPropwashSpool;
  const i64 rudder_flow = add64(add64(propwash, rate_times<kRudderHeightArm>(-pr)), uf);
  const i64 rudder = trunc_div(mul64(trunc_div(mul64(cy, q_auth), kMillion), p[kProfRudder]), kMillion);
  const i64 rudder_sideslip =
      add64(trunc_div(sub64(kRudderArm * ymu, kRudderHeightArm * rmu), kMicroRadiansPerRadian), ur);
  const i64 yaw_damp = mul64(kRudderSideDamping, rudder_sideslip);
  const i64 side =
      add64(sub64(mul64(rudder_flow, rudder), yaw_damp), trunc_div(-kYawRateDamping * ymu, kMicroRadiansPerRadian));

  // Elevator: tail angle from the command, trim, up flow and the pitch rate
  // at the elevator (airflow units), lifting with the forward flow.
  const i64 elevator_cmd = trunc_div(mul64(trunc_div(mul64(cp, q_auth), kMillion), p[kProfElevator]), kMillion);
  const i64 elevator_aoa =
      add64(add64(add64(elevator_cmd, trim), uu), trunc_div(-kElevatorArm * pmu, kMicroRadiansPerRadian));
  const i64 elevator =
      add64(rate_times<kElevatorRateDamping>(pr), trunc_div(mul64(mul64(elevator_aoa, uf), -kElevatorLift), kMillion));
  // Tailplane: vertical flow at the tail.
  const i64 tail_flow = add64(rate_times<kTailArm>(-pr), uu);
  const i64 tail = neg64(trunc_div(mul64(mul64(tail_flow, abs64(tail_flow)), p[kProfTailplane]), kMillion));
  // Body drag, more with each bomb.
  const i64 parasite_k = trunc_div(mul64(std::int64_t{bombs} * kBombDrag + kMillion, p[kProfParasiteDrag]), kMillion);
  const i64 parasite = neg64(trunc_div(mul64(mul64(parasite_k, abs64(uf)), uf), kMillion));

  FlightForces f;
  f.side = add64(side, fin);
  f.forward = add64(add64(add64(left.drag, right.drag), activity_drag), parasite);
  f.up = add64(add64(add64(left.lift, right.lift), add64(activity_sink, tail)), elevator);
  f.pitch_moment = sub64(sub64(mul64(-kElevatorArm, elevator), mul64(kWingForwardArm, add64(left.lift, right.lift))),
                         mul64(kTailArm, add64(activity_sink, tail)));
  f.yaw_moment = sat_add64(
      sat_add64(sat_sub64(mul64(kWingSpanArm, right.drag), mul64(kWingSpanArm, left.drag)), mul64(kTailArm, fin)),
      mul64(kRudderArm, side));
  f.roll_moment = add64(mul64(kWingSpanArm, sub64(left.lift, right.lift)), mul64(kRudderHeightArm, side));
  return f;
}

std::int64_t aircraft_mass(const FlightProfile& p, const SimAircraft& a) {
  return (std::int64_t{std::max(p[kProfBombMass], 0)} * a.bombs_remaining + std::max(p[kProfEmptyMass], 1)) *
             kFuelUnitsPerMassUnit +
         std::max(a.fuel_remaining_milli, 0);
}

namespace {

// Acceleration (mm/s^2) of a force (already divided by 1e6) on a mass (fuel units).
std::int32_t acceleration(std::int64_t force, std::int64_t mass) {
  return clamp_i32(static_cast<__int128>(force) * kForceToAccelerationScale / mass / kForceToAccelerationDivisor);
}

// Rate change in one tick (mdeg/s) from a moment about an axis with the
// given inertia: the moment over the inertia is an acceleration in rad/s^2.
std::int32_t rate_change(std::int64_t moment, std::int32_t inertia) {
  return clamp_i32(static_cast<__int128>(moment) * kMicroDegreesPerRadian / inertia /
                   (kTicksPerSecond * kMicroDegreesPerMilliDegree));
}

}  // namespace

std::int32_t force_to_velocity_step(std::int64_t force, std::int64_t mass) {
  return acceleration(force, mass) / kTicksPerSecond;
}

std::int64_t engine_thrust(const FlightProfile& p, std::int64_t spool_raw, std::int32_t spool, std::int32_t z) {
  if (spool_raw <= kThrustSpool) return 0;
  // Force per kSpoolPerThrustStep spool units, thinning out with height.
  std::uint64_t thrust = static_cast<std::uint64_t>(std::max(p[kProfThrust], 0));
  if (z >= kThrustCeilingMm) {
    thrust = 0;
  } else if (z > kThrustFadeStartMm) {
    thrust = static_cast<std::uint64_t>(kThrustFadeSteps - (z - kThrustFadeStartMm) / kThrustFadeStepMm) * thrust /
             kThrustFadeSteps;
  }
  if (thrust == 0) return 0;
  const std::uint64_t force =
      static_cast<std::uint64_t>(std::clamp(spool, 0, kFullSpool)) * thrust / kSpoolPerThrustStep;
  return static_cast<std::int64_t>(force);
}

void apply_speed_cap(SimVec3& v, std::int32_t max_speed) {
  const std::int64_t q = length_sq(v);
  if (q <= 0) return;
  const std::int32_t n = isqrt32(q);
  if (n <= max_speed) return;
  const auto s = static_cast<std::int32_t>(clamp_range(std::int64_t{max_speed} * kMillion / n, 0, kMillion));
  v = {mul_div_million(v.x, s), mul_div_million(v.y, s), mul_div_million(v.z, s)};
}

void flight_step(SimAircraft& a, const SimTerrain& terrain, std::uint8_t flight_tuning, std::uint64_t tick,
                 std::vector<SimEvent>& events) {
  if (a.fatal != 0) {
    a.throttle_command = 0;
    a.ignition_on = 0;
  }
  if (damage_part(a.damage_word, kPartEngine) == kEngineDestroyed) a.ignition_on = 0;
  if (a.fuel_remaining_milli < 1) {
    a.fuel_remaining_milli = 0;
    a.ignition_on = 0;
  }
  const FlightProfile& base = base_flight_profile(a.aircraft_type, flight_tuning);
  const FlightProfile p = decode_damage_word(base, a.damage_word);
  const SimBasis o = a.orientation;

  // Move by the previous tick's velocity (mm/s) for one tick.
  a.position = {add32(a.position.x, a.velocity.x / kTicksPerSecond),
                add32(a.position.y, a.velocity.y / kTicksPerSecond),
                add32(a.position.z, a.velocity.z / kTicksPerSecond)};
  // Body-frame velocity: right, forward, up (mm/s).
  const SimVec3 body{dot_md(o.right, a.velocity), dot_md(o.forward, a.velocity), dot_md(o.up, a.velocity)};
  FlightForces f = flight_forces_step(body, a.rates, a.engine_spool_power_milli, a.controls, a.bombs_remaining,
                                      a.ground_contact_probe_mask, p);

  if (a.buffet.pending == 1) {
    const std::int64_t ba = a.buffet.a, bb = a.buffet.b, bc = a.buffet.c, bd = a.buffet.d;
    f.side = sat_add64(f.side, kBuffetForce * bc);
    f.up = sat_add64(f.up, kBuffetForce * (ba + bb + bd));
    f.pitch_moment =
        sat_add64(f.pitch_moment, -kWingForwardArm * kBuffetForce * (ba + bb) - kTailArm * kBuffetForce * bd);
    f.yaw_moment = sat_add64(f.yaw_moment, kElevatorArm * kBuffetForce * bc);
    f.roll_moment = sat_add64(f.roll_moment, kWingSpanArm * kBuffetForce * (bb - ba));
    a.buffet = SimBuffetImpulse{};
  }

  // Engine and fuel: the spool follows a target (spool units) at the
  // profile's rate; fuel burns from the undamaged profile.
  std::int64_t target = 0;
  if (a.ignition_on != 0) {
    target = clamp_range(a.throttle_command, kIdleThrottle, kFullSpool);
    if (a.fuel_remaining_milli > 0) {
      const std::int32_t burn =
          static_cast<std::int32_t>(std::max<std::int64_t>(0, base[kProfFuelBurn] * target / kFullSpool));
      const std::int32_t acc = add32(burn, a.fuel_burn_remainder);  // thousandths of a fuel unit
      a.fuel_burn_remainder = acc % kFuelBurnScale;
      const std::int32_t units = acc / kFuelBurnScale;
      if (units >= a.fuel_remaining_milli) {
        a.fuel_remaining_milli = 0;
        a.fuel_burn_remainder = 0;
      } else {
        a.fuel_remaining_milli = sub32(a.fuel_remaining_milli, units);
      }
    }
  }
  const std::int64_t spool = a.engine_spool_power_milli;
  const std::int64_t spool_raw =
      spool + clamp_range(target - spool, -std::int64_t{p[kProfSpoolRate]}, p[kProfSpoolRate]);
  a.engine_spool_power_milli = static_cast<std::int32_t>(clamp_range(spool_raw, 0, kFullSpool));

  // Angular rates (mdeg/s) from the moments.
  if (f.pitch_moment != 0 && p[kProfPitchInertia] > 0) {
    a.rates.pitch = sat_add32(a.rates.pitch, rate_change(f.pitch_moment, p[kProfPitchInertia]));
  }
  if (f.yaw_moment != 0 && p[kProfYawInertia] > 0) {
    a.rates.yaw = sat_add32(a.rates.yaw, rate_change(f.yaw_moment, p[kProfYawInertia]));
  }
  if (f.roll_moment != 0 && p[kProfRollInertia] > 0) {
    a.rates.roll = sat_sub32(a.rates.roll, rate_change(f.roll_moment, p[kProfRollInertia]));
  }
  a.rates.pitch = std::clamp(a.rates.pitch, -kMaxAngularRate, kMaxAngularRate);
  a.rates.roll = std::clamp(a.rates.roll, -kMaxAngularRate, kMaxAngularRate);
  a.rates.yaw = std::clamp(a.rates.yaw, -kMaxAngularRate, kMaxAngularRate);

  f.forward = sat_add64(f.forward, engine_thrust(p, spool_raw, a.engine_spool_power_milli, a.position.z));

  // World force (force units), gravity and velocity (mm/s).
  const auto world_force = [&](std::int32_t r, std::int32_t fw, std::int32_t u) {
    return add64(add64(mul64(r, f.side), mul64(fw, f.forward)), mul64(u, f.up));
  };
  const std::int64_t fx = world_force(o.right.x, o.forward.x, o.up.x) / kMillion;
  const std::int64_t fy = world_force(o.right.y, o.forward.y, o.up.y) / kMillion;
  const std::int64_t fz = world_force(o.right.z, o.forward.z, o.up.z) / kMillion;
  const std::int64_t m = aircraft_mass(p, a);
  if (fx != 0) a.velocity.x = sat_add32(a.velocity.x, force_to_velocity_step(fx, m));
  if (fy != 0) a.velocity.y = sat_add32(a.velocity.y, force_to_velocity_step(fy, m));
  const std::int32_t dvz =
      fz != 0 ? sat_sub32(acceleration(fz, m), kGravity) / kTicksPerSecond : -(kGravity / kTicksPerSecond);
  a.velocity.z = sat_add32(a.velocity.z, dvz);
  apply_speed_cap(a.velocity, p[kProfMaxSpeed]);

  ground_contact(a, terrain, p, tick, events);

  // Rotation about the axes as they stood before this tick, by one tick of
  // each rate (mdeg).
  const SimBasis b1 = rotate_basis(a.orientation, o.right, a.rates.pitch / kTicksPerSecond);
  const SimBasis b2 = rotate_basis(b1, o.up, a.rates.yaw / kTicksPerSecond);
  const SimBasis b3 = rotate_basis(b2, o.forward, a.rates.roll / kTicksPerSecond);
  a.orientation = orthonormalize_basis(b3.forward, b3.up);
  a.attitude = attitude_from_basis(a.orientation);
}

}  // namespace tavu::core
