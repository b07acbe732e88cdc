// World runtime snapshot, sides, fields and their slots.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/world_runtime_snapshot.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// The world, side, field and slot records are nested in one another, yet each has its own pair of
// readers, so a failure can be tested at the level where it arises without wrapping it in a whole
// world.
constexpr testing::Routes<WorldRuntimeSnapshot> kWorld{&read_world_runtime_snapshot_json,
                                                       &read_world_runtime_snapshot_content};
constexpr testing::Routes<WorldRuntimeSideSnapshot> kSide{&read_world_runtime_side_snapshot_json,
                                                          &read_world_runtime_side_snapshot_content};
constexpr testing::Routes<FlightTuningMode> kTuning{&read_flight_tuning_mode_json, &read_flight_tuning_mode_content};
constexpr testing::Routes<WorldRuntimeFieldSnapshot> kField{&read_world_runtime_field_snapshot_json,
                                                            &read_world_runtime_field_snapshot_content};
constexpr testing::Routes<WorldRuntimeSpawnSlotSnapshot> kSpawnSlot{&read_world_runtime_spawn_slot_snapshot_json,
                                                                    &read_world_runtime_spawn_slot_snapshot_content};
constexpr testing::Routes<WorldRuntimeServiceSlotSnapshot> kServiceSlot{
    &read_world_runtime_service_slot_snapshot_json, &read_world_runtime_service_slot_snapshot_content};

TEST(RecordsWorld, DefaultsAndPositional) {
  // No member of the world record is required, so an empty object and an empty array both read as
  // the defaults. read_both also returns a default value after a failure; its own has_value checks
  // keep that from passing as success.
  const WorldRuntimeSnapshot defaults = read_both(kWorld, "{}");
  EXPECT_EQ(defaults, WorldRuntimeSnapshot{});
  EXPECT_EQ(read_both(kWorld, "[]"), WorldRuntimeSnapshot{});
  EXPECT_EQ(defaults.flight_tuning_mode, FlightTuningMode::Standard);
  EXPECT_FALSE(defaults.terrain_enabled);
  EXPECT_EQ(defaults.terrain_bounds_min_mm, (GroundPairMm{0, 0}));
  // In the array form members are taken by position: tuning mode, world id, terrain flag. The
  // array may end early, and the members after its end keep their defaults, here an empty list of
  // sides.
  const auto three = read_both(kWorld, R"(["tavu-tuned-v1","w1",true])");
  EXPECT_EQ(three.flight_tuning_mode, FlightTuningMode::TavuTunedV1);
  EXPECT_EQ(three.world_id, "w1");
  EXPECT_TRUE(three.terrain_enabled);
  EXPECT_TRUE(three.sides.empty());
  // The object form with keys out of order, an unknown nested "skip", an explicit null for the
  // optional world_id and the map form of the tuning mode. A negative cell size also reads, as the
  // reader checks the i32 range and not whether the number makes sense.
  const auto full = read_both(kWorld, R"({"world_id":null,"terrain_cell_size_mm":-2147483648,)"
                                      R"("terrain_bounds_min_mm":[-5,-6],"terrain_bounds_max_mm":[5,6],)"
                                      R"("flight_tuning_mode":{"tavu-tuned-v1":null},"skip":{"a":[1,{"b":2}]},)"
                                      R"("sides":[["side_a","Allied"]],"terrain_max_height_mm":900})");
  EXPECT_EQ(full.world_id, std::nullopt);
  EXPECT_EQ(full.terrain_cell_size_mm, -2147483648);
  EXPECT_EQ(full.terrain_bounds_max_mm, (GroundPairMm{5, 6}));
  EXPECT_EQ(full.terrain_max_height_mm, 900);
  EXPECT_EQ(full.flight_tuning_mode, FlightTuningMode::TavuTunedV1);
  ASSERT_EQ(full.sides.size(), 1U);
  // The side was written as an array of just its two names, so its four counts are zero.
  EXPECT_EQ(full.sides[0], (WorldRuntimeSideSnapshot{"side_a", "Allied", 0, 0, 0, 0}));
}

TEST(RecordsWorld, WorldFailures) {
  // Having a default does not make a member nullable: it may be left out, but null for "sides",
  // the bounds or the tuning mode is a type error. world_id is optional and takes null, and two
  // such values still count as a duplicate. Bounds are fixed arrays, so their length errors speak
  // of "an array of length 2" and not of a struct. With twelve elements for eleven members, the
  // direct route reports trailing characters and the buffered one the full length.
  expect_failures(
      kWorld,
      {
          {R"(["standard",null,false,0,0,0,[0,0],[0,0],null,[],[],0])", "trailing characters",
           "invalid length 12, expected 11 elements in sequence"},
          {R"({"flight_tuning_mode":null})", "expected value", "invalid type: null, expected string or map"},
          {R"({"flight_tuning_mode":"Standard"})",
           "unknown variant `Standard`, expected `standard` or `tavu-tuned-v1`"},
          {R"({"flight_tuning_mode":{"standard":{}}})", "invalid type: map, expected unit", testing::kBufferedReads},
          {R"({"world_id":null,"world_id":"w"})", "duplicate field `world_id`"},
          {R"({"terrain_bounds_min_mm":[1]})", "invalid length 1, expected an array of length 2"},
          {R"({"terrain_bounds_min_mm":[]})", "invalid length 0, expected an array of length 2"},
          {R"({"terrain_bounds_min_mm":[1,2,3]})", "trailing characters",
           "invalid length 3, expected 2 elements in sequence"},
          {R"({"terrain_bounds_min_mm":null})", "invalid type: null, expected an array of length 2"},
          {R"({"terrain_cell_size_mm":2147483648})", "invalid value: integer `2147483648`, expected i32"},
          {R"({"sides":null})", "invalid type: null, expected a sequence"},
          {R"({"fields":[{"field_id":"f"}]})", "missing field `display_name`"},
          {R"({"terrain_enabled":0})", "invalid type: integer `0`, expected a boolean"},
          {"null", "invalid type: null, expected struct WorldRuntimeSnapshot"},
      });
  // Read by itself, the mode gives the same kind of message as it does inside a world, naming both
  // accepted words.
  expect_failures(kTuning, {{R"("x")", "unknown variant `x`, expected `standard` or `tavu-tuned-v1`"}});
}

TEST(RecordsWorld, Sides) {
  // The id and display name are required, and the four counts may be missing from the end of the
  // array.
  EXPECT_EQ(read_both(kSide, R"(["side_b","Central"])"), (WorldRuntimeSideSnapshot{"side_b", "Central", 0, 0, 0, 0}));
  // The kill count comes first in the text but last in the struct: the braces below hold connected
  // 3, ready 2, spawned 1, then kills. 4294967295 is the largest u32, and one more is refused
  // below.
  EXPECT_EQ(read_both(kSide, R"({"side_id":"s","display_name":"S","session_kill_count":4294967295,)"
                             R"("connected_member_count":3,"ready_member_count":2,"spawned_aircraft_count":1})"),
            (WorldRuntimeSideSnapshot{"s", "S", 3, 2, 1, 4294967295U}));
  // The array form fails at the first required member it cannot fill: ["s"] ends before the
  // display name and reports length 1. The third element is already a count, so -1 and 4294967296
  // there are out of range for u32.
  expect_failures(
      kSide, {
                 {R"({"side_id":"s"})", "missing field `display_name`"},
                 {"{}", "missing field `side_id`"},
                 {R"(["s"])", "invalid length 1, expected struct WorldRuntimeSideSnapshot with 6 elements"},
                 {"[]", "invalid length 0, expected struct WorldRuntimeSideSnapshot with 6 elements"},
                 {R"(["s","S",0,0,0,0,0])", "trailing characters", "invalid length 7, expected 6 elements in sequence"},
                 {R"(["s","S",-1])", "invalid value: integer `-1`, expected u32"},
                 {R"(["s","S",4294967296])", "invalid value: integer `4294967296`, expected u32"},
                 {R"({"side_id":null,"display_name":"S"})", "invalid type: null, expected a string"},
             });
}

TEST(RecordsWorld, Fields) {
  // The id, the display name and the centre are the required members. is_operational defaults to
  // true, so a field counts as working unless the text says otherwise, while the optional members
  // become nullopt and the lists stay empty.
  const auto f = read_both(kField, R"({"field_id":"f1","display_name":"North","center_mm":[-2147483648,2147483647]})");
  EXPECT_TRUE(f.is_operational);
  EXPECT_EQ(f.side_id, std::nullopt);
  EXPECT_EQ(f.rectangle_min_mm, std::nullopt);
  EXPECT_EQ(f.center_mm, (GroundPairMm{-2147483648, 2147483647}));
  EXPECT_EQ(f.spawn_slot_capacity, 0U);
  EXPECT_TRUE(f.spawn_slots.empty());
  EXPECT_TRUE(f.service_slots.empty());
  // By position, null is the side, false the operational flag and [10,20] the centre. The centre
  // is fifth and required, so five elements are the shortest array that reads; the other thirteen
  // take defaults.
  const auto g = read_both(kField, R"(["f2","South",null,false,[10,20]])");
  EXPECT_FALSE(g.is_operational);
  EXPECT_EQ(g.center_mm, (GroundPairMm{10, 20}));
  // The two rectangle members are read independently, so a null minimum beside a given size is
  // accepted. Slots in one list may mix the object and array forms, and a yaw of 450 is kept as it
  // is, not wrapped.
  const auto h = read_both(kField, R"({"field_id":"f3","display_name":"E","center_mm":[0,0],"side_id":"side_b",)"
                                   R"("rectangle_min_mm":null,"rectangle_size_mm":[400,300],"spawn_slot_capacity":1,)"
                                   R"("available_spawn_slot_count":9,"service_slots":[],)"
                                   R"("spawn_slots":[{"slot_id":"s1","offset_mm":[0,0,0],"yaw_degrees":450},)"
                                   R"(["s2",[1,2,3],-90]]})");
  EXPECT_EQ(h.side_id, "side_b");
  EXPECT_EQ(h.rectangle_size_mm, (GroundPairMm{400, 300}));
  EXPECT_EQ(h.available_spawn_slot_count, 9U);  // above the capacity: not checked
  // An ASSERT, because the lines below index both slots.
  ASSERT_EQ(h.spawn_slots.size(), 2U);
  EXPECT_EQ(h.spawn_slots[0].yaw_degrees, 450);
  EXPECT_EQ(h.spawn_slots[1], (WorldRuntimeSpawnSlotSnapshot{"s2", {1, 2, 3}, -90}));
  const std::string length18 = ", expected struct WorldRuntimeFieldSnapshot with 18 elements";
  // The length in a short-array error is the position of the first member that has no fallback,
  // not always the number of elements. For ["f","F"] the side and the operational flag fall back
  // to their defaults, and the reader gives up at the centre, so it reports 4 although two
  // elements were given; ["f"] stops at the display name and reports 1. Duplicates are found while
  // the keys are read, before missing fields are looked for, so two "spawn_slots" win over the
  // absent field_id. "FIELD_ID" is an unknown key, which leaves field_id missing.
  expect_failures(
      kField,
      {
          {"{}", "missing field `field_id`"},
          {R"({"field_id":"f"})", "missing field `display_name`"},
          {R"({"field_id":"f","display_name":"F"})", "missing field `center_mm`"},
          {R"({"FIELD_ID":"f","display_name":"F","center_mm":[0,0]})", "missing field `field_id`"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"is_operational":null})",
           "invalid type: null, expected a boolean"},
          {R"({"field_id":"f","display_name":"F","center_mm":{"x":0,"y":0}})",
           "invalid type: map, expected an array of length 2"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0,0]})", "trailing characters",
           "invalid length 3, expected 2 elements in sequence"},
          {R"({"field_id":"f","display_name":"F","center_mm":[2147483648,0]})",
           "invalid value: integer `2147483648`, expected i32"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"rectangle_min_mm":[]})",
           "invalid length 0, expected an array of length 2"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"spawn_slot_capacity":-1})",
           "invalid value: integer `-1`, expected u32"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"spawn_slot_capacity":2.5})",
           "invalid type: floating point `2.5`, expected u32"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"service_slots":null})",
           "invalid type: null, expected a sequence"},
          {R"({"field_id":"f","display_name":"F","center_mm":[0,0],"service_slots":[{"slot_id":"a"},{"current":1}]})",
           "missing field `slot_id`"},
          {R"({"spawn_slots":[],"spawn_slots":[]})", "duplicate field `spawn_slots`"},
          {R"({"side_id":null,"side_id":null})", "duplicate field `side_id`"},
          {R"(["f","F"])", "invalid length 4" + length18},
          {R"(["f","F",null,true])", "invalid length 4" + length18},
          {R"(["f"])", "invalid length 1" + length18},
          {"[]", "invalid length 0" + length18},
          {R"(["f","F",null,true,[0,0],null,null,0,0,0,0,0,0,0,0,0,[],[],1])", "trailing characters",
           "invalid length 19, expected 18 elements in sequence"},
          {"null", "invalid type: null, expected struct WorldRuntimeFieldSnapshot"},
      });
}

TEST(RecordsWorld, Slots) {
  // What a slot with just an id reads as. A missing slot_index and a null one both give nullopt,
  // so three different texts lead to this value.
  const WorldRuntimeServiceSlotSnapshot bare{"s1", std::nullopt, 0, false};
  EXPECT_EQ(read_both(kServiceSlot, R"({"slot_id":"s1"})"), bare);
  EXPECT_EQ(read_both(kServiceSlot, R"(["s1"])"), bare);
  EXPECT_EQ(read_both(kServiceSlot, R"({"slot_id":"s1","slot_index":null})"), bare);
  EXPECT_EQ(read_both(kServiceSlot, R"(["s1",3,65535,true])"), (WorldRuntimeServiceSlotSnapshot{"s1", 3, 65535, true}));
  // The index and "current" are u16: 65535 reads above and 65536 is refused. Unlike the index,
  // "current" is not optional, so null is a type error there.
  expect_failures(kServiceSlot,
                  {
                      {R"({"slot_id":"s","slot_index":65536})", "invalid value: integer `65536`, expected u16"},
                      {R"({"slot_id":"s","current":null})", "invalid type: null, expected u16"},
                      {"[]", "invalid length 0, expected struct WorldRuntimeServiceSlotSnapshot with 4 elements"},
                      {R"({"current":1,"current":1})", "duplicate field `current`"},
                  });
  // A spawn slot has no defaults: leaving out the yaw fails in both the object and the array form.
  // The offset is a fixed array of three, so its length error does not name FixedVec3, and a yaw
  // must be a whole number.
  expect_failures(
      kSpawnSlot,
      {
          {R"({"slot_id":"s","offset_mm":[0,0,0]})", "missing field `yaw_degrees`"},
          {R"({"slot_id":"s","offset_mm":[0,0],"yaw_degrees":0})", "invalid length 2, expected an array of length 3"},
          {R"(["s",[0,0,0]])", "invalid length 2, expected struct WorldRuntimeSpawnSlotSnapshot with 3 elements"},
          {R"({"slot_id":"s","offset_mm":[0,0,0],"yaw_degrees":0.5})",
           "invalid type: floating point `0.5`, expected i32"},
          {"null", "invalid type: null, expected struct WorldRuntimeSpawnSlotSnapshot"},
      });
}

}  // namespace
}  // namespace tavu::protocol
