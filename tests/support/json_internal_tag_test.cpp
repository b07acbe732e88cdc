// Enums tagged by a key among their own members ("kind"), on both routes.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/json_test_util.h"

namespace feed {

namespace json = tavu::json;

// Has no descriptor of its own: Audience lists it as a unit variant, so reading one needs just the
// tag. Other keys beside the tag are ignored, even a `side_id` of the wrong type.
struct Global {
  bool operator==(const Global&) const = default;
};
struct Side {
  std::string side_id;
  bool operator==(const Side&) const = default;
};
constexpr auto json_descriptor(json::For<Side>) {
  // struct_variant() makes length errors say "struct variant FeedAudience::Side" where a plain
  // record says "struct". The tag is not a member here and is not counted as an element.
  return json::record<Side>("FeedAudience::Side", json::required("side_id", &Side::side_id)).struct_variant();
}
struct Personal {
  std::string player_id;
  bool operator==(const Personal&) const = default;
};
constexpr auto json_descriptor(json::For<Personal>) {
  return json::record<Personal>("FeedAudience::Personal", json::required("player_id", &Personal::player_id))
      .struct_variant();
}
// Deriving gives a distinct type in this namespace to hang the descriptor on. The inherited
// constructors let the tables below write Global{} or Side{"a"} where an Audience is expected.
struct Audience : std::variant<Global, Side, Personal> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Audience>) {
  // The tags stand in the order of the std::variant alternatives. The order is also visible to
  // callers, since the buffered route takes a position as tag: 0 is global, 1 side, 2 personal.
  return json::internally_tagged<Audience>("FeedAudience", "kind", json::unit_variant("global"), json::variant("side"),
                                           json::variant("personal"));
}

}  // namespace feed

namespace {

using namespace feed;
using json_test::buffered_outcome;
using json_test::outcome;

TEST(JsonInternalTag, Reads) {
  // The tag may come after the members in an object, but leads in the array form, with the
  // variant's members behind it.
  const std::pair<const char*, Audience> cases[] = {
      {R"({"kind":"global"})", Global{}},
      {R"({"kind":"global","x":[1,{}],"side_id":3})", Global{}},
      {R"({"side_id":"a","kind":"side"})", Side{"a"}},
      {R"({"kind":"personal","player_id":"p","other":null})", Personal{"p"}},
      {R"(["global"])", Global{}},
      {R"(["side","a"])", Side{"a"}},
  };
  for (const auto& [text, expected] : cases) {
    auto a = json::read_document<Audience>(text);
    ASSERT_TRUE(a) << text << ": " << a.error().display();
    EXPECT_EQ(*a, expected) << text;
    // Second route: the text becomes a Value first and the Audience is read from that, with the
    // same result expected.
    auto v = json::read_document<json::Value>(text);
    auto b = json::read_content<Audience>(*v);
    ASSERT_TRUE(b) << text << ": " << b.error().display();
    EXPECT_EQ(*b, expected) << text;
  }
  // The buffered route also takes the variant's position.
  EXPECT_EQ(buffered_outcome<Audience>(R"({"kind":1,"side_id":"a"})"), "ok");
  // Three variants give positions 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(buffered_outcome<Audience>(R"({"kind":3})"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(JsonInternalTag, Failures) {
  struct Case {
    const char* text;
    const char* direct;
  };
  // Tag errors are placed at the tag itself, for example column 14, the closing quote of "Side".
  // Errors in the members of the object form are placed at its closing brace: the 7 stands in
  // column 26 but is reported at 27. Array lengths leave out the tag, so ["side","a","b"] has
  // length 2.
  const Case cases[] = {
      {R"("global")",
       "invalid type: string \"global\", expected internally tagged enum FeedAudience at line 1 column 8"},
      {"{}", "missing field `kind` at line 1 column 2"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {R"({"kind":"side","kind":"side"})", "duplicate field `kind` at line 1 column 21"},
      {R"({"kind":"side","kind" :"side"})", "duplicate field `kind` at line 1 column 21"},
      {R"({"kind":"Side"})",
       "unknown variant `Side`, expected one of `global`, `side`, `personal` at line 1 column 14"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"side","side_id":7})", "invalid type: integer `7`, expected a string at line 1 column 27"},
      {R"({"kind":"side"})", "missing field `side_id` at line 1 column 15"},
      {R"({"kind":"side","side_id":"a","side_id":"b"})", "duplicate field `side_id` at line 1 column 43"},
      {R"(["global",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
      {R"(["side"])", "invalid length 0, expected struct variant FeedAudience::Side with 1 element at line 1 column 8"},
      {R"(["side","a","b"])", "invalid length 2, expected 1 element in sequence at line 1 column 16"},
      {R"(["personal"])",
       "invalid length 0, expected struct variant FeedAudience::Personal with 1 element at line 1 column 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<Audience>(c.text), c.direct) << c.text;
    // The buffered route gives the same message without a place.
    std::string message = c.direct;
    message = message.substr(0, message.rfind(" at line"));
    // The routes differ here: the direct one wants a string as tag, while the buffered one accepts
    // the number, picks the variant and then misses its member.
    if (std::string(c.text) == R"({"kind":1})") message = "missing field `side_id`";  // 1 is the position of "side"
    EXPECT_EQ(buffered_outcome<Audience>(c.text), message) << c.text;
  }
}

}  // namespace
