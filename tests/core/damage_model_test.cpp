/*
 * Checks the packed damage word and what is built on it. Each aircraft holds eight part values in
 * one 32-bit word, and the first tests cover reading, writing and scaling them. The profile tests
 * turn a word into weakened flight values, and the last ones raise parts through gun hits and
 * blasts. Parts are four bits wide (engine, airframe), two (gear, guns) or five (wings, fin,
 * tailplane), so one step means a different share of each.
 */
#include "core/damage_model.h"

#include <gtest/gtest.h>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::events_of;
using testing::pose_at;
using testing::spawn;

TEST(DamageModel, PerMilleOfEachFieldWidth) {
  struct Case {
    std::uint8_t part;
    std::uint32_t value, permille;
  };
  // The share is rounded to the nearest per mille: 1 of 15 is 66.7 and gives 67, 18 of 31 is 580.6
  // and gives 581.
  for (const Case& c : {Case{kPartEngine, 1, 67}, Case{kPartEngine, 15, 1000}, Case{kPartGear, 1, 333},
                        Case{kPartGear, 2, 667}, Case{kPartGuns, 3, 1000}, Case{kPartFin, 1, 32},
                        Case{kPartTailplane, 18, 581}, Case{kPartLeftWing, 31, 1000}}) {
    EXPECT_EQ(damage_part_permille(c.part, c.value), c.permille);
  }
  // The level is that of the worst part by share, not by raw value or sum: gear 1 of 3 is 333, fin
  // 10 of 31 only 323.
  EXPECT_EQ(damage_level_of(with_damage_part(with_damage_part(0, kPartGear, 1), kPartFin, 10)), 333);
}

TEST(DamageModel, FieldsAreIndependent) {
  std::uint32_t w = 0;
  // All parts are written before any is read, so a write that spilled into a neighbour would show.
  // Values above a part's maximum are cut to it, not wrapped.
  for (std::uint8_t p = 0; p < 8; ++p) w = with_damage_part(w, p, p + 1);
  for (std::uint8_t p = 0; p < 8; ++p) EXPECT_EQ(damage_part(w, p), std::min<std::uint32_t>(p + 1, damage_part_max(p)));
  // The right wing takes bits 12 to 16, and clearing it must leave the rest of the word set.
  EXPECT_EQ(with_damage_part(0xffffffff, kPartRightWing, 0), 0xfffe0fffu);
}

TEST(DamageModel, UndamagedProfileIsTheBase) {
  for (std::uint8_t tuning : {0, 1}) {
    for (std::uint8_t type : {0, 1, 7}) {
      const FlightProfile& base = base_flight_profile(type, tuning);
      EXPECT_EQ(decode_damage_word(base, 0), base);
    }
  }
}

TEST(DamageModel, EffectiveProfileThresholds) {
  const FlightProfile& b = base_flight_profile(0, 0);
  struct Case {
    std::uint8_t part;
    std::uint32_t value;
    std::size_t index;
    std::int32_t expected;
  };
  // A five-bit part keeps its full effect up to 17 and falls to nothing at 31. At 18, one of 14
  // steps is lost: 1000 / 14 = 71, leaving 929 per mille, and 1700000 * 929 / 1000 = 1579300. The
  // engine holds to 8 and loses one of 7 steps at 9: 2300 * 858 / 1000 = 1973.
  for (const Case& c :
       {Case{kPartRightWing, 17, kProfRightLift, 1700000}, Case{kPartRightWing, 18, kProfRightLift, 1579300},
        Case{kPartRightWing, 31, kProfRightDrag, 0}, Case{kPartLeftWing, 18, kProfLeftDrag, 12077},
        Case{kPartEngine, 8, kProfThrust, 2300}, Case{kPartEngine, 9, kProfThrust, 1973},
        Case{kPartEngine, 15, kProfThrust, 0}, Case{kPartFin, 31, kProfRudder, 0}, Case{kPartFin, 18, kProfRudder, 204},
        Case{kPartTailplane, 18, kProfElevator, 975}, Case{kPartTailplane, 18, kProfPitchTrim, 315}}) {
    EXPECT_EQ(decode_damage_word(b, with_damage_part(0, c.part, c.value))[c.index], c.expected)
        << int(c.part) << "=" << c.value;
  }
  // A full airframe value wipes out thrust and the whole run of entries from right lift to ground
  // trim, whatever the other parts say. Inertia stays. The loop relies on the order of the profile
  // indexes.
  const FlightProfile wrecked = decode_damage_word(b, with_damage_part(0, kPartAirframe, 15));
  EXPECT_EQ(wrecked[kProfThrust], 0);
  for (std::size_t i = kProfRightLift; i <= kProfGroundTrim; ++i) EXPECT_EQ(wrecked[i], 0) << i;
  EXPECT_EQ(wrecked[kProfPitchInertia], b[kProfPitchInertia]);
}

TEST(DamageModel, HitPartMappingAndFatalThresholds) {
  struct Case {
    std::uint8_t part_byte;
    std::uint8_t part;
    int hits_to_fatal;  // 0: never
  };
  // Each hit adds one step. 14 of 15 (933 per mille) and 27 of 31 (871) are fatal, while 13 of 15
  // (867) is not. Gear and guns never kill, even when full. Byte 200 lands on the tailplane, as 0
  // does.
  for (const Case& c :
       {Case{7, kPartEngine, 14}, Case{6, kPartAirframe, 14}, Case{5, kPartGear, 0}, Case{4, kPartGuns, 0},
        Case{3, kPartRightWing, 27}, Case{0, kPartTailplane, 27}, Case{200, kPartTailplane, 27}}) {
    SimWorld w = new_sim_world(0);
    spawn(w, 1, pose_at(0, 0, 100000));
    spawn(w, 2, pose_at(0, 50000, 100000));
    int fatal_after = 0;
    // 40 rounds are more than the 31 steps of the widest part, so a part that could turn fatal
    // would do so within the loop.
    for (int i = 1; i <= 40 && fatal_after == 0; ++i) {
      std::vector<SimEvent> events;
      // The two 1s mean different things: one is the id of the shooter, the other the index of the
      // target, whose id is 2.
      apply_sim_hit(w, 1, 1, c.part_byte, events);
      if (w.aircraft[1].fatal != 0) fatal_after = i;
    }
    EXPECT_EQ(fatal_after, c.hits_to_fatal) << int(c.part_byte);
    EXPECT_GT(damage_part(w.aircraft[1].damage_word, c.part), 0u);
    // A fatal hit lifts the level straight to 1000, although the part itself may stand at 871.
    if (fatal_after != 0) { EXPECT_EQ(w.aircraft[1].damage_level, 1000); }
  }
}

TEST(DamageModel, HitAmountsAndFullFields) {
  SimWorld w = new_sim_world(0);
  spawn(w, 1, pose_at(0, 0, 100000));
  SimAircraft& target = spawn(w, 2, pose_at(0, 50000, 100000));
  target.throttle_command = 50000;
  target.engine_spool_power_milli = 40000;
  std::vector<SimEvent> events;
  apply_sim_hit(w, 1, 1, 5, events);  // landing gear
  apply_sim_hit(w, 1, 1, 5, events);
  apply_sim_hit(w, 1, 1, 5, events);
  apply_sim_hit(w, 1, 1, 5, events);  // already full: amount 0
  // Each amount is the difference between two rounded shares: 333, then 667 - 333 = 334, then 1000
  // - 667 = 333.
  EXPECT_EQ(events_of<SimDamageEvent>(events),
            (std::vector<SimDamageEvent>{{1, 2, 333}, {1, 2, 334}, {1, 2, 333}, {1, 2, 0}}));
  EXPECT_EQ(target.fatal, 0);
  for (int i = 0; i < 14; ++i) apply_sim_hit(w, 1, 1, 7, events);
  EXPECT_EQ(target.fatal, 1);
  EXPECT_EQ(target.throttle_command, 0);
  EXPECT_EQ(target.engine_spool_power_milli, 40000);  // the spool is left alone
  events.clear();
  apply_sim_hit(w, 1, 1, 3, events);  // fatal: an empty hit
  EXPECT_EQ(events_of<SimDamageEvent>(events), (std::vector<SimDamageEvent>{{1, 2, 0}}));
}

TEST(DamageModel, FriendlyFireOffSparesTeamMates) {
  SimWorld w = new_sim_world(0);
  w.friendly_fire = 0;
  spawn(w, 1, pose_at(0, 0, 100000));
  spawn(w, 2, pose_at(0, 50000, 100000));
  apply_sim_commands(w, {SimSetTeam{1, 5}, SimSetTeam{2, 5}});
  std::vector<SimEvent> events;
  apply_sim_hit(w, 1, 1, 0, events);
  EXPECT_TRUE(events.empty());
  // With both teams cleared the hit counts again: two missing teams are not treated as the same
  // team.
  apply_sim_commands(w, {SimSetTeam{1, std::nullopt}, SimSetTeam{2, std::nullopt}});
  apply_sim_hit(w, 1, 1, 0, events);
  EXPECT_EQ(events.size(), 1u);
}

TEST(DamageModel, BlastRangeAndSides) {
  const SimBasis level = basis_from_attitude(0, 0, 0);  // right is -y, forward +x, up +z
  struct Case {
    SimVec3 point;
    bool changed;
    std::uint32_t word;
  };
  const std::uint32_t right_side =
      with_damage_part(with_damage_part(with_damage_part(0, kPartEngine, 15), kPartAirframe, 15), kPartRightWing, 31);
  const std::uint32_t left_side =
      with_damage_part(with_damage_part(with_damage_part(0, kPartGear, 3), kPartGuns, 3), kPartLeftWing, 31);
  // The sign of y picks the side, and its three parts fill at once. The fin is hit when ahead and
  // above are both true or both false, the tailplane when only one is true. The reach ends at
  // 29970 mm, inclusive.
  for (const Case& c : {
           Case{{0, -29970, 0}, true, with_damage_part(right_side, kPartFin, 31)},  // right, behind and below
           Case{{0, -29971, 0}, false, 0},
           Case{{0, 29970, 0}, true, with_damage_part(left_side, kPartFin, 31)},       // left, behind and below
           Case{{1000, 1000, 1000}, true, with_damage_part(left_side, kPartFin, 31)},  // ahead and above
           Case{{1000, -1000, -1000}, true, with_damage_part(right_side, kPartTailplane, 31)},  // below only
           Case{{-1000, 1000, 1000}, true, with_damage_part(left_side, kPartTailplane, 31)},    // behind only
       }) {
    std::uint32_t word = 0;
    EXPECT_EQ(apply_blast_damage(word, c.point, {0, 0, 0}, level), c.changed);
    EXPECT_EQ(word, c.word) << c.point.x << "," << c.point.y << "," << c.point.z;
  }
  // The result tells whether a bit changed, so a close blast on a full word returns false.
  std::uint32_t full = 0xffffffff;
  EXPECT_FALSE(apply_blast_damage(full, {0, 10, 0}, {0, 0, 0}, level));
}

}  // namespace
}  // namespace tavu::core
