/*
 * Finds the terrain height under a point and works out what happens when an aircraft meets the
 * ground. terrain_height_mm blends the sampled surface with the flattening zones, and the contact
 * code measures against its result. ground_contact first tests the body probes, where any touch is
 * a fatal crash, and otherwise turns the penetration of three gear contacts into changes of
 * velocity and rates. Both ways of crashing end in settle_crashed_aircraft, which lifts the wreck
 * clear and emits the snapshot followed by the crash event.
 */
#include "core/terrain_contact.h"

#include <algorithm>
#include <cmath>

#include "core/damage_model.h"
#include "core/flight_model.h"
#include "core/sim_units.h"

namespace tavu::core {

namespace {

// An index past the end reads as height 0.
float height_at(const SimTerrain& t, std::uint64_t k) {
  return k < t.heights.size() ? static_cast<float>(t.heights[k]) : 0.0f;
}

// Grids of one row or one column: bilinear along what there is.
float sample_thin_grid(const SimTerrain& t, float x, float y) {
  if (t.heights.empty()) return 0.0f;
  const std::uint64_t w = t.width;
  const float c = static_cast<float>(t.cell_size);
  const float gx = (x + static_cast<float>(t.x_bias)) / c;
  const float gy = (y + static_cast<float>(t.y_bias)) / c;
  // Clamps to the first or last sample, so a point off a thin grid takes the edge height, whereas
  // a full grid gives 0 there.
  const auto cell = [](float g, std::uint32_t n) {
    return float_to_u32_sat(std::fmin(std::fmax(std::floor(g), 0.0f), static_cast<float>(n - 1)));
  };
  const std::uint32_t i = cell(gx, t.width);
  const std::uint32_t j = cell(gy, t.height);
  // In a direction with one sample both indices are 0, so the blend along it changes nothing.
  const std::uint32_t i1 = std::min(i + 1, t.width - 1);
  const std::uint32_t j1 = std::min(j + 1, t.height - 1);
  const float fx = std::fmin(std::fmax(gx - static_cast<float>(i), 0.0f), 1.0f);
  const float fy = std::fmin(std::fmax(gy - static_cast<float>(j), 0.0f), 1.0f);
  const float a = height_at(t, i + j * w);
  const float b = height_at(t, i1 + j * w);
  const float c0 = height_at(t, i + j1 * w);
  const float c1 = height_at(t, i1 + j1 * w);
  const float h0 = a + (b - a) * fx;
  const float h1 = fx * (c1 - c0) + c0;
  return fy * (h1 - h0) + h0;
}

struct ProbeTouches {
  std::vector<std::uint8_t> sections;
  std::optional<SimVec3> impact;
};

ProbeTouches touching_probes(const SimAircraft& a, const SimTerrain& terrain) {
  ProbeTouches out;
  for (const BodyProbe& probe : kBodyProbes) {
    const SimVec3 p = local_point_world(a.position, a.orientation, probe.right, probe.up, probe.forward);
    const std::int32_t g = terrain_height_mm(terrain, p.x, p.y);
    // A probe exactly at ground level counts as touching.
    if (g < p.z) continue;
    out.sections.push_back(probe.part);
    // The impact is the first touching probe in table order, placed at ground height and not at
    // the probe's own z.
    if (!out.impact) out.impact = SimVec3{p.x, p.y, g};
  }
  return out;
}

std::int32_t height_above(const SimAircraft& a, const SimTerrain& terrain) {
  return std::max(sub32(a.position.z, terrain_height_mm(terrain, a.position.x, a.position.y)), 0);
}

void crash(SimAircraft& a, const SimTerrain& terrain, const FlightProfile& p, std::vector<SimEvent>& events) {
  // The snapshot argument is built before the call, so it shows the aircraft before it is lifted
  // and stopped.
  settle_crashed_aircraft(a, terrain, p, SimCrashSnapshotEvent{fill_aircraft_snapshot(a, terrain)}, events);
}

}  // namespace

float sample_terrain_surface(const SimTerrain& t, float x, float y) {
  const std::uint32_t w = t.width;
  const std::uint32_t h = t.height;
  if (w == 0 || h == 0 || t.cell_size <= 0) return 0.0f;
  if (w == 1 || h == 1) return sample_thin_grid(t, x, y);
  const float c = static_cast<float>(t.cell_size);
  const float xp = x + static_cast<float>(t.x_bias);
  const float yp = y + static_cast<float>(t.y_bias);
  // Points outside the grid have height 0; the far edges themselves still belong to it.
  if (yp > static_cast<float>(h - 1) * c || xp > static_cast<float>(w - 1) * c || xp < 0.0f || yp < 0.0f) return 0.0f;
  if (t.heights.size() < std::uint64_t{w} * h) return 0.0f;
  const std::uint32_t i = float_to_u32_sat(std::floor(xp / c));
  const std::uint32_t j = float_to_u32_sat(std::floor(yp / c));
  // A point on the far edge would start a cell that does not exist, so it uses the last cell at
  // full width: with w 3 and cell size 1000, xp 2000 gives i 2, ic 1 and lx 1000.
  const std::uint32_t ic = std::min(w - 2, i);
  const std::uint32_t jc = std::min(h - 2, j);
  const std::uint64_t base = ic + std::uint64_t{jc} * w;
  // base + w + 1 is the highest of the four corner indices, so this one test covers them all.
  if (base + w + 1 >= t.heights.size()) return 0.0f;
  const float lx = i < w - 1 ? xp - static_cast<float>(ic) * c : c;
  const float ly = j < h - 1 ? yp - static_cast<float>(jc) * c : c;
  const float h00 = height_at(t, base);
  const float h10 = height_at(t, base + 1);
  const float h01 = height_at(t, base + w);
  const float h11 = height_at(t, base + w + 1);
  const float inv = 1.0f / c;
  // A non-zero selector splits the cell from h10 to h01, zero from h00 to h11. With cell size
  // 1000, h10 at 100 and the other corners 0, the point lx 500, ly 250 has height 50 when flipped
  // and 25 when not.
  if (base < t.diagonal_selectors.size() && t.diagonal_selectors[base] != 0) {
    if (lx + ly <= c) return (h00 + lx * ((h10 - h00) * inv)) + ly * ((h01 - h00) * inv);
    return (c - ly) * ((h10 - h11) * inv) + (((h11 - h01) * inv) * lx + h01);
  }
  if (lx > ly) return (h00 + lx * ((h10 - h00) * inv)) + ly * ((h11 - h10) * inv);
  return (h00 + lx * ((h11 - h01) * inv)) + ly * ((h01 - h00) * inv);
}

std::int32_t terrain_height_mm(const SimTerrain& terrain, std::int32_t x, std::int32_t y) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float base = sample_terrain_surface(terrain, fx, fy);
  float result = base;
  float best = 0.0f;
  for (const SimFlattenZone& z : terrain.flattening_zones) {
    if (z.half_extent_x <= 0 || z.half_extent_y <= 0) continue;
    const float gx = std::fabs(fx - static_cast<float>(z.centre_x)) - static_cast<float>(z.half_extent_x);
    const float gy = std::fabs(fy - static_cast<float>(z.centre_y)) - static_cast<float>(z.half_extent_y);
    // The distance outside the rectangle is the larger of the two axis distances, so the blend
    // band has square corners; zero or less means inside.
    const float g = std::fmax(gx, gy);
    const float b = static_cast<float>(z.blend_distance);
    float weight = 0.0f;
    if (g <= 0.0f) {
      weight = 1.0f;
    } else if (z.blend_distance > 0 && g < b) {
      // Falls in a straight line to 0 at the blend distance: 250 out of 1000 gives weight 0.75,
      // which takes a base of 1000 and a reference of 2000 to 1750.
      weight = 1.0f - g / b;
    }
    // Zones do not add up. The greatest weight wins, and on a tie the earlier zone stays.
    if (weight > best) {
      // The reference height comes from the raw surface, so zones neither affect one another nor
      // recurse.
      const float reference =
          sample_terrain_surface(terrain, static_cast<float>(z.reference_x), static_cast<float>(z.reference_y));
      result = (reference - base) * weight + base;
      best = weight;
    }
  }
  return float_to_i32_sat(std::round(result));
}

// Basis components are in millionths: 2000 mm to the right with right.x at 500000 adds 1000 mm to
// x. Sums saturate instead of wrapping.
SimVec3 local_point_offset(const SimBasis& b, std::int32_t right, std::int32_t up, std::int32_t forward) {
  const auto md = mul_div_million;
  const auto axis = [&](std::int32_t ri, std::int32_t ui, std::int32_t fi) {
    return sat_add32(sat_add32(md(right, ri), md(up, ui)), md(forward, fi));
  };
  return {axis(b.right.x, b.up.x, b.forward.x), axis(b.right.y, b.up.y, b.forward.y),
          axis(b.right.z, b.up.z, b.forward.z)};
}

SimVec3 local_point_world(const SimVec3& position, const SimBasis& b, std::int32_t right, std::int32_t up,
                          std::int32_t forward) {
  const SimVec3 o = local_point_offset(b, right, up, forward);
  return {sat_add32(position.x, o.x), sat_add32(position.y, o.y), sat_add32(position.z, o.z)};
}

std::array<GearContact, 3> gear_contacts(const FlightProfile& p, std::uint32_t damage_word) {
  std::array<GearContact, 3> out{};
  const bool gear_gone = damage_part(damage_word, kPartGear) == 3;
  for (std::size_t k = 0; k < 3; ++k) {
    // The profile stores each contact as three consecutive values: right, up, forward.
    out[k] = {p[kProfContacts + 3 * k], p[kProfContacts + 3 * k + 1], p[kProfContacts + 3 * k + 2]};
    // Only the first two contacts shift when gear damage reaches 3; the third keeps its place.
    if (k < 2 && gear_gone) out[k].up = sat_sub32(out[k].up, p[kProfGearDrop]);
  }
  return out;
}

SeatedContacts seated_contacts(const SimBasis& basis, const std::array<GearContact, 3>& contacts) {
  std::int32_t offsets[3];
  SeatedContacts out;
  for (std::size_t k = 0; k < 3; ++k) {
    offsets[k] = local_point_offset(basis, contacts[k].right, contacts[k].up, contacts[k].forward).z;
    // The depth is how high the origin must be for the lowest contact to rest on level ground.
    out.depth = std::max(out.depth, sat_neg32(offsets[k]));
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // Marks the contacts that touch at that depth. Vertical offsets -1500, -1500 and -900 give
    // depth 1500 and sums 0, 0 and 600, so the mask is 3.
    if (sat_add32(offsets[k], out.depth) <= 0) out.mask = static_cast<std::uint8_t>(out.mask | (1u << k));
  }
  return out;
}

SimAircraftSnapshot fill_aircraft_snapshot(const SimAircraft& a, const SimTerrain& terrain) {
  SimAircraftSnapshot s;
  s.aircraft_id = a.aircraft_id;
  s.throttle_command = a.throttle_command;
  s.engine_spool_power_milli = a.engine_spool_power_milli;
  s.ignition_on = a.ignition_on;
  s.controls = a.controls;
  s.position = a.position;
  s.terrain_height_mm = terrain_height_mm(terrain, a.position.x, a.position.y);
  s.height_above_terrain_mm = sat_sub32(a.position.z, s.terrain_height_mm);
  s.velocity = a.velocity;
  // The order here is right, forward, up, unlike the right, up, forward of the local points.
  s.body_velocity = {dot_md(a.velocity, a.orientation.right), dot_md(a.velocity, a.orientation.forward),
                     dot_md(a.velocity, a.orientation.up)};
  s.speed = length32(a.velocity);
  s.rates = a.rates;
  s.attitude = a.attitude;
  s.orientation = a.orientation;
  s.fuel_remaining_milli = a.fuel_remaining_milli;
  s.primary_fire_count = a.primary_fire_count;
  s.damage_level = a.damage_level;
  // Computed from the damage word, not from the stored damage_level, which ground_contact sets
  // directly on a strike.
  s.integrity = static_cast<std::uint16_t>(1000 - damage_level_of(a.damage_word));
  s.primary_ammo_remaining = a.primary_ammo_remaining;
  s.fatal = a.fatal;
  s.flight_state = a.flight_state;
  s.ground_contact_probe_mask = a.ground_contact_probe_mask;
  return s;
}

std::vector<std::uint8_t> collect_strike_sections(const SimAircraft& aircraft, const SimTerrain& terrain) {
  return touching_probes(aircraft, terrain).sections;
}

void settle_crashed_aircraft(SimAircraft& a, const SimTerrain& terrain, const FlightProfile& p, SimEvent snapshot,
                             std::vector<SimEvent>& events) {
  // Makes a second call do nothing, so an aircraft crashes once until a spawn clears the flag.
  if (a.crashed != 0) return;
  events.push_back(std::move(snapshot));

  // Lift the wreck until no contact point or probe lies below the ground.
  const std::array<GearContact, 3> contacts = gear_contacts(p, a.damage_word);
  std::int32_t lift = terrain_height_mm(terrain, a.position.x, a.position.y);
  const auto consider = [&](std::int32_t right, std::int32_t up, std::int32_t forward) {
    const SimVec3 offset = local_point_offset(a.orientation, right, up, forward);
    const SimVec3 world = local_point_world(a.position, a.orientation, right, up, forward);
    // The origin height this point needs: ground at 300 under a point 800 below the origin asks
    // for 1100. Raising z leaves x and y alone, so one pass over the points is enough.
    lift = std::max(lift, sat_sub32(terrain_height_mm(terrain, world.x, world.y), offset.z));
  };
  for (const GearContact& c : contacts) consider(c.right, c.up, c.forward);
  for (const BodyProbe& b : kBodyProbes) consider(b.right, b.up, b.forward);
  // Only ever raises the wreck; one that is already higher stays where it is.
  if (a.position.z < lift) a.position.z = lift;

  a.ground_contact_probe_mask = seated_contacts(a.orientation, contacts).mask;
  a.velocity = {};
  a.rates = {};
  a.flight_state = kFlightGround;
  // Must follow the lift above, as it reads the new position.
  a.height_above_ground_mm = height_above(a, terrain);
  a.crashed = 1;
  events.emplace_back(SimCrashedEvent{a.aircraft_id});
}

void ground_contact(SimAircraft& a, const SimTerrain& terrain, const FlightProfile& p, std::uint64_t tick,
                    std::vector<SimEvent>& events) {
  // Kept signed for the tests below, while the stored height is never negative.
  const std::int32_t height = sub32(a.position.z, terrain_height_mm(terrain, a.position.x, a.position.y));
  a.height_above_ground_mm = std::max(height, 0);
  // Saved before it is cleared, because a hard landing needs a contact that was not there in the
  // last step.
  const std::uint8_t previous_mask = a.ground_contact_probe_mask;
  a.ground_contact_probe_mask = 0;
  a.flight_state = height < p[kProfLowHeight] ? kFlightLow : kFlightAirborne;

  ProbeTouches touches = touching_probes(a, terrain);
  // Tested before the height limit below, so a body part can strike rising ground while the origin
  // is still high above its own spot.
  if (!touches.sections.empty()) {
    for (std::uint8_t part : touches.sections) {
      a.damage_word = with_damage_part(a.damage_word, part, damage_part_max(part));
    }
    a.fatal = 1;
    a.damage_level = 1000;
    // Taken after the damage is set but before the controls and throttle are cleared, so it shows
    // them as they were at impact. It also copies the sections before they are moved into the
    // strike event.
    SimStrikeSnapshotEvent snapshot{touches.sections, touches.impact, fill_aircraft_snapshot(a, terrain)};
    a.throttle_command = 0;
    a.ignition_on = 0;
    a.controls = SimControls{};
    a.flight_state = kFlightGround;
    events.emplace_back(SimStructuralStrikeEvent{0, std::move(touches.sections), touches.impact, a.aircraft_id, 1});
    settle_crashed_aircraft(a, terrain, p, std::move(snapshot), events);
    return;
  }
  if (height >= p[kProfLowHeight]) return;

  // Gear contact.
  // Sideways speed in airflow units, the rates in micro-radians per second.
  const std::int32_t slip =
      clamp_i32(div64(std::int64_t{dot_md(a.velocity, a.orientation.right)} * kMicrometresPerMillimetre,
                      kAirflowUnitMicrometresPerSecond));
  // Only a sinking aircraft is damped; a climbing one adds 0.
  const std::int64_t sink_damping = std::int64_t{p[kProfGearDamping]} * std::max(sat_neg32(a.velocity.z), 0);
  // Negated for the twist sum below: a roll of 1000 milli-degrees per second becomes -17453.
  const std::int64_t roll_mu = -(std::int64_t{a.rates.roll} * kNanoRadiansPerMilliDegree / kNanoRadiansPerMicroRadian);
  const std::int64_t yaw_mu = -(std::int64_t{a.rates.yaw} * kNanoRadiansPerMilliDegree / kNanoRadiansPerMicroRadian);
  const std::array<GearContact, 3> contacts = gear_contacts(p, a.damage_word);
  const std::int64_t spring = p[kProfGearSpring];
  const std::int64_t max_force = p[kProfGearMaxForce];
  std::int64_t side_force = 0;
  std::int32_t roll_moment = 0;
  std::int32_t pitch_moment = 0;
  std::int32_t normal_sum = 0;
  std::int32_t bmax = 0;
  std::int64_t nmax = 0;
  std::uint8_t mask = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const GearContact& c = contacts[k];
    const SimVec3 q = local_point_world(a.position, a.orientation, c.right, c.up, c.forward);
    const std::int32_t e = sub32(q.z, terrain_height_mm(terrain, q.x, q.y));
    // A contact exactly at ground level counts, with a penetration of 0.
    if (e >= 1) continue;
    const std::int64_t b = sat_neg32(e);
    // The spring stiffens with depth, its slope being 1, 2, 4 and 8 times the constant beyond 0,
    // 20, 60 and 120 mm. At 100 mm this gives 100 + 80 + 2 * 40 = 260 times the constant.
    std::int64_t s = mul64(spring, b + std::max<std::int64_t>(b - 20, 0));
    s = sat_add64(s, mul64(spring * 2, std::max<std::int64_t>(b - 60, 0)));
    s = sat_add64(s, mul64(4 * spring, std::max<std::int64_t>(b - 120, 0)));
    // The spring is capped before the damping is added and the sum is capped again, so the ground
    // never pulls and never exceeds the maximum force.
    const std::int64_t n = clamp_range(add64(std::min(s, max_force), sink_damping), 0, max_force);
    // Sideways speed that roll and yaw add at this contact, scaled by a million because the rates
    // are in micro-radians.
    const std::int64_t twist = add64(mul64(c.up / 10, roll_mu), mul64(c.forward / 10, yaw_mu));
    const std::int32_t sigma = sat_add32(slip, clamp_i32(twist / kMillion));
    // Works against the slip, with the third contact at a tenth of the others: a sigma of 5 gives
    // -5000 or -500.
    side_force = sat_add64(side_force, std::int64_t{sigma} * (k == 2 ? -100 : -1000));
    roll_moment = sat_add32(roll_moment, sat_neg32(clamp_i32(mul64(c.right, n) / 4000)));
    pitch_moment = sat_add32(pitch_moment, clamp_i32(mul64(n, c.forward) / 4000));
    normal_sum = sat_add32(normal_sum, clamp_i32(n));
    mask = static_cast<std::uint8_t>(mask | (1u << k));
    bmax = std::max(bmax, static_cast<std::int32_t>(b));
    nmax = std::max(nmax, n);
  }
  a.ground_contact_probe_mask = mask;

  if (mask == 0) {
    // A fatal aircraft at or below ground level crashes even when no gear contact touches; any
    // other simply leaves.
    if (height <= 0 && a.fatal != 0) {
      crash(a, terrain, p, events);
    } else {
      a.height_above_ground_mm = height_above(a, terrain);
      return;
    }
  } else {
    a.flight_state = kFlightGround;
    // Lifts by the deepest penetration, which brings that contact level with the ground.
    a.position.z = sat_add32(a.position.z, bmax);
    const std::int32_t max_speed = p[kProfMaxSpeed];
    // The load is a change of speed per second, so one tick takes a sixtieth: a sum of 60000 adds
    // 1000 mm/s upwards.
    a.velocity.z = static_cast<std::int32_t>(
        clamp_range(sat_add32(a.velocity.z, normal_sum / kTicksPerSecond), -std::int64_t{max_speed}, max_speed));
    // Stops the small remaining sink of a shallow contact, which would otherwise press the gear in
    // again next tick.
    if (bmax <= 60 && a.velocity.z > -1000 && a.velocity.z < 0) a.velocity.z = 0;
    const std::int64_t m = aircraft_mass(p, a);
    const auto push = [&](std::int32_t& v, std::int32_t ri) {
      const std::int64_t f = mul64(ri, side_force) / kMillion;
      if (f != 0) v = sat_add32(v, force_to_velocity_step(f, m));
    };
    push(a.velocity.x, a.orientation.right.x);
    push(a.velocity.y, a.orientation.right.y);
    push(a.velocity.z, a.orientation.right.z);
    apply_speed_cap(a.velocity, max_speed);
    a.rates.pitch = add32(a.rates.pitch, pitch_moment / kTicksPerSecond);
    a.rates.roll = add32(a.rates.roll, roll_moment / kTicksPerSecond);
    // The sum of both axes stands in for ground speed and reads high on diagonals: 3000 and 4000
    // give 7000, not 5000.
    const std::int32_t fa = sat_add32(abs32_sat(a.velocity.x), abs32_sat(a.velocity.y));
    if (fa != 0) {
      std::int64_t phi = fa < p[kProfFrictionSpeed] ? p[kProfFrictionSlow] : p[kProfFrictionFast];
      // With the gear at damage 3 friction is fifty times as strong.
      if (damage_part(a.damage_word, kPartGear) == 3) phi *= 50;
      if (phi != 0) {
        const std::int64_t fx = a.velocity.x <= 0 ? phi : -phi;
        const std::int64_t fy = a.velocity.y <= 0 ? phi : -phi;
        a.velocity.x = sat_add32(a.velocity.x, force_to_velocity_step(fx, m));
        a.velocity.y = sat_add32(a.velocity.y, force_to_velocity_step(fy, m));
        apply_speed_cap(a.velocity, max_speed);
      }
    }
    // Needs a bit that was clear in the last step: going from mask 3 to 7 qualifies, staying at 3
    // does not, so rolling under heavy load is no new landing.
    if ((mask & ~previous_mask) != 0 && nmax >= p[kProfHardLanding]) {
      // Stores the tick number the world will have once this step is done.
      a.hard_landing = tick + 1;
      const std::uint32_t gear = damage_part(a.damage_word, kPartGear);
      // Undamaged gear goes to 2 and any other state to 3, where gear_contacts and the friction
      // above change.
      a.damage_word = with_damage_part(a.damage_word, kPartGear, gear == 0 ? 2 : 3);
    }
    // Comes after the contact forces, so the snapshot holds the velocity they left.
    if (a.fatal != 0) crash(a, terrain, p, events);
  }

  // Come to rest when slow on the ground with the engine near idle.
  if (a.ground_contact_probe_mask != 0 && a.engine_spool_power_milli < p[kProfStopSpool]) {
    // The low spool condition matters here: with the engine pulling, speed gained from a
    // standstill would be wiped out each tick while below the limit.
    const std::int32_t sum =
        sat_add32(sat_add32(abs32_sat(a.velocity.x), abs32_sat(a.velocity.y)), abs32_sat(a.velocity.z));
    if (sum < p[kProfStopSpeed]) a.velocity = {};
  }
  // Measured again because the contact may have raised the aircraft.
  a.height_above_ground_mm = height_above(a, terrain);
}

}  // namespace tavu::core
