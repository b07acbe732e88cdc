/*
 * Flies bombs through the world one tick at a time, settles their blasts, and intersects segments
 * with boxes. step_bombs drives the tick: move_bomb advances each bomb through step_projectile and
 * reports an impact or nothing, and resolve_impact turns the collected impacts into events, buffet
 * and damage once all bombs have moved. Both segment tests, against the aircraft's hit boxes and
 * against a static object, bring the segment into box axes and share slab_test. Lengths are in mm,
 * and direction vectors and segment parameters count 1,000,000 as one.
 */
#include "core/projectiles.h"

#include <algorithm>
#include <optional>

#include "core/damage_model.h"
#include "core/sim_units.h"
#include "core/terrain_contact.h"

namespace tavu::core {

namespace {

// Slab test of a segment (start offset s from the box centre, direction d,
// both along the box axes) against half extents h; the entry parameter in
// millionths, or nothing.
std::optional<std::int64_t> slab_test(const std::int32_t (&s)[3], const std::int32_t (&d)[3],
                                      const std::int32_t (&h)[3]) {
  // Starting the interval at 0 to 1,000,000 limits the answer to the segment itself, so a start
  // inside the box yields 0.
  std::int64_t tmin = 0;
  std::int64_t tmax = kMillion;
  for (int k = 0; k < 3; ++k) {
    if (d[k] != 0) {
      // With s = -3000, d = 4000 and h = 1000 the faces are crossed at 500,000 and 1,000,000. A
      // negative d swaps the two values, hence the min and max below.
      const std::int64_t t1 = (-std::int64_t{s[k]} - h[k]) * kMillion / d[k];
      const std::int64_t t2 = (std::int64_t{h[k]} - s[k]) * kMillion / d[k];
      tmax = std::min(tmax, std::max(t1, t2));
      tmin = std::max(tmin, std::min(t1, t2));
      if (tmax < tmin) return std::nullopt;
    } else if (std::int64_t{h[k]} < abs64(s[k])) {
      // Parallel to this pair of faces the position cannot change, so a start outside them rules
      // out a hit; a start exactly on a face still counts as inside.
      return std::nullopt;
    }
  }
  return tmin;
}

struct HitBox {
  SimVec3 centre;
  std::int32_t half[3];
  std::uint8_t section;
};
// Centres and half extents run right, forward, up in the body frame. Sections 2 and 3 mirror each
// other across the centre line, and section 0 is built from two boxes. Boxes overlap, so one point
// can lie in several.
constexpr HitBox kHitBoxes[5] = {
    {{0, -1200, 0}, {680, 2000, 550}, 0},     {{0, -2900, 325}, {1180, 450, 525}, 0},
    {{0, 550, -50}, {800, 850, 1250}, 1},     {{2000, 350, 250}, {1450, 850, 950}, 2},
    {{-2000, 350, 250}, {1450, 850, 950}, 3},
};

// Within 2000 mm of the aircraft's centre along each of its axes.
bool inside_bomb_reach(const SimAircraft& a, const SimVec3& p) {
  const SimVec3 d = sat_sub(p, a.position);
  for (const SimVec3* row : {&a.orientation.right, &a.orientation.up, &a.orientation.forward}) {
    // Tests a cube turned with the aircraft, not the five hit boxes; exactly 2000 mm is still
    // inside.
    if (abs64(dot_md(d, *row)) > 2000) return false;
  }
  return true;
}

std::optional<SimBombImpact> move_bomb(const SimWorld& world, SimBomb& bomb) {
  step_projectile(bomb.velocity);
  // Stops at the largest value instead of wrapping to 0, which would make the bomb spare its owner
  // again.
  if (bomb.age != UINT64_MAX) ++bomb.age;
  const SimVec3 old = bomb.position;
  bomb.position = {add32(old.x, bomb.velocity.x / kTicksPerSecond), add32(old.y, bomb.velocity.y / kTicksPerSecond),
                   add32(old.z, bomb.velocity.z / kTicksPerSecond)};
  const SimTerrain& terrain = world.terrain;
  // The point starts as the bomb's new position, and just the static object case replaces it.
  // Terrain and aircraft are tested at that end position, not along the path.
  SimBombImpact impact{0, 0, bomb.bomb_id, bomb.owner, bomb.age, bomb.position, bomb.velocity};

  std::optional<SimStaticHit> best;
  for (const SimStaticObject& object : terrain.static_objects) {
    const SimStaticHit hit = segment_hits_static_object(old, bomb.position, object);
    // An entry point at or below the ground is dropped, so the buried part of an object cannot
    // stop a bomb.
    if (!hit.hit || terrain_height_mm(terrain, hit.point.x, hit.point.y) >= hit.point.z) continue;
    // The earliest entry wins; on equal t the object listed first stays. Any static hit takes
    // precedence over terrain and aircraft.
    if (!best || hit.t < best->t) best = hit;
  }
  if (best) {
    impact.outcome = kBombOnStaticObject;
    impact.point = best->point;
    return impact;
  }
  if (bomb.position.z <= terrain_height_mm(terrain, bomb.position.x, bomb.position.y)) {
    impact.outcome = kBombOnTerrain;
    return impact;
  }
  for (const SimAircraft& a : world.aircraft) {
    // The owner cannot be hit until the age reaches 300 ticks, five seconds at 60 ticks per
    // second; other live aircraft can be hit at once. The first match in list order becomes the
    // target, even if another is nearer.
    if (!is_live(a) || (a.aircraft_id == bomb.owner && bomb.age <= 299)) continue;
    if (!inside_bomb_reach(a, bomb.position)) continue;
    impact.outcome = kBombOnAircraft;
    impact.target = a.aircraft_id;
    return impact;
  }
  return std::nullopt;
}

void resolve_impact(SimWorld& world, const SimBombImpact& impact, std::vector<SimEvent>& events) {
  events.emplace_back(SimBombResolvedEvent{impact.outcome, impact.target, impact.bomb_id, impact.owner, impact.point});
  // Stays empty when friendly fire is on or the owner is no longer found, and then no aircraft is
  // spared. When set, it covers the owner's own aircraft too.
  std::optional<std::uint64_t> spared_team;
  if (world.friendly_fire == 0) {
    const SimAircraft* owner = find_aircraft(world, impact.owner);
    if (owner != nullptr) spared_team = owner->team;
  }
  for (SimAircraft& a : world.aircraft) {
    if (!is_live(a) || (spared_team && a.team == spared_team)) continue;
    const std::int32_t dist = length32(sat_sub(impact.point, a.position));
    // This is the last distance with an intensity of at least 1: (30000 - 29970) / 30 = 1. At
    // 15,000 mm it is 500, at the centre 1000. A directly hit aircraft takes its damage through
    // this same loop.
    if (dist > 29970) continue;
    apply_buffet_impulse(a, impact.point, (30000 - dist) / 30);
    if (apply_blast_damage(a.damage_word, impact.point, a.position, a.orientation)) {
      // The level is derived from the damage word, so it has to be refreshed before the event
      // reports it.
      a.damage_level = damage_level_of(a.damage_word);
      events.emplace_back(SimDamageEvent{impact.owner, a.aircraft_id, a.damage_level});
    }
  }
}

}  // namespace

SimVec3 step_projectile(SimVec3& v) {
  const std::int64_t q = length_sq(v);
  // At 100,000 mm/s, q is 10^10 and d is 27,000; a component of 100,000 then loses 2700 mm/s per
  // second, or 45 in this tick. All three axes share this d, taken from the speed before the tick.
  const std::int64_t d = clamp_range(mul64(q, 27) / 10'000'000, 0, kI32Max);
  const auto drag = [&](std::int32_t c) {
    return sat_sub32(c, clamp_i32(std::int64_t{c} * d / kMillion) / kTicksPerSecond);
  };
  v = {drag(v.x), drag(v.y), drag(v.z)};
  v.z = sat_sub32(v.z, 201);
  return v;
}

SimVec3 weapon_mount_offset(const SimVec3& x, const SimBasis& b, std::uint32_t shot_index) {
  const std::int64_t side = (shot_index & 1) != 0 ? -329 : 329;
  const auto axis = [&](std::int32_t xi, std::int32_t ri, std::int32_t fi, std::int32_t ui) {
    // The basis is per million, so dividing by 625 gives the 1600 mm ahead. For a basis along the
    // world axes and a position of zero, shot 0 gives (329, 1600, 303) and shot 1 gives (-329,
    // 1600, 303).
    const std::int64_t lateral = std::int64_t{ui} * 303 / kMillion + ri * side / kMillion;
    return sat_add32(sat_add32(xi, fi / 625), static_cast<std::int32_t>(lateral));
  };
  return {axis(x.x, b.right.x, b.forward.x, b.up.x), axis(x.y, b.right.y, b.forward.y, b.up.y),
          axis(x.z, b.right.z, b.forward.z, b.up.z)};
}

namespace {

// The box around all hit boxes, per axis.
struct HitBoxBounds {
  std::int32_t lo[3];
  std::int32_t hi[3];
};
// Computed from the table at compile time, so it follows changes to the boxes: right -3450 to
// 3450, forward -3350 to 1400, up -1300 to 1200.
constexpr HitBoxBounds kHitBoxBounds = [] {
  HitBoxBounds b{{kHitBoxes[0].centre.x - kHitBoxes[0].half[0], kHitBoxes[0].centre.y - kHitBoxes[0].half[1],
                  kHitBoxes[0].centre.z - kHitBoxes[0].half[2]},
                 {kHitBoxes[0].centre.x + kHitBoxes[0].half[0], kHitBoxes[0].centre.y + kHitBoxes[0].half[1],
                  kHitBoxes[0].centre.z + kHitBoxes[0].half[2]}};
  for (const HitBox& box : kHitBoxes) {
    const std::int32_t c[3] = {box.centre.x, box.centre.y, box.centre.z};
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], c[k] - box.half[k]);
      b.hi[k] = std::max(b.hi[k], c[k] + box.half[k]);
    }
  }
  return b;
}();

// True when the segment misses every box for certain: on some axis both
// ends lie beyond the same side of the bounds, by a gap g >= 1 with
// g * 1,000,000 >= |d|. On that axis each box's slab test then puts the exit
// before 0 (or the entry after 1,000,000) even after the quotients are
// truncated, so it answers nothing. Only an axis whose start cannot saturate
// against a box centre counts. Most segments of a step are far from most
// aircraft, and this costs a few compares instead of five slab tests.
bool misses_every_box(const SimVec3& start, const SimVec3& segment) {
  constexpr std::int64_t kExact = std::int64_t{1} << 30;
  const std::int32_t s[3] = {start.x, start.y, start.z};
  const std::int32_t d[3] = {segment.x, segment.y, segment.z};
  for (int k = 0; k < 3; ++k) {
    const std::int64_t a = s[k];
    if (a > kExact || a < -kExact) continue;
    const std::int64_t b = a + d[k];
    const std::int64_t gap = std::max(std::min(a, b) - kHitBoxBounds.hi[k], kHitBoxBounds.lo[k] - std::max(a, b));
    // A 1 mm gap is enough for components up to 1,000,000 mm; beyond that the quotient could
    // truncate to 0 and look like a touch. False means undecided, not a hit.
    if (gap >= 1 && gap * kMillion >= abs64(d[k])) return true;
  }
  return false;
}

}  // namespace

SimBoxHit hit_test_aircraft_boxes(const SimVec3& start, const SimVec3& segment) {
  SimBoxHit best;
  if (misses_every_box(start, segment)) return best;
  const std::int32_t d[3] = {segment.x, segment.y, segment.z};
  for (const HitBox& box : kHitBoxes) {
    const SimVec3 rel = sat_sub(start, box.centre);
    const std::int32_t s[3] = {rel.x, rel.y, rel.z};
    const std::optional<std::int64_t> t = slab_test(s, d, box.half);
    if (!t) continue;
    const auto ti = static_cast<std::int32_t>(*t);
    // Equal t is common because a start inside overlapping boxes gives 0 for each; the lower
    // section then wins whatever the table order. From (0, 5000, 0) along (0, -5000, 0), section 1
    // is entered at 720,000, ahead of section 0 at 840,000.
    if (!best.hit || ti < best.t || (ti == best.t && box.section < best.section)) best = {true, ti, box.section};
  }
  return best;
}

SimStaticHit segment_hits_static_object(const SimVec3& start, const SimVec3& end, const SimStaticObject& o) {
  const SimVec3 dv = sat_sub(end, start);
  const SimVec3 q = sat_sub(start, o.centre);
  // Rotation into the object's axes leaves the segment parameter unchanged, so t can be applied to
  // the world-space start and segment below without rotating back.
  const std::int32_t s[3] = {dot_md(q, o.axis0), dot_md(q, o.axis1), dot_md(q, o.axis2)};
  const std::int32_t d[3] = {dot_md(dv, o.axis0), dot_md(dv, o.axis1), dot_md(dv, o.axis2)};
  const std::int32_t h[3] = {o.half_extent0, o.half_extent1, o.half_extent2};
  const std::optional<std::int64_t> t = slab_test(s, d, h);
  if (!t) return {};
  const auto along = [&](std::int32_t si, std::int32_t di) {
    return clamp_i32(std::int64_t{si} + std::int64_t{di} * *t / kMillion);
  };
  return {true, {along(start.x, dv.x), along(start.y, dv.y), along(start.z, dv.z)}, static_cast<std::int32_t>(*t)};
}

void apply_buffet_impulse(SimAircraft& a, const SimVec3& point, std::int32_t i) {
  if (i < 1) return;
  const SimVec3 d = sat_sub(point, a.position);
  // dot64 is not scaled down, so the threshold of a million means 1 mm; a point straight ahead
  // counts as left.
  const bool right = dot64(d, a.orientation.right) >= kMillion;
  const std::int32_t h = clamp_i32(std::int64_t{i} * 1000);
  const bool below = dot64(d, a.orientation.up) < kMillion;
  const bool behind = dot64(d, a.orientation.forward) < kMillion;
  const std::int64_t q = below == behind ? 1 : -1;
  // Replaces any earlier buffet, so of several blasts in a tick the last one stays. Intensity 500
  // from the right, below and ahead gives {500000, 0, -25000, -400000, 1}.
  a.buffet = {right ? h : 0, right ? 0 : h, clamp_i32(std::int64_t{i} * (right ? -50 : 50)),
              clamp_i32(std::int64_t{i} * 800 * q), 1};
}

void step_bombs(SimWorld& world, std::vector<SimEvent>& events) {
  std::vector<SimBomb> bombs = std::move(world.bombs);
  // A moved-from vector has unspecified contents, so it is emptied before the surviving bombs are
  // put back in their old order.
  world.bombs.clear();
  std::vector<SimBombImpact> impacts;
  for (SimBomb& bomb : bombs) {
    if (std::optional<SimBombImpact> impact = move_bomb(world, bomb)) {
      impacts.push_back(*impact);
    } else {
      world.bombs.push_back(bomb);
    }
  }
  // Resolving after the loop lets every bomb be tested against the same aircraft state, whatever
  // an earlier blast in the list does.
  for (const SimBombImpact& impact : impacts) resolve_impact(world, impact, events);
}

}  // namespace tavu::core
