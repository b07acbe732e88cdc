// Authoritative events and their payload records: control input applied,
// lifecycle events, strikes, damage, kills, assists and session resets.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "client/protocol/authoritative_event.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_all_forms;
using testing::read_both;

// Each constant pairs two readers of one type, the JSON reader first and the content reader
// second, so that a test can put the same input through both. The failure tables follow that
// order: two strings are an input and its message, and a third string is the content reader's
// wording where the two differ. For example, `["session_reset",["s","r"],1]` gives `trailing
// characters` from the JSON reader, which meets text where the array should close, but `invalid
// length 3` from the content reader, which counts the elements.
constexpr testing::Routes<AuthoritativeEvent> kEvent{&read_authoritative_event_json, &read_authoritative_event_content};
constexpr testing::Routes<std::vector<AuthoritativeEvent>> kEvents{&read_authoritative_event_list_json,
                                                                   &read_authoritative_event_list_content};
constexpr testing::Routes<ControlInputAppliedEvent> kInput{&read_control_input_applied_event_json,
                                                           &read_control_input_applied_event_content};
constexpr testing::Routes<SessionResetEvent> kReset{&read_session_reset_event_json, &read_session_reset_event_content};
constexpr testing::Routes<AircraftSpawnedEvent> kSpawned{&read_aircraft_spawned_event_json,
                                                         &read_aircraft_spawned_event_content};
constexpr testing::Routes<AircraftDespawnedEvent> kDespawned{&read_aircraft_despawned_event_json,
                                                             &read_aircraft_despawned_event_content};
constexpr testing::Routes<AircraftCrashedEvent> kCrashed{&read_aircraft_crashed_event_json,
                                                         &read_aircraft_crashed_event_content};
constexpr testing::Routes<FatalityRecordedEvent> kFatality{&read_fatality_recorded_event_json,
                                                           &read_fatality_recorded_event_content};
constexpr testing::Routes<StructuralStrikeEvent> kStrike{&read_structural_strike_event_json,
                                                         &read_structural_strike_event_content};
constexpr testing::Routes<StaticTargetHitSignal> kHit{&read_static_target_hit_signal_json,
                                                      &read_static_target_hit_signal_content};
constexpr testing::Routes<DamageAppliedEvent> kDamage{&read_damage_applied_event_json,
                                                      &read_damage_applied_event_content};
constexpr testing::Routes<DamageSource> kSource{&read_damage_source_json, &read_damage_source_content};
constexpr testing::Routes<KillConfirmedEvent> kKill{&read_kill_confirmed_event_json,
                                                    &read_kill_confirmed_event_content};
constexpr testing::Routes<AssistCreditedEvent> kAssist{&read_assist_credited_event_json,
                                                       &read_assist_credited_event_content};

// This text is compared as part of a whole message, so adding, renaming or reordering an event
// breaks the entries that use it. The ten names also agree with the range `0 <= i < 10` that the
// content reader gives when a number stands in place of the tag.
constexpr const char* kEventNames =
    "one of `control_input_applied`, `aircraft_spawned`, `aircraft_despawned`, `structural_strike`, "
    "`damage_applied`, `kill_confirmed`, `assist_credited`, `fatality_recorded`, `aircraft_crashed`, "
    "`session_reset`";

// Each case gives only a tag and a payload; `read_all_forms` wraps them in the tagged layouts and
// returns one event to compare. Covering every alternative here ties each tag to its payload
// struct, so a tag wired to the wrong struct fails even where the two structs have the same shape,
// as the despawn and crash records do.
TEST(EventsAuthoritative, EveryVariantInEveryForm) {
  struct Case {
    const char* tag;
    const char* payload;
    AuthoritativeEvent expected;
  };
  // The payloads mix objects and arrays, and absent and null options, on purpose of coverage: the
  // kill array `["a3",null,"a9"]` skips its second field with null and leaves out its fourth. The
  // assist case carries `victim_account_id` 0 and expects 0, not an empty option, so zero has to
  // survive as a real account id.
  const Case cases[] = {
      {"control_input_applied", R"({"player_id":"p1","aircraft_id":"a1","input_seq":9})",
       ControlInputAppliedEvent{"p1", std::nullopt, "a1", 9}},
      {"aircraft_spawned", R"(["a1","p1",42])", AircraftSpawnedEvent{"a1", "p1", 42}},
      {"aircraft_despawned", R"({"aircraft_id":"a1","reason":"landed"})",
       AircraftDespawnedEvent{"a1", std::nullopt, "landed"}},
      {"structural_strike", R"(["a1","terrain",["front"],true])",
       StructuralStrikeEvent{"a1", StrikeTargetKind::Terrain, {StructuralSection::Front}, true, {}, {}, {}}},
      {"damage_applied", R"({"source":{"type":"world"},"target_aircraft_id":"a7","amount":25})",
       DamageAppliedEvent{DamageSourceWorld{}, std::nullopt, "a7", std::nullopt, 25}},
      {"kill_confirmed", R"(["a3",null,"a9"])", KillConfirmedEvent{"a3", std::nullopt, "a9", std::nullopt}},
      {"assist_credited", R"({"assistant_aircraft_id":"a5","victim_aircraft_id":"a9","victim_account_id":0})",
       AssistCreditedEvent{"a5", std::nullopt, "a9", 0}},
      {"fatality_recorded", R"(["p1",7,"ground"])", FatalityRecordedEvent{"p1", 7, "ground"}},
      {"aircraft_crashed", R"(["a1",null,"terrain"])", AircraftCrashedEvent{"a1", std::nullopt, "terrain"}},
      {"session_reset", R"({"session_id":"s1","reason":"admin"})", SessionResetEvent{"s1", "admin"}},
  };
  // The tag is streamed into the assertion because the loop shares one source line among ten
  // cases; without it a failure would not say which event went wrong.
  for (const Case& c : cases) EXPECT_EQ(read_all_forms(kEvent, c.tag, c.payload), c.expected) << c.tag;
  // A whole event list, itself inside a payload that came before its type.
  const auto list = read_both(kEvents, std::string("[") + testing::tagged_forms("session_reset", "[\"s\",\"r\"]")[1] +
                                           "," + testing::tagged_forms("kill_confirmed", "[\"a\",1,\"b\",2]")[4] + "]");
  // This has to be an ASSERT, not an EXPECT: it ends the test when the size is wrong, so that
  // `list[1]` below is not read past the end of a shorter list.
  ASSERT_EQ(list.size(), 2U);
  // The payload `["a",1,"b",2]` fills the struct by position: attacker aircraft, attacker account,
  // victim aircraft, victim account. Four different values make a swapped pair visible.
  EXPECT_EQ(list[1], AuthoritativeEvent(KillConfirmedEvent{"a", 1, "b", 2}));
  EXPECT_TRUE(read_both(kEvents, "[]").empty());
}

// Covers the wrapper around an event, the `type` and `payload` pair, rather than the fields inside
// each payload. Which message wins matters as much as the rejection itself, since several inputs
// have more than one thing wrong with them.
TEST(EventsAuthoritative, EnumFailures) {
  // With both keys absent, `type` is reported before `payload`. A repeated key is reported as soon
  // as it is met, so two `type` keys without a payload give `duplicate field` and not `missing
  // field`. Unknown keys such as `x` are skipped, and tags are case sensitive. A null payload
  // counts as present, and therefore fails on its type. For a number as tag the readers part ways:
  // the JSON reader refuses 12 outright, while the content reader takes it as a variant index and
  // finds it out of range.
  expect_failures(
      kEvent,
      {
          {"{}", "missing field `type`"},
          {R"({"payload":{}})", "missing field `type`"},
          {R"({"type":"session_reset"})", "missing field `payload`"},
          {R"({"type":"aircraft_spawned","x":1})", "missing field `payload`"},
          {R"({"type":"session_reset","payload":["s","r"],"type":"session_reset"})", "duplicate field `type`"},
          {R"({"type":"session_reset","type":"session_reset"})", "duplicate field `type`"},
          {R"({"payload":["s","r"],"payload":["s","r"],"type":"session_reset"})", "duplicate field `payload`"},
          {R"({"type":"Session_Reset","payload":null})",
           std::string("unknown variant `Session_Reset`, expected ") + kEventNames},
          {R"({"payload":["s","r"],"type":"reset"})", std::string("unknown variant `reset`, expected ") + kEventNames},
          {R"({"type":5,"payload":null})", "expected value", "invalid type: integer `5`, expected string or map"},
          {R"(["session_reset"])", "invalid length 1, expected adjacently tagged enum AuthoritativeEvent"},
          {"[]", "invalid length 0, expected adjacently tagged enum AuthoritativeEvent"},
          {R"(["session_reset",["s","r"],1])", "trailing characters",
           "invalid length 3, expected 2 elements in sequence"},
          {R"([12,["s","r"]])", "invalid type: integer `12`, expected variant identifier",
           "invalid value: integer `12`, expected variant index 0 <= i < 10"},
          {R"(["session_reset",["s","r"],])", "trailing comma"},
          {R"("session_reset")",
           R"(invalid type: string "session_reset", expected adjacently tagged enum AuthoritativeEvent)"},
          {R"({"type":"session_reset","payload":null})", "invalid type: null, expected struct SessionResetEvent"},
          {R"({"payload":null,"type":"session_reset"})", "invalid type: null, expected struct SessionResetEvent"},
      });
  // Payload first: the failure inside the kept payload takes the enclosing
  // place, here the closing brace after the tag.
  EXPECT_EQ(testing::direct_display(kEvent, R"({"payload":["s"],"type":"session_reset"})"),
            "invalid length 1, expected struct SessionResetEvent with 2 elements at line 1 column 40");
  // With the tag first, the payload is read straight into its struct, so the failure sits on the
  // payload's own closing bracket at column 39. The same fault with the payload first is reported
  // at column 40, the end of the whole object. The two assertions together pin down that
  // difference.
  EXPECT_EQ(testing::direct_display(kEvent, R"({"type":"session_reset","payload":["s"]})"),
            "invalid length 1, expected struct SessionResetEvent with 2 elements at line 1 column 39");
}

// Exercises a record whose optional fields sit between and after the required ones, then one with
// two required fields. The contrast shows in the reported lengths when an array is too short.
TEST(EventsAuthoritative, ControlInputAndReset) {
  // The one expected value for three spellings of absence: keys left out, keys set to null, and an
  // array that holds null in the middle and stops before the last field.
  const ControlInputAppliedEvent bare{"p1", std::nullopt, "a1", std::nullopt};
  EXPECT_EQ(read_both(kInput, R"({"player_id":"p1","aircraft_id":"a1"})"), bare);
  EXPECT_EQ(read_both(kInput, R"({"player_id":"p1","aircraft_id":"a1","account_id":null,"input_seq":null})"), bare);
  EXPECT_EQ(read_both(kInput, R"(["p1",null,"a1"])"), bare);
  // Both numbers are the largest their fields can hold, 2^64-1 for the account id and 2^32-1 for
  // the input sequence. The account id would lose digits if it passed through a double on the way.
  // The next sequence value up, 4294967296, is refused in the table below.
  EXPECT_EQ(read_both(kInput, R"(["p1",18446744073709551615,"a1",4294967295])"),
            (ControlInputAppliedEvent{"p1", 18446744073709551615ULL, "a1", 4294967295U}));
  // The suffix names the struct and its full field count of 4, optional fields included, although
  // an array of three elements is accepted.
  const std::string len = ", expected struct ControlInputAppliedEvent with 4 elements";
  // The length in a message is the index of the first required field that could not be filled, not
  // the number of elements given. In `["p1"]` the missing element 1 is the optional account id and
  // becomes empty, then element 2, the aircraft id, is missing, hence `invalid length 2`. An empty
  // array stops at element 0. A number outside the range is an `invalid value`, while a string
  // such as "17" is an `invalid type`, as digits in quotes are not converted.
  expect_failures(
      kInput,
      {
          {R"(["p1"])", "invalid length 2" + len},
          {"[]", "invalid length 0" + len},
          {R"(["p1",1,"a1",2,3])", "trailing characters", "invalid length 5, expected 4 elements in sequence"},
          {R"({"player_id":"p","aircraft_id":"a","input_seq":4294967296})",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"player_id":"p","aircraft_id":"a","input_seq":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"player_id":"p","aircraft_id":"a","account_id":"17"})", R"(invalid type: string "17", expected u64)"},
          {R"({"aircraft_id":"a"})", "missing field `player_id`"},
          {"{}", "missing field `player_id`"},
          {R"({"player_id":"p"})", "missing field `aircraft_id`"},
          {R"({"player_id":null,"aircraft_id":"a"})", "invalid type: null, expected a string"},
      });
  // Both fields are required here, so nothing can be passed over and the reported length equals
  // the number of elements: `["s"]` gives 1, where the one-element control input above gives 2.
  expect_failures(kReset,
                  {
                      {"[]", "invalid length 0, expected struct SessionResetEvent with 2 elements"},
                      {R"(["s"])", "invalid length 1, expected struct SessionResetEvent with 2 elements"},
                      {R"(["s","r","x"])", "trailing characters", "invalid length 3, expected 2 elements in sequence"},
                      {R"({"reason":"r"})", "missing field `session_id`"},
                      {R"({"session_id":"s"})", "missing field `reason`"},
                  });
}

// Covers spawn, despawn, crash and fatality records. The last field of a spawn is the optional
// one, while the others have their optional account id in the middle, which changes how short an
// array may be.
TEST(EventsAuthoritative, LifecycleRecords) {
  // The pilot account id is empty whether its key is left out, its array element is left out, or
  // its element is null, as this line and the next two show.
  EXPECT_EQ(read_both(kSpawned, R"({"aircraft_id":"a","pilot_id":"p"})"), (AircraftSpawnedEvent{"a", "p", {}}));
  EXPECT_EQ(read_both(kSpawned, R"(["a","p"])"), (AircraftSpawnedEvent{"a", "p", {}}));
  EXPECT_EQ(read_both(kSpawned, R"(["a","p",null])"), (AircraftSpawnedEvent{"a", "p", {}}));
  // 2^64-1 has to come back exactly, so the id needs the full unsigned 64 bits from text to field.
  EXPECT_EQ(read_both(kSpawned, R"(["a","p",18446744073709551615])").pilot_account_id, 18446744073709551615ULL);
  // Null is needed here to hold the place of the account id, because the required reason comes
  // after it. An empty reason is accepted: the reader demands that the string be there, not that
  // it have content.
  EXPECT_EQ(read_both(kDespawned, R"(["a",null,""])"), (AircraftDespawnedEvent{"a", {}, ""}));
  // The same object as a despawn and as a crash.
  const char* same = R"({"aircraft_id":"a","pilot_account_id":3,"reason":"r","x":[]})";
  const auto d = read_both(kDespawned, same);
  const auto c = read_both(kCrashed, same);
  // The two results have different types, so they are compared field by field. The unknown key `x`
  // with an array value has to be skipped by both readers for either record to be produced.
  EXPECT_EQ(d.aircraft_id, c.aircraft_id);
  EXPECT_EQ(d.pilot_account_id, c.pilot_account_id);
  EXPECT_EQ(d.reason, c.reason);
  EXPECT_EQ(read_both(kFatality, R"({"player_id":"","cause":""})"), (FatalityRecordedEvent{"", {}, ""}));
  // Only the third field is optional, so `["a"]` stops at element 1, the pilot id. The account id
  // takes integers alone: -1 is an integer out of range and gives `invalid value`, while 1.5 and
  // "42" are of the wrong kind and give `invalid type`.
  expect_failures(kSpawned, {{R"(["a"])", "invalid length 1, expected struct AircraftSpawnedEvent with 3 elements"},
                             {"[]", "invalid length 0, expected struct AircraftSpawnedEvent with 3 elements"},
                             {R"({"pilot_id":"p"})", "missing field `aircraft_id`"},
                             {R"(["a","p",-1])", "invalid value: integer `-1`, expected u64"},
                             {R"(["a","p",1.5])", "invalid type: floating point `1.5`, expected u64"},
                             {R"(["a","p","42"])", R"(invalid type: string "42", expected u64)"}});
  // `["a"]` and `["a",42]` both report length 2, as the account id at element 1 may be absent but
  // the reason at element 2 may not. Leaving out the account id does not shift the reason forward:
  // in `["a","r"]` the string is read as the account id and fails as a u64.
  expect_failures(kDespawned,
                  {{R"(["a"])", "invalid length 2, expected struct AircraftDespawnedEvent with 3 elements"},
                   {R"(["a",42])", "invalid length 2, expected struct AircraftDespawnedEvent with 3 elements"},
                   {R"(["a","r"])", R"(invalid type: string "r", expected u64)"},
                   {R"(["a",1,"r",0])", "trailing characters", "invalid length 4, expected 3 elements in sequence"},
                   {"7", "invalid type: integer `7`, expected struct AircraftDespawnedEvent"}});
  expect_failures(kCrashed, {{R"({"reason":"r"})", "missing field `aircraft_id`"},
                             {R"({"aircraft_id":"a"})", "missing field `reason`"},
                             {"7", "invalid type: integer `7`, expected struct AircraftCrashedEvent"}});
  // The first `account_id` is null and still counts as seen, so the second is a duplicate and does
  // not fill in the value. The duplicate is also reported ahead of the missing `player_id`,
  // because absent fields are looked for only when the object has ended.
  expect_failures(kFatality, {{"{}", "missing field `player_id`"},
                              {R"({"player_id":"p"})", "missing field `cause`"},
                              {R"({"account_id":null,"account_id":5})", "duplicate field `account_id`"}});
}

// Checks that the kind of a strike does not decide which optional fields must be set, that enum
// values have two spellings, and that a target hit with four optional fields in a row still needs
// its final point.
TEST(EventsAuthoritative, StrikesAndTargetHits) {
  // The three empty fields at the end are the other aircraft, the object and the impact point. An
  // array may stop after `fatal`, or run on into them with null, and gives the same value.
  const StructuralStrikeEvent terrain{"a1", StrikeTargetKind::Terrain, {}, false, {}, {}, {}};
  EXPECT_EQ(read_both(kStrike, R"(["a1","terrain",[],false])"), terrain);
  EXPECT_EQ(read_both(kStrike, R"(["a1","terrain",[],false,null])"), terrain);
  // The keys are not in declaration order, and the sections mix the two spellings of an enum
  // value: the plain string, and a map with the name as its single key and null as its value.
  const auto s = read_both(kStrike, R"({"kind":"static_object","aircraft_id":"a1","fatal":true,)"
                                    R"("sections":["rudder",{"left_wing":null},"rudder"],"impact_point":[1,2,3]})");
  EXPECT_EQ(s.kind, StrikeTargetKind::StaticObject);
  EXPECT_EQ(s.object_id, std::nullopt);  // not related to the kind
  // The two `rudder` entries are both kept, so the list is not a set and callers may meet the same
  // section more than once.
  EXPECT_EQ(s.sections.size(), 3U);
  EXPECT_EQ(s.impact_point, (FixedVec3{1, 2, 3}));
  // The point is given as an object here and as an array above; both spellings are accepted, and
  // the coordinates are signed.
  EXPECT_EQ(read_both(kStrike, R"(["a","aircraft",[],false,"b",null,{"x":0,"y":0,"z":-5}])").other_aircraft_id, "b");
  // These names are the spelling of the enumerators, not that of the protocol: `StaticObject` here
  // is `static_object` in the messages. Feeding one back to the reader would fail, as the
  // `Terrain` entry below shows.
  EXPECT_EQ(strike_target_kind_name(StrikeTargetKind::StaticObject), "StaticObject");
  EXPECT_EQ(strike_target_kind_name(StrikeTargetKind::Aircraft), "Aircraft");
  EXPECT_EQ(strike_target_kind_name(StrikeTargetKind::Terrain), "Terrain");
  // A value is checked when it is read and absent fields are looked for at the end, so
  // `"kind":"Terrain"` is reported even though `sections` and `fatal` are missing too. Null does
  // not stand for an empty list of sections. The coordinate 2147483648 is one more than the
  // largest i32.
  expect_failures(
      kStrike,
      {
          {R"({"aircraft_id":"a","kind":"terrain","fatal":false})", "missing field `sections`"},
          {R"({"aircraft_id":"a","sections":[]})", "missing field `kind`"},
          {R"({"aircraft_id":"a","kind":null,"sections":[],"fatal":true})", "expected value",
           "invalid type: null, expected string or map"},
          {R"({"aircraft_id":"a","kind":"Terrain"})",
           "unknown variant `Terrain`, expected one of `terrain`, "
           "`static_object`, `aircraft`"},
          {R"({"aircraft_id":"a","kind":{}})", "expected value", "invalid value: map, expected map with a single key"},
          {R"({"aircraft_id":"a","sections":null})", "invalid type: null, expected a sequence"},
          {R"({"aircraft_id":"a","sections":["wing"]})",
           "unknown variant `wing`, expected one of `front`, "
           "`catastrophic_front`, `lower_front`, `forward_guns`, `right_wing`, `left_wing`, `rudder`, `elevator`"},
          {R"({"aircraft_id":"a","impact_point":[1,2,2147483648]})",
           "invalid value: integer `2147483648`, expected i32"},
          {R"(["a","terrain",[]])", "invalid length 3, expected struct StructuralStrikeEvent with 7 elements"},
          {"[]", "invalid length 0, expected struct StructuralStrikeEvent with 7 elements"},
          {R"({"aircraft_id":null})", "invalid type: null, expected a string"},
          {"null", "invalid type: null, expected struct StructuralStrikeEvent"},
      });
  const auto h =
      read_both(kHit, R"({"aircraft_id":"a","target_id":"t","target_kind":"hangar","impact_point":[1,2,3]})");
  // The four empty values are the optional fields between the target kind and the impact point.
  // The point is required, so an object may leave the four out, but an array has to fill their
  // places with null.
  EXPECT_EQ(h, (StaticTargetHitSignal{"a", "t", "hangar", {}, {}, {}, {}, {1, 2, 3}}));
  // 65535 is the largest u16 and has to be accepted; 65536 is refused in the table below.
  EXPECT_EQ(read_both(kHit, R"(["a","t","k","f1","s1",65535,0,[0,0,0]])").service_slot_index, 65535);
  const std::string len8 = ", expected struct StaticTargetHitSignal with 8 elements";
  // `["a","t","k"]` and the same array with four nulls both report length 7: elements 3 to 6 are
  // optional and pass as empty, and element 7, the impact point, is the first that cannot.
  // `["a","t"]` stops at 2, because the target kind is required.
  expect_failures(kHit,
                  {
                      {R"(["a","t","k",null,null,null,null])", "invalid length 7" + len8},
                      {R"(["a","t","k"])", "invalid length 7" + len8},
                      {R"(["a","t"])", "invalid length 2" + len8},
                      {R"({"aircraft_id":"a","target_id":"t","target_kind":"k"})", "missing field `impact_point`"},
                      {R"({"aircraft_id":"a","target_id":"t","target_kind":"k","impact_point":null})",
                       "invalid type: null, expected struct FixedVec3"},
                      {R"({"service_slot_index":65536})", "invalid value: integer `65536`, expected u16"},
                      {R"({"service_slot_index":-1})", "invalid value: integer `-1`, expected u16"},
                      {R"({"packed_target_key":70000})", "invalid value: integer `70000`, expected u16"},
                  });
}

// Damage nests one tagged value, the source, inside a plain record, so the layouts of both can
// combine. The source is read inside the record first and then on its own.
TEST(EventsAuthoritative, Damage) {
  const auto world = read_both(kDamage, R"({"source":{"type":"world"},"target_aircraft_id":"a7","amount":25})");
  EXPECT_EQ(world, (DamageAppliedEvent{DamageSourceWorld{}, {}, "a7", {}, 25}));
  // The label is the fixed word `world` for world damage and the aircraft's id for an aircraft, as
  // the check on `by` further down shows.
  EXPECT_EQ(damage_source_label(world.source), "world");
  EXPECT_EQ(read_both(kDamage, R"([{"type":"world"},null,"a7",null,25])"), world);
  // Order is free at both levels: `amount` comes before `source`, and inside the source the
  // payload comes before its type. The payload has to be held until the type tells how to read it.
  const auto by =
      read_both(kDamage, R"({"amount":25,"target_account_id":null,"source":{"payload":{"aircraft_id":"a3"},)"
                         R"("type":"aircraft"},"source_account_id":17,"target_aircraft_id":"a7"})");
  EXPECT_EQ(by, (DamageAppliedEvent{DamageSourceAircraft{"a3"}, 17, "a7", {}, 25}));
  EXPECT_EQ(damage_source_label(by.source), "a3");
  // Account 0 is compared with 0U, which an empty option would not equal, so zero is kept as a
  // value. The input also has an empty target id, an unknown key in the source and the largest u32
  // as amount.
  EXPECT_EQ(read_both(kDamage, R"([["aircraft",{"aircraft_id":"a3","x":1}],0,"",null,4294967295])").source_account_id,
            0U);
  // The world source has no data, so as an object it may leave out the payload or set it to null,
  // in either order. As an array it needs both elements: `["world"]` fails with length 1 in the
  // table below.
  for (const char* form : {R"({"type":"world","payload":null})", R"({"payload":null,"type":"world"})",
                           R"(["world",null])", R"({"type":"world","extra":[1]})"})
    EXPECT_EQ(read_both(kSource, form), DamageSource(DamageSourceWorld{})) << form;
  EXPECT_EQ(read_all_forms(kSource, "aircraft", R"({"aircraft_id":"a3"})"), DamageSource(DamageSourceAircraft{"a3"}));
  // The aircraft payload has to be an object. Unlike the event payloads, it is not accepted as an
  // array, so `["a3"]` is refused whichever key comes first. The world source takes null but not
  // `{}`, as an empty map is still a map.
  expect_failures(
      kSource,
      {
          {R"({"type":"aircraft"})", "missing field `payload`"},
          {R"({"type":"aircraft","payload":["a3"]})",
           "invalid type: sequence, expected struct variant DamageSource::Aircraft"},
          {R"({"payload":["a3"],"type":"aircraft"})",
           "invalid type: sequence, expected struct variant DamageSource::Aircraft"},
          {R"({"type":"aircraft","payload":null})",
           "invalid type: null, expected struct variant DamageSource::Aircraft"},
          {R"({"type":"aircraft","payload":{}})", "missing field `aircraft_id`"},
          {R"({"type":"aircraft","payload":{"aircraft_id":"a","aircraft_id":"b"}})", "duplicate field `aircraft_id`"},
          {R"({"type":"World","payload":null})", "unknown variant `World`, expected `aircraft` or `world`"},
          {R"({"type":"world","payload":{}})", "invalid type: map, expected unit variant DamageSource::World"},
          {R"({"payload":{},"type":"world"})", "invalid type: map, expected unit variant DamageSource::World"},
          {R"(["world"])", "invalid length 1, expected adjacently tagged enum DamageSource"},
          {R"(["world",null,null])", "trailing characters", "invalid length 3, expected 2 elements in sequence"},
          {R"("world")", R"(invalid type: string "world", expected adjacently tagged enum DamageSource)"},
          {R"({"payload":null})", "missing field `type`"},
      });
  const std::string len5 = ", expected struct DamageAppliedEvent with 5 elements";
  // `[{"type":"world"}]` reports length 2, since the source account at element 1 may be absent and
  // the target at element 2 may not. With four elements it is the amount, element 4, that is
  // missing.
  expect_failures(kDamage,
                  {
                      {R"({"target_aircraft_id":"a"})", "missing field `source`"},
                      {R"({"source":null})", "invalid type: null, expected adjacently tagged enum DamageSource"},
                      {R"({"amount":1,"amount":1})", "duplicate field `amount`"},
                      {R"({"amount":4294967296})", "invalid value: integer `4294967296`, expected u32"},
                      {R"({"amount":-1})", "invalid value: integer `-1`, expected u32"},
                      {R"({"amount":2.5})", "invalid type: floating point `2.5`, expected u32"},
                      {R"([{"type":"world"}])", "invalid length 2" + len5},
                      {R"([{"type":"world"},null,"a",null])", "invalid length 4" + len5},
                      {"[]", "invalid length 0" + len5},
                      {R"([{"type":"world"},null,"a",null,1,2])", "trailing characters",
                       "invalid length 6, expected 5 elements in sequence"},
                  });
}

// Kills and assists have the same layout of an aircraft id and an optional account id, twice over,
// and differ in the name of the first pair. The tests make sure that those names are not
// interchangeable.
TEST(EventsAuthoritative, KillsAndAssists) {
  EXPECT_EQ(read_both(kKill, R"({"victim_aircraft_id":"a9","attacker_aircraft_id":"a3"})"),
            (KillConfirmedEvent{"a3", {}, "a9", {}}));
  // The unknown `weapon` key is ignored and the null victim account reads as empty, so extra keys
  // in a message do not cost the reader the kill.
  EXPECT_EQ(read_both(kKill, R"({"attacker_aircraft_id":"a3","attacker_account_id":17,"victim_aircraft_id":"a9",)"
                             R"("victim_account_id":null,"weapon":"gun"})"),
            (KillConfirmedEvent{"a3", 17, "a9", {}}));
  EXPECT_EQ(read_both(kKill, R"(["a3",17,"a9",42])"), (KillConfirmedEvent{"a3", 17, "a9", 42}));
  EXPECT_EQ(read_both(kKill, R"(["a3",18446744073709551615,"a9"])").attacker_account_id, 18446744073709551615ULL);
  EXPECT_EQ(read_both(kAssist, R"(["a5",null,"a9"])"), (AssistCreditedEvent{"a5", {}, "a9", {}}));
  const std::string len4 = ", expected struct KillConfirmedEvent with 4 elements";
  // `["a3"]` and `["a3",17]` both stop at element 2, the victim aircraft; whether the optional
  // account before it was given makes no difference to the length.
  expect_failures(
      kKill, {
                 {R"(["a3"])", "invalid length 2" + len4},
                 {R"(["a3",17])", "invalid length 2" + len4},
                 {"[]", "invalid length 0" + len4},
                 {R"(["a3",17,"a9",42,0])", "trailing characters", "invalid length 5, expected 4 elements in sequence"},
                 {"{}", "missing field `attacker_aircraft_id`"},
                 {R"({"victim_account_id":null,"victim_account_id":5})", "duplicate field `victim_account_id`"},
                 {R"({"attacker_account_id":-1})", "invalid value: integer `-1`, expected u64"},
                 {R"({"attacker_account_id":17.5})", "invalid type: floating point `17.5`, expected u64"},
                 {R"({"attacker_aircraft_id":3})", "invalid type: integer `3`, expected a string"},
                 {R"("a3")", R"(invalid type: string "a3", expected struct KillConfirmedEvent)"},
             });
  // In an assist `attacker_aircraft_id` is just an unknown key. It is skipped, and the record then
  // fails for want of `assistant_aircraft_id`, even though the object looks like a complete kill.
  expect_failures(kAssist, {
                               {"{}", "missing field `assistant_aircraft_id`"},
                               {R"({"attacker_aircraft_id":"a3","victim_aircraft_id":"a9"})",
                                "missing field `assistant_aircraft_id`"},
                               {R"({"assistant_aircraft_id":"a3"})", "missing field `victim_aircraft_id`"},
                               {R"(["a5"])", "invalid length 2, expected struct AssistCreditedEvent with 4 elements"},
                           });
}

}  // namespace
}  // namespace tavu::protocol
