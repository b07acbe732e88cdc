// Records: object and array forms, every presence kind, duplicates, unknown
// keys, nesting limits, lists, fixed arrays and maps, on both routes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/json_test_util.h"

namespace recs {

namespace json = tavu::json;

// Its size of 12 bytes is the unit for the sums in HeldBytesLimit, so another member would change
// the limits and columns expected there.
struct FixedVec3 {
  std::int32_t x = 0, y = 0, z = 0;
  bool operator==(const FixedVec3&) const = default;
};
constexpr auto json_descriptor(json::For<FixedVec3>) {
  using R = FixedVec3;
  // The order given here is the element order of the array form and also the order in which
  // missing members are looked for: {} complains about `x`, and an object with just x and z about
  // `y`.
  return json::record<R>("FixedVec3", json::required("x", &R::x), json::required("y", &R::y),
                         json::required("z", &R::z));
}

// Defaulted members before a required one, an optional without default and
// optionals with a default (left off the end of the array).
struct Field {
  std::string field_id;
  std::optional<std::string> side_id;
  std::vector<std::string> tags;
  std::array<std::int32_t, 2> center_mm{};
  // Same type as side_id but described with json::optional. Both may be absent or null in an
  // object; in the array form this one must have its position filled, if only with null.
  std::optional<std::string> note;
  std::optional<std::array<std::int32_t, 2>> size_mm;
  std::vector<FixedVec3> slots;
  bool operator==(const Field&) const = default;
};
constexpr auto json_descriptor(json::For<Field>) {
  using R = Field;
  // The shortest array that reads ends at note, with five elements; size_mm and slots may follow.
  // Moving a member here changes which arrays are accepted and the lengths named in errors, and
  // the tests' brace initializers rely on the same order in the struct.
  return json::record<R>("Field", json::required("field_id", &R::field_id), json::defaulted("side_id", &R::side_id),
                         json::defaulted("tags", &R::tags), json::required("center_mm", &R::center_mm),
                         json::optional("note", &R::note), json::defaulted("size_mm", &R::size_mm),
                         json::defaulted("slots", &R::slots));
}

struct Single {
  bool on = false;
  bool operator==(const Single&) const = default;
};
constexpr auto json_descriptor(json::For<Single>) {
  return json::record<Single>("Single", json::required("on", &Single::on));
}

// b starts as false in the struct while its descriptor gives true as the default, so a test can
// tell which of the two was applied.
struct AllDefault {
  std::vector<std::uint32_t> a;
  bool b = false;
  bool operator==(const AllDefault&) const = default;
};
constexpr auto json_descriptor(json::For<AllDefault>) {
  using R = AllDefault;
  return json::record<R>("AllDefault", json::defaulted("a", &R::a), json::defaulted("b", &R::b, true));
}

// Each step down opens two levels, the record's brace and the list's bracket. Both count towards
// the nesting limit.
struct Deep {
  std::vector<Deep> next;  // lists of itself, to nest records and lists deeply
  bool operator==(const Deep&) const = default;
};
constexpr auto json_descriptor(json::For<Deep>) {
  return json::record<Deep>("Deep", json::defaulted("next", &Deep::next));
}

struct Holder {
  std::map<std::string, std::uint8_t> platforms;
  // Takes whatever JSON value stands there, null included, so a required member of this type is
  // satisfied by `"server":null`. Leaving the key out is a different matter from giving null.
  json::Value server;
  std::vector<json::Value> entries;
  bool operator==(const Holder&) const = default;
};
constexpr auto json_descriptor(json::For<Holder>) {
  using R = Holder;
  return json::record<R>("Holder", json::required("platforms", &R::platforms), json::required("server", &R::server),
                         json::defaulted("entries", &R::entries));
}

// A document that refuses undefined keys, with a second spelling of one key.
struct Bootstrap {
  std::string schema;
  std::optional<std::string> status_url;
  bool operator==(const Bootstrap&) const = default;
};
constexpr auto json_descriptor(json::For<Bootstrap>) {
  using R = Bootstrap;
  // Both spellings fill the same member and count as one key for duplicates. Errors name the main
  // spelling, so a repeated `status_url` is reported as `statusUrl`, and the list of expected keys
  // leaves the alias out.
  return json::record<R>("Bootstrap", json::required("schemaVersion", &R::schema),
                         json::optional("statusUrl", &R::status_url).alias("status_url"))
      .refuse_unknown_keys();
}
// The same key and alias as in Bootstrap, but unknown keys are skipped, so the alias is tested
// without the refusal.
struct Loose {
  std::optional<std::string> status_url;
  bool operator==(const Loose&) const = default;
};
constexpr auto json_descriptor(json::For<Loose>) {
  return json::record<Loose>("Loose", json::optional("statusUrl", &Loose::status_url).alias("status_url"));
}

struct Empty {
  bool operator==(const Empty&) const = default;
};
// With no members and unknown keys refused, any key at all is an error, and the message has its
// own wording because there are no names to list.
constexpr auto json_descriptor(json::For<Empty>) { return json::record<Empty>("Empty").refuse_unknown_keys(); }

}  // namespace recs

namespace {

using namespace recs;
using json_test::buffered_outcome;
using json_test::outcome;

using json_test::check_both;

TEST(JsonRecord, FixedVec3Cases) {
  check_both<FixedVec3>({
      {R"({"y":2,"z":3,"x":1})", "ok", "ok"},
      {R"({"x":1,"y":2,"z":3,"w":[1,{"a":null}],"w":true})", "ok", "ok"},
      {R"({"x":1,"X":5,"y":2,"z":3})", "ok", "ok"},
      {R"({"\u0078":1,"y":2,"z":3})", "ok", "ok"},
      {R"({"x":1,"x":2,"y":3,"z":4})", "duplicate field `x` at line 1 column 10", "duplicate field `x`"},
      // A repeat is reported at its key's closing quote, whatever follows.
      {R"({"x":1,"x" :2})", "duplicate field `x` at line 1 column 10", "duplicate field `x`"},
      {"{\"x\":1,\"x\"\n\t:2}", "duplicate field `x` at line 1 column 10", "duplicate field `x`"},
      {"{}", "missing field `x` at line 1 column 2", "missing field `x`"},
      {R"({"x":1,"z":3})", "missing field `y` at line 1 column 13", "missing field `y`"},
      {R"({"x":1,"z":3 })", "missing field `y` at line 1 column 14", "missing field `y`"},
      {"[1,2,3]", "ok", "ok"},
      {"[1,2]", "invalid length 2, expected struct FixedVec3 with 3 elements at line 1 column 5",
       "invalid length 2, expected struct FixedVec3 with 3 elements"},
      {"[]", "invalid length 0, expected struct FixedVec3 with 3 elements at line 1 column 2",
       "invalid length 0, expected struct FixedVec3 with 3 elements"},
      {"[1,2,3,4]", "trailing characters at line 1 column 8", "invalid length 4, expected 3 elements in sequence"},
      {"[1,2,3,]", "trailing comma at line 1 column 8", "unparsable: trailing comma at line 1 column 8"},
      {R"({"x":1,"y":2,"z":3,})", "trailing comma at line 1 column 20",
       "unparsable: trailing comma at line 1 column 20"},
      {R"({"x":2147483648,"y":0,"z":0})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":-2147483648,"y":0,"z":0})", "ok", "ok"},
      {R"({"x":1.0,"y":0,"z":0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 8",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"x":"1","y":0,"z":0})", "invalid type: string \"1\", expected i32 at line 1 column 8",
       "invalid type: string \"1\", expected i32"},
      {R"({"x":null,"y":0,"z":0})", "invalid type: null, expected i32 at line 1 column 9",
       "invalid type: null, expected i32"},
      {R"("v")", "invalid type: string \"v\", expected struct FixedVec3 at line 1 column 3",
       "invalid type: string \"v\", expected struct FixedVec3"},
      {"null", "invalid type: null, expected struct FixedVec3 at line 1 column 4",
       "invalid type: null, expected struct FixedVec3"},
      // A bad value is reported before a missing member.
      {R"({"x":true})", "invalid type: boolean `true`, expected i32 at line 1 column 9",
       "invalid type: boolean `true`, expected i32"},
      {"{\"x\":1,\n\"y\":2,\n\"y\":3}", "duplicate field `y` at line 3 column 3", "duplicate field `y`"},
  });
  // The record itself refuses null, as the table shows; wrapping it in an optional turns null into
  // no value.
  EXPECT_EQ(outcome<std::optional<FixedVec3>>("null"), "ok");
}

TEST(JsonRecord, PresenceKinds) {
  // The keys come in another order than the descriptor's, and the five absent members take their
  // empty values.
  auto f = json::read_document<Field>(R"({"center_mm":[1,2],"field_id":"f"})");
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(*f, (Field{"f", std::nullopt, {}, {1, 2}, std::nullopt, std::nullopt, {}}));
  // The array form fills members by position, also in the nested slots, where [1,2,3] is a whole
  // FixedVec3.
  auto g = json::read_document<Field>(R"(["f",null,["t"],[3,4],"n",[5,6],[[1,2,3]]])");
  ASSERT_TRUE(g) << g.error().display();
  EXPECT_EQ(*g, (Field{"f", std::nullopt, {"t"}, {3, 4}, "n", std::array<std::int32_t, 2>{5, 6}, {{1, 2, 3}}}));
  // In a too short array, defaulted members are filled in and their positions passed over. ["f"]
  // therefore gets by side_id and tags and fails at center_mm, position 3, which is why the
  // message says length 3 and not 1. Duplicates go by the key and not by the value: a note of null
  // followed by "x" is still a repeat.
  check_both<Field>({
      // Optional members: absent or null give none; defaulted lists refuse null.
      {R"({"field_id":"f","center_mm":[1,2],"side_id":null,"note":null,"size_mm":null})", "ok", "ok"},
      {R"({"field_id":"f","center_mm":[1,2],"tags":null})",
       "invalid type: null, expected a sequence at line 1 column 45", "invalid type: null, expected a sequence"},
      {R"({"field_id":"f","center_mm":[1,2],"note":null,"note":"x"})", "duplicate field `note` at line 1 column 52",
       "duplicate field `note`"},
      // Array form: defaulted members before a required one still count their positions.
      {R"(["f"])", "invalid length 3, expected struct Field with 7 elements at line 1 column 5",
       "invalid length 3, expected struct Field with 7 elements"},
      {R"(["f",null,[]])", "invalid length 3, expected struct Field with 7 elements at line 1 column 13",
       "invalid length 3, expected struct Field with 7 elements"},
      // An optional member without default needs its position.
      {R"(["f",null,[],[1,2]])", "invalid length 4, expected struct Field with 7 elements at line 1 column 19",
       "invalid length 4, expected struct Field with 7 elements"},
      {R"(["f",null,[],[1,2],null])", "ok", "ok"},
      {R"(["f",null,[],[1,2],null,null,[],1])", "trailing characters at line 1 column 33",
       "invalid length 8, expected 7 elements in sequence"},
      // Fixed arrays.
      {R"({"field_id":"f","center_mm":[1]})", "invalid length 1, expected an array of length 2 at line 1 column 31",
       "invalid length 1, expected an array of length 2"},
      {R"({"field_id":"f","center_mm":[1,2,3]})", "trailing characters at line 1 column 34",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"field_id":"f","center_mm":{}})", "invalid type: map, expected an array of length 2 at line 1 column 28",
       "invalid type: map, expected an array of length 2"},
      {R"({"field_id":"f","center_mm":[1,2],"slots":[[1,2,3],[4,5]]})",
       "invalid length 2, expected struct FixedVec3 with 3 elements at line 1 column 56",
       "invalid length 2, expected struct FixedVec3 with 3 elements"},
  });
}

TEST(JsonRecord, OneMemberAndEmptyRecords) {
  // One member makes the messages use the singular, "1 element".
  check_both<Single>({
      {"[true]", "ok", "ok"},
      {"[]", "invalid length 0, expected struct Single with 1 element at line 1 column 2",
       "invalid length 0, expected struct Single with 1 element"},
      {"[true,false]", "trailing characters at line 1 column 7", "invalid length 2, expected 1 element in sequence"},
  });
  // Null is not the same as absent: b has a default, yet an explicit null is refused as not being
  // a boolean.
  check_both<AllDefault>({
      {"[]", "ok", "ok"},
      {"{}", "ok", "ok"},
      {"[[1]]", "ok", "ok"},
      {R"({"b":null})", "invalid type: null, expected a boolean at line 1 column 9",
       "invalid type: null, expected a boolean"},
  });
  // Shows that the default from the descriptor wins over the struct's initializer, which is false.
  EXPECT_TRUE(json::read_document<AllDefault>("[]")->b);
  // The empty array fits a record without members. The unknown key is reported at its closing
  // quote, column 4, before its value is read.
  check_both<Empty>({
      {"{}", "ok", "ok"},
      {"[]", "ok", "ok"},
      {R"({"a":1})", "unknown field `a`, there are no fields at line 1 column 4",
       "unknown field `a`, there are no fields"},
  });
}

TEST(JsonRecord, RefusingAndAliases) {
  // A null under one spelling already uses up the key, so the other spelling after it is a
  // duplicate. An unknown key is reported where it stands, before its value is read and before
  // missing members are looked for: `extra` fails at column 8 although schemaVersion follows
  // later.
  check_both<Bootstrap>({
      {R"({"schemaVersion":"v","status_url":"u"})", "ok", "ok"},
      {R"({"schemaVersion":"v","statusUrl":"u","status_url":"u"})", "duplicate field `statusUrl` at line 1 column 49",
       "duplicate field `statusUrl`"},
      {R"({"status_url":null,"statusUrl":"u","schemaVersion":"v"})", "duplicate field `statusUrl` at line 1 column 30",
       "duplicate field `statusUrl`"},
      {R"({"schemaVersion":"v","StatusUrl":"u"})",
       "unknown field `StatusUrl`, expected `schemaVersion` or `statusUrl` at line 1 column 32",
       "unknown field `StatusUrl`, expected `schemaVersion` or `statusUrl`"},
      {R"({"extra":{"deep":[1,2]},"schemaVersion":"v"})",
       "unknown field `extra`, expected `schemaVersion` or `statusUrl` at line 1 column 8",
       "unknown field `extra`, expected `schemaVersion` or `statusUrl`"},
      {R"(["v","u",1])", "trailing characters at line 1 column 10",
       "invalid length 3, expected 2 elements in sequence"},
  });
  // The table checks that the alias is accepted; this checks that its value lands in the member.
  EXPECT_EQ(json::read_document<Bootstrap>(R"({"schemaVersion":"v","status_url":"u"})")->status_url, "u");
  check_both<Loose>({
      {R"({"status_url":"u","x":1})", "ok", "ok"},
      {R"({"statusUrl":"u","status_url":"v"})", "duplicate field `statusUrl` at line 1 column 29",
       "duplicate field `statusUrl`"},
  });
}

TEST(JsonRecord, NestingLimit) {
  // Records and lists read 127 levels deep; the 128th fails.
  auto deep = [](std::size_t levels) {  // levels = open brackets and braces at the deepest point
    std::string s;
    for (std::size_t i = 0; i + 1 < levels; i += 2) s += R"({"next":[)";
    if (levels % 2 == 1)
      s += "{}";
    else
      s.pop_back(), s += "[]";
    for (std::size_t i = 0; i + 1 < levels; i += 2) s += "]}";
    return s;
  };
  EXPECT_EQ(outcome<Deep>(deep(127)), "ok");
  // One round is 9 characters long and 64 rounds are opened, so column 576 is the 64th list
  // bracket. That is level 128, so reading stops before the innermost record is reached.
  EXPECT_EQ(outcome<Deep>(deep(129)), "recursion limit exceeded at line 1 column 576");
  EXPECT_EQ(outcome<std::vector<json::Value>>(json_test::nested_arrays(127)), "ok");
  // The column equals the depth here, since the text begins with nothing but opening brackets: the
  // 128th one fails.
  EXPECT_EQ(outcome<std::vector<json::Value>>(json_test::nested_arrays(128)),
            "recursion limit exceeded at line 1 column 128");
  // Skipped values have no limit and no recursion: a million nested arrays.
  const std::string skipped = R"({"x":1,"y":2,"z":3,"w":)" + json_test::nested_arrays(1'000'000) + "}";
  EXPECT_EQ(outcome<FixedVec3>(skipped), "ok");
  // The same with objects and arrays taking turns, 400,000 levels in all, so the skipping has to
  // match two kinds of brackets and pass over keys.
  std::string mixed = R"({"x":1,"y":2,"z":3,"w":)";
  for (int i = 0; i < 200'000; ++i) mixed += R"([{"a":)";
  mixed += "1";
  for (int i = 0; i < 200'000; ++i) mixed += "}]";
  EXPECT_EQ(outcome<FixedVec3>(mixed + "}"), "ok");
  // The skipped value is already closed when the extra `]` comes, so the record's own object meets
  // it and wants a comma or its end. The first 22 characters are compared, which leaves out the
  // place.
  EXPECT_EQ(outcome<FixedVec3>(mixed + "]}").substr(0, 22), "expected `,` or `}` at");
  // A kept value counts every level, also those of unknown keys.
  EXPECT_EQ(outcome<json::Value>(R"({"a":)" + json_test::nested_arrays(126) + "}"), "ok");
  // The object is level 1, so 127 arrays inside it reach level 128. The prefix {"a": takes 5
  // columns, and 5 + 127 gives column 132.
  EXPECT_EQ(outcome<json::Value>(R"({"a":)" + json_test::nested_arrays(127) + "}"),
            "recursion limit exceeded at line 1 column 132");
  // Another limit.
  EXPECT_EQ(outcome<json::Value>(json_test::nested_arrays(10), json::Limits{10}),
            "recursion limit exceeded at line 1 column 10");
  // A limit of n fails at the nth open level, so 10 lets 9 levels through, just as 127 levels pass
  // by default.
  EXPECT_EQ(outcome<json::Value>(json_test::nested_arrays(9), json::Limits{10}), "ok");
  EXPECT_EQ(outcome<json::Value>("[]", json::Limits{0}), "recursion limit exceeded at line 1 column 1");
  // A number opens no level, so it reads even with a limit of 0, while the first bracket of []
  // already fails.
  EXPECT_EQ(outcome<json::Value>("1", json::Limits{0}), "ok");
  // A requested limit of 5000 does not take effect in full: reading still stops at the 1000th
  // bracket.
  EXPECT_EQ(outcome<json::Value>(json_test::nested_arrays(2000), json::Limits{5000}),
            "recursion limit exceeded at line 1 column 1000");
}

// What the values read hold is counted as they are built (a list's room
// before it grows, the bytes of strings and keys, the nodes of a buffered
// value) and bounded by the limit, failing at the place reached.
TEST(JsonRecord, HeldBytesLimit) {
  // The byte counts below are multiples of this size: 4 * 12 = 48 and 8 * 12 = 96.
  static_assert(sizeof(FixedVec3) == 12);
  // Sets the byte limit alone; the nesting limit keeps its default.
  const auto held = [](std::uint64_t bytes) { return json::Limits{.max_held_bytes = bytes}; };
  using Vecs = std::vector<FixedVec3>;
  const std::string four = "[[1,2,3],[1,2,3],[1,2,3],[1,2,3]]";
  // Room for four small records at once, then twice as much.
  EXPECT_EQ(outcome<Vecs>(four, held(48)), "ok");
  // The room for four records is charged as a whole before the first one is read, so the failure
  // is placed at the opening bracket, column 1, and not at the fourth record.
  EXPECT_EQ(outcome<Vecs>(four, held(47)), "decoded size exceeds 47 bytes at line 1 column 1");
  // The fifth record makes the list grow to room for eight, 96 bytes. The place is the comma in
  // column 33, the last character taken before that record.
  EXPECT_EQ(outcome<Vecs>("[[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", held(95)),
            "decoded size exceeds 95 bytes at line 1 column 33");
  // Exactly 96 is enough, so the earlier room of 48 is not added on top when the list grows;
  // otherwise 144 would be needed.
  EXPECT_EQ(outcome<Vecs>("[[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", held(96)), "ok");
  json::Reader reader(four);
  ASSERT_TRUE(json::read_json<Vecs>(reader));
  // The reader keeps the running count, which can be asked for after reading and matches the
  // smallest limit that passed above.
  EXPECT_EQ(reader.held_bytes(), 48U);

  EXPECT_EQ(outcome<std::string>(R"("abcdef")", held(6)), "ok");
  // The bytes between the quotes count, six here. The failure is placed at the closing quote,
  // column 8.
  EXPECT_EQ(outcome<std::string>(R"("abcdef")", held(5)), "decoded size exceeds 5 bytes at line 1 column 8");

  // A held value: room for one member (a record past 64 bytes starts with
  // room for one), the key's bytes, room for four small nodes.
  static_assert(sizeof(json::Value::Member) > 64 && sizeof(json::Value) <= 64);
  // The 2 stands for the key's bytes, "ab". The list has two elements but is charged for four
  // nodes, the room it starts with. That room is the last charge, so one byte less fails at the
  // list's bracket in column 7.
  const std::uint64_t value = sizeof(json::Value::Member) + 2 + 4 * sizeof(json::Value);
  EXPECT_EQ(outcome<json::Value>(R"({"ab":[1,2]})", held(value)), "ok");
  EXPECT_EQ(outcome<json::Value>(R"({"ab":[1,2]})", held(value - 1)),
            "decoded size exceeds " + std::to_string(value - 1) + " bytes at line 1 column 7");
}

TEST(JsonRecord, MapsAndFreeFormValues) {
  // Unlike a record, a map accepts a repeated key and the last value wins: windows is 1 first and
  // ends as 3.
  auto h = json::read_document<Holder>(
      R"({"platforms":{"windows":1,"macos":2,"windows":3},"server":{"a":[1,"x",null]},"entries":[1,"s",{}]})");
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(h->platforms, (std::map<std::string, std::uint8_t>{{"macos", 2}, {"windows", 3}}));
  // Walks the kept value: first member of the object, second element of its list.
  EXPECT_EQ(h->server.as_object()[0].value.as_array()[1].as_string(), "x");
  EXPECT_EQ(h->entries.size(), 3U);
  // A number out of range is placed at its last digit, column 21 for 300. A wrong kind of
  // container is placed one column before its bracket, at the colon: 13 for platforms and 40 for
  // entries.
  check_both<Holder>({
      {R"({"platforms":{},"server":null})", "ok", "ok"},
      {R"({"platforms":[],"server":null})", "invalid type: sequence, expected a map at line 1 column 13",
       "invalid type: sequence, expected a map"},
      {R"({"platforms":{"w":300},"server":null})", "invalid value: integer `300`, expected u8 at line 1 column 21",
       "invalid value: integer `300`, expected u8"},
      {R"({"platforms":{},"server":null,"entries":{}})", "invalid type: map, expected a sequence at line 1 column 40",
       "invalid type: map, expected a sequence"},
  });
}

}  // namespace
