/*
 * Finds where aircraft touch static boxes or one another by testing body probe points, then turns
 * the contacts into buffeting, damage and events. For static objects the hits collect in a small
 * array per aircraft and are applied once the whole object list has been tested. For pairs of
 * aircraft all contacts are gathered first and applied afterwards, so probing does not see damage
 * from the same pass. Both paths recompute the damage level after changing the damage word.
 */
#include "core/collisions.h"

#include <cmath>
#include <optional>

#include "core/damage_model.h"
#include "core/projectiles.h"
#include "core/terrain_contact.h"

namespace tavu::core {

namespace {

// What one probe hit: its world position, the direction away from the object in millionths, and
// the part to raise when a blast changes nothing.
struct StaticContact {
  SimVec3 point;
  SimVec3 normal;
  std::uint8_t part = 0;
};

// Sum over the three axes of md(axis component, coefficient), in the order
// the face normals are built.
SimVec3 combine_axes(const SimVec3& first, std::int32_t c_first, const SimVec3& second, std::int32_t c_second,
                     const SimVec3& third, std::int32_t c_third) {
  const auto md = mul_div_million;
  const auto comp = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
    return sat_add32(sat_add32(md(a, c_first), md(b, c_second)), md(c, c_third));
  };
  return {comp(first.x, second.x, third.x), comp(first.y, second.y, third.y), comp(first.z, second.z, third.z)};
}

// Each slot belongs to one probe and is overwritten when a later object also contains that probe,
// so the last such object wins.
void probe_static_object(const SimAircraft& a, const SimStaticObject& o, std::optional<StaticContact> (&records)[4]) {
  const std::int32_t reach =
      isqrt32(add64(add64(std::int64_t{o.half_extent0} * o.half_extent0, std::int64_t{o.half_extent1} * o.half_extent1),
                    std::int64_t{o.half_extent2} * o.half_extent2));
  const SimVec3 off = sat_sub(a.position, o.centre);
  const std::int64_t dist_sq = length_sq(off);
  const std::int64_t r5 = std::int64_t{reach} + 5000;
  // Sphere rejection before the costlier box test: half extents 3000, 4000 and 0 give a reach of
  // 5000, so centres more than 10000 apart are skipped.
  if (r5 * r5 < dist_sq) return;
  SimVec3 fallback;
  // The normal normally runs from the object's centre to the aircraft. When the two coincide that
  // direction is undefined and the division would be by zero, so the face normal serves instead.
  const bool use_fallback = dist_sq >= 1;
  if (use_fallback) {
    const std::int64_t n = isqrt(dist_sq);
    fallback = {clamp_i32(std::int64_t{off.x} * kMillion / n), clamp_i32(std::int64_t{off.y} * kMillion / n),
                clamp_i32(std::int64_t{off.z} * kMillion / n)};
  }
  const SimVec3* axes[3] = {&o.axis0, &o.axis1, &o.axis2};
  const std::int64_t h[3] = {o.half_extent0, o.half_extent1, o.half_extent2};
  for (std::size_t k = 0; k < 4; ++k) {
    const BodyProbe& probe = kBodyProbes[k];
    const SimVec3 p = local_point_world(a.position, a.orientation, probe.right, probe.up, probe.forward);
    const SimVec3 q = sat_sub(p, o.centre);
    std::int64_t m[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
      const std::int64_t l = abs64(dot_md(q, *axes[i]));
      m[i] = h[i] - l;
      inside = inside && l <= h[i];
    }
    if (!inside) continue;
    int face = 0;
    // Picks the axis with the least depth left to the surface. Ties favour the lower axis: depths
    // 500, 200 and 200 choose axis 1.
    if (m[1] < m[0] || m[2] < m[0]) face = m[2] < m[1] ? 2 : 1;
    const std::int32_t sign = dot64(q, *axes[face]) >= -999999 ? kMillion : -kMillion;
    const SimVec3 face_normal =
        combine_axes(o.axis2, face == 2 ? sign : 0, o.axis0, face == 0 ? sign : 0, o.axis1, face == 1 ? sign : 0);
    records[k] = StaticContact{p, use_fallback ? fallback : face_normal, probe.part};
  }
}

}  // namespace

// Returns whether the blast changed the damage word. The distance limit matches the one in
// apply_blast_damage and keeps proximity at 1 or more.
bool apply_static_contact(SimAircraft& a, const SimVec3& point, const SimVec3& normal) {
  const std::int32_t dist = length32(sat_sub(point, a.position));
  if (dist >= 29971) return false;
  const std::int32_t proximity = (30000 - dist) / 30;
  // Motion away from the surface counts as zero, which still leaves an impact of 800 / 6 = 133. An
  // approach of 6000 gives (2100 + 800) / 6 = 483; at distance 3000 proximity is 900, so the
  // impulse is 483.
  const std::int32_t approach = std::max(sat_neg32(dot_md(a.velocity, normal)), 0);
  const std::int32_t impact = add32(mul32(approach, 350) / 1000, 800) / 6;
  apply_buffet_impulse(a, point, std::min(proximity, impact));
  if (!apply_blast_damage(a.damage_word, point, a.position, a.orientation)) return false;
  a.damage_level = damage_level_of(a.damage_word);
  return true;
}

void resolve_static_collisions(std::vector<SimAircraft>& aircraft, const std::vector<SimStaticObject>& objects,
                               std::vector<SimEvent>& events) {
  if (objects.empty()) return;
  for (SimAircraft& a : aircraft) {
    if (!is_live(a)) continue;
    std::optional<StaticContact> records[4];
    for (const SimStaticObject& o : objects) probe_static_object(a, o, records);
    bool any = false;
    for (const std::optional<StaticContact>& r : records) {
      if (!r) continue;
      any = true;
      // A blast that finds its fields already full reports no change; the probe's own part then
      // rises by one step.
      if (!apply_static_contact(a, r->point, r->normal)) a.damage_word = raise_damage_part(a.damage_word, r->part, 1);
    }
    if (!any) continue;
    a.damage_level = damage_level_of(a.damage_word);
    // One event covers all of the aircraft's probes and carries the resulting level, not the
    // increase.
    events.emplace_back(SimDamageEvent{0, a.aircraft_id, a.damage_level});
  }
}

void probe_aircraft_contacts(const SimAircraft& a, std::size_t a_index, const SimAircraft& b, std::size_t b_index,
                             std::vector<SimAircraftContact>& contacts) {
  const SimVec3 w = sat_sub(a.velocity, b.velocity);
  const std::int32_t speed = length32(w);
  float lambda = static_cast<float>(speed) / 10.0f;
  // Speed 0 gives 0.25046875, which scales to about 187.85 and rounds to 188; high speeds approach
  // 187.5, which also rounds to 188.
  lambda = (1.0f / std::fmax(1.0f, lambda)) * 0.00046875f + 0.25f;
  const float scaled = std::round(std::fmin(1.0f, lambda) * 0.75f * 1000.0f);
  const std::int32_t intensity = std::max(float_to_i32_sat(scaled), 0);

  const SimBasis& ob = b.orientation;
  for (const BodyProbe& probe : kBodyProbes) {
    const SimVec3 p = local_point_world(a.position, a.orientation, probe.right, probe.up, probe.forward);
    const SimVec3 d = sat_sub(p, b.position);
    const std::int64_t lr = abs64(dot_md(d, ob.right));
    const std::int64_t lu = abs64(dot_md(d, ob.up));
    const std::int64_t lf = abs64(dot_md(d, ob.forward));
    if (lr > 4400 || lf > 2400 || lu > 1600) continue;
    std::int32_t side = 0, vertical = 0, longitudinal = 0;
    std::uint8_t struck = 0;
    const std::int64_t mr = 4400 - lr, mf = 2400 - lf, mu = 1600 - lu;
    // The smallest remaining depth decides the face, and b's struck part follows from it. Offsets
    // of 4000 right, 500 forward and 200 up leave 400, 1900 and 1400, so a wing is struck.
    if (mf < mr || mu < mr) {
      if (mu < mf) {
        const bool top = dot64(d, ob.up) >= -999999;
        struck = top ? kPartTailplane : kPartGear;
        vertical = top ? kMillion : -kMillion;
      } else {
        const bool front = dot64(d, ob.forward) >= -999999;
        struck = front ? kPartGear : kPartTailplane;
        longitudinal = front ? kMillion : -kMillion;
      }
    } else {
      const bool right = dot64(d, ob.right) >= -999999;
      struck = right ? kPartRightWing : kPartLeftWing;
      side = right ? kMillion : -kMillion;
    }
    const SimVec3 n = combine_axes(ob.right, side, ob.up, vertical, ob.forward, longitudinal);
    const std::int32_t closing = dot_md(w, n);
    // Squaring drops the sign, so separating motion counts like closing motion. A speed of 6000
    // along the normal gives 36,000,000 / 3,600,000 = 10, and 60000 reaches the cap of 1000.
    const std::int64_t q = (closing == 0 || closing == kI32Min) ? 0 : std::int64_t{closing} * closing;
    const auto severity = static_cast<std::int32_t>(std::min<std::int64_t>(q / 3'600'000, 1000));
    if (intensity >= 1 || q >= 3'600'000) {
      // One touch damages both sides: a at the probe's part, b at the struck part, each naming the
      // other as source.
      contacts.push_back({b.aircraft_id, a_index, a.aircraft_id, severity, intensity, p, probe.part});
      contacts.push_back({a.aircraft_id, b_index, b.aircraft_id, severity, intensity, p, struck});
    }
  }
}

void resolve_aircraft_collisions(std::vector<SimAircraft>& aircraft, std::uint8_t friendly_fire,
                                 std::vector<SimEvent>& events) {
  std::vector<SimAircraftContact> contacts;
  const auto takes_part = [](const SimAircraft& a) { return a.active != 0 && a.crashed == 0; };
  for (std::size_t i = 0; i < aircraft.size(); ++i) {
    if (!takes_part(aircraft[i])) continue;
    for (std::size_t j = i + 1; j < aircraft.size(); ++j) {
      if (!takes_part(aircraft[j])) continue;
      if ((friendly_fire & 1) == 0 && same_team(aircraft[i], aircraft[j])) continue;
      if (length_sq(sat_sub(aircraft[i].position, aircraft[j].position)) > 100'000'000) continue;
      probe_aircraft_contacts(aircraft[i], i, aircraft[j], j, contacts);
      // Probing runs both ways because b's probes can enter a's box while a's probes miss b's.
      probe_aircraft_contacts(aircraft[j], j, aircraft[i], i, contacts);
    }
  }
  for (const SimAircraftContact& c : contacts) {
    SimAircraft& a = aircraft[c.damaged_index];
    if (!is_live(a)) continue;
    const std::uint32_t max = damage_part_max(c.part);
    // Rounds up, so any severity above zero raises the part by at least one step: severity 10 on a
    // wing gives (310 + 999) / 1000 = 1. Severity 0 raises nothing but still shakes the aircraft.
    const std::uint32_t rise = static_cast<std::uint32_t>((std::int64_t{c.severity} * max + 999) / 1000);
    a.damage_word = raise_damage_part(a.damage_word, c.part, rise);
    apply_buffet_impulse(a, c.point, c.intensity);
    a.damage_level = damage_level_of(a.damage_word);
    if (c.severity >= 1)
      events.emplace_back(SimDamageEvent{c.source, c.damaged_id, static_cast<std::uint32_t>(c.severity)});
  }
}

}  // namespace tavu::core
