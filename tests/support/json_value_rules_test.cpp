// Scalars by member type: integer widths and ranges, floating point,
// strings, booleans, null, and how found values are described.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/json_test_util.h"

namespace {

namespace json = tavu::json;
using json_test::buffered_outcome;
using json_test::outcome;

TEST(JsonValueRules, IntegerWidthsAndRanges) {
  // Whole documents of one integer; the place is the number's last byte.
  EXPECT_EQ(outcome<std::uint16_t>("65535"), "ok");
  EXPECT_EQ(outcome<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(outcome<std::uint16_t>("-1"), "invalid value: integer `-1`, expected u16 at line 1 column 2");
  EXPECT_EQ(outcome<std::uint16_t>("10.0"), "invalid type: floating point `10.0`, expected u16 at line 1 column 4");
  EXPECT_EQ(outcome<std::uint16_t>("1e1"), "invalid type: floating point `10.0`, expected u16 at line 1 column 3");
  EXPECT_EQ(outcome<std::uint16_t>(R"("10")"), "invalid type: string \"10\", expected u16 at line 1 column 4");
  EXPECT_EQ(outcome<std::uint8_t>("255"), "ok");
  EXPECT_EQ(outcome<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(outcome<std::uint32_t>("4294967295"), "ok");
  EXPECT_EQ(outcome<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(outcome<std::uint32_t>("5e0"), "invalid type: floating point `5.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(outcome<std::uint64_t>("18446744073709551615"), "ok");
  EXPECT_EQ(outcome<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(outcome<std::int16_t>("-32768"), "ok");
  EXPECT_EQ(outcome<std::int16_t>("32768"), "invalid value: integer `32768`, expected i16 at line 1 column 5");
  EXPECT_EQ(outcome<std::int32_t>("-2147483648"), "ok");
  EXPECT_EQ(outcome<std::int32_t>("2147483648"),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(outcome<std::int32_t>("-2147483649"),
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
  EXPECT_EQ(outcome<std::int32_t>("-0"), "invalid type: floating point `-0.0`, expected i32 at line 1 column 2");
  EXPECT_EQ(outcome<std::int32_t>("1.5"), "invalid type: floating point `1.5`, expected i32 at line 1 column 3");
  EXPECT_EQ(outcome<std::int32_t>("null"), "invalid type: null, expected i32 at line 1 column 4");
  EXPECT_EQ(outcome<std::int32_t>("true"), "invalid type: boolean `true`, expected i32 at line 1 column 4");
  EXPECT_EQ(outcome<std::int32_t>("[1]"), "invalid type: sequence, expected i32 at line 1 column 0");
  EXPECT_EQ(outcome<std::int32_t>(" {}"), "invalid type: map, expected i32 at line 1 column 1");
  EXPECT_EQ(outcome<std::int64_t>("-9223372036854775808"), "ok");
  EXPECT_EQ(outcome<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(outcome<std::int64_t>("-9223372036854775809"),
            "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20");
  EXPECT_EQ(outcome<std::int64_t>("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(outcome<std::int64_t>("[01]"), "invalid type: sequence, expected i64 at line 1 column 0");

  // The buffered route uses the same texts, without a place.
  EXPECT_EQ(buffered_outcome<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(buffered_outcome<std::uint16_t>("-1"), "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(buffered_outcome<std::uint16_t>("1e1"), "invalid type: floating point `10.0`, expected u16");
  EXPECT_EQ(buffered_outcome<std::uint16_t>(R"("10")"), "invalid type: string \"10\", expected u16");
  EXPECT_EQ(buffered_outcome<std::int32_t>("-0"), "invalid type: floating point `-0.0`, expected i32");
}

TEST(JsonValueRules, FloatingPoint) {
  EXPECT_EQ(*json::read_document<double>("5"), 5.0);
  EXPECT_EQ(*json::read_document<double>("-7"), -7.0);
  EXPECT_EQ(*json::read_document<double>("0.1"), 0.1);
  EXPECT_EQ(*json::read_document<double>("2.2250738585072014e-308"), 2.2250738585072014e-308);
  EXPECT_EQ(*json::read_document<double>("1e-400"), 0.0);
  EXPECT_EQ(*json::read_document<double>("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(*json::read_document<double>("123456789012345678901234567890"), 1.2345678901234568e29);
  EXPECT_EQ(*json::read_document<double>("0e99999999999999999999"), 0.0);
  EXPECT_EQ(outcome<double>("1.8e308"), "number out of range at line 1 column 7");
  EXPECT_EQ(outcome<double>(R"("1")"), "invalid type: string \"1\", expected f64 at line 1 column 3");
}

TEST(JsonValueRules, FloatTextsInMessages) {
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"},         {1.5, "1.5"},         {-0.0, "-0.0"},
      {1e21, "1e21"},       {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {1e-5, "0.00001"},    {1e-7, "1e-7"},       {0.1, "0.1"},
      {1.5e300, "1.5e300"}, {123.456, "123.456"}, {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(json::format_float(d), text);
}

TEST(JsonValueRules, StringsAndBooleans) {
  EXPECT_EQ(*json::read_document<std::string>(R"("a\"b\\c\/\u0041\u00e9\u20ac\ud83d\ude00")"),
            "a\"b\\c/A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(*json::read_document<std::string>("\"\xE2\x82\xAC\x7F\""), "\xE2\x82\xAC\x7F");  // DEL is allowed
  EXPECT_EQ(outcome<std::string>("null"), "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(outcome<std::string>("12"), "invalid type: integer `12`, expected a string at line 1 column 2");
  EXPECT_EQ(outcome<bool>("true"), "ok");
  EXPECT_EQ(outcome<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(outcome<bool>(R"("true")"), "invalid type: string \"true\", expected a boolean at line 1 column 6");
  EXPECT_EQ(outcome<bool>("null"), "invalid type: null, expected a boolean at line 1 column 4");
  // Strings inside messages are quoted with escapes.
  EXPECT_EQ(outcome<bool>(R"("a\"b\\c\n\t\r\u0001")"),
            "invalid type: string \"a\\\"b\\\\c\\n\\t\\r\\u{1}\", expected a boolean at line 1 column 21");
  // A malformed value reports its syntax error, not the type.
  EXPECT_EQ(outcome<bool>(R"("\q")"), "invalid escape at line 1 column 3");
  EXPECT_EQ(outcome<bool>("nul"), "EOF while parsing a value at line 1 column 3");
}

TEST(JsonValueRules, OptionalTakesNull) {
  EXPECT_EQ(json::read_document<std::optional<std::uint8_t>>("null").value(), std::nullopt);
  EXPECT_EQ(json::read_document<std::optional<std::uint8_t>>("7").value(), 7);
  EXPECT_EQ(outcome<std::optional<std::uint8_t>>("nil"), "expected ident at line 1 column 2");
  EXPECT_EQ(outcome<std::optional<std::uint8_t>>("[]"), "invalid type: sequence, expected u8 at line 1 column 0");
  EXPECT_EQ(json::read_content<std::optional<std::uint8_t>>(json::Value::null()).value(), std::nullopt);
}

}  // namespace
