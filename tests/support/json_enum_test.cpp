// Unit enums and enums tagged by "type" and "payload": both routes, both key
// orders, the array form, the variant-name forms, and the places of errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/json_test_util.h"

namespace enums {

namespace json = tavu::json;

enum class ChatChannel : std::uint8_t { Global, Team };
// Has to stay in the enum's namespace: the reading templates find it through its For<ChatChannel>
// argument. The order of the pairs is the order in which an unknown name's error lists the
// choices.
constexpr auto json_descriptor(json::For<ChatChannel>) {
  return json::unit_enum<ChatChannel>({{"global", ChatChannel::Global}, {"team", ChatChannel::Team}});
}

// Three names, because the error text changes with the count: two are joined as `global` or
// `team`, three are listed after "one of".
enum class Section : std::uint8_t { Front, Mid, Rear };
constexpr auto json_descriptor(json::For<Section>) {
  return json::unit_enum<Section>({{"front", Section::Front}, {"mid", Section::Mid}, {"rear", Section::Rear}});
}

struct Lane {
  ChatChannel lane = ChatChannel::Global;
  bool operator==(const Lane&) const = default;
};
constexpr auto json_descriptor(json::For<Lane>) {
  return json::record<Lane>("Lane", json::required("lane", &Lane::lane));
}

// With its single member, the record can be written {"aircraft_id":7} or [7], which gives the
// payload tests an object and an array form.
struct AircraftSource {
  std::uint32_t aircraft_id = 0;
  bool operator==(const AircraftSource&) const = default;
};
constexpr auto json_descriptor(json::For<AircraftSource>) {
  return json::record<AircraftSource>("AircraftSource", json::required("aircraft_id", &AircraftSource::aircraft_id));
}
// Needs no descriptor, since its variant carries no data and is listed with unit_variant. The
// comparison is needed for comparing two DamageSource values, as std::variant compares its
// alternatives.
struct World {
  bool operator==(const World&) const = default;
};

struct DamageSource : std::variant<AircraftSource, World> {
  using variant::variant;
};
// The entries pair up with the variant's alternatives by position, so the two lists must keep the
// same order: "aircraft" is index 0 and AircraftSource, "world" is index 1 and World. The position
// also shows in the data, as the array form read from a kept value accepts the index in place of
// the name.
constexpr auto json_descriptor(json::For<DamageSource>) {
  return json::tagged_enum<DamageSource>("DamageSource", json::variant("aircraft"), json::unit_variant("world"));
}

// An enum whose payload is itself a tagged enum.
struct Event : std::variant<DamageSource, std::vector<Section>> {
  using variant::variant;
};
// Both levels use the keys type and payload, so a mix-up between the outer and the inner object
// would show in the nested tests.
constexpr auto json_descriptor(json::For<Event>) {
  return json::tagged_enum<Event>("Event", json::variant("damage"), json::variant("sections"));
}

}  // namespace enums

// In the enums' namespace, so its names are found first even when other
// test files are compiled in the same unit.
namespace enums {
namespace {

using json_test::buffered_outcome;
using json_test::outcome;

using json_test::check_both;

TEST(JsonEnum, UnitEnums) {
  // Each case holds a text, the outcome of reading it straight, and the outcome of reading it from
  // a kept value. A kept value has no places, so its errors end without line and column;
  // "unparsable:" marks a text that fails before there is a value. The kept route is looser on
  // {"team":{}}, taking an empty map for unit, and it can name the type it found where the
  // straight route says expected value. Two keys fail straight at column 12, the end of the first
  // null, before the comma.
  check_both<ChatChannel>({
      {R"("team")", "ok", "ok"},
      {R"({"team":null})", "ok", "ok"},
      {R"({ "team" : null })", "ok", "ok"},
      {R"({"team":{}})", "invalid type: map, expected unit at line 1 column 8", "ok"},
      {R"({"team":null,"global":null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {R"({"team":null)", "EOF while parsing an object at line 1 column 12",
       "unparsable: EOF while parsing an object at line 1 column 12"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"team":1})", "invalid type: integer `1`, expected unit at line 1 column 9",
       "invalid type: integer `1`, expected unit"},
      {R"({"x":null})", "unknown variant `x`, expected `global` or `team` at line 1 column 4",
       "unknown variant `x`, expected `global` or `team`"},
      {R"({"team" null})", "expected `:` at line 1 column 9", "unparsable: expected `:` at line 1 column 9"},
      {R"("Team")", "unknown variant `Team`, expected `global` or `team` at line 1 column 6",
       "unknown variant `Team`, expected `global` or `team`"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"", "EOF while parsing a value at line 1 column 0", "unparsable: EOF while parsing a value at line 1 column 0"},
  });
  check_both<Section>({
      {R"("back")", "unknown variant `back`, expected one of `front`, `mid`, `rear` at line 1 column 6",
       "unknown variant `back`, expected one of `front`, `mid`, `rear`"},
      {R"(["rear","front"])", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
  });
  check_both<std::vector<Section>>({{R"(["rear",{"front":null}])", "ok", "ok"}});
  check_both<Lane>({
      {R"({"lane":"team","extra":{"a":[1,2,{"b":null}]}})", "ok", "ok"},
      {R"({"lane":null})", "expected value at line 1 column 9", "invalid type: null, expected string or map"},
  });
  // The tables report success as a bare ok, so the value that was read is checked here.
  EXPECT_EQ(json::read_document<ChatChannel>(R"({"team":null})").value(), ChatChannel::Team);
}

// When type comes first the payload can be read straight into its alternative; when payload comes
// first it has to be kept until type names the alternative. The texts cover both orders, unknown
// keys before, between and after the two, the name written as a map, and the array form, with the
// payload as an object or a list.
TEST(JsonEnum, TaggedEnumsReadTheSameInEveryForm) {
  const DamageSource aircraft = AircraftSource{7};
  for (const char* text : {
           R"({"type":"aircraft","payload":{"aircraft_id":7}})",
           R"({"payload":{"aircraft_id":7},"type":"aircraft"})",
           R"({"x":[{"y":[[]]}],"payload":[7],"z":{},"type":"aircraft","w":"q"})",
           R"({"type":{"aircraft":null},"payload":[7]})",
           R"(["aircraft",{"aircraft_id":7}])",
           R"(["aircraft",[7]])",
       }) {
    auto d = json::read_document<DamageSource>(text);
    ASSERT_TRUE(d) << text << ": " << d.error().display();
    EXPECT_EQ(*d, aircraft) << text;
    auto v = json::read_document<json::Value>(text);
    auto b = json::read_content<DamageSource>(*v);
    ASSERT_TRUE(b) << text << ": " << b.error().display();
    EXPECT_EQ(*b, aircraft) << text;
  }
  // A unit variant accepts a null payload in either key order, and the object form may leave the
  // payload out. The array form may not: ["world"] fails on its length in the failure table.
  for (const char* text : {R"({"type":"world"})", R"({"type":"world","payload":null})",
                           R"({"payload":null,"type":"world"})", R"(["world",null])"}) {
    auto d = json::read_document<DamageSource>(text);
    ASSERT_TRUE(d) << text << ": " << d.error().display();
    EXPECT_EQ(*d, DamageSource(World{})) << text;
  }
}

TEST(JsonEnum, TaggedEnumFailures) {
  // A repeated key is reported at its closing quote, before the colon is looked for: column 25 in
  // {"type":"aircraft","type" :"world"}, with or without the space. A payload kept for later loses
  // its own place: in {"payload":{"aircraft_id":"x"},"type":"aircraft"} the string stands at
  // columns 27 to 29, yet the error says 49, the closing brace. Key order changes the text too:
  // [1,2] after type gives trailing characters at the 2, before type it gives invalid length 2. An
  // index such as 0 is accepted from a kept value but refused when read straight.
  check_both<DamageSource>({
      {"{}", "missing field `type` at line 1 column 2", "missing field `type`"},
      {R"({"payload":1})", "missing field `type` at line 1 column 13", "missing field `type`"},
      {R"({"other":1})", "missing field `type` at line 1 column 11", "missing field `type`"},
      {R"({"type":"aircraft"})", "missing field `payload` at line 1 column 19", "missing field `payload`"},
      {R"({"type":"aircraft","type":"world"})", "duplicate field `type` at line 1 column 25", "duplicate field `type`"},
      {R"({"type":"world","payload":null,"type":"world"})", "duplicate field `type` at line 1 column 37",
       "duplicate field `type`"},
      {R"({"type":"world","payload":null,"x":1,"payload":null})", "duplicate field `payload` at line 1 column 46",
       "duplicate field `payload`"},
      {R"({"payload":1,"payload":2})", "duplicate field `payload` at line 1 column 22", "duplicate field `payload`"},
      {R"({"type":"aircraft","type" :"world"})", "duplicate field `type` at line 1 column 25",
       "duplicate field `type`"},
      {R"({"type":"world","payload":null,"type" :"world"})", "duplicate field `type` at line 1 column 37",
       "duplicate field `type`"},
      {"{\"payload\":1,\"payload\"\r\n:2}", "duplicate field `payload` at line 1 column 22",
       "duplicate field `payload`"},
      {R"({"type":"nope","payload":1})", "unknown variant `nope`, expected `aircraft` or `world` at line 1 column 14",
       "unknown variant `nope`, expected `aircraft` or `world`"},
      {R"({"payload":{},"type":"nope"})", "unknown variant `nope`, expected `aircraft` or `world` at line 1 column 27",
       "unknown variant `nope`, expected `aircraft` or `world`"},
      {R"({"payload":[,"type":"nope"})", "expected value at line 1 column 13",
       "unparsable: expected value at line 1 column 13"},
      {R"({"type":1,"payload":{}})", "expected value at line 1 column 9",
       "invalid type: integer `1`, expected string or map"},
      {R"({"type":{"aircraft":{}},"payload":[1]})", "invalid type: map, expected unit at line 1 column 20", "ok"},
      {R"({"type":{"world":null,"x":null}})", "expected value at line 1 column 21",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"world","payload":{}})",
       "invalid type: map, expected unit variant DamageSource::World at line 1 column 26",
       "invalid type: map, expected unit variant DamageSource::World"},
      {R"({"payload":0,"type":"world"})",
       "invalid type: integer `0`, expected unit variant DamageSource::World at line 1 column 28",
       "invalid type: integer `0`, expected unit variant DamageSource::World"},
      // A payload read from the kept value fails at the place the enclosing reader stands.
      {R"({"payload":{"aircraft_id":"x"},"type":"aircraft"})",
       "invalid type: string \"x\", expected u32 at line 1 column 49", "invalid type: string \"x\", expected u32"},
      {R"({"payload":{"aircraft_id":"x"},"type":"aircraft" ,"z":1})",
       "invalid type: string \"x\", expected u32 at line 1 column 49", "invalid type: string \"x\", expected u32"},
      {R"({"payload":[1,2],"type":"aircraft","z":1})",
       "invalid length 2, expected 1 element in sequence at line 1 column 34",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"aircraft","payload":[1,2]})", "trailing characters at line 1 column 33",
       "invalid length 2, expected 1 element in sequence"},
      // Array form.
      {"[]", "invalid length 0, expected adjacently tagged enum DamageSource at line 1 column 2",
       "invalid length 0, expected adjacently tagged enum DamageSource"},
      {R"(["aircraft"])", "invalid length 1, expected adjacently tagged enum DamageSource at line 1 column 12",
       "invalid length 1, expected adjacently tagged enum DamageSource"},
      {R"(["world"])", "invalid length 1, expected adjacently tagged enum DamageSource at line 1 column 9",
       "invalid length 1, expected adjacently tagged enum DamageSource"},
      {R"(["aircraft",[1],null])", "trailing characters at line 1 column 17",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["aircraft",[1],])", "trailing comma at line 1 column 17", "unparsable: trailing comma at line 1 column 17"},
      {R"([0,[7]])", "invalid type: integer `0`, expected variant identifier at line 1 column 2", "ok"},
      {R"([2,[7]])", "invalid type: integer `2`, expected variant identifier at line 1 column 2",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"([-1,[7]])", "invalid type: integer `-1`, expected variant identifier at line 1 column 3",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"([{"aircraft":null},[7]])", "invalid type: map, expected variant identifier at line 1 column 1",
       "invalid type: map, expected variant identifier"},
      {R"(["x",[7]])", "unknown variant `x`, expected `aircraft` or `world` at line 1 column 4",
       "unknown variant `x`, expected `aircraft` or `world`"},
      // Neither object nor array.
      {R"("aircraft")",
       "invalid type: string \"aircraft\", expected adjacently tagged enum DamageSource at line 1 column 10",
       "invalid type: string \"aircraft\", expected adjacently tagged enum DamageSource"},
      {"null", "invalid type: null, expected adjacently tagged enum DamageSource at line 1 column 4",
       "invalid type: null, expected adjacently tagged enum DamageSource"},
  });
}

TEST(JsonEnum, NestedTaggedEnums) {
  // The forms cross both key orders at both levels. In the last text the payload precedes its
  // type, so it is read from a kept value, where index 0 may stand for aircraft.
  const Event expected = DamageSource(AircraftSource{3});
  for (const char* text : {
           R"({"type":"damage","payload":{"type":"aircraft","payload":[3]}})",
           R"({"type":"damage","payload":{"payload":[3],"type":"aircraft"}})",
           R"({"payload":{"type":"aircraft","payload":[3]},"type":"damage"})",
           R"({"payload":{"payload":[3],"type":"aircraft"},"type":"damage"})",
           R"(["damage",["aircraft",[3]]])",
           R"({"payload":["aircraft",[3]],"type":"damage"})",
           R"({"payload":[0,[3]],"type":"damage"})",
       }) {
    auto e = json::read_document<Event>(text);
    ASSERT_TRUE(e) << text << ": " << e.error().display();
    EXPECT_EQ(*e, expected) << text;
  }
  // The list is kept until type is known, which is why {"mid":{}} passes here: read straight, an
  // empty map in place of null is refused.
  auto s = json::read_document<Event>(R"({"payload":["rear",{"mid":{}}],"type":"sections"})");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(*s, Event(std::vector<Section>{Section::Rear, Section::Mid}));
  // The inner object ends at column 26, but its missing type is noticed when the kept payload is
  // read, so the place is the outer closing brace, column 43.
  EXPECT_EQ(outcome<Event>(R"({"payload":{"payload":[3]},"type":"damage"})"),
            "missing field `type` at line 1 column 43");
}

TEST(JsonEnum, AdjacentTagKeys) {
  // Numbers the result so that it can be compared: 0 for type, 1 for payload, 2 for another key,
  // -1 when no key could be read. The cast ties the test to the numeric values of the enumerators.
  auto classify = [](std::string_view text) {
    json::Reader r(text);
    auto k = json::read_adjacent_tag_key(r);
    return k ? static_cast<int>(*k) : -1;
  };
  EXPECT_EQ(classify(R"("type")"), 0);
  EXPECT_EQ(classify(R"("payload")"), 1);
  EXPECT_EQ(classify(R"("\u0074ype")"), 0);
  // Case and full length count: a different capital, a longer key and an empty one are other keys,
  // not errors.
  EXPECT_EQ(classify(R"("Type")"), 2);
  EXPECT_EQ(classify(R"("types")"), 2);
  EXPECT_EQ(classify(R"("")"), 2);
  // A string without its closing quote, and in the next case a number, give no key at all.
  EXPECT_EQ(classify(R"("typ)"), -1);
  EXPECT_EQ(classify("1"), -1);
}

}  // namespace
}  // namespace enums
