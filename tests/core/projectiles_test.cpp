/*
 * Tests bombs and shots from the bottom up: the one-tick fall step, the weapon mount, segment
 * tests against aircraft boxes and static objects, then step_bombs, which joins them into impacts,
 * blasts and events. Positions along a segment are given in millionths, 0 at its start and 1000000
 * at its end. Most bomb tests call step_bombs directly, so aircraft stay where they were put while
 * the bomb moves. Results are read from the events, the remaining bomb list and the state left on
 * the aircraft.
 */
#include "core/projectiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::events_of;
using testing::pose_at;
using testing::spawn;

TEST(Projectiles, FallFromRest) {
  SimVec3 v{};
  std::vector<std::int32_t> vz;
  for (int i = 1; i <= 200; ++i) { vz.push_back(step_projectile(v).z); }
  // Index i holds the speed after i + 1 ticks. Each tick adds 201 down, and slow falls show no
  // drag: after 100 ticks the speed is exactly 100 * 201. After 200 ticks drag has taken 83 off
  // the 40200.
  EXPECT_EQ(vz[0], -201);
  EXPECT_EQ(vz[1], -402);
  EXPECT_EQ(vz[2], -603);
  EXPECT_EQ(vz[99], -20100);
  EXPECT_EQ(vz[199], -40117);
  SimVec3 fast{150000, 0, 0};
  const SimVec3 out = step_projectile(fast);
  EXPECT_EQ(out, (SimVec3{149849, 0, -201}));
  // The step changes its argument and also returns it, and callers may use either.
  EXPECT_EQ(fast, out);
  SimVec3 extreme{kI32Min, kI32Min, kI32Min};
  step_projectile(extreme);  // the squared speed wraps; nothing overflows
  EXPECT_EQ(extreme.z, -2111692455);
}

TEST(Projectiles, WeaponMountAlternatesSides) {
  const SimBasis level = basis_from_attitude(0, 0, 0);
  // Even shot numbers leave from the right and odd ones from the left. In a level attitude right
  // is negative y, hence -329 for shot 0.
  EXPECT_EQ(weapon_mount_offset({0, 0, 0}, level, 0), (SimVec3{1600, -329, 303}));
  EXPECT_EQ(weapon_mount_offset({0, 0, 0}, level, 1), (SimVec3{1600, 329, 303}));
  EXPECT_EQ(weapon_mount_offset({10, 20, 30}, level, 2), (SimVec3{1610, -309, 333}));
  // Adding 1600 to kI32Max must stick at the limit, since a wrap would put the muzzle at the far
  // side of the world.
  EXPECT_EQ(weapon_mount_offset({kI32Max, 0, 0}, level, 0).x, kI32Max);
}

TEST(Projectiles, AircraftHitBoxes) {
  struct Case {
    SimVec3 start, segment;
    SimBoxHit expected;
  };
  for (const Case& c : {
           // The tail box has its rear face at -2900 - 450 = -3350, so it is reached after 6650 of
           // 20000, which is 332500 millionths. The body box starts at -3200 and comes later.
           Case{{0, -10000, 0}, {0, 20000, 0}, {true, 332500, 0}},  // from behind: the tail box first
           Case{{0, 0, 0}, {0, 0, 0}, {true, 0, 0}},                // zero length inside
           Case{{0, 10000, 0}, {0, 0, 0}, {false, 0, 0}},           // zero length outside
           Case{{2000, 350, 5000}, {0, 0, -10000}, {true, 380000, 2}},
           Case{{-2000, 350, 5000}, {0, 0, -10000}, {true, 380000, 3}},
           Case{{0, 550, 5000}, {0, 0, -10000}, {true, 380000, 1}},
           Case{{9000, 0, 0}, {1000, 0, 0}, {false, 0, 0}},
       }) {
    EXPECT_EQ(hit_test_aircraft_boxes(c.start, c.segment), c.expected)
        << c.start.x << "," << c.start.y << "," << c.start.z;
  }
}

// The five boxes tested one by one with the plain slab test, as written
// before far segments were turned away early: both must agree everywhere,
// the truncated quotients at the box edges and the saturating starts included.
SimBoxHit each_box_reference(const SimVec3& start, const SimVec3& segment) {
  struct Box {
    SimVec3 centre;
    std::int32_t half[3];
    std::uint8_t section;
  };
  // The values are centre, half extents and section. The first two boxes share section 0, and the
  // last two mirror each other across x. This table is a separate copy, so a change to the real
  // boxes has to be made here too.
  constexpr Box kBoxes[5] = {{{0, -1200, 0}, {680, 2000, 550}, 0},
                             {{0, -2900, 325}, {1180, 450, 525}, 0},
                             {{0, 550, -50}, {800, 850, 1250}, 1},
                             {{2000, 350, 250}, {1450, 850, 950}, 2},
                             {{-2000, 350, 250}, {1450, 850, 950}, 3}};
  const auto slab = [](const std::int32_t(&s)[3], const std::int32_t(&d)[3],
                       const std::int32_t(&h)[3]) -> std::optional<std::int64_t> {
    // The open interval starts as the whole segment, so a start inside the box gives 0 and faces
    // behind the start or past the end cannot count.
    std::int64_t tmin = 0;
    std::int64_t tmax = 1000000;
    for (int k = 0; k < 3; ++k) {
      if (d[k] != 0) {
        // These are the crossings of the low and high face on this axis. For the tail box
        // approached from y = -10000 with a length of 20000, they are (7100 - 450) * 1000000 /
        // 20000 = 332500 and 377500. The product needs 64 bits.
        const std::int64_t t1 = (-std::int64_t{s[k]} - h[k]) * 1000000 / d[k];
        const std::int64_t t2 = (std::int64_t{h[k]} - s[k]) * 1000000 / d[k];
        tmax = std::min(tmax, std::max(t1, t2));
        tmin = std::max(tmin, std::min(t1, t2));
        // The segment is inside the box only while it is inside all three slabs, so an empty
        // overlap on any axis is a miss.
        if (tmax < tmin) return std::nullopt;
      } else if (std::int64_t{h[k]} < std::abs(std::int64_t{s[k]})) {
        // With no movement along this axis there is nothing to divide by. The start must already
        // lie between the faces, and lying on one counts as inside.
        return std::nullopt;
      }
    }
    return tmin;
  };
  SimBoxHit best;
  const std::int32_t d[3] = {segment.x, segment.y, segment.z};
  for (const Box& box : kBoxes) {
    // The subtraction saturates, which moves starts near the limits. The reference keeps this
    // because the function under test has to give the same answer there.
    const SimVec3 rel{sat_sub32(start.x, box.centre.x), sat_sub32(start.y, box.centre.y),
                      sat_sub32(start.z, box.centre.z)};
    const std::int32_t s[3] = {rel.x, rel.y, rel.z};
    const auto t = slab(s, d, box.half);
    if (!t) continue;
    const auto ti = static_cast<std::int32_t>(*t);
    // The earliest entry wins. On a tie the lower section does, so the result does not depend on
    // box order: a point at the origin lies in sections 0 and 1 and reports 0.
    if (!best.hit || ti < best.t || (ti == best.t && box.section < best.section)) best = {true, ti, box.section};
  }
  return best;
}

TEST(Projectiles, AircraftHitBoxesFarSegmentsTurnedAwayExactly) {
  std::mt19937_64 rng(0xB0C5);
  // Drawing in 64 bits and narrowing afterwards lets one helper serve every span, up to the full
  // 32-bit range.
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
  };
  // Starts around the boxes, just past their bounds, and near the limits
  // where a start minus a centre saturates; segments from none to any size.
  const std::int64_t start_spans[] = {4000, 12000, 100000};
  const std::int64_t segment_spans[] = {0, 3, 2000, 30000, 1000000, 3000000, 2147483647};
  const std::int32_t edges[] = {-2147483647 - 1, -(1 << 30) - 1, -(1 << 30), 1 << 30, (1 << 30) + 1, 2147483647};
  std::size_t hits = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t r = start_spans[i % 3];
    SimVec3 start{pick(-r, r), pick(-r, r), pick(-r, r)};
    // Even rounds use the edge value exactly and odd ones shift it by up to 3000, clamped so that
    // the sum stays in range.
    if (i % 7 == 0) start.y = clamp_i32(std::int64_t{edges[pick(0, 5)]} + pick(-3000, 3000) * (i % 2));
    // 3450, 1200, 1200 is the far corner of the right wing box: 2000 + 1450, 350 + 850 and 250 +
    // 950. An offset of 0 is still a touch, while 1 is outside.
    if (i % 11 == 0) start = {3450 + pick(0, 2), 1200 + pick(0, 2), 1200 + pick(0, 2)};  // just past the bounds
    // Dividing by 3 first makes the segment size change only after all three start spans have been
    // used, so the two tables combine in all 21 ways.
    const std::int64_t m = segment_spans[(i / 3) % 7];
    const SimVec3 segment{pick(-m, m), pick(-m, m), pick(-m, m)};
    const SimBoxHit want = each_box_reference(start, segment);
    ASSERT_EQ(hit_test_aircraft_boxes(start, segment), want)
        << start.x << "," << start.y << "," << start.z << " + " << segment.x << "," << segment.y << "," << segment.z;
    hits += want.hit;
  }
  // Guards the test itself: if nearly every segment missed, agreement would prove little.
  EXPECT_GT(hits, 1000u);
}

// Builds a cube lined up with the world axes, so its faces sit at centre plus or minus half.
SimStaticObject box_at(SimVec3 centre, std::int32_t half) {
  return SimStaticObject{centre, {1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}, half, half, half};
}

TEST(Projectiles, SegmentAgainstStaticObject) {
  const SimStaticObject box = box_at({1000, 0, 0}, 100);
  // The near face is at 1000 - 100 = 900, which is 450000 millionths of the way to 2000.
  EXPECT_EQ(segment_hits_static_object({0, 0, 0}, {2000, 0, 0}, box), (SimStaticHit{true, {900, 0, 0}, 450000}));
  EXPECT_FALSE(segment_hits_static_object({0, 500, 0}, {2000, 500, 0}, box).hit);
  EXPECT_FALSE(segment_hits_static_object({0, 0, 0}, {800, 0, 0}, box).hit);
  EXPECT_EQ(segment_hits_static_object({1000, 0, 0}, {1000, 0, 0}, box), (SimStaticHit{true, {1000, 0, 0}, 0}));
}

TEST(Projectiles, BuffetImpulseBySideAndQuadrant) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 100000));
  apply_buffet_impulse(a, {0, -100, 100000}, 0);
  // Zero intensity must not mark an impulse as pending.
  EXPECT_EQ(a.buffet.pending, 0);
  apply_buffet_impulse(a, {0, -100, 100000}, 10);  // right side, level: below and behind
  // Offsets of exactly zero in height and along the nose count as below and behind.
  EXPECT_EQ(a.buffet, (SimBuffetImpulse{10000, 0, -500, 8000, 1}));
  apply_buffet_impulse(a, {0, 100, 100100}, 1000);  // left, above, behind
  // The new impulse replaces the pending one: nothing of the earlier 10000 remains.
  EXPECT_EQ(a.buffet, (SimBuffetImpulse{0, 1000000, 50000, -800000, 1}));
  apply_buffet_impulse(a, {0, 100, 100000}, kI32Max);
  // The intensity is multiplied by 1000, which has to saturate here.
  EXPECT_EQ(a.buffet.b, kI32Max);
}

// A bomb hanging inside an aircraft, to watch when it may hit.
SimWorld world_with_bomb_inside(std::uint64_t owner, std::uint64_t age) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 500000));
  w.bombs.push_back(SimBomb{1, owner, age, {0, 0, 500000}, {}});
  return w;
}

TEST(Projectiles, BombSparesItsOwnerForItsFirst299Ticks) {
  struct Case {
    std::uint64_t owner, age;
    bool hits;
  };
  // The age is tested as it stands before the step, so 298 is the last one that spares the owner.
  // Any other aircraft can be hit from age 0.
  for (const Case& c : {Case{1, 0, false}, Case{1, 298, false}, Case{1, 299, true}, Case{2, 0, true}}) {
    SimWorld w = world_with_bomb_inside(c.owner, c.age);
    std::vector<SimEvent> events;
    step_bombs(w, events);
    const auto resolved = events_of<SimBombResolvedEvent>(events);
    EXPECT_EQ(!resolved.empty(), c.hits) << c.owner << "@" << c.age;
    if (c.hits) {
      EXPECT_EQ(resolved[0].outcome, kBombOnAircraft);
      EXPECT_EQ(resolved[0].target, 1u);
      EXPECT_TRUE(w.bombs.empty());
    } else {
      ASSERT_EQ(w.bombs.size(), 1u);
      EXPECT_EQ(w.bombs[0].age, c.age + 1);
    }
  }
}

TEST(Projectiles, BlastIntensityFallsWithDistance) {
  struct Case {
    std::int32_t distance, intensity;
    bool damaged;
  };
  // The intensity falls evenly to nothing at 30000: at 29970 it is 1000 * 30 / 30000 = 1, and one
  // unit further it truncates to 0 and leaves no damage at all.
  for (const Case& c : {Case{0, 1000, true}, Case{29970, 1, true}, Case{29971, 0, false}}) {
    SimWorld w = new_sim_world(0);
    // The bomb reaches the ground this tick at (0, 0, -2).
    w.bombs.push_back(SimBomb{1, 99, 0, {0, 0, 1}, {}});
    SimAircraft& a = spawn(w, 1, pose_at(0, c.distance, 100000));
    // Placing the aircraft at the height of the impact makes the horizontal offset the whole
    // distance. At distance 0 it surrounds the impact point, and the outcome is still terrain.
    a.position = {0, c.distance, -2};
    std::vector<SimEvent> events;
    step_bombs(w, events);
    const auto resolved = events_of<SimBombResolvedEvent>(events);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0], (SimBombResolvedEvent{kBombOnTerrain, 0, 1, 99, {0, 0, -2}}));
    EXPECT_EQ(a.buffet.pending, c.damaged ? 1 : 0);
    if (c.damaged) {
      // Which of the two takes the value depends on the side, and the other is 0, so the sum works
      // for both.
      EXPECT_EQ(a.buffet.a + a.buffet.b, c.intensity * 1000) << c.distance;
      // The damage is 1000 at either distance; only the buffet fades.
      EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{99, 1, 1000}}));
    }
  }
}

TEST(Projectiles, OwnerIsHitByItsOwnBlastUnlessFriendlyFireIsOff) {
  for (std::uint8_t ff : {1, 0}) {
    SimWorld w = new_sim_world(0);
    w.friendly_fire = ff;
    SimAircraft& owner = spawn(w, 1, pose_at(0, 0, 100000));
    // The bomb has age 0, so this also shows that the early sparing of the owner covers direct
    // hits and not the blast.
    owner.position = {0, 5000, 0};
    w.bombs.push_back(SimBomb{1, 1, 0, {0, 0, 1}, {}});
    std::vector<SimEvent> events;
    step_bombs(w, events);
    EXPECT_EQ(owner.damage_word != 0, ff == 1);
  }
}

TEST(Projectiles, StaticObjectBelowTheSurfaceDoesNotCount) {
  SimWorld w = new_sim_world(0);
  w.terrain = testing::flat_terrain(3, 100000, 5000);
  // The object sits under ground level 5000; the bomb passes through it
  // and ends below the surface: a terrain impact.
  w.terrain.static_objects.push_back(box_at({100000, 100000, 4000}, 500));
  w.bombs.push_back(SimBomb{1, 9, 0, {100000, 100000, 4600}, {0, 0, -60000}});
  std::vector<SimEvent> events;
  step_bombs(w, events);
  auto resolved = events_of<SimBombResolvedEvent>(events);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].outcome, kBombOnTerrain);
  // Above ground the same object catches the bomb at its top face.
  w.terrain.static_objects[0].centre.z = 7000;
  w.bombs.push_back(SimBomb{2, 9, 0, {100000, 100000, 7600}, {0, 0, -60000}});
  // Cleared so that the count of one below speaks for the second bomb alone.
  events.clear();
  step_bombs(w, events);
  resolved = events_of<SimBombResolvedEvent>(events);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].outcome, kBombOnStaticObject);
  EXPECT_EQ(resolved[0].impact_point.z, 7501);  // the entry point truncates toward the start
}

TEST(Projectiles, BombsLiveUntilTheyHitSomething) {
  SimWorld w = new_sim_world(0);
  w.bombs.push_back(SimBomb{1, 9, 0, {0, 0, 2000000}, {100000, 0, 0}});
  int ticks = 0;
  // The tick limit turns a bomb that never lands into a failed check and not an endless loop.
  while (!w.bombs.empty() && ticks < 10000) {
    step_sim_world(w, {});
    ++ticks;
  }
  EXPECT_TRUE(w.bombs.empty());
  // The fall outlasts the 299 ticks of owner sparing, so passing that age must not remove a bomb.
  EXPECT_GT(ticks, 300);
}

}  // namespace
}  // namespace tavu::core
