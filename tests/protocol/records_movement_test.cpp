// The compact movement payload and its aircraft records.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/movement_update.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// Checks the short-keyed movement records: how they are read, how they are laid over a full
// AircraftSnapshot and how their status byte is unpacked. Most inputs start from the text built by
// aircraft(), which the tests then extend, splice or cut so that a case differs from a valid
// record in one place. The result goes through read_both or expect_failures with the matching pair
// of readers, and apply_movement_members takes a record that has already been read.
constexpr testing::Routes<SessionMovementUpdate> kUpdate{&read_session_movement_update_json,
                                                         &read_session_movement_update_content};
constexpr testing::Routes<AircraftMovementSnapshot> kAircraft{&read_aircraft_movement_snapshot_json,
                                                              &read_aircraft_movement_snapshot_content};
constexpr testing::Routes<CompactAircraftControlState> kControls{&read_compact_aircraft_control_state_json,
                                                                 &read_compact_aircraft_control_state_content};

// Every required key; `extra` adds or replaces nothing, it is appended.
std::string aircraft(const std::string& id, const std::string& extra = "") {
  // `extra` lands directly before the closing brace, so it must bring its own leading comma, as in
  // `,"iq":42`. The base text leaves out `o` and `iq`, the two optional members.
  return R"({"id":")" + id +
         R"(","p":[100,-200,3000],"at":[1,2,3],"lv":[4,5,6],"av":[7,8,9],"c":{"p":1,"r":2,"y":3,"t":4},)"
         R"("h":2500,"g":4,"st":5,"pf":10,"pa":290,"sr":1,"fu":80000,"bo":2,"ig":true,"ep":60000)" +
         extra + "}";
}

// `member` must occur in the text exactly as written, since erase throws std::out_of_range when
// find returns npos. It must also include its trailing comma, or the rest is no longer valid JSON.
// The text is taken by value, so the caller's copy stays intact.
std::string without(std::string text, const std::string& member) {
  const auto at = text.find(member);
  text.erase(at, member.size());
  return text;
}

TEST(RecordsMovement, AircraftRecordMapsOntoTheSnapshot) {
  const auto m = read_both(kAircraft, aircraft("a7", R"(,"o":[[1,0,0],[0,1,0],[0,0,1]],"iq":42)"));
  EXPECT_EQ(m.id, "a7");
  // Stops the test here if `o` is absent, because the next lines dereference it. Its three rows
  // are right, forward and up, in that order; the unit vectors make a swapped row visible.
  ASSERT_TRUE(m.o.has_value());
  EXPECT_EQ(m.o->right, (FixedVec3{1, 0, 0}));
  EXPECT_EQ(m.o->forward, (FixedVec3{0, 1, 0}));
  EXPECT_EQ(m.o->up, (FixedVec3{0, 0, 1}));
  EXPECT_EQ(m.iq, 42U);

  // The snapshot is filled first with the four members that the movement record does not carry.
  // Their values differ from what is in the record, so an overwrite would show up below.
  AircraftSnapshot snap;
  snap.pilot_id = "p7";
  snap.aircraft_type = AircraftFamily::FamilyC;
  snap.aircraft_profile_id = "aircraft/type_b";
  snap.is_spawned = true;
  apply_movement_members(m, snap);
  EXPECT_EQ(snap.aircraft_id, "a7");
  EXPECT_EQ(snap.pilot_id, "p7");  // the four members not carried are kept
  EXPECT_EQ(snap.aircraft_type, AircraftFamily::FamilyC);
  EXPECT_EQ(snap.aircraft_profile_id, "aircraft/type_b");
  EXPECT_TRUE(snap.is_spawned);
  EXPECT_EQ(snap.position, (FixedVec3{100, -200, 3000}));
  EXPECT_EQ(snap.attitude, (AttitudeMdeg{1, 2, 3}));
  EXPECT_EQ(snap.linear_velocity, (FixedVec3{4, 5, 6}));
  EXPECT_EQ(snap.angular_velocity, (AngularVelocityMdegPerSec{7, 8, 9}));
  EXPECT_EQ(snap.controls, (AircraftControlState{1, 2, 3, 4}));
  // 5 is 1 + 4, so bits 0 and 2 are set, which are the first and third flags.
  EXPECT_EQ(snap.status, (AircraftStatusBits{true, false, true, false, false}));  // st = 5
  EXPECT_EQ(snap.height_above_ground_mm, 2500);
  EXPECT_EQ(snap.ground_contact_probe_mask, 4);
  EXPECT_EQ(snap.primary_fire_count, 10U);
  EXPECT_EQ(snap.primary_ammo_remaining, 290);
  EXPECT_EQ(snap.secondary_release_count, 1U);
  EXPECT_EQ(snap.fuel_remaining_milli, 80000);
  EXPECT_EQ(snap.bombs_remaining, 2);
  EXPECT_TRUE(snap.ignition_on);
  EXPECT_EQ(snap.engine_spool_power_milli, 60000);
  EXPECT_EQ(snap.applied_input_seq, 42U);
  ASSERT_TRUE(snap.orientation.has_value());

  // Without `o` and `iq` (or with both null) both members become none.
  const auto bare = read_both(kAircraft, aircraft("a7"));
  EXPECT_EQ(bare, read_both(kAircraft, aircraft("a7", R"(,"o":null,"iq":null)")));
  // The same snapshot is used again on purpose. It still holds the orientation and the sequence
  // number 42 from the first call, so this shows that absent members clear old values instead of
  // leaving them in place.
  apply_movement_members(bare, snap);
  EXPECT_EQ(snap.orientation, std::nullopt);
  EXPECT_EQ(snap.applied_input_seq, std::nullopt);
}

// Five flags use the low five bits. 0xE0 sets only the upper three bits, so it unpacks to no
// flags, and 255 gives the same five flags as 31 would.
TEST(RecordsMovement, StatusByte) {
  EXPECT_EQ(status_bits_from_byte(5), (AircraftStatusBits{true, false, true, false, false}));
  EXPECT_EQ(status_bits_from_byte(255), (AircraftStatusBits{true, true, true, true, true}));
  EXPECT_EQ(status_bits_from_byte(0xE0), AircraftStatusBits{});
  // These three masks together set the second, fourth and fifth flags and leave the first and
  // third clear, the two that byte 5 sets.
  EXPECT_EQ(status_bits_from_byte(kStatusCrashed | kStatusTriggerActive | kStatusDamagePresent),
            (AircraftStatusBits{false, true, false, true, true}));
  // The byte is kept as read, unused bits included.
  const std::string a = aircraft("a");
  // Rebuilds the record around its status value: the text before `"st":5`, the new pair, then the
  // text after it. The 6 is the length of `"st":5`, so the comma that follows is kept.
  EXPECT_EQ(
      read_both(kAircraft, a.substr(0, a.find(R"("st":5)")) + R"("st":255)" + a.substr(a.find(R"("st":5)") + 6)).st,
      255);
}

TEST(RecordsMovement, ArrayForms) {
  // The array is left open so that the tests can close it after 17 elements or add an 18th. The
  // null in the third slot is `o`, which sits between `p` and `at`; it cannot be dropped, since
  // later values would move up one place. The last slot, `iq`, may be left out.
  const std::string arr17 =
      R"(["a7",[100,-200,3000],null,[1,2,3],[4,5,6],[7,8,9],[1,2,3,4],2500,4,5,10,290,1,80000,2,true,60000)";
  const auto a17 = read_both(kAircraft, arr17 + "]");
  EXPECT_EQ(a17, read_both(kAircraft, aircraft("a7")));
  EXPECT_EQ(read_both(kAircraft, arr17 + ",9]").iq, 9U);
  EXPECT_EQ(read_both(kControls, "[1,2,3,4]"), (CompactAircraftControlState{1, 2, 3, 4}));
  // Three elements are enough because the fourth, `e`, falls back to an empty list, just as it
  // does when the key is missing from an object.
  const auto u = read_both(kUpdate, R"(["s1",7,[]])");
  EXPECT_EQ(u, read_both(kUpdate, R"({"s":"s1","t":7,"a":[]})"));
  EXPECT_TRUE(u.a.empty());
  EXPECT_TRUE(u.e.empty());
  // Shows that key order is free, that an empty `s` is accepted and that `t` reaches the top of
  // u32.
  EXPECT_EQ(read_both(kUpdate, R"({"t":4294967295,"a":[],"s":"","e":[]})").t, 4294967295U);
}

TEST(RecordsMovement, Failures) {
  const std::string a = aircraft("a1");
  // Works on a fresh copy of `a` and changes the first match only. `from` must match the text of
  // aircraft() character for character, otherwise find returns npos and std::string::replace
  // throws.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string out = a;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  // The two short arrays show how the length is counted: after two elements the missing `o` is
  // tolerated, so reading stops at slot 3, while seven elements stop at slot 7, which is `h`. With
  // `h` and `g` both cut out, the message names `h`, the earlier one. In `c`, 40000 is above the
  // i16 limit of 32767, and the fourth value is a u16, so -1 fails there.
  expect_failures(
      kAircraft,
      {
          {replace(R"("p":[100,-200,3000])", R"("p":{"x":1,"y":2,"z":3})"),
           "invalid type: map, expected an array of length 3"},
          {replace(R"("p":[100,-200,3000])", R"("p":[1,2])"), "invalid length 2, expected an array of length 3"},
          {replace(R"("p":[100,-200,3000])", R"("p":[1,2,3,4])"), "trailing characters",
           "invalid length 4, expected 3 elements in sequence"},
          {replace(R"("p":[100,-200,3000])", R"("p":null)"), "invalid type: null, expected an array of length 3"},
          {aircraft("a1", R"(,"o":[[1,0,0]])"), "invalid length 1, expected an array of length 3"},
          {aircraft("a1", R"(,"o":[[1,0,0],null,[0,0,1]])"), "invalid type: null, expected an array of length 3"},
          {replace(R"("st":5)", R"("st":256)"), "invalid value: integer `256`, expected u8"},
          {replace(R"("pa":290)", R"("pa":65536)"), "invalid value: integer `65536`, expected u16"},
          {replace(R"("h":2500)", R"("h":1.5)"), "invalid type: floating point `1.5`, expected i32"},
          {replace(R"("ig":true)", R"("ig":1)"), "invalid type: integer `1`, expected a boolean"},
          {replace(R"("id":"a1")", R"("id":7)"), "invalid type: integer `7`, expected a string"},
          {replace(R"("id":"a1")", R"("ID":"a1")"), "missing field `id`"},
          {replace(R"("id":"a1")", R"("id":"a1","id":"a2")"), "duplicate field `id`"},
          {aircraft("a1", R"(,"o":null,"o":null)"), "duplicate field `o`"},
          {without(a, R"("fu":80000,)"), "missing field `fu`"},
          {without(a, R"("h":2500,"g":4,)"), "missing field `h`"},
          {R"(["a1",[1,2,3]])", "invalid length 3, expected struct AircraftMovementSnapshot with 18 elements"},
          {R"(["a1",[1,2,3],null,[1,2,3],[1,2,3],[1,2,3],[1,2,3,4]])",
           "invalid length 7, expected struct AircraftMovementSnapshot with 18 elements"},
          {"null", "invalid type: null, expected struct AircraftMovementSnapshot"},
          {replace(R"("c":{"p":1,"r":2,"y":3,"t":4})", R"("c":{"p":1,"r":2,"t":4})"), "missing field `y`"},
          {replace(R"("c":{"p":1,"r":2,"y":3,"t":4})", R"("c":[1,2,3,-1])"),
           "invalid value: integer `-1`, expected u16"},
          {replace(R"("c":{"p":1,"r":2,"y":3,"t":4})", R"("c":[40000,2,3,4])"),
           "invalid value: integer `40000`, expected i16"},
      });
  expect_failures(kControls,
                  {{"[1,2,3]", "invalid length 3, expected struct CompactAircraftControlState with 4 elements"},
                   {"true", "invalid type: boolean `true`, expected struct CompactAircraftControlState"}});
  // `e` may be absent but not null, while `a` must be present and must be a list. The last row
  // shows that errors inside an event also come up through the update: the event has a type but no
  // payload.
  expect_failures(
      kUpdate,
      {
          {R"(["s1",7])", "invalid length 2, expected struct SessionMovementUpdate with 4 elements"},
          {R"({"s":"s1","t":7,"a":[],"e":null})", "invalid type: null, expected a sequence"},
          {R"({"s":"s1","t":-1,"a":[]})", "invalid value: integer `-1`, expected u32"},
          {R"({"s":"s1","t":4294967296,"a":[]})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"s":"s1","a":[]})", "missing field `t`"},
          {R"({"s":1,"t":0,"a":[]})", "invalid type: integer `1`, expected a string"},
          {R"({"s":"s1","t":0,"a":null})", "invalid type: null, expected a sequence"},
          {R"({"s":"s1","t":0,"a":[],"a":[]})", "duplicate field `a`"},
          {"null", "invalid type: null, expected struct SessionMovementUpdate"},
          // A failure in the third aircraft fails the whole update.
          {R"({"s":"s1","t":0,"a":[)" + a + "," + a + "," + without(a, R"("fu":80000,)") + "]}", "missing field `fu`"},
          {R"({"s":"s1","t":0,"a":[],"e":[{"type":"session_reset"}]})", "missing field `payload`"},
      });
}

}  // namespace
}  // namespace tavu::protocol
