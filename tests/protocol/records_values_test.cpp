// Value records: FixedVec3 (also carrying the shared reading rules),
// attitudes, rates, orientation bases, structural sections and the writer.
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/feed_message.h"
#include "client/protocol/fixed_vec3_writer.h"
#include "client/protocol/state_values.h"
#include "support/json/write.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// The direct reader comes first and the buffered one second. Their parameter types differ
// (json::Reader& against const json::Value&), so a swapped pair does not compile.
constexpr testing::Routes<FixedVec3> kVec{&read_fixed_vec3_json, &read_fixed_vec3_content};
// The optional records have reader functions of their own: these take null as nullopt, while the
// plain readers of kVec refuse it with "invalid type: null".
constexpr testing::Routes<std::optional<FixedVec3>> kOptVec{&read_optional_fixed_vec3_json,
                                                            &read_optional_fixed_vec3_content};
constexpr testing::Routes<AttitudeMdeg> kAttitude{&read_attitude_mdeg_json, &read_attitude_mdeg_content};
constexpr testing::Routes<AngularVelocityMdegPerSec> kRates{&read_angular_velocity_mdeg_per_sec_json,
                                                            &read_angular_velocity_mdeg_per_sec_content};
constexpr testing::Routes<AircraftOrientationBasis> kBasis{&read_aircraft_orientation_basis_json,
                                                           &read_aircraft_orientation_basis_content};
constexpr testing::Routes<std::optional<AircraftOrientationBasis>> kOptBasis{
    &read_optional_aircraft_orientation_basis_json, &read_optional_aircraft_orientation_basis_content};
constexpr testing::Routes<std::vector<StructuralSection>> kSections{&read_structural_section_list_json,
                                                                    &read_structural_section_list_content};

TEST(RecordsValues, FixedVec3FormsKeysAndValues) {
  const FixedVec3 v123{1, 2, 3};
  for (const char* text : {R"({"y":2,"z":3,"x":1})", "[1,2,3]", R"({"x":1,"y":2,"z":3,"w":[1,{"a":null}],"w":true})",
                           R"({"x":1,"X":5,"y":2,"z":3})", R"({"\u0078":1,"y":2,"z":3})", " [ 1 ,\n2,\t3 ] "})
    EXPECT_EQ(read_both(kVec, text), v123) << text;
  // Both ends of the i32 range read. The values one step beyond, 2147483648 and -2147483649, are
  // refused in FixedVec3Failures.
  EXPECT_EQ(read_both(kVec, R"({"x":-2147483648,"y":0,"z":2147483647})"), (FixedVec3{-2147483648, 0, 2147483647}));
  EXPECT_EQ(read_both(kVec, R"({"x":0,"y":0,"z":-1})"), read_both(kVec, "[0,0,-1]"));
  // An unknown key's value is skipped whatever its depth.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Read on the direct route alone, because the buffered one would first have to build all 200
  // levels as a json::Value instead of skipping them. If the read failed, value() would throw and
  // fail the test.
  EXPECT_EQ(testing::read_direct(kVec, R"({"w":)" + deep + R"(,"x":1,"y":2,"z":3})").value(), v123);
}

TEST(RecordsValues, FixedVec3Failures) {
  // A case with two strings expects the same message on both routes; a third string is the
  // buffered message where they differ. For "[1,2,3,4]" the direct reader stops after three
  // elements and meets a fourth, while the buffered one has the whole array and can report length
  // 4. Malformed text such as "[1,2" fails on the buffered route while the kept value is being
  // parsed, before the record reader runs. Numbers are quoted as parsed, so 1e2 appears as 100.0
  // and -0 counts as floating point.
  expect_failures(kVec, {
                            {R"({"x":1,"y":2,"z":3,"w":[1,})", "expected value"},
                            {R"({"x":1,"x":2,"y":3,"z":4})", "duplicate field `x`"},
                            {"{}", "missing field `x`"},
                            {R"({"x":1,"z":3})", "missing field `y`"},
                            {R"({"x":0,"y":0})", "missing field `z`"},
                            {"[1,2]", "invalid length 2, expected struct FixedVec3 with 3 elements"},
                            {"[]", "invalid length 0, expected struct FixedVec3 with 3 elements"},
                            {"[1,2,3,4]", "trailing characters", "invalid length 4, expected 3 elements in sequence"},
                            {"[1,2,3,]", "trailing comma"},
                            {R"({"x":1,"y":2,"z":3,})", "trailing comma"},
                            {R"({"x":2147483648,"y":0,"z":0})", "invalid value: integer `2147483648`, expected i32"},
                            {R"({"x":-2147483649,"y":0,"z":0})", "invalid value: integer `-2147483649`, expected i32"},
                            {R"({"x":1.5,"y":0,"z":0})", "invalid type: floating point `1.5`, expected i32"},
                            {R"({"x":1.0,"y":0,"z":0})", "invalid type: floating point `1.0`, expected i32"},
                            {R"({"x":1e2,"y":0,"z":0})", "invalid type: floating point `100.0`, expected i32"},
                            {R"({"x":-0,"y":0,"z":0})", "invalid type: floating point `-0.0`, expected i32"},
                            {R"({"x":"1","y":0,"z":0})", R"(invalid type: string "1", expected i32)"},
                            {R"({"x":null,"y":0,"z":0})", "invalid type: null, expected i32"},
                            {R"({"x":01,"y":0,"z":0})", "invalid number"},
                            {R"("v")", R"(invalid type: string "v", expected struct FixedVec3)"},
                            {"null", "invalid type: null, expected struct FixedVec3"},
                            {"true", "invalid type: boolean `true`, expected struct FixedVec3"},
                            {"7", "invalid type: integer `7`, expected struct FixedVec3"},
                            {R"({"x":1,"y":2)", "EOF while parsing an object"},
                            {"[1,2", "EOF while parsing a list"},
                            {R"({"x":1 "y":2})", "expected `,` or `}`"},
                            {R"({"x" 1})", "expected `:`"},
                            {"{1:2}", "key must be a string"},
                            {"[1,2,3] x", "trailing characters"},
                            {"", "EOF while parsing a value"},
                        });
}

TEST(RecordsValues, FailurePositions) {
  // Columns count from 1 and point at the last character consumed. Here column 10 is the closing
  // quote of the second "x", so a duplicate is reported at its key, before its value is read.
  EXPECT_EQ(testing::direct_display(kVec, R"({"x":1,"x":2,"y":3,"z":4})"), "duplicate field `x` at line 1 column 10");
  // The line count goes up at each newline and the column starts again: on the third line, two
  // spaces and "z": take six columns, and true ends at column 10.
  EXPECT_EQ(testing::direct_display(kVec, "{\"x\":1,\n\"y\":2,\n  \"z\":true}"),
            "invalid type: boolean `true`, expected i32 at line 3 column 10");
  // A short array is noticed at its closing bracket, column 5.
  EXPECT_EQ(testing::direct_display(kVec, "[1,2]"),
            "invalid length 2, expected struct FixedVec3 with 3 elements at line 1 column 5");
}

TEST(RecordsValues, NestingLimit) {
  // Values an audience keeps beside its tag draw on the document's 128
  // levels: the audience object and 126 arrays (127 open at once) read, one
  // more array fails. The same value under a record's unknown key is only
  // skipped and draws on nothing.
  auto audience = [](int arrays) {
    // The arrays are balanced and the innermost is empty, so the text is well-formed at any count
    // and depth is the one thing that varies between the two audience reads.
    return R"({"kind":"global","x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // Routes needs both readers, but this test goes through read_direct alone, since the limit is
  // counted differently when a value is kept first.
  constexpr testing::Routes<FeedAudience> kAudience{&read_feed_audience_json, &read_feed_audience_content};
  EXPECT_TRUE(testing::read_direct(kAudience, audience(126)).has_value());
  auto deep = testing::read_direct(kAudience, audience(127));
  // This must be an ASSERT: calling error() on a result that holds a value is undefined behaviour,
  // so the test has to stop here if the read succeeds.
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // At 300 levels this is far past the limit of 128, so the read below can succeed only if
  // skipping does not count depth.
  const std::string skipped = std::string(300, '[') + std::string(300, ']');
  EXPECT_TRUE(testing::read_direct(kVec, R"({"x":1,"y":2,"z":3,"w":)" + skipped + "}").has_value());
}

TEST(RecordsValues, AttitudeRatesAndOptionalVectors) {
  // A yaw of 370000 is more than a full turn in millidegrees and comes back unchanged: the reader
  // checks the type and does not wrap angles.
  EXPECT_EQ(read_both(kAttitude, R"({"pitch":0,"roll":0,"yaw":370000})"), (AttitudeMdeg{0, 0, 370000}));
  EXPECT_EQ(read_both(kRates, "[-1,2,-3]"), (AngularVelocityMdegPerSec{-1, 2, -3}));
  // A failed read_both returns T{}, which is also nullopt here. The has_value checks inside
  // read_both are what tell a real null from a failure.
  EXPECT_EQ(read_both(kOptVec, "null"), std::nullopt);
  EXPECT_EQ(read_both(kOptVec, "[4,5,6]"), (FixedVec3{4, 5, 6}));
  expect_failures(kAttitude, {{R"({"pitch":0,"yaw":0})", "missing field `roll`"},
                              {"[1,2]", "invalid length 2, expected struct AttitudeMdeg with 3 elements"},
                              {R"({"pitch":0,"pitch":0})", "duplicate field `pitch`"}});
  expect_failures(kRates, {{"null", "invalid type: null, expected struct AngularVelocityMdegPerSec"}});
  // Both texts begin like null, so the reader is already committed to that word. Running out of
  // input and meeting a wrong letter give different messages.
  expect_failures(kOptVec, {{"nul", "EOF while parsing a value"}, {"nulL", "expected ident"}});
}

TEST(RecordsValues, OrientationBasis) {
  // The vectors inside a basis choose their form independently: two are arrays and one is an
  // object, within an object whose keys are matched by name.
  const auto basis =
      read_both(kBasis, R"({"right":[0,-1000000,0],"forward":{"x":1000000,"y":0,"z":0},"up":[0,0,1000000]})");
  EXPECT_EQ(basis.right, (FixedVec3{0, -1000000, 0}));
  EXPECT_EQ(basis.forward, (FixedVec3{1000000, 0, 0}));
  EXPECT_EQ(basis.up, (FixedVec3{0, 0, 1000000}));
  EXPECT_EQ(read_both(kOptBasis, "null"), std::nullopt);
  // The length error names the struct whose array was short. Two vectors in the outer array blame
  // AircraftOrientationBasis, while a short "up" blames FixedVec3.
  expect_failures(kBasis, {
                              {"[[0,-1000000,0],[1000000,0,0]]",
                               "invalid length 2, expected struct AircraftOrientationBasis with 3 elements"},
                              {R"({"right":[1,2,3],"forward":[1,2,3],"up":[1,2]})",
                               "invalid length 2, expected struct FixedVec3 with 3 elements"},
                              {R"({"right":[1,2,3],"up":[1,2,3]})", "missing field `forward`"},
                          });
}

TEST(RecordsValues, StructuralSections) {
  using S = StructuralSection;
  // The list is a sequence and not a set: order is kept and the repeated rudder stays.
  EXPECT_EQ(read_both(kSections, R"(["rudder","front","rudder"])"), (std::vector<S>{S::Rudder, S::Front, S::Rudder}));
  EXPECT_EQ(read_both(kSections, "[]"), std::vector<S>{});
  // A section may be a bare string or a map with one key and a null value; {"elevator":null} gives
  // the same enumerator as "elevator" would.
  EXPECT_EQ(
      read_both(kSections, R"([{"elevator":null},"catastrophic_front","lower_front","forward_guns",)"
                           R"("right_wing","left_wing"])"),
      (std::vector<S>{S::Elevator, S::CatastrophicFront, S::LowerFront, S::ForwardGuns, S::RightWing, S::LeftWing}));
  const std::string all =
      "`front`, `catastrophic_front`, `lower_front`, `forward_guns`, `right_wing`, `left_wing`, "
      "`rudder`, `elevator`";
  // The direct route rejects 3 or null at its first character with "expected value", whereas the
  // buffered route already knows the kind of value and names it. The two also disagree on
  // {"front":{}}: the buffered reader accepts an empty map where the direct one wants null.
  expect_failures(kSections, {
                                 {R"(["Front"])", "unknown variant `Front`, expected one of " + all},
                                 {"[3]", "expected value", "invalid type: integer `3`, expected string or map"},
                                 {"[null]", "expected value", "invalid type: null, expected string or map"},
                                 {R"([{"front":{}}])", "invalid type: map, expected unit", testing::kBufferedReads},
                                 {R"([{"front":null,"rudder":null}])", "expected value",
                                  "invalid value: map, expected map with a single key"},
                                 {"null", "invalid type: null, expected a sequence"},
                             });
}

TEST(RecordsValues, SectionNames) {
  // These names are in the enumerators' own spelling, unlike the lower-case words read from JSON:
  // CatastrophicFront here, catastrophic_front there. Feeding one back to the reader would fail as
  // an unknown variant.
  EXPECT_EQ(structural_section_name(StructuralSection::Front), "Front");
  EXPECT_EQ(structural_section_name(StructuralSection::CatastrophicFront), "CatastrophicFront");
  EXPECT_EQ(structural_section_name(StructuralSection::ForwardGuns), "ForwardGuns");
  EXPECT_EQ(structural_section_name(StructuralSection::Elevator), "Elevator");
}

TEST(RecordsValues, WritesCompactFixedVec3) {
  // The writer appends to the string and leaves what is there alone. The expected text therefore
  // lacks the outer closing brace, which is up to the caller.
  std::string out = R"({"origin":)";
  write_fixed_vec3_json(out, FixedVec3{-2147483648, 0, 2147483647});
  EXPECT_EQ(out, R"({"origin":{"x":-2147483648,"y":0,"z":2147483647})");
  json::ordered_json doc;
  // The same layout has to come out when the vector is assigned into a document: members in the
  // order x, y, z and no spaces.
  doc["origin"] = FixedVec3{120, -3400, 56000};
  EXPECT_EQ(json::to_wire(doc), R"({"origin":{"x":120,"y":-3400,"z":56000}})");
  // What is written reads back.
  std::string text;
  write_fixed_vec3_json(text, FixedVec3{7, -8, 9});
  EXPECT_EQ(read_both(kVec, text), (FixedVec3{7, -8, 9}));
}

}  // namespace
}  // namespace tavu::protocol
