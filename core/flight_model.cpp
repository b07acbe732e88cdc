#include "core/flight_model.h"

#include <algorithm>

#include "core/damage_model.h"
#include "core/terrain_contact.h"

namespace tavu::core {

namespace {

using i64 = std::int64_t;
constexpr i64 kM = kMillion;

// Truncating division, written t() in the model's formulas.
constexpr i64 t(i64 a, i64 b) { return div64(a, b); }

struct Wing {
  i64 x = 0;  // drag (forward axis)
  i64 z = 0;  // lift (up axis)
};

// One wing's forces. `w` is the chordwise flow, `v` the vertical flow, `roll`
// the aileron deflection term (added on the left wing, taken on the right).
Wing wing_forces(std::int32_t w, bool w_overflowed, std::int32_t v, i64 roll_term, bool right_wing, i64 lift,
                 i64 drag, const FlightProfile& p) {
  Wing out;
  out.z = neg64(t(mul64(mul64(v, abs64(v)), p[kProfWingDamping]), kM));
  if (w_overflowed || w <= 0) return out;
  const i64 alpha = right_wing ? sub64(v, roll_term) : add64(v, roll_term);
  const i64 abs_alpha = abs64(alpha);
  const i64 l = neg64(t(mul64(mul64(lift, w), alpha), kM));
  out.z = add64(out.z, l);
  const i64 d = t(mul64(mul64(abs_alpha, w), p[kProfInducedDrag]), kM);
  out.x = sub64(neg64(t(mul64(mul64(w, w), drag), kM)), d);
  const i64 c = std::int64_t{w} * 24 / 100;
  if (abs_alpha > c) {
    const i64 e = sub64(abs_alpha, c);
    const auto phi = static_cast<i64>(static_cast<std::uint64_t>(e) * 1'000'000ULL /
                                      (static_cast<std::uint64_t>(abs_alpha) + 1));
    out.z = add64(out.z, neg64(t(mul64(phi, l), kM)));
    out.x = add64(out.x, t(mul64(mul64(-6, d), e), 100));
  }
  return out;
}

// A 32-bit sum that reports overflow, for the chordwise flow of a wing.
std::int32_t sum32_checked(i64 a, i64 b, bool& overflowed) {
  std::int32_t r = 0;
  overflowed = __builtin_add_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), &r);
  return r;
}

i64 control(std::int16_t v) { return std::clamp<i64>(v, -50, 50); }

// Flight control authority (scaled 2e10 = full), fading with speed in the
// tuned profiles.
i64 control_authority(i64 vf, const FlightProfile& p) {
  if (p[kProfFadeSpeed] < 1 && p[kProfRampSpeed] < 1) return 20'000'000'000;
  const i64 f = std::max<i64>(vf, 0);
  std::int32_t a = kMillion;
  if (p[kProfRampSpeed] > 0) {
    const i64 ramp = std::min<i64>(f * kM / p[kProfRampSpeed], kM);
    const std::int32_t span = sat_sub32(kMillion, p[kProfRestAuthority]);
    a = sat_add32(p[kProfRestAuthority], clamp_i32(t(std::int64_t{span} * ramp, kM)));
  }
  std::int32_t b = kMillion;
  if (p[kProfFadeSpeed] > 0 && p[kProfFadeSpeed] < f) {
    const i64 q = std::int64_t{p[kProfFadeSpeed]} * kM / std::max<i64>(vf, 1);
    b = static_cast<std::int32_t>(std::min<i64>(std::max<i64>(q, p[kProfLeastAuthority]), kM));
  }
  return clamp_range(mul_div_million(a, b), 0, kM) * 20000;
}

}  // namespace

FlightForces flight_forces_step(const SimVec3& body_velocity, const SimAngularRates& rates, std::int32_t spool,
                                const SimControls& controls, std::uint8_t bombs, std::uint8_t probe_mask,
                                const FlightProfile& p) {
  const i64 vr = body_velocity.x, vf = body_velocity.y, vu = body_velocity.z;
  const i64 pr = rates.pitch, rr = rates.roll, yr = rates.yaw;
  const i64 cp = control(controls.pitch), cr = control(controls.roll), cy = control(controls.yaw);
  const i64 th = controls.throttle;

  const i64 ur = t(vr * 1000, 17678), uf = t(vf * 1000, 17678), uu = t(vu * 1000, 17678);
  const i64 pmu = t(pr * 17453, 1000), rmu = t(rr * 17453, 1000), ymu = t(yr * 17453, 1000);
  const i64 q_auth = control_authority(vf, p);
  const i64 rho = t(mul64(cr, q_auth), kM);
  const i64 aileron = t(mul64(rho, p[kProfAileron]), 1'000'000'000'000);

  bool wr_overflow = false, wl_overflow = false;
  const std::int32_t wr = sum32_checked(t(ymu * 120, kM), uf, wr_overflow);
  const std::int32_t wl = sum32_checked(t(-120 * ymu, kM), uf, wl_overflow);
  const std::int32_t vright = add32(static_cast<std::int32_t>(t(sub64(120 * rmu, 10 * pmu), kM)),
                                    static_cast<std::int32_t>(uu));
  const std::int32_t vleft = add32(static_cast<std::int32_t>(t(sub64(-120 * rmu, 10 * pmu), kM)),
                                   static_cast<std::int32_t>(uu));
  Wing right = wing_forces(wr, wr_overflow, vright, aileron, true, p[kProfRightLift], p[kProfRightDrag], p);
  Wing left = wing_forces(wl, wl_overflow, vleft, aileron, false, p[kProfLeftLift], p[kProfLeftDrag], p);
  const i64 beta1 = add64(t(yr * 17453, 100'000'000), ur);
  const i64 dihedral = t(mul64(beta1, p[kProfDihedral]), kM);
  right.z = add64(right.z, dihedral);
  left.z = sub64(left.z, dihedral);

  std::int32_t trim = p[kProfPitchTrim];
  if (p[kProfGroundTrim] > 0 && probe_mask != 0 && vf >= -17 && th != 0) {
    trim = sat_add32(p[kProfPitchTrim], clamp_i32(std::min<i64>(th, 255) * p[kProfGroundTrim] / 255));
  }

  i64 xc = 0, zc = 0;
  if ((p[kProfActivityDrag] > 0 || p[kProfSlowPitchDrag] > 0) && vf > 17) {
    const i64 u = std::max<i64>(uf, 0);
    const i64 act = std::min<i64>((7 * abs64(cr) + 9 * abs64(cp) + 8 * abs64(cy)) * 1250, kM);
    const i64 rmax = std::min<i64>(std::max({abs64(pr), abs64(rr), abs64(yr)}), 120000);
    const i64 kappa = clamp_range(act * act / kM + rmax * kM / 240000, 0, kM);
    i64 slow = 0;
    if (p[kProfRampSpeed] > 0) {
      const i64 q = vf * kM / p[kProfRampSpeed];
      slow = q <= kM ? kM - q : 0;
    }
    const i64 e = t(mul64(p[kProfSlowPitchDrag], t(mul64(mul64(abs64(cp), slow), 20000), kM)), kM);
    xc = neg64(t(mul64(mul64(add64(t(mul64(kappa, p[kProfActivityDrag]), kM), e), u), u), kM));
    zc = t(mul64(mul64(u, u), e), -3'000'000);
  }

  const i64 beta = add64(t(yr * 17453, 20'000'000), ur);
  const i64 fin = neg64(t(mul64(mul64(beta, abs64(beta)), p[kProfFin]), kM));
  const i64 spool_term = spool < 0 ? 0 : spool / 250;
  const i64 rudder_flow = add64(add64(spool_term, t(-pr * 17453, 50'000'000)), uf);
  const i64 rudder = t(mul64(t(mul64(cy, q_auth), kM), p[kProfRudder]), kM);
  const i64 yaw_damp = mul64(400, add64(t(sub64(160 * ymu, 20 * rmu), kM), ur));
  const i64 side = add64(sub64(mul64(rudder_flow, rudder), yaw_damp), t(-130000 * ymu, kM));

  const i64 elevator_cmd = t(mul64(t(mul64(cp, q_auth), kM), p[kProfElevator]), kM);
  const i64 elevator_aoa = add64(add64(add64(elevator_cmd, trim), uu), t(-120 * pmu, kM));
  const i64 elevator = add64(t(pr * 17453, 25000), t(mul64(mul64(elevator_aoa, uf), -90000), kM));
  const i64 tau = add64(t(-pr * 17453, 20'000'000), uu);
  const i64 tail = neg64(t(mul64(mul64(tau, abs64(tau)), p[kProfTailplane]), kM));
  const i64 parasite_k = t(mul64(std::int64_t{bombs} * 100000 + kM, p[kProfParasiteDrag]), kM);
  const i64 parasite = neg64(t(mul64(mul64(parasite_k, abs64(uf)), uf), kM));

  FlightForces f;
  f.side = add64(side, fin);
  f.forward = add64(add64(add64(left.x, right.x), xc), parasite);
  f.up = add64(add64(add64(left.z, right.z), add64(zc, tail)), elevator);
  f.pitch_moment = sub64(sub64(mul64(-120, elevator), mul64(10, add64(left.z, right.z))), mul64(50, add64(zc, tail)));
  f.yaw_moment =
      sat_add64(sat_add64(sat_sub64(mul64(120, right.x), mul64(120, left.x)), mul64(50, fin)), mul64(160, side));
  f.roll_moment = add64(mul64(120, sub64(left.z, right.z)), mul64(20, side));
  return f;
}

std::int64_t aircraft_mass(const FlightProfile& p, const SimAircraft& a) {
  return (std::int64_t{std::max(p[kProfBombMass], 0)} * a.bombs_remaining + std::max(p[kProfEmptyMass], 1)) * 1000 +
         std::max(a.fuel_remaining_milli, 0);
}

namespace {

std::int32_t acceleration(std::int64_t force, std::int64_t mass) {
  return clamp_i32(static_cast<__int128>(force) * 12'000'000 / mass / 384);
}

// Rate change from a moment about an axis with the given inertia.
std::int32_t rate_change(std::int64_t moment, std::int32_t inertia) {
  return clamp_i32(static_cast<__int128>(moment) * 57'295'780 / inertia / 60000);
}

}  // namespace

std::int32_t force_to_velocity_step(std::int64_t force, std::int64_t mass) { return acceleration(force, mass) / 60; }

std::int64_t engine_thrust(const FlightProfile& p, std::int64_t spool_raw, std::int32_t spool, std::int32_t z) {
  if (spool_raw <= 30000) return 0;
  // Thinning out above 600 m and gone above 2100 m.
  std::uint64_t thrust = static_cast<std::uint64_t>(std::max(p[kProfThrust], 0));
  if (z > 2'099'999) {
    thrust = 0;
  } else if (z > 600000) {
    thrust = static_cast<std::uint64_t>(150000 - (z - 600000) / 10) * thrust / 150000;
  }
  if (thrust == 0) return 0;
  const std::uint64_t force = static_cast<std::uint64_t>(std::clamp(spool, 0, 100000)) * thrust / 1000;
  return static_cast<std::int64_t>(force);
}

void apply_speed_cap(SimVec3& v, std::int32_t max_speed) {
  const std::int64_t q = length_sq(v);
  if (q <= 0) return;
  const std::int32_t n = isqrt32(q);
  if (n <= max_speed) return;
  const auto s = static_cast<std::int32_t>(clamp_range(std::int64_t{max_speed} * kM / n, 0, kM));
  v = {mul_div_million(v.x, s), mul_div_million(v.y, s), mul_div_million(v.z, s)};
}

void flight_step(SimAircraft& a, const SimTerrain& terrain, std::uint8_t flight_tuning, std::uint64_t tick,
                 std::vector<SimEvent>& events) {
  if (a.fatal != 0) {
    a.throttle_command = 0;
    a.ignition_on = 0;
  }
  if (damage_part(a.damage_word, kPartEngine) == 15) a.ignition_on = 0;
  if (a.fuel_remaining_milli < 1) {
    a.fuel_remaining_milli = 0;
    a.ignition_on = 0;
  }
  const FlightProfile& base = base_flight_profile(a.aircraft_type, flight_tuning);
  const FlightProfile p = decode_damage_word(base, a.damage_word);
  const SimBasis o = a.orientation;

  a.position = {add32(a.position.x, a.velocity.x / 60), add32(a.position.y, a.velocity.y / 60),
                add32(a.position.z, a.velocity.z / 60)};
  const SimVec3 body{dot_md(o.right, a.velocity), dot_md(o.forward, a.velocity), dot_md(o.up, a.velocity)};
  FlightForces f = flight_forces_step(body, a.rates, a.engine_spool_power_milli, a.controls, a.bombs_remaining,
                                      a.ground_contact_probe_mask, p);

  if (a.buffet.pending == 1) {
    const std::int64_t ba = a.buffet.a, bb = a.buffet.b, bc = a.buffet.c, bd = a.buffet.d;
    f.side = sat_add64(f.side, 60 * bc);
    f.up = sat_add64(f.up, 60 * (ba + bb + bd));
    f.pitch_moment = sat_add64(f.pitch_moment, -600 * (ba + bb) - 3000 * bd);
    f.yaw_moment = sat_add64(f.yaw_moment, 7200 * bc);
    f.roll_moment = sat_add64(f.roll_moment, 7200 * (bb - ba));
    a.buffet = SimBuffetImpulse{};
  }

  // Engine and fuel.
  std::int64_t target = 0;
  if (a.ignition_on != 0) {
    target = clamp_range(a.throttle_command, 25000, 100000);
    if (a.fuel_remaining_milli > 0) {
      const std::int32_t burn = static_cast<std::int32_t>(std::max<std::int64_t>(0, base[kProfFuelBurn] * target / 100000));
      const std::int32_t acc = add32(burn, a.fuel_burn_remainder);
      a.fuel_burn_remainder = acc % 1000;
      const std::int32_t units = acc / 1000;
      if (units >= a.fuel_remaining_milli) {
        a.fuel_remaining_milli = 0;
        a.fuel_burn_remainder = 0;
      } else {
        a.fuel_remaining_milli = sub32(a.fuel_remaining_milli, units);
      }
    }
  }
  const std::int64_t spool = a.engine_spool_power_milli;
  const std::int64_t spool_raw = spool + clamp_range(target - spool, -std::int64_t{p[kProfSpoolRate]}, p[kProfSpoolRate]);
  a.engine_spool_power_milli = static_cast<std::int32_t>(clamp_range(spool_raw, 0, 100000));

  // Angular rates from the moments.
  if (f.pitch_moment != 0 && p[kProfPitchInertia] > 0) {
    a.rates.pitch = sat_add32(a.rates.pitch, rate_change(f.pitch_moment, p[kProfPitchInertia]));
  }
  if (f.yaw_moment != 0 && p[kProfYawInertia] > 0) {
    a.rates.yaw = sat_add32(a.rates.yaw, rate_change(f.yaw_moment, p[kProfYawInertia]));
  }
  if (f.roll_moment != 0 && p[kProfRollInertia] > 0) {
    a.rates.roll = sat_sub32(a.rates.roll, rate_change(f.roll_moment, p[kProfRollInertia]));
  }
  a.rates.pitch = std::clamp(a.rates.pitch, -120000, 120000);
  a.rates.roll = std::clamp(a.rates.roll, -120000, 120000);
  a.rates.yaw = std::clamp(a.rates.yaw, -120000, 120000);

  f.forward = sat_add64(f.forward, engine_thrust(p, spool_raw, a.engine_spool_power_milli, a.position.z));

  // World force, gravity and velocity.
  const auto world_force = [&](std::int32_t r, std::int32_t fw, std::int32_t u) {
    return add64(add64(mul64(r, f.side), mul64(fw, f.forward)), mul64(u, f.up));
  };
  const std::int64_t fx = world_force(o.right.x, o.forward.x, o.up.x) / kMillion;
  const std::int64_t fy = world_force(o.right.y, o.forward.y, o.up.y) / kMillion;
  const std::int64_t fz = world_force(o.right.z, o.forward.z, o.up.z) / kMillion;
  const std::int64_t m = aircraft_mass(p, a);
  if (fx != 0) a.velocity.x = sat_add32(a.velocity.x, force_to_velocity_step(fx, m));
  if (fy != 0) a.velocity.y = sat_add32(a.velocity.y, force_to_velocity_step(fy, m));
  const std::int32_t dvz = fz != 0 ? sat_sub32(acceleration(fz, m), 12000) / 60 : -200;
  a.velocity.z = sat_add32(a.velocity.z, dvz);
  apply_speed_cap(a.velocity, p[kProfMaxSpeed]);

  ground_contact(a, terrain, p, tick, events);

  // Rotation about the axes as they stood before this tick.
  const SimBasis b1 = rotate_basis(a.orientation, o.right, a.rates.pitch / 60);
  const SimBasis b2 = rotate_basis(b1, o.up, a.rates.yaw / 60);
  const SimBasis b3 = rotate_basis(b2, o.forward, a.rates.roll / 60);
  a.orientation = orthonormalize_basis(b3.forward, b3.up);
  a.attitude = attitude_from_basis(a.orientation);
}

}  // namespace tavu::core
