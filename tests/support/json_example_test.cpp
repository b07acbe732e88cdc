// A worked example to copy: a few records, enums and their readers, written
// the way every record reader of the client is written (a descriptor next to
// the type, one-line named readers, a table of cases as the test).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json/read.h"

namespace example {

namespace json = tavu::json;

// A record of three required members.
struct FixedVec3 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  bool operator==(const FixedVec3&) const = default;
};

constexpr auto json_descriptor(json::For<FixedVec3>) {
  using R = FixedVec3;
  return json::record<R>("FixedVec3", json::required("x", &R::x), json::required("y", &R::y),
                         json::required("z", &R::z));
}

// A unit enum: each value written as its name.
enum class ChatChannel : std::uint8_t { Global, Team };

constexpr auto json_descriptor(json::For<ChatChannel>) {
  return json::unit_enum<ChatChannel>({{"global", ChatChannel::Global}, {"team", ChatChannel::Team}});
}

// The payload records of a tagged enum.
struct AircraftSource {
  std::uint32_t aircraft_id = 0;
  bool operator==(const AircraftSource&) const = default;
};
constexpr auto json_descriptor(json::For<AircraftSource>) {
  using R = AircraftSource;
  return json::record<R>("AircraftSource", json::required("aircraft_id", &R::aircraft_id));
}
struct WorldSource {
  bool operator==(const WorldSource&) const = default;
};

// An enum tagged by "type" and "payload": a std::variant (or a type derived
// from one) whose alternatives are listed in order by the descriptor.
struct DamageSource : std::variant<AircraftSource, WorldSource> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<DamageSource>) {
  return json::tagged_enum<DamageSource>("DamageSource", json::variant("aircraft"), json::unit_variant("world"));
}

// The same shape tagged by other keys.
struct Shape : std::variant<FixedVec3, std::string> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Shape>) {
  return json::tagged_enum<Shape>("Shape", json::variant("point"), json::variant("label")).keys("kind", "data");
}

// A record with every presence kind, nesting, lists, a fixed array, widths
// and both enum kinds.
struct Hit {
  std::string label;                          // required text
  std::optional<std::uint16_t> slot;          // optional: absent or null gives none
  std::vector<std::string> tags;              // defaulted: empty list
  std::uint8_t weight = 0;                    // defaulted to 7 below
  FixedVec3 at;                               // required nested record
  std::array<std::int32_t, 2> pad{};          // required pair
  std::optional<FixedVec3> aim;               // defaulted optional: may also be left off the array's end
  std::vector<DamageSource> sources;          // defaulted list of tagged enums
  ChatChannel channel = ChatChannel::Global;  // defaulted unit enum
  std::int64_t stamp = 0;                     // defaulted 64-bit
  bool operator==(const Hit&) const = default;
};

constexpr auto json_descriptor(json::For<Hit>) {
  using R = Hit;
  return json::record<R>(
      "Hit", json::required("label", &R::label), json::optional("slot", &R::slot), json::defaulted("tags", &R::tags),
      json::defaulted("weight", &R::weight, 7), json::required("at", &R::at), json::required("pad", &R::pad),
      json::defaulted("aim", &R::aim), json::defaulted("sources", &R::sources),
      json::defaulted("channel", &R::channel, ChatChannel::Team), json::defaulted("stamp", &R::stamp));
}

// A document that refuses keys it does not define, with a second spelling of a key.
struct Answer {
  std::uint8_t schema_version = 0;
  std::optional<std::string> status_url;
  bool operator==(const Answer&) const = default;
};
constexpr auto json_descriptor(json::For<Answer>) {
  using R = Answer;
  return json::record<R>("Answer", json::required("schema_version", &R::schema_version),
                         json::optional("statusUrl", &R::status_url).alias("status_url"))
      .refuse_unknown_keys();
}

// A default made by a function; null is still refused for a non-optional member.
std::string default_profile_id() { return "aircraft/type_a"; }
struct Snapshot {
  std::uint32_t aircraft_id = 0;
  std::string aircraft_profile_id;
  bool operator==(const Snapshot&) const = default;
};
constexpr auto json_descriptor(json::For<Snapshot>) {
  using R = Snapshot;
  return json::record<R>("AircraftSnapshot", json::required("aircraft_id", &R::aircraft_id),
                         json::defaulted("aircraft_profile_id", &R::aircraft_profile_id, default_profile_id));
}

// An enum tagged by "kind" among the variant's own members.
struct Everyone {
  bool operator==(const Everyone&) const = default;
};
struct OneSide {
  std::string side_id;
  bool operator==(const OneSide&) const = default;
};
constexpr auto json_descriptor(json::For<OneSide>) {
  return json::record<OneSide>("Audience::Side", json::required("side_id", &OneSide::side_id)).struct_variant();
}
struct Audience : std::variant<Everyone, OneSide> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Audience>) {
  return json::internally_tagged<Audience>("Audience", "kind", json::unit_variant("global"), json::variant("side"));
}

// The named readers of a record are one-liners.
json::Result<Hit> read_hit_json(json::Reader& r) { return json::read_json<Hit>(r); }
json::Result<Hit> read_hit_content(const json::Value& v) { return json::read_content<Hit>(v); }

}  // namespace example

// The tests live in the example's namespace, so its names are found first
// even when other test files are compiled in the same unit.
namespace example {
namespace {

// Reads a whole document; the error's display text, or "" on success.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::read_document<T>(text);
  return r ? std::string() : r.error().display();
}

TEST(JsonExample, ObjectAndArrayFormsReadTheSameRecord) {
  auto a = json::read_document<Hit>(R"({"pad":[1,2],"at":{"y":2,"z":3,"x":1},"label":"gun","extra":[{}]})");
  auto b = json::read_document<Hit>(R"(["gun",null,[],7,[1,2,3],[1,2]])");
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->weight, 7);
  EXPECT_EQ(a->channel, ChatChannel::Team);
  EXPECT_EQ(a->at, (FixedVec3{1, 2, 3}));
  EXPECT_FALSE(a->slot.has_value());
}

TEST(JsonExample, FullRecord) {
  auto hit = json::read_document<Hit>(R"({
    "label": "bomb", "slot": 65535, "tags": ["a", "b"], "weight": 255,
    "at": [1, -2, 3], "pad": [-5, 5], "aim": null,
    "sources": [{"type": "aircraft", "payload": {"aircraft_id": 9}},
                {"payload": null, "type": "world"},
                ["aircraft", [4]]],
    "channel": "global", "stamp": -9223372036854775808 })");
  ASSERT_TRUE(hit) << hit.error().display();
  EXPECT_EQ(hit->slot, 65535);
  EXPECT_EQ(hit->tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(hit->sources.size(), 3U);
  EXPECT_EQ(hit->sources[0], DamageSource(AircraftSource{9}));
  EXPECT_EQ(hit->sources[1], DamageSource(WorldSource{}));
  EXPECT_EQ(hit->sources[2], DamageSource(AircraftSource{4}));
  EXPECT_EQ(hit->channel, ChatChannel::Global);
}

TEST(JsonExample, Failures) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"label":"x","pad":[1,2]})", "missing field `at` at line 1 column 25"},
      {R"({"label":"x","label":"y"})", "duplicate field `label` at line 1 column 20"},
      {R"(["x",null,[],7,[1,2,3]])", "invalid length 5, expected struct Hit with 10 elements at line 1 column 23"},
      {R"(["x"])", "invalid length 1, expected struct Hit with 10 elements at line 1 column 5"},
      {R"({"label":"x","at":[1,2,3],"pad":[1]})",
       "invalid length 1, expected an array of length 2 at line 1 column 35"},
      {R"({"label":"x","at":[1,2,3],"pad":[1,2],"weight":256})",
       "invalid value: integer `256`, expected u8 at line 1 column 50"},
      {R"({"label":"x","at":[1,2,3],"pad":[1,2],"channel":"all"})",
       "unknown variant `all`, expected `global` or `team` at line 1 column 53"},
      {R"({"label":"x","at":[1,2,3],"pad":[1,2],"sources":[{"type":"world","payload":{}}]})",
       "invalid type: map, expected unit variant DamageSource::World at line 1 column 75"},
      {R"("x")", "invalid type: string \"x\", expected struct Hit at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<Hit>(c.text), c.error) << c.text;
}

TEST(JsonExample, RefusingAndAliases) {
  EXPECT_EQ(error_of<Answer>(R"({"schema_version":1,"status_url":"u"})"), "");
  EXPECT_EQ(json::read_document<Answer>(R"({"schema_version":1,"status_url":"u"})")->status_url, "u");
  EXPECT_EQ(error_of<Answer>(R"({"schema_version":1,"statusUrl":"u","status_url":"v"})"),
            "duplicate field `statusUrl` at line 1 column 48");
  EXPECT_EQ(error_of<Answer>(R"({"schema_version":1,"state":2})"),
            "unknown field `state`, expected `schema_version` or `statusUrl` at line 1 column 27");
}

TEST(JsonExample, FunctionDefaults) {
  EXPECT_EQ(json::read_document<Snapshot>(R"({"aircraft_id":1})")->aircraft_profile_id, "aircraft/type_a");
  EXPECT_EQ(json::read_document<Snapshot>("[1]")->aircraft_profile_id, "aircraft/type_a");
  EXPECT_EQ(error_of<Snapshot>(R"({"aircraft_id":1,"aircraft_profile_id":null})"),
            "invalid type: null, expected a string at line 1 column 43");
}

TEST(JsonExample, KindTaggedEnum) {
  EXPECT_EQ(json::read_document<Audience>(R"({"side_id":"a","kind":"side"})").value(), Audience(OneSide{"a"}));
  EXPECT_EQ(json::read_document<Audience>(R"(["global"])").value(), Audience(Everyone{}));
  EXPECT_EQ(error_of<Audience>(R"({"kind":"side"})"), "missing field `side_id` at line 1 column 15");
}

TEST(JsonExample, OtherTagKeys) {
  auto s = json::read_document<Shape>(R"({"data":"hello","kind":"label"})");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(*s, Shape(std::string("hello")));
  EXPECT_EQ(error_of<Shape>(R"({"data":1})"), "missing field `kind` at line 1 column 10");
}

}  // namespace
}  // namespace example
