// Combat, lifecycle and identity signals.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/combat_signal.h"
#include "client/protocol/lifecycle_identity_signals.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_all_forms;
using testing::read_both;

// Combat and lifecycle signals reuse event records such as the kill and the spawn, whose fields
// have tests of their own. The pairs here are for the signal wrappers, their lists, and the types
// not covered there. In each pair the JSON reader comes first and the content reader second.
constexpr testing::Routes<CombatSignal> kCombat{&read_combat_signal_json, &read_combat_signal_content};
constexpr testing::Routes<std::vector<CombatSignal>> kCombatList{&read_combat_signal_list_json,
                                                                 &read_combat_signal_list_content};
constexpr testing::Routes<WeaponFiredSignal> kFired{&read_weapon_fired_signal_json, &read_weapon_fired_signal_content};
constexpr testing::Routes<ProjectileResolvedSignal> kResolved{&read_projectile_resolved_signal_json,
                                                              &read_projectile_resolved_signal_content};
constexpr testing::Routes<WeaponSlot> kSlot{&read_weapon_slot_json, &read_weapon_slot_content};
constexpr testing::Routes<ProjectileOutcome> kOutcome{&read_projectile_outcome_json, &read_projectile_outcome_content};
constexpr testing::Routes<LifecycleSignal> kLifecycle{&read_lifecycle_signal_json, &read_lifecycle_signal_content};
constexpr testing::Routes<std::vector<LifecycleSignal>> kLifecycleList{&read_lifecycle_signal_list_json,
                                                                       &read_lifecycle_signal_list_content};
constexpr testing::Routes<IdentitySignal> kIdentity{&read_identity_signal_json, &read_identity_signal_content};
constexpr testing::Routes<std::vector<IdentitySignal>> kIdentityList{&read_identity_signal_list_json,
                                                                     &read_identity_signal_list_content};

// Goes through all seven combat tags, putting each payload into the tagged layouts. Several
// payloads are structs that authoritative events also carry, and here they have to come out as
// alternatives of `CombatSignal`.
TEST(EventsCombat, EveryVariantInEveryForm) {
  struct Case {
    const char* tag;
    const char* payload;
    CombatSignal expected;
  };
  // In the target hit the point `[0,0,0]` is compared with an empty initializer, which is a point
  // with zero coordinates, while the four empty values before it are absent options. The
  // projectile case gives all five elements, its impact point being optional.
  const Case cases[] = {
      {"weapon_fired", R"({"aircraft_id":"a1","weapon":"secondary"})", WeaponFiredSignal{"a1", WeaponSlot::Secondary}},
      {"projectile_resolved", R"(["a1","primary",7,"aircraft_impact",[1,2,3]])",
       ProjectileResolvedSignal{"a1", WeaponSlot::Primary, 7, ProjectileOutcome::AircraftImpact, FixedVec3{1, 2, 3}}},
      {"static_target_hit", R"(["a1","t1","hangar",null,null,null,null,[0,0,0]])",
       StaticTargetHitSignal{"a1", "t1", "hangar", {}, {}, {}, {}, {}}},
      {"structural_strike",
       R"({"aircraft_id":"a1","kind":"aircraft","sections":[],"fatal":false,"other_aircraft_id":"a2"})",
       StructuralStrikeEvent{"a1", StrikeTargetKind::Aircraft, {}, false, "a2", {}, {}}},
      {"damage_applied", R"([["aircraft",{"aircraft_id":"a3"}],null,"a7",null,10])",
       DamageAppliedEvent{DamageSourceAircraft{"a3"}, {}, "a7", {}, 10}},
      {"kill_confirmed", R"(["a3",null,"a9"])", KillConfirmedEvent{"a3", {}, "a9", {}}},
      {"assist_credited", R"(["a5",null,"a9"])", AssistCreditedEvent{"a5", {}, "a9", {}}},
  };
  // The tag is added to the output so that a failure in the shared loop names its case.
  for (const Case& c : cases) EXPECT_EQ(read_all_forms(kCombat, c.tag, c.payload), c.expected) << c.tag;
  // These return the enumerator's own spelling, with a capital. The protocol spelling is
  // `secondary`, and the reader refuses `Primary` in the slot failures below.
  EXPECT_EQ(weapon_slot_name(WeaponSlot::Secondary), "Secondary");
  EXPECT_EQ(weapon_slot_name(WeaponSlot::Primary), "Primary");
  EXPECT_TRUE(read_both(kCombatList, "[]").empty());
}

TEST(EventsCombat, Failures) {
  // The seven names in the order in which messages list them; the text has to match exactly, so a
  // change to the combat variants has to be made here too.
  const std::string names =
      "one of `weapon_fired`, `projectile_resolved`, `static_target_hit`, `structural_strike`, "
      "`damage_applied`, `kill_confirmed`, `assist_credited`";
  // A null payload is not a missing one: `"payload":null` gets as far as the struct and fails
  // there with the struct's name, while leaving the key out is reported by the wrapper.
  expect_failures(
      kCombat,
      {
          {R"(["projectile_resolved"])", "invalid length 1, expected adjacently tagged enum CombatSignal"},
          {R"({"type":"weapon_fired"})", "missing field `payload`"},
          {R"({"type":"weapon_fired","payload":null})", "invalid type: null, expected struct WeaponFiredSignal"},
          {R"({"type":"projectile_resolved","payload":null})",
           "invalid type: null, expected struct ProjectileResolvedSignal"},
          {R"({"type":"Weapon_fired","payload":{}})", "unknown variant `Weapon_fired`, expected " + names},
          {"7", "invalid type: integer `7`, expected adjacently tagged enum CombatSignal"},
      });
  // Null is not read as an empty list, although `[]` is accepted. The second input has a valid
  // signal in front of the comma, so the failure comes from the list syntax alone.
  expect_failures(kCombatList, {{"null", "invalid type: null, expected a sequence"},
                                {R"([["weapon_fired",["a","primary"]],])", "trailing comma"}});
  // With two choices the message says `primary` or `secondary`; with more, as for the outcome
  // below, it says `one of` and lists them. For null the JSON reader fails on syntax and the
  // content reader on type.
  expect_failures(kSlot, {{R"("Primary")", "unknown variant `Primary`, expected `primary` or `secondary`"},
                          {"null", "expected value", "invalid type: null, expected string or map"}});
  expect_failures(kOutcome, {{R"("lost")",
                              "unknown variant `lost`, expected one of `aircraft_impact`, `static_impact`, "
                              "`terrain_impact`, `expired`, `denied`"}});
  EXPECT_EQ(read_both(kOutcome, R"("denied")"), ProjectileOutcome::Denied);
  // An enum value may also be a map with the name as its single key and null as its value, equal
  // to the plain string.
  EXPECT_EQ(read_both(kOutcome, R"({"static_impact":null})"), ProjectileOutcome::StaticImpact);
  EXPECT_EQ(read_both(kOutcome, R"("terrain_impact")"), ProjectileOutcome::TerrainImpact);
}

// Reads the two payloads directly, without a tag around them. A shot has two required fields; a
// resolved projectile has an optional shot id in the middle and an optional impact point at the
// end.
TEST(EventsCombat, Payloads) {
  EXPECT_EQ(read_both(kFired, R"(["a1","primary"])"), (WeaponFiredSignal{"a1", WeaponSlot::Primary}));
  // The array may stop after the outcome, since only the impact point follows and it may be
  // absent. The shot id comes before the outcome, so its place has to be held by null when there
  // is none, as in the next check.
  EXPECT_EQ(read_both(kResolved, R"(["a1","primary",7,"expired"])"),
            (ProjectileResolvedSignal{"a1", WeaponSlot::Primary, 7, ProjectileOutcome::Expired, {}}));
  EXPECT_EQ(read_both(kResolved, R"(["a1","primary",null,"expired",null])"),
            (ProjectileResolvedSignal{"a1", WeaponSlot::Primary, {}, ProjectileOutcome::Expired, {}}));
  EXPECT_EQ(
      read_both(kResolved, R"({"aircraft_id":"a","weapon":"primary","outcome":"denied","client_shot_id":4294967295})")
          .client_shot_id,
      4294967295U);
  const std::string len5 = ", expected struct ProjectileResolvedSignal with 5 elements";
  // `["a1","primary"]` and `["a1","primary",7]` both report length 3: the shot id at element 2 may
  // be absent, and the outcome at element 3 is the first required field not found. `["a1"]` stops
  // at 1, the weapon. The shot id 7.0 is refused although it is a whole number, because a number
  // written with a decimal point is a floating point value.
  expect_failures(kResolved,
                  {
                      {R"(["a1","primary"])", "invalid length 3" + len5},
                      {R"(["a1","primary",7])", "invalid length 3" + len5},
                      {R"(["a1"])", "invalid length 1" + len5},
                      {"[]", "invalid length 0" + len5},
                      {R"(["a1","primary",7,"expired",null,1])", "trailing characters",
                       "invalid length 6, expected 5 elements in sequence"},
                      {R"({"aircraft_id":"a","weapon":"primary"})", "missing field `outcome`"},
                      {R"({"aircraft_id":"a","outcome":"expired"})", "missing field `weapon`"},
                      {R"({"weapon":"primary"})", "missing field `aircraft_id`"},
                      {R"({"client_shot_id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
                      {R"({"client_shot_id":-1})", "invalid value: integer `-1`, expected u32"},
                      {R"({"client_shot_id":7.0})", "invalid type: floating point `7.0`, expected u32"},
                      {R"({"weapon":null})", "expected value", "invalid type: null, expected string or map"},
                  });
  // Both fields are required, so the reported lengths 0 and 1 are the real element counts.
  expect_failures(
      kFired, {
                  {"[]", "invalid length 0, expected struct WeaponFiredSignal with 2 elements"},
                  {R"(["a"])", "invalid length 1, expected struct WeaponFiredSignal with 2 elements"},
                  {R"(["a","primary",1])", "trailing characters", "invalid length 3, expected 2 elements in sequence"},
                  {"{}", "missing field `aircraft_id`"},
                  {R"({"aircraft_id":null,"weapon":"primary"})", "invalid type: null, expected a string"},
              });
}

// Lifecycle signals each have a record of their own, while the three identity signals share one
// member record and differ only in kind. That is why the second half loops over tags with a single
// payload.
TEST(EventsLifecycleIdentity, EveryVariantInEveryForm) {
  EXPECT_EQ(read_all_forms(kLifecycle, "aircraft_spawned", R"(["a1","p1"])"),
            LifecycleSignal(AircraftSpawnedEvent{"a1", "p1", {}}));
  EXPECT_EQ(read_all_forms(kLifecycle, "aircraft_despawned", R"(["a1",null,"landed"])"),
            LifecycleSignal(AircraftDespawnedEvent{"a1", {}, "landed"}));
  EXPECT_EQ(read_all_forms(kLifecycle, "fatality_recorded", R"({"player_id":"p1","cause":"ground"})"),
            LifecycleSignal(FatalityRecordedEvent{"p1", {}, "ground"}));
  EXPECT_EQ(read_all_forms(kLifecycle, "aircraft_crashed", R"({"aircraft_id":"a1","reason":"terrain"})"),
            LifecycleSignal(AircraftCrashedEvent{"a1", {}, "terrain"}));
  const char* member = R"({"player_id":"p1","callsign":"Baron","aircraft_id":"a1","side_id":"side_b"})";
  // The two empty values are options that the object leaves out, one in second place and one at
  // the end; the four given strings fill the rest.
  const SessionMemberSnapshot baron{"p1", {}, "Baron", "a1", "side_b", {}};
  // This array and `tags` run in parallel, so entry i of one has to describe entry i of the other,
  // and the loop bound of 3 has to change with them.
  const IdentitySignalKind kinds[] = {IdentitySignalKind::MemberJoined, IdentitySignalKind::MemberUpdated,
                                      IdentitySignalKind::MemberLeft};
  const char* tags[] = {"member_joined", "member_updated", "member_left"};
  for (int i = 0; i < 3; ++i) {
    const IdentitySignal s = read_all_forms(kIdentity, tags[i], member);
    // The payload is the same for each tag, so comparing the member alone could not tell a join
    // from a leave. The kind has to be checked as well.
    EXPECT_EQ(s.kind(), kinds[i]) << tags[i];
    EXPECT_EQ(s.member(), baron) << tags[i];
  }
  EXPECT_EQ(read_both(kIdentityList, "[]").size(), 0U);
  // The two elements use different layouts, a tagged array and an object with its payload first,
  // to show that a list may mix them.
  EXPECT_EQ(read_both(kLifecycleList,
                      R"([["aircraft_spawned",["a","p"]],{"payload":["a",null,"r"],"type":"aircraft_crashed"}])")
                .size(),
            2U);
}

TEST(EventsLifecycleIdentity, Failures) {
  // The payload `["p"]` reports length 2 of 6: element 1 of the member may be absent, and element
  // 2 is the first required one that is not there. As tags are case sensitive, `Member_left` is
  // unknown, and that is reported before its empty payload is looked at.
  expect_failures(
      kIdentity,
      {
          {R"({"type":"member_left"})", "missing field `payload`"},
          {R"({"type":"member_joined","payload":null})", "invalid type: null, expected struct SessionMemberSnapshot"},
          {R"({"type":"Member_left","payload":{}})",
           "unknown variant `Member_left`, expected one of `member_joined`, `member_updated`, `member_left`"},
          {"[]", "invalid length 0, expected adjacently tagged enum IdentitySignal"},
          {R"(["member_left"])", "invalid length 1, expected adjacently tagged enum IdentitySignal"},
          {R"({"type":"member_left","payload":["p"]})",
           "invalid length 2, expected struct SessionMemberSnapshot with 6 elements"},
          {"null", "invalid type: null, expected adjacently tagged enum IdentitySignal"},
      });
  // In `[2,{}]` the JSON reader refuses a number as the tag, but the content reader takes it as an
  // index from zero. Index 2 is `fatality_recorded`, third in the list of names, and the empty
  // payload then lacks `player_id`. The order of the variants therefore shows in results, and
  // moving one would change this message.
  expect_failures(
      kLifecycle,
      {
          {R"({"type":"aircraft_crashed","payload":null})", "invalid type: null, expected struct AircraftCrashedEvent"},
          {R"(["aircraft_crashed"])", "invalid length 1, expected adjacently tagged enum LifecycleSignal"},
          {R"([2,{}])", "invalid type: integer `2`, expected variant identifier", "missing field `player_id`"},
          {R"({"type":"aircraft_Spawned","payload":{}})",
           "unknown variant `aircraft_Spawned`, expected one of "
           "`aircraft_spawned`, `aircraft_despawned`, `fatality_recorded`, `aircraft_crashed`"},
          {R"(true)", "invalid type: boolean `true`, expected adjacently tagged enum LifecycleSignal"},
      });
}

}  // namespace
}  // namespace tavu::protocol
