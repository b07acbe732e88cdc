// Session snapshots, replicated updates, their signal records, and realistic
// payloads of all three update kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "client/protocol/movement_update.h"
#include "client/protocol/session_snapshot.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// Reads whole session payloads from fixture files and checks the values that are easy to lose,
// then uses short inline texts for defaults, ignored keys and error messages. The three fixture
// tests get their text from fixture() and pass it to read_both with the pair of readers for that
// payload. A full snapshot, a replicated update and a compact movement update are covered, along
// with the signal records nested in the first two. The expected values are tied to the fixture
// files, so the two have to change together.
constexpr testing::Routes<SessionSnapshot> kSnapshot{&read_session_snapshot_json, &read_session_snapshot_content};
constexpr testing::Routes<SessionReplicatedUpdate> kReplicatedUpdate{&read_session_replicated_update_json,
                                                                     &read_session_replicated_update_content};
constexpr testing::Routes<SessionMovementUpdate> kMovement{&read_session_movement_update_json,
                                                           &read_session_movement_update_content};
constexpr testing::Routes<SessionSignalSnapshot> kSignalSnapshot{&read_session_signal_snapshot_json,
                                                                 &read_session_signal_snapshot_content};
constexpr testing::Routes<SessionSignalUpdate> kSignalUpdate{&read_session_signal_update_json,
                                                             &read_session_signal_update_content};
constexpr testing::Routes<AircraftLifecycleSnapshot> kLifecycle{&read_aircraft_lifecycle_snapshot_json,
                                                                &read_aircraft_lifecycle_snapshot_content};
constexpr testing::Routes<AircraftCombatSnapshot> kCombat{&read_aircraft_combat_snapshot_json,
                                                          &read_aircraft_combat_snapshot_content};

// Returns the file's bytes unchanged; binary mode prevents line-ending conversion. The check is an
// EXPECT because gtest's fatal assertions need a function returning void. A missing file is
// therefore recorded as a failure, and the test goes on with an empty string.
std::string fixture(const char* name) {
  // Beside this source file, wherever the build runs.
  const std::filesystem::path dir = std::filesystem::path(TAVU_PROTOCOL_TEST_DIR) / "fixtures";
  std::ifstream in(dir / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << (dir / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// List sizes are checked with ASSERT before most of the indexing, so a short list ends the test
// instead of reading past its end. The references taken below point into `s`, which lives until
// the test ends.
TEST(RecordsSession, SnapshotFixture) {
  const SessionSnapshot s = read_both(kSnapshot, fixture("snapshot_session.json"));
  EXPECT_EQ(s.session_id, "sess-7f3a");
  EXPECT_EQ(s.tick, 120384U);
  ASSERT_EQ(s.members.size(), 3U);
  EXPECT_EQ(s.members[0], (SessionMemberSnapshot{"p-anna", 1001, "Baron", "ac-1", "side_a", "field-north"}));
  EXPECT_EQ(s.members[1], (SessionMemberSnapshot{"p-bo", {}, "Kestrel", "ac-2", "side_b", {}}));
  // A callsign of two spaces comes through as it is: the reader neither trims it nor treats it as
  // empty.
  EXPECT_EQ(s.members[2].callsign, "  ");
  EXPECT_EQ(s.members[2].aircraft_id, std::nullopt);

  ASSERT_EQ(s.aircraft.size(), 3U);
  const AircraftSnapshot& a1 = s.aircraft[0];
  EXPECT_EQ(a1.position, (FixedVec3{120500, -88000, 1525000}));
  ASSERT_TRUE(a1.orientation.has_value());
  EXPECT_EQ(a1.orientation->forward, (FixedVec3{1000000, 0, 0}));
  EXPECT_EQ(a1.controls.throttle, 200);
  EXPECT_EQ(a1.status, (AircraftStatusBits{false, false, false, true, true}));
  EXPECT_EQ(a1.applied_input_seq, 5512U);
  EXPECT_EQ(a1.fuel_remaining_milli, 73500);
  const AircraftSnapshot& a2 = s.aircraft[1];
  EXPECT_EQ(a2.aircraft_type, AircraftFamily::FamilyB);
  EXPECT_EQ(a2.aircraft_profile_id, "aircraft/type_b");
  EXPECT_EQ(a2.ground_contact_probe_mask, 7);
  EXPECT_EQ(a2.engine_spool_power_milli, 0);
  EXPECT_EQ(a2.applied_input_seq, std::nullopt);
  // The family and the profile id are read independently: this aircraft is FamilyC with the
  // profile aircraft/type_a, and neither value is derived from the other.
  const AircraftSnapshot& a3 = s.aircraft[2];
  EXPECT_EQ(a3.aircraft_type, AircraftFamily::FamilyC);
  EXPECT_EQ(a3.aircraft_profile_id, "aircraft/type_a");
  EXPECT_TRUE(a3.status.fatal && a3.status.crashed && a3.status.smoke_present);
  // 4294967295 is the largest u32, and the height below it is negative, so the counter needs the
  // full unsigned range and the height a signed type.
  EXPECT_EQ(a3.primary_fire_count, 4294967295U);
  EXPECT_EQ(a3.height_above_ground_mm, -3);

  const WorldRuntimeSnapshot& w = s.world;
  EXPECT_EQ(w.flight_tuning_mode, FlightTuningMode::TavuTunedV1);
  EXPECT_EQ(w.world_id, "world/archipelago");
  EXPECT_TRUE(w.terrain_enabled);
  EXPECT_EQ(w.terrain_bounds_min_mm, (GroundPairMm{-20000000, -20000000}));
  EXPECT_EQ(w.default_spawn_field_id, "field-north");
  ASSERT_EQ(w.sides.size(), 2U);
  // The spaces around the name are part of the value and must survive reading.
  EXPECT_EQ(w.sides[0].display_name, " Allied ");
  EXPECT_EQ(w.sides[1], (WorldRuntimeSideSnapshot{"side_b", "Central", 1, 0, 1, 0}));
  ASSERT_EQ(w.fields.size(), 2U);
  const WorldRuntimeFieldSnapshot& north = w.fields[0];
  EXPECT_EQ(north.rectangle_size_mm, (GroundPairMm{20000, 10000}));
  EXPECT_EQ(north.damaged_service_slot_count, 1U);
  ASSERT_EQ(north.service_slots.size(), 2U);
  EXPECT_EQ(north.service_slots[1], (WorldRuntimeServiceSlotSnapshot{"fuel-1", 1, 3, true}));
  ASSERT_EQ(north.spawn_slots.size(), 2U);
  // 450 degrees is kept as read and not reduced to 90, so code that uses the yaw cannot assume a
  // range of 0 to 359.
  EXPECT_EQ(north.spawn_slots[1].yaw_degrees, 450);
  EXPECT_FALSE(w.fields[1].is_operational);
  EXPECT_EQ(w.fields[1].side_id, std::nullopt);
  // The counterpart is in the tick test, where a default world must give false. Together they show
  // that the function tells a filled world from an empty one.
  EXPECT_TRUE(world_runtime_carries_state(w));

  EXPECT_EQ(s.signaling.identity.size(), 1U);
  ASSERT_EQ(s.signaling.lifecycle.size(), 2U);
  EXPECT_EQ(s.signaling.lifecycle[1], (AircraftLifecycleSnapshot{"ac-3", "bot-1", false, true, true}));
  EXPECT_EQ(s.signaling.combat[0].primary_fire_count, 42U);
  ASSERT_EQ(s.signaling.member_stats.size(), 2U);
  EXPECT_EQ(s.signaling.member_stats[1], (SessionMemberStatsSnapshot{"p-bo", 0, 0}));
}

// Covers an update with nine events, a default world and signals of several kinds. The list order
// is part of what is checked, since the events are compared by index.
TEST(RecordsSession, TickFixture) {
  const SessionReplicatedUpdate u = read_both(kReplicatedUpdate, fixture("tick_update.json"));
  EXPECT_EQ(u.tick, 120390U);
  ASSERT_EQ(u.aircraft.size(), 2U);
  EXPECT_EQ(u.aircraft[0].applied_input_seq, 5518U);
  EXPECT_EQ(u.aircraft[1].bombs_remaining, 2);
  ASSERT_EQ(u.events.size(), 9U);
  // Wrapping the expected event in AuthoritativeEvent makes the comparison cover the kind of event
  // as well as its members, so a record with equal fields but another type would not match.
  EXPECT_EQ(u.events[0], AuthoritativeEvent(ControlInputAppliedEvent{"p-anna", 1001, "ac-1", 5518}));
  EXPECT_EQ(u.events[1], AuthoritativeEvent(AircraftSpawnedEvent{"ac-4", "p-dee", 1004}));
  EXPECT_EQ(u.events[2], AuthoritativeEvent(AircraftCrashedEvent{"ac-3", {}, "terrain"}));
  // std::get throws if the fourth event is of another kind, which also fails the test. The strike
  // is taken out of the variant so that single members can be checked.
  const auto& strike = std::get<StructuralStrikeEvent>(u.events[3]);
  EXPECT_EQ(strike.sections, (std::vector<StructuralSection>{StructuralSection::Front, StructuralSection::LeftWing}));
  EXPECT_TRUE(strike.fatal);
  EXPECT_EQ(strike.impact_point, (FixedVec3{5, 6, 0}));
  // The damage source is a variant of its own: an aircraft with an id here, and the world, which
  // carries no id, in the combat signals below.
  EXPECT_EQ(u.events[4], AuthoritativeEvent(DamageAppliedEvent{DamageSourceAircraft{"ac-1"}, 1001, "ac-2", {}, 35}));
  EXPECT_EQ(u.events[5], AuthoritativeEvent(KillConfirmedEvent{"ac-1", 1001, "ac-3", {}}));
  EXPECT_EQ(u.events[6], AuthoritativeEvent(FatalityRecordedEvent{"bot-1", {}, "crash"}));
  EXPECT_EQ(u.events[7], AuthoritativeEvent(AircraftDespawnedEvent{"ac-3", {}, "crashed"}));
  EXPECT_EQ(u.events[8], AuthoritativeEvent(SessionResetEvent{"sess-7f3a", "round over"}));
  // The world in this update equals a default-constructed one, and world_runtime_carries_state
  // must then return false, so a caller can tell that there is no world state to take over.
  EXPECT_EQ(u.world, WorldRuntimeSnapshot{});
  EXPECT_FALSE(world_runtime_carries_state(u.world));

  const SessionSignalUpdate& sig = u.signaling;
  ASSERT_EQ(sig.identity.size(), 2U);
  // In an update an identity entry has a kind and a member, so the member is reached through
  // member(). A snapshot's identity list holds plain members without a kind.
  EXPECT_EQ(sig.identity[0].kind(), IdentitySignalKind::MemberJoined);
  EXPECT_EQ(sig.identity[0].member().side_id, "side_a");
  EXPECT_EQ(sig.identity[1].kind(), IdentitySignalKind::MemberLeft);
  EXPECT_EQ(sig.identity[1].member().player_id, "p-cy");
  ASSERT_EQ(sig.lifecycle.size(), 2U);
  // The same crash record also appears as the third event above. One event type can be held by
  // both variants, LifecycleSignal and AuthoritativeEvent.
  EXPECT_EQ(sig.lifecycle[1], LifecycleSignal(AircraftCrashedEvent{"ac-3", {}, "terrain"}));
  ASSERT_EQ(sig.combat.size(), 5U);
  EXPECT_EQ(sig.combat[0], CombatSignal(WeaponFiredSignal{"ac-1", WeaponSlot::Primary}));
  EXPECT_EQ(sig.combat[1],
            CombatSignal(ProjectileResolvedSignal{"ac-1", WeaponSlot::Primary, 88, ProjectileOutcome::AircraftImpact,
                                                  FixedVec3{0, 1, 2}}));
  EXPECT_EQ(sig.combat[2], CombatSignal(DamageAppliedEvent{DamageSourceWorld{}, {}, "ac-2", {}, 5}));
  EXPECT_EQ(sig.combat[4], CombatSignal(AssistCreditedEvent{"ac-2", {}, "ac-3", {}}));
  ASSERT_EQ(sig.feed.size(), 2U);
  EXPECT_EQ(sig.feed[0].feed_id, "kill-120390-ac-3");
  // The audience is a variant too: the global form has no data, while the side form used by the
  // second entry names the side.
  EXPECT_EQ(sig.feed[0].audience, FeedAudience(FeedAudienceGlobal{}));
  EXPECT_EQ(sig.feed[1].feed_class, FeedClass::Warning);
  EXPECT_EQ(sig.feed[1].audience, FeedAudience(FeedAudienceSide{"side_b"}));
  EXPECT_EQ(sig.member_stats, (std::vector<SessionMemberStatsSnapshot>{{"p-anna", 4, 1}}));
}

TEST(RecordsSession, MovementFixture) {
  const SessionMovementUpdate m = read_both(kMovement, fixture("movement_update.json"));
  EXPECT_EQ(m.s, "sess-7f3a");
  EXPECT_EQ(m.t, 120391U);
  ASSERT_EQ(m.a.size(), 3U);
  EXPECT_EQ(m.a[0].iq, 5519U);
  // The record keeps the status as a raw byte, so it has to be unpacked with status_bits_from_byte
  // before single flags can be compared.
  EXPECT_EQ(status_bits_from_byte(m.a[0].st), (AircraftStatusBits{false, false, false, true, true}));
  EXPECT_EQ(m.a[0].o->right, (FixedVec3{0, -1000000, 0}));
  EXPECT_EQ(m.a[1].o, std::nullopt);
  EXPECT_EQ(m.a[1].iq, std::nullopt);
  EXPECT_EQ(status_bits_from_byte(m.a[1].st), (AircraftStatusBits{true, true, false, false, false}));
  EXPECT_EQ(m.a[2].c, (CompactAircraftControlState{0, 0, 0, 15}));
  EXPECT_EQ(m.a[2].iq, std::nullopt);
  ASSERT_EQ(m.e.size(), 2U);
  EXPECT_EQ(m.e[0], AuthoritativeEvent(ControlInputAppliedEvent{"p-anna", 1001, "ac-1", 5519}));
  // The empty braces stand for the account and the input sequence, which the first event fills
  // with 1001 and 5519. An input event without them is still accepted.
  EXPECT_EQ(m.e[1], AuthoritativeEvent(ControlInputAppliedEvent{"p-dee", {}, "ac-4", {}}));
}

TEST(RecordsSession, SnapshotAndUpdateRules) {
  // The smallest valid snapshot object: world and signaling are left out and take their default
  // values. The array forms below must give the same result with four elements, or with `{}` in
  // the fifth slot.
  const auto s = read_both(kSnapshot, R"({"session_id":"s","tick":1,"members":[],"aircraft":[]})");
  EXPECT_EQ(s.world, WorldRuntimeSnapshot{});
  EXPECT_EQ(s.signaling, SessionSignalSnapshot{});
  EXPECT_EQ(read_both(kSnapshot, R"(["s",1,[],[]])"), s);
  EXPECT_EQ(read_both(kSnapshot, R"(["s",1,[],[],{}])"), s);
  // `events` is not a key of a snapshot, so its value is skipped without being read as an event;
  // `{"bad":1}` would otherwise fail. The update below skips `members` in the same way, even with
  // its odd nesting.
  EXPECT_EQ(read_both(kSnapshot, R"({"aircraft":[],"events":[{"bad":1}],"tick":1,"members":[],"session_id":"s"})"), s);
  const auto u = read_both(kReplicatedUpdate, R"({"session_id":"s","tick":4294967295,"aircraft":[],"events":[],)"
                                              R"("members":[[[[{}]]]]})");
  EXPECT_EQ(u.tick, 4294967295U);
  EXPECT_EQ(u.signaling, SessionSignalUpdate{});
  // The array order is session_id, tick, aircraft, events, world, signaling. The last slot gives
  // three empty lists, and the result equals an update with no signaling key.
  EXPECT_EQ(read_both(kReplicatedUpdate, R"(["s",4294967295,[],[],{},[[],[],[]]])"), u);
  // Holds one aircraft in array form, which the next statement inserts twice with a comma between.
  // Both copies have the id a1 and the result still has two entries, so the reader does not merge
  // repeated ids. The status array has four flags rather than five, which is accepted.
  const std::string two_aircraft = R"(["a1","p","launch","x",true,[1,2,3],null,[1,2,3],[1,2,3],[1,2,3],[1,2,3,4],)"
                                   R"(0,0,[false,false,false,false],0,0,0])";
  EXPECT_EQ(read_both(kSnapshot, R"(["s",1,[],[)" + two_aircraft + "," + two_aircraft + "]]").aircraft.size(), 2U);
  // A bad value is reported as soon as it is read, but missing members only at the end of the
  // object. `{"tick":4294967296}` therefore fails on the number and not on session_id. World and
  // signaling may be absent but not null, and an empty signaling object fails although an empty
  // world object is fine, because identity has no default.
  expect_failures(
      kSnapshot,
      {
          {"{}", "missing field `session_id`"},
          {R"({"session_id":"s"})", "missing field `tick`"},
          {R"({"session_id":"s","tick":1,"aircraft":3})", "invalid type: integer `3`, expected a sequence"},
          {R"({"session_id":"s","tick":1,"members":null})", "invalid type: null, expected a sequence"},
          {R"({"session_id":"s","tick":1,"members":[],"aircraft":[],"world":null})",
           "invalid type: null, expected struct WorldRuntimeSnapshot"},
          {R"({"session_id":"s","tick":1,"members":[],"aircraft":[],"signaling":null})",
           "invalid type: null, expected struct SessionSignalSnapshot"},
          {R"({"session_id":"s","tick":1,"members":[],"aircraft":[],"signaling":{}})", "missing field `identity`"},
          {R"({"session_id":"s","tick":1,"tick":1})", "duplicate field `tick`"},
          {R"({"tick":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"tick":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"tick":1.5})", "invalid type: floating point `1.5`, expected u32"},
          {R"(["s",1,[]])", "invalid length 3, expected struct SessionSnapshot with 6 elements"},
          {"[]", "invalid length 0, expected struct SessionSnapshot with 6 elements"},
          {R"(["s",1,[],[],{},[[],[],[]],0])", "trailing characters",
           "invalid length 7, expected 6 elements in sequence"},
          {"null", "invalid type: null, expected struct SessionSnapshot"},
      });
  // The second signaling value, `[]`, would be an error by itself, yet the message is about the
  // duplicate key: the key is checked before its value is read.
  expect_failures(
      kReplicatedUpdate,
      {
          {"{}", "missing field `session_id`"},
          {R"({"session_id":"s","tick":1,"aircraft":[]})", "missing field `events`"},
          {R"({"session_id":"s","tick":1,"aircraft":[],"events":null})", "invalid type: null, expected a sequence"},
          {R"(["s",1])", "invalid length 2, expected struct SessionReplicatedUpdate with 6 elements"},
          {"true", "invalid type: boolean `true`, expected struct SessionReplicatedUpdate"},
          {R"({"signaling":[[],[],[]],"signaling":[]})", "duplicate field `signaling`"},
          {R"({"session_id":"s","tick":1,"aircraft":[],"events":[],"signaling":{}})", "missing field `identity`"},
      });
}

TEST(RecordsSession, SignalRecords) {
  // The three lists identity, lifecycle and combat are required. What comes after them may be
  // missing and becomes empty: member_stats in a snapshot, feed and member_stats in an update.
  const auto snap = read_both(kSignalSnapshot, R"({"identity":[],"lifecycle":[],"combat":[]})");
  EXPECT_EQ(snap, SessionSignalSnapshot{});
  EXPECT_EQ(read_both(kSignalSnapshot, "[[],[],[]]"), snap);
  EXPECT_EQ(read_both(kSignalUpdate, R"({"identity":[],"lifecycle":[],"combat":[]})"), SessionSignalUpdate{});
  EXPECT_EQ(read_both(kSignalUpdate, "[[],[],[]]"), SessionSignalUpdate{});
  // Five elements are valid for an update. The same text is rejected for a snapshot below, which
  // has four slots.
  EXPECT_EQ(read_both(kSignalUpdate, "[[],[],[],[],[]]"), SessionSignalUpdate{});
  // Fourth element: feed in an update, member_stats in a snapshot.
  EXPECT_EQ(read_both(kSignalUpdate, R"([[],[],[],[["f","game",["global"],"t",""]],[["p"]]])").feed.size(), 1U);
  // The stats are in array form: player_id, kills, deaths, so the 2 in the third slot must arrive
  // as deaths.
  EXPECT_EQ(read_both(kSignalSnapshot, R"([[],[],[],[["p",1,2]]])").member_stats[0].deaths, 2U);
  EXPECT_EQ(read_both(kLifecycle, R"(["a-1","p-1",true,false,false])"),
            (AircraftLifecycleSnapshot{"a-1", "p-1", true, false, false}));
  EXPECT_EQ(read_both(kCombat, R"(["a-1","p-1",4294967295,0,true])").primary_fire_count, 4294967295U);
  // The last row shows what an identity entry is in a snapshot: it is read as a plain member, so
  // `type` is an unknown key and is skipped, and the error is the missing player_id.
  expect_failures(
      kSignalSnapshot,
      {
          {"[[],[]]", "invalid length 2, expected struct SessionSignalSnapshot with 4 elements"},
          {"[[],[],[],[],[]]", "trailing characters", "invalid length 5, expected 4 elements in sequence"},
          {R"({"lifecycle":[],"combat":[]})", "missing field `identity`"},
          {R"({"identity":[]})", "missing field `lifecycle`"},
          {R"({"identity":[],"lifecycle":[]})", "missing field `combat`"},
          {R"({"Identity":[],"lifecycle":[],"combat":[]})", "missing field `identity`"},
          {R"({"identity":[],"lifecycle":[],"combat":[],"member_stats":null})",
           "invalid type: null, expected a sequence"},
          {R"({"identity":[],"lifecycle":[{"aircraft_id":"a","pilot_id":"p","is_spawned":true,"fatal":false}],"combat":[]})",
           "missing field `crashed`"},
          {R"({"identity":[{"type":"member_joined"}],"lifecycle":[],"combat":[]})", "missing field `player_id`"},
      });
  // The mirror case of the snapshot: a plain member without `type` is rejected here, because an
  // update has to know what kind of identity change it is.
  expect_failures(
      kSignalUpdate,
      {
          {"[[],[]]", "invalid length 2, expected struct SessionSignalUpdate with 5 elements"},
          {R"({"identity":[],"lifecycle":[],"combat":[],"feed":null})", "invalid type: null, expected a sequence"},
          {R"({"feed":[],"feed":[]})", "duplicate field `feed`"},
          {R"({"identity":[{"player_id":"p","callsign":"c"}],"lifecycle":[],"combat":[]})", "missing field `type`"},
      });
  // Numbers are not converted to booleans, so 1 is not accepted for is_spawned, and the type error
  // comes before any complaint about the members still missing.
  expect_failures(kLifecycle, {
                                  {R"(["a-1","p-1",true,false])",
                                   "invalid length 4, expected struct AircraftLifecycleSnapshot with 5 elements"},
                                  {R"({"aircraft_id":"a","pilot_id":"p","is_spawned":1})",
                                   "invalid type: integer `1`, expected a boolean"},
                                  {R"({"aircraft_id":"a","pilot_id":null})", "invalid type: null, expected a string"},
                              });
  // 1.0 is refused although it is a whole number: a value written with a decimal point counts as
  // floating point and is not narrowed to a u32. All five members are required.
  expect_failures(kCombat,
                  {
                      {R"(["a","p",4294967296,0,true])", "invalid value: integer `4294967296`, expected u32"},
                      {R"(["a","p",-1,0,true])", "invalid value: integer `-1`, expected u32"},
                      {R"(["a","p",1.0,0,true])", "invalid type: floating point `1.0`, expected u32"},
                      {"[]", "invalid length 0, expected struct AircraftCombatSnapshot with 5 elements"},
                      {R"({"aircraft_id":"a","pilot_id":"p","primary_fire_count":0,"secondary_release_count":0})",
                       "missing field `trigger_active`"},
                  });
}

}  // namespace
}  // namespace tavu::protocol
