// Session members, their stats, account avatars, spawn assignments and field
// availability.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/session_member.h"
#include "client/protocol/spawn_records.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// Pins down which JSON inputs the member and spawn readers accept, which defaults they fill in and
// which message they fail with. A Routes constant pairs two readers of one record type, one ending
// in _json and one in _content; the tests hand that pair to read_both for good input and to
// expect_failures for bad input. Records are tried as objects, matched by key, and as arrays,
// matched by position. The tests share nothing but these constants, so their order does not
// matter.
constexpr testing::Routes<SessionMemberSnapshot> kMember{&read_session_member_snapshot_json,
                                                         &read_session_member_snapshot_content};
constexpr testing::Routes<SessionMemberStatsSnapshot> kStats{&read_session_member_stats_snapshot_json,
                                                             &read_session_member_stats_snapshot_content};
constexpr testing::Routes<AccountAvatarSnapshot> kAvatar{&read_account_avatar_snapshot_json,
                                                         &read_account_avatar_snapshot_content};
// The optional form needs its own pair of readers because null is a valid document here and gives
// nullopt, whereas a plain struct reader such as the member one rejects null.
constexpr testing::Routes<std::optional<AccountAvatarSnapshot>> kOptAvatar{
    &read_optional_account_avatar_snapshot_json, &read_optional_account_avatar_snapshot_content};
constexpr testing::Routes<SpawnAssignment> kAssignment{&read_spawn_assignment_json, &read_spawn_assignment_content};
constexpr testing::Routes<std::optional<SpawnAssignment>> kOptAssignment{&read_optional_spawn_assignment_json,
                                                                         &read_optional_spawn_assignment_content};
constexpr testing::Routes<SpawnFieldAvailability> kAvailability{&read_spawn_field_availability_json,
                                                                &read_spawn_field_availability_content};
constexpr testing::Routes<std::optional<SpawnFieldAvailability>> kOptAvailability{
    &read_optional_spawn_field_availability_json, &read_optional_spawn_field_availability_content};

// The array order is player_id, account_id, callsign, aircraft_id, side_id,
// selected_spawn_field_id. An object may leave out the four optional members, but an array may
// drop only the last two, so aircraft_id needs at least a null in its slot.
TEST(RecordsMembers, MemberForms) {
  const SessionMemberSnapshot bare{"p1", std::nullopt, "Baron", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(read_both(kMember, R"({"player_id":"p1","callsign":"Baron"})"), bare);
  EXPECT_EQ(read_both(kMember, R"(["p1",null,"Baron",null,null,null])"), bare);
  EXPECT_EQ(read_both(kMember, R"(["p1",null,"Baron",null])"), bare);
  // The keys are out of struct order on purpose: objects are matched by name, and an explicit null
  // for aircraft_id gives the same nullopt as a missing key.
  const auto m = read_both(kMember, R"({"side_id":"side_a","aircraft_id":null,"callsign":"B","player_id":"p"})");
  EXPECT_EQ(m.aircraft_id, std::nullopt);
  EXPECT_EQ(m.side_id, "side_a");
  const auto a = read_both(kMember, R"(["p1",7,"Baron","a1"])");
  EXPECT_EQ(a.account_id, 7U);
  EXPECT_EQ(a.aircraft_id, "a1");
  EXPECT_EQ(a.side_id, std::nullopt);
  // 18446744073709551615 is 2^64 - 1, the largest value account_id can hold; going through a
  // double or a signed integer would lose it.
  EXPECT_EQ(read_both(kMember, R"(["p",18446744073709551615,"c",null,"s","f"])").player_id, "p");
  EXPECT_EQ(read_both(kMember, R"({"player_id":"p","callsign":"c","account_id":18446744073709551615,)"
                               R"("selected_spawn_field_id":"f2"})"),
            (SessionMemberSnapshot{"p", 18446744073709551615ULL, "c", std::nullopt, std::nullopt, "f2"}));
}

// The number in an array length message is the slot where reading stopped, not the size of the
// input. For `["p"]`, slot 1 (account_id) may be absent, so reading goes on to slot 2 (callsign)
// and reports length 2 although the array has one element.
TEST(RecordsMembers, MemberFailures) {
  const std::string length = ", expected struct SessionMemberSnapshot with 6 elements";
  // Keys are matched with case, so `Player_id` counts as unknown and player_id is missing. A
  // repeated key fails even when both values are null, so a reader must track that a key was seen
  // apart from its value. The row with a surplus element lists two messages for one input.
  expect_failures(
      kMember,
      {
          {"{}", "missing field `player_id`"},
          {R"({"player_id":"p"})", "missing field `callsign`"},
          {R"({"Player_id":"p","callsign":"c"})", "missing field `player_id`"},
          {R"({"player_id":null,"callsign":"c"})", "invalid type: null, expected a string"},
          {R"({"player_id":"p","callsign":null})", "invalid type: null, expected a string"},
          {"[]", "invalid length 0" + length},
          {R"(["p"])", "invalid length 2" + length},
          {R"(["p",1])", "invalid length 2" + length},
          {R"(["p",1,"c"])", "invalid length 3" + length},
          {R"(["p",1,"c",null,null,null,null])", "trailing characters",
           "invalid length 7, expected 6 elements in sequence"},
          {R"({"player_id":"p","callsign":"c","account_id":-1})", "invalid value: integer `-1`, expected u64"},
          {R"({"player_id":"p","callsign":"c","account_id":1.5})", "invalid type: floating point `1.5`, expected u64"},
          {R"({"player_id":"p","callsign":"c","account_id":"12"})", R"(invalid type: string "12", expected u64)"},
          {R"({"player_id":"p","callsign":"c","side_id":null,"side_id":null})", "duplicate field `side_id`"},
          {"null", "invalid type: null, expected struct SessionMemberSnapshot"},
      });
  using Members = std::vector<SessionMemberSnapshot>;
  // One bad element fails the whole list and passes on its own message: the first member is valid,
  // the null after it is not. The ASSERT has to come before error(), which may only be used when
  // there is no value.
  auto list = json::read_document<Members>(R"([{"player_id":"p","callsign":"c"},null])");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "invalid type: null, expected struct SessionMemberSnapshot");
}

TEST(RecordsMembers, StatsAndAvatar) {
  // Missing kills and deaths become 0 in both forms; only player_id is required.
  EXPECT_EQ(read_both(kStats, R"({"player_id":"p"})"), (SessionMemberStatsSnapshot{"p", 0, 0}));
  EXPECT_EQ(read_both(kStats, R"(["p"])"), (SessionMemberStatsSnapshot{"p", 0, 0}));
  EXPECT_EQ(read_both(kStats, R"(["p",4294967295,3])"), (SessionMemberStatsSnapshot{"p", 4294967295U, 3}));
  // The zero default covers an absent key, not a null one, so `"deaths":null` is a type error.
  // 4294967296 is one above the largest u32, which the check above accepts.
  expect_failures(kStats,
                  {
                      {R"({"kills":1})", "missing field `player_id`"},
                      {R"({"player_id":"p","kills":4294967296})", "invalid value: integer `4294967296`, expected u32"},
                      {R"({"player_id":"p","deaths":null})", "invalid type: null, expected u32"},
                      {"[]", "invalid length 0, expected struct SessionMemberStatsSnapshot with 3 elements"},
                      {R"({"player_id":"p","kills":1,"kills":1})", "duplicate field `kills`"},
                  });
  // The avatar's one member is optional, so even an empty object or array is a complete record.
  // Streaming `none` shows which input of the loop failed.
  for (const char* none : {"{}", "[]", R"({"image_url":null})", "[null]"})
    EXPECT_EQ(read_both(kAvatar, none), AccountAvatarSnapshot{}) << none;
  EXPECT_EQ(read_both(kAvatar, R"(["https://img/a.png"])").image_url, "https://img/a.png");
  // The optional reader keeps two cases apart: null means no avatar record, while `{}` means a
  // record that is present but has no image_url.
  EXPECT_EQ(read_both(kOptAvatar, "null"), std::nullopt);
  EXPECT_EQ(read_both(kOptAvatar, "{}"), AccountAvatarSnapshot{});
  expect_failures(kAvatar,
                  {{R"({"image_url":null,"image_url":"x"})", "duplicate field `image_url`"},
                   {"5", "invalid type: integer `5`, expected struct AccountAvatarSnapshot"},
                   {R"([null,null])", "trailing characters", "invalid length 2, expected 1 element in sequence"}});
  // A text starting with n is taken as the literal null: `nulx` goes wrong at its fourth letter,
  // while `nu` simply ends too early, and the two get different messages.
  expect_failures(kOptAvatar, {{"nulx", "expected ident"}, {"nu", "EOF while parsing a value"}});
}

TEST(RecordsSpawn, Assignment) {
  // side_id is the last slot and the only optional one, so a three-element array, a four-element
  // array ending in null and both object forms must all give this value.
  const SpawnAssignment none{"a1", "f1", "s1", std::nullopt};
  for (const char* text : {R"({"aircraft_id":"a1","field_id":"f1","slot_id":"s1"})",
                           R"({"aircraft_id":"a1","field_id":"f1","slot_id":"s1","side_id":null})",
                           R"(["a1","f1","s1"])", R"(["a1","f1","s1",null])"})
    EXPECT_EQ(read_both(kAssignment, text), none) << text;
  EXPECT_EQ(read_both(kAssignment, R"(["a1","f1","s1","blue"])").side_id, "blue");
  EXPECT_EQ(read_both(kOptAssignment, "null"), std::nullopt);
  // A duplicate key is reported while the object is being read, before the check for missing
  // members, so the side_id row does not complain about aircraft_id. The last two rows are
  // ordinary literals rather than raw strings so that the text holds a real 0xFF byte and a real
  // control byte; in a raw string they would stay as escape sequences.
  expect_failures(
      kAssignment,
      {
          {R"(["a1","f1"])", "invalid length 2, expected struct SpawnAssignment with 4 elements"},
          {R"({"field_id":"f1","slot_id":"s1"})", "missing field `aircraft_id`"},
          {R"({"aircraft_id":"a1","field_id":"f1"})", "missing field `slot_id`"},
          {R"(["a1","f1","s1","blue","x"])", "trailing characters",
           "invalid length 5, expected 4 elements in sequence"},
          {R"({"aircraft_id":7,"field_id":"f1","slot_id":"s1"})", "invalid type: integer `7`, expected a string"},
          {R"({"side_id":null,"side_id":"b"})", "duplicate field `side_id`"},
          {"false", "invalid type: boolean `false`, expected struct SpawnAssignment"},
          {"[\"a\xff\",\"f\",\"s\"]", "invalid unicode code point"},
          {"[\"a\u0001\",\"f\",\"s\"]", "control character (\\u0000-\\u001F) found while parsing a string"},
      });
}

TEST(RecordsSpawn, FieldAvailability) {
  // Nine available slots against a capacity of four is accepted: the reader checks the range of
  // each count but does not compare the counts with one another.
  EXPECT_EQ(read_both(kAvailability, R"({"field_id":"f1","spawn_slot_capacity":4,"available_spawn_slot_count":9,)"
                                     R"("reserved_spawn_slot_count":0,"occupied_spawn_slot_count":0})"),
            (SpawnFieldAvailability{"f1", 4, 9, 0, 0}));
  EXPECT_EQ(read_both(kAvailability, R"(["f1",4294967295,1,1,2])"),
            (SpawnFieldAvailability{"f1", 4294967295U, 1, 1, 2}));
  EXPECT_EQ(read_both(kOptAvailability, "null"), std::nullopt);
  // All five members are required in both forms. A negative or too large integer is an invalid
  // value, whereas 2.5 is an invalid type, because it is not an integer at all.
  expect_failures(kAvailability,
                  {
                      {R"(["f1",-1,1,1,1])", "invalid value: integer `-1`, expected u32"},
                      {R"(["f1",4294967296,1,1,1])", "invalid value: integer `4294967296`, expected u32"},
                      {R"(["f1",2.5,1,1,1])", "invalid type: floating point `2.5`, expected u32"},
                      {R"(["f1",4,1,1])", "invalid length 4, expected struct SpawnFieldAvailability with 5 elements"},
                      {R"({"field_id":"f1","spawn_slot_capacity":4})", "missing field `available_spawn_slot_count`"},
                      {R"({"field_id":"f1","field_id":"f1"})", "duplicate field `field_id`"},
                  });
}

}  // namespace
}  // namespace tavu::protocol
