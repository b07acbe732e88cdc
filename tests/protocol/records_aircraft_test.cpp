// AircraftSnapshot with its controls, status flags and family.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/aircraft_snapshot.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// Each Routes constant pairs the two readers of one type, the _json and the _content one, so that
// a test names the pair once and hands it to read_both or expect_failures.
constexpr testing::Routes<AircraftSnapshot> kAircraft{&read_aircraft_snapshot_json, &read_aircraft_snapshot_content};
constexpr testing::Routes<AircraftControlState> kControls{&read_aircraft_control_state_json,
                                                          &read_aircraft_control_state_content};
constexpr testing::Routes<AircraftStatusBits> kStatus{&read_aircraft_status_bits_json,
                                                      &read_aircraft_status_bits_content};
constexpr testing::Routes<AircraftFamily> kFamily{&read_aircraft_family_json, &read_aircraft_family_content};

// The thirteen required members, as object members (no braces) and in order.
constexpr const char* kRequired =
    R"("aircraft_id":"a1","pilot_id":"p1","aircraft_type":"family_b","is_spawned":true,)"
    R"("position":{"x":1,"y":2,"z":3},"attitude":[10,20,30],"linear_velocity":[4,5,6],)"
    R"("angular_velocity":{"pitch":7,"roll":8,"yaw":9},"controls":[1,2,3,4],"height_above_ground_mm":1500,)"
    R"("status":[false,false,true,false],"primary_fire_count":12,"secondary_release_count":1)";

// The extra text must be empty or start with a comma, because it follows the last required member
// directly. Since it comes last, repeating a required member here makes it the second occurrence,
// which the duplicate field case relies on.
std::string with(const std::string& extra) { return "{" + std::string(kRequired) + extra + "}"; }

// Positional elements 0..16 (through secondary_release_count), defaulted
// positions 3, 6, 12 and 15 given explicitly; the array is left open.
constexpr const char* kPositional17 =
    R"(["a1","p1","launch","aircraft/type_c",true,[1,2,3],null,[10,20,30],[4,5,6],[7,8,9],)"
    R"({"pitch":1,"roll":2,"yaw":3,"throttle":4},1500,5,[true,false,false,false,true],12,300,1)";

// Closes the open array after adding the trailing elements in order, so positional(19) ends in
// 1,90000,2]. The argument must lie between 17 and 22: a smaller one still yields 17 elements, and
// a larger one would read past the end of rest.
std::string positional(int elements) {
  std::string out = kPositional17;  // still open
  const char* rest[] = {"90000", "2", "true", "75000", "41"};
  for (int i = 0; i < elements - 17; ++i) out += std::string(",") + rest[i];
  return out + "]";
}

TEST(RecordsAircraft, RequiredMembersOnlyTakeDefaults) {
  const AircraftSnapshot a = read_both(kAircraft, with(""));
  EXPECT_EQ(a.aircraft_id, "a1");
  EXPECT_EQ(a.aircraft_type, AircraftFamily::FamilyB);
  // The default profile does not follow the aircraft type: the record says family_b and still gets
  // aircraft/type_a.
  EXPECT_EQ(a.aircraft_profile_id, "aircraft/type_a");
  EXPECT_EQ(a.orientation, std::nullopt);
  EXPECT_EQ(a.position, (FixedVec3{1, 2, 3}));
  EXPECT_EQ(a.attitude, (AttitudeMdeg{10, 20, 30}));
  EXPECT_EQ(a.angular_velocity, (AngularVelocityMdegPerSec{7, 8, 9}));
  EXPECT_EQ(a.controls, (AircraftControlState{1, 2, 3, 4}));
  // The status array has four elements, so the fifth flag, damage_present, falls back to false.
  EXPECT_EQ(a.status, (AircraftStatusBits{false, false, true, false, false}));
  EXPECT_EQ(a.ground_contact_probe_mask, 0);
  EXPECT_EQ(a.primary_ammo_remaining, 0);
  EXPECT_EQ(a.fuel_remaining_milli, 0);
  EXPECT_EQ(a.bombs_remaining, 0);
  EXPECT_FALSE(a.ignition_on);
  EXPECT_EQ(a.engine_spool_power_milli, 0);
  // An absent sequence number stays distinct from 0, unlike the counters above.
  EXPECT_EQ(a.applied_input_seq, std::nullopt);
}

TEST(RecordsAircraft, MemberValues) {
  // The default applies to an absent member only; an empty string that is given is kept.
  EXPECT_EQ(read_both(kAircraft, with(R"(,"aircraft_profile_id":"")")).aircraft_profile_id, "");
  const auto a = read_both(kAircraft, with(R"(,"orientation":null,"applied_input_seq":null,)"
                                           R"("ground_contact_probe_mask":5,"fuel_remaining_milli":-5,)"
                                           R"("engine_spool_power_milli":250000)"));
  EXPECT_EQ(a.orientation, std::nullopt);
  EXPECT_EQ(a.applied_input_seq, std::nullopt);
  // The mask 5 is 4 + 1, so exactly two probe bits are set.
  EXPECT_EQ(a.ground_contact_probe_mask, kProbeForwardRight | kProbeAft);
  // Negative fuel is read as it stands, without clamping to zero.
  EXPECT_EQ(a.fuel_remaining_milli, -5);
  EXPECT_EQ(a.engine_spool_power_milli, 250000);
  // Both members sit at the top of their ranges, 8 and 32 unsigned bits. One more in the mask is
  // refused in the Failures test.
  EXPECT_EQ(read_both(kAircraft, with(R"(,"ground_contact_probe_mask":255,"applied_input_seq":4294967295)"))
                .applied_input_seq,
            4294967295U);
  const auto b = read_both(kAircraft, with(R"(,"orientation":{"right":[1,0,0],"forward":[0,1,0],"up":[0,0,1]})"));
  ASSERT_TRUE(b.orientation.has_value());
  EXPECT_EQ(b.orientation->up, (FixedVec3{0, 0, 1}));
  // Two records with one id are both read: identifiers are not checked here.
  using List = std::vector<AircraftSnapshot>;
  auto list = json::read_document<List>("[" + with("") + "," + with("") + "]");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 2U);
}

TEST(RecordsAircraft, PositionalForm) {
  // Seventeen is the shortest array that reads, because position 16 is the last one without a
  // default. The five after it take theirs, so fuel is 0 here and 90000 with all 22 elements.
  const auto p17 = read_both(kAircraft, positional(17));
  EXPECT_EQ(p17.aircraft_profile_id, "aircraft/type_c");
  EXPECT_EQ(p17.ground_contact_probe_mask, 5);
  EXPECT_TRUE(p17.status.damage_present);
  EXPECT_EQ(p17.primary_ammo_remaining, 300);
  EXPECT_EQ(p17.fuel_remaining_milli, 0);
  EXPECT_EQ(p17.applied_input_seq, std::nullopt);
  const auto p22 = read_both(kAircraft, positional(22));
  EXPECT_EQ(p22.fuel_remaining_milli, 90000);
  EXPECT_EQ(p22.bombs_remaining, 2);
  EXPECT_TRUE(p22.ignition_on);
  EXPECT_EQ(p22.engine_spool_power_milli, 75000);
  EXPECT_EQ(p22.applied_input_seq, 41U);
  std::string with_nulls = positional(22);
  // The search runs from the end because the sequence number is the last element. Only its two
  // digits are replaced, and the closing bracket stays.
  with_nulls.replace(with_nulls.rfind("41"), 2, "null");
  EXPECT_EQ(read_both(kAircraft, with_nulls).applied_input_seq, std::nullopt);
  // The same record from its object form.
  const std::string object =
      R"({"aircraft_id":"a1","pilot_id":"p1","aircraft_type":{"launch":null},"aircraft_profile_id":"aircraft/type_c",)"
      R"("is_spawned":true,"position":[1,2,3],"attitude":[10,20,30],"linear_velocity":[4,5,6],)"
      R"("angular_velocity":[7,8,9],"controls":[1,2,3,4],"height_above_ground_mm":1500,)"
      R"("ground_contact_probe_mask":5,"status":{"fatal":true,"crashed":false,"smoke_present":false,)"
      R"("trigger_active":false,"damage_present":true},"primary_fire_count":12,"primary_ammo_remaining":300,)"
      R"("secondary_release_count":1,"fuel_remaining_milli":90000,"bombs_remaining":2,"ignition_on":true,)"
      R"("engine_spool_power_milli":75000,"applied_input_seq":41})";
  // Full equality shows that the two forms agree, also where their spelling differs:
  // {"launch":null} matches "launch", a missing orientation matches null, and the named status
  // flags match the array of five.
  EXPECT_EQ(read_both(kAircraft, object), p22);
}

TEST(RecordsAircraft, Failures) {
  // Starts with a space because it is appended to texts that end in a comma.
  const std::string length = " expected struct AircraftSnapshot with 22 elements";
  std::string p23 = positional(22);
  // Inserts before the closing bracket, which gives 23 elements, one more than the record has.
  p23.insert(p23.size() - 1, ",0");
  // Twelve elements are reported as length 13. Position 12 has a default, so its absence is
  // accepted, and reading fails at position 13, the required status. In the same way three
  // elements give length 4, since position 3 is defaulted, while sixteen give 16, because position
  // 16 is required.
  std::string p12 = R"(["a1","p1","launch","x",true,[1,2,3],null,[1,2,3],[1,2,3],[1,2,3],[1,2,3,4],1])";
  // Null is accepted for the optional members but refused for aircraft_profile_id, although that
  // one may be absent. A bad value is reported before missing members are looked for: the record
  // with status 7 lacks most required members and still fails on the type.
  expect_failures(
      kAircraft,
      {
          {"[]", "invalid length 0," + length},
          {R"(["a1","p1","launch"])", "invalid length 4," + length},
          {p12, "invalid length 13," + length},
          {positional(17).substr(0, positional(17).rfind(',')) + "]", "invalid length 16," + length},
          {p23, "trailing characters", "invalid length 23, expected 22 elements in sequence"},
          {"null", "invalid type: null, expected struct AircraftSnapshot"},
          {with(R"(,"aircraft_profile_id":null)"), "invalid type: null, expected a string"},
          {with(R"(,"applied_input_seq":-1)"), "invalid value: integer `-1`, expected u32"},
          {with(R"(,"ground_contact_probe_mask":256)"), "invalid value: integer `256`, expected u8"},
          {with(R"(,"primary_ammo_remaining":65536)"), "invalid value: integer `65536`, expected u16"},
          {with(R"(,"fuel_remaining_milli":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
          {with(R"(,"applied_input_seq":1,"applied_input_seq":2)"), "duplicate field `applied_input_seq`"},
          {with(R"(,"status":[false,false,false,false])"), "duplicate field `status`"},
          {R"({"aircraft_id":"a1","aircraft_type":"launch"})", "missing field `pilot_id`"},
          {R"({"aircraft_id":"a1","status":7})", "invalid type: integer `7`, expected struct AircraftStatusBits"},
          {R"({"aircraft_id":"a1","status":null})", "invalid type: null, expected struct AircraftStatusBits"},
          {R"({"aircraft_id":"a1","controls":null})", "invalid type: null, expected struct AircraftControlState"},
          {R"({"aircraft_id":"a1","is_spawned":1})", "invalid type: integer `1`, expected a boolean"},
      });
}

TEST(RecordsAircraft, ControlsStatusAndFamily) {
  EXPECT_EQ(read_both(kControls, "[1,2,3,4]"), (AircraftControlState{1, 2, 3, 4}));
  // The three axes are signed 16-bit numbers while throttle is unsigned, so 65535 is valid there,
  // and 32768 is already too large for pitch.
  EXPECT_EQ(read_both(kControls, R"({"pitch":-32768,"roll":32767,"yaw":0,"throttle":65535})"),
            (AircraftControlState{-32768, 32767, 0, 65535}));
  EXPECT_EQ(read_both(kStatus, "[false,true,false,false]"), (AircraftStatusBits{false, true, false, false, false}));
  using F = AircraftFamily;
  EXPECT_EQ(read_both(kFamily, R"("family_b")"), F::FamilyB);
  // A family may also be written as an object with the variant's name as its key and null as its
  // value.
  EXPECT_EQ(read_both(kFamily, R"({"launch":null})"), F::Launch);
  EXPECT_EQ(read_both(kFamily, R"("family_c")"), F::FamilyC);
  expect_failures(kControls, {
                                 {R"({"pitch":1,"roll":2,"yaw":3})", "missing field `throttle`"},
                                 {"[1,2,3]", "invalid length 3, expected struct AircraftControlState with 4 elements"},
                                 {"[32768,0,0,0]", "invalid value: integer `32768`, expected i16"},
                                 {"[0,0,0,65536]", "invalid value: integer `65536`, expected u16"},
                             });
  // The first four flags are required and damage_present is not, so an object that stops after
  // three names trigger_active as missing. A repeated flag is reported before the missing ones.
  expect_failures(kStatus,
                  {
                      {"[false]", "invalid length 1, expected struct AircraftStatusBits with 5 elements"},
                      {R"({"fatal":true,"crashed":false,"smoke_present":false})", "missing field `trigger_active`"},
                      {R"({"fatal":true,"fatal":true})", "duplicate field `fatal`"},
                  });
  // Variant names are matched by exact case in both spellings. A number or null is refused, and
  // those rows carry a second text because the failure is worded in two ways.
  expect_failures(
      kFamily, {
                   {R"("Launch")", "unknown variant `Launch`, expected one of `launch`, `family_b`, `family_c`"},
                   {R"({"Launch":null})", "unknown variant `Launch`, expected one of `launch`, `family_b`, `family_c`"},
                   {"0", "expected value", "invalid type: integer `0`, expected string or map"},
                   {"null", "expected value", "invalid type: null, expected string or map"},
               });
}

TEST(ProtocolWireRules, SharedOperations) {
  EXPECT_EQ(default_aircraft_profile_id(), "aircraft/type_a");
  EXPECT_EQ(default_aircraft_profile_id().size(), 15U);
  // Only 9 and 10 pass; the next line tries their neighbours 8 and 11 and both ends of the 16-bit
  // range.
  for (std::uint16_t v : {9, 10}) EXPECT_TRUE(check_replay_manifest_value(v));
  for (std::uint16_t v : {0, 8, 11, 65535}) EXPECT_FALSE(check_replay_manifest_value(v));
  EXPECT_EQ(side_aircraft_profile_id("side_a"), "aircraft/type_a");
  EXPECT_EQ(side_aircraft_profile_id("side_b"), "aircraft/type_b");
  // The side must match exactly. Another case, a trailing space, an empty text or an unknown side
  // gives no profile, and the default one is not put in its place.
  for (std::string_view side : {"", "side_c", "SIDE_A", "side_a "})
    EXPECT_EQ(side_aircraft_profile_id(side), std::nullopt);
}

}  // namespace
}  // namespace tavu::protocol
