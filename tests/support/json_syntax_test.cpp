// Syntax errors: exact texts and places, read as a kept value, as a skipped
// value under an unknown key, and as a typed record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/support/json_test_util.h"

namespace {

namespace json = tavu::json;
using json_test::outcome;

struct Case {
  // Owns its text because some rows are built at run time, such as the one with 400 nines.
  std::string text;
  // The whole expected outcome, message and position together, or "ok" when the text must be
  // accepted.
  std::string error;
};

TEST(JsonSyntax, ErrorTextsAndPlaces) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[trUe]", "expected ident at line 1 column 4"},
      {"falsy", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[" + std::string(400, '9') + "]", "number out of range at line 1 column 401"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      // A short escape before the end of the text is malformed, not cut off.
      {R"(["\u1"])", "invalid escape at line 1 column 6"},
      {R"(["\u1" ])", "invalid escape at line 1 column 6"},
      {R"(["\u"])", "invalid escape at line 1 column 5"},
      {R"(["\uD800\u"])", "invalid escape at line 1 column 11"},
      {R"(["\uD800\uDC1"])", "invalid escape at line 1 column 14"},
      {R"("\uD800\uDC)", "EOF while parsing a string at line 1 column 11"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      // Ill-formed UTF-8 fails at the first byte that cannot start or continue a sequence.
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xff\xff\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},          // overlong lead
      {"\"\xE0\x80\x80\"", "invalid unicode code point at line 1 column 3"},      // overlong
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\xE2\x82x\"", "invalid unicode code point at line 1 column 4"},         // bad continuation
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},          // cut short by the quote
      {"\"\xE2\x82\\n\"", "invalid unicode code point at line 1 column 4"},       // cut short by an escape
      {"\"a\\n\xff\"", "invalid unicode code point at line 1 column 5"},          // after an escape
      {"{\n\"k\xff\":1}", "invalid unicode code point at line 2 column 3"},       // in a key
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n\"a\" 1}", "expected `:` at line 2 column 5"},
      {"{\r\n  \"a\":1,\n\n  }", "trailing comma at line 4 column 3"},
      {"[1\n", "EOF while parsing a list at line 2 column 0"},
      {json_test::nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
  };
  // Reading as a Value keeps the whole document, so number ranges, UTF-8 and surrogate pairs are
  // checked here as well as the grammar.
  for (const Case& c : cases) EXPECT_EQ(outcome<json::Value>(c.text), c.error) << c.text;
}

// A value skipped under a key that the record does not define is checked
// for syntax with the same texts.
struct Point {
  // The single known member. The rows below give it a valid value first, so an error can only come
  // from what follows.
  std::int32_t x = 0;
};
// Declared next to Point so that argument-dependent lookup on For<Point> finds it. It must not
// call refuse_unknown_keys(), or the key "w" would be rejected before its value was skipped.
constexpr auto json_descriptor(json::For<Point>) {
  return json::record<Point>("Point", json::required("x", &Point::x));
}

TEST(JsonSyntax, SkippedValuesAreCheckedForSyntax) {
  // The common opening takes 11 bytes, so the skipped value starts at column 12: in the first row
  // "[1," fills columns 12 to 14 and the stray brace is at 15. Here "nul" is followed by a brace
  // and is a wrong word, whereas the same letters at the end of the text in the table above are an
  // EOF error. The last two rows hold content that the kept route refuses, and must pass here.
  const Case cases[] = {
      {R"({"x":1,"w":[1,}})", "expected value at line 1 column 15"},
      {R"({"x":1,"w":[1,]})", "trailing comma at line 1 column 15"},
      {R"({"x":1,"w":{"a":1,}})", "trailing comma at line 1 column 19"},
      {R"({"x":1,"w":{"a" 1}})", "expected `:` at line 1 column 17"},
      {R"({"x":1,"w":{1:1}})", "key must be a string at line 1 column 13"},
      {R"({"x":1,"w":[1 2]})", "expected `,` or `]` at line 1 column 15"},
      {R"({"x":1,"w":{"a":1 "b"}})", "expected `,` or `}` at line 1 column 19"},
      {R"({"x":1,"w":nul})", "expected ident at line 1 column 15"},
      {R"({"x":1,"w":01})", "invalid number at line 1 column 13"},
      {R"({"x":1,"w":"\q"})", "invalid escape at line 1 column 14"},
      {R"({"x":1,"w":"\u1"})", "invalid escape at line 1 column 16"},
      {R"({"x":1,"w":"\u1)", "EOF while parsing a string at line 1 column 15"},
      {"{\"x\":1,\"w\":\"\x02\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {R"({"x":1,"w":[[[)", "EOF while parsing a list at line 1 column 14"},
      {R"({"x":1,"w":{"a":{)", "EOF while parsing an object at line 1 column 17"},
      {R"({"x":1,"w":")", "EOF while parsing a string at line 1 column 12"},
      {R"({"x":1,"w":})", "expected value at line 1 column 12"},
      // Only syntax is checked: no range, no UTF-8, no surrogate pairing.
      {R"({"x":1,"w":[1e999,"\uDC00"]})", "ok"},
      {"{\"x\":1,\"w\":\"\xff\"}", "ok"},
  };
  // Reading as Point, not as Value, is what sends "w" down the skipping path.
  for (const Case& c : cases) EXPECT_EQ(outcome<Point>(c.text), c.error) << c.text;
}

TEST(JsonSyntax, ScalarForms) {
  // One array covers the literals, the number forms and the string escapes. The raw string hands
  // the backslashes to the JSON reader untouched, so the reader decodes them and not the C++
  // compiler.
  auto v = json::read_document<json::Value>(
      R"([null,true,false,0,-0,12,-12,1.5,1e2,"a\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t"])");
  // Stops the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(v) << v.error().display();
  const auto& a = v->as_array();
  EXPECT_TRUE(a[0].is_null());
  EXPECT_TRUE(a[1].as_bool());
  EXPECT_FALSE(a[2].as_bool());
  // A plain integer without a sign is kept as unsigned, while -12 further down is read through the
  // signed accessor.
  EXPECT_EQ(a[3].kind(), json::Value::Kind::Unsigned);
  EXPECT_EQ(a[4].kind(), json::Value::Kind::Float);  // -0 is floating point
  // Comparing with 0.0 would not do, because negative zero equals positive zero; only the sign bit
  // shows that the minus was kept.
  EXPECT_TRUE(std::signbit(a[4].as_float()));
  EXPECT_EQ(a[5].as_unsigned(), 12U);
  EXPECT_EQ(a[6].as_signed(), -12);
  // Exact comparison works here because 1.5 and 100 both have exact binary forms.
  EXPECT_EQ(a[7].as_float(), 1.5);
  EXPECT_EQ(a[8].as_float(), 100.0);
  EXPECT_EQ(a[9].as_string(), "a\xC3\xA9\xF0\x9F\x98\x80\"\\/\b\f\n\r\t");
}

// A kept object is a sequence of members, not a map: a repeated key neither replaces the earlier
// member nor fails. Code that looks up a key must therefore decide itself which of the duplicates
// counts.
TEST(JsonSyntax, ObjectsKeepOrderAndDuplicates) {
  auto v = json::read_document<json::Value>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  const auto& o = v->as_object();
  // Must stop the test on a mismatch, as the lines below index up to the third member.
  ASSERT_EQ(o.size(), 3U);
  EXPECT_EQ(o[0].key, "b");
  EXPECT_EQ(o[1].key, "a");
  // The second "b" keeps its own place and value, 3, after "a" instead of being merged into the
  // first.
  EXPECT_EQ(o[2].value.as_unsigned(), 3U);
}

}  // namespace
