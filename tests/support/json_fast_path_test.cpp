// The reader's fast paths (keys compared in place, plain integers read in
// one pass, names compared in place, strings scanned 16 bytes at a time) give
// exactly what the general paths give: values, error texts and places. Texts
// sit on the edges of each fast path: digit counts around 18, keys around the
// 8-byte words they are compared in, the end of the text inside a key, an
// escaped key equal to the expected one, bytes past 16 in a string.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/json/read.h"

namespace {

namespace json = tavu::json;

// T is named by the caller, since it appears in no argument. The value is passed to show after a
// successful read and not otherwise. Folding success and failure into one string lets a table hold
// a single expected text per case, and the "ok " at the front keeps a value from being mistaken
// for an error.
template <class T, class Show>
std::string outcome(std::string_view text, Show show) {
  auto r = json::read_document<T>(text);
  return r ? "ok " + show(*r) : r.error().display();
}

// fmt writes a std::uint8_t as a number, where a stream would write a character, so one lambda
// serves the four widths.
const auto number = [](auto v) { return fmt::format("{}", v); };

// One text with its expected outcome at four integer types, since whether digits form an integer
// and whether the integer fits its target are separate questions: 256 passes at three of them and
// fails as u8 with invalid value.
struct IntCase {
  std::string text;
  std::string u64, i64, u8, i32;
};

// A number that was read in full and then refused is placed at its last byte: 256 for u8 at column
// 3. A list or object is refused before its bracket is consumed, hence column 0 for [7]. A
// malformed number is placed at the offending byte: 01 at column 2, since no digit may follow a
// leading zero.
TEST(JsonFastPaths, IntegersAtEveryWidth) {
  // A number of 18 digits fits both 64-bit types, so their limits start to matter at 19.
  // 18446744073709551615 is the largest u64; one more is read as the floating point
  // 1.8446744073709552e19, so the message turns from invalid value to invalid type. Below zero the
  // same happens one past -9223372036854775808. -0 becomes -0.0, as an integer cannot hold the
  // sign. A fraction or an exponent makes a floating point whatever its value, so 1e2 is 100.0 and
  // no integer.
  const IntCase cases[] = {
      {"0", "ok 0", "ok 0", "ok 0", "ok 0"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected u8 at line 1 column 2",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 2"},
      {"00", "invalid number at line 1 column 2", "invalid number at line 1 column 2",
       "invalid number at line 1 column 2", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2", "invalid number at line 1 column 2",
       "invalid number at line 1 column 2", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3", "invalid number at line 1 column 3",
       "invalid number at line 1 column 3", "invalid number at line 1 column 3"},
      {"1", "ok 1", "ok 1", "ok 1", "ok 1"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2", "ok -1",
       "invalid value: integer `-1`, expected u8 at line 1 column 2", "ok -1"},
      {"7 ", "ok 7", "ok 7", "ok 7", "ok 7"},
      {" 7", "ok 7", "ok 7", "ok 7", "ok 7"},
      {"[7]", "invalid type: sequence, expected u64 at line 1 column 0",
       "invalid type: sequence, expected i64 at line 1 column 0",
       "invalid type: sequence, expected u8 at line 1 column 0",
       "invalid type: sequence, expected i32 at line 1 column 0"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0", "invalid type: map, expected i64 at line 1 column 0",
       "invalid type: map, expected u8 at line 1 column 0", "invalid type: map, expected i32 at line 1 column 0"},
      {"\"7\"", "invalid type: string \"7\", expected u64 at line 1 column 3",
       "invalid type: string \"7\", expected i64 at line 1 column 3",
       "invalid type: string \"7\", expected u8 at line 1 column 3",
       "invalid type: string \"7\", expected i32 at line 1 column 3"},
      {"null", "invalid type: null, expected u64 at line 1 column 4",
       "invalid type: null, expected i64 at line 1 column 4", "invalid type: null, expected u8 at line 1 column 4",
       "invalid type: null, expected i32 at line 1 column 4"},
      {"123456789012345678", "ok 123456789012345678", "ok 123456789012345678",
       "invalid value: integer `123456789012345678`, expected u8 at line 1 column 18",
       "invalid value: integer `123456789012345678`, expected i32 at line 1 column 18"},
      {"999999999999999999", "ok 999999999999999999", "ok 999999999999999999",
       "invalid value: integer `999999999999999999`, expected u8 at line 1 column 18",
       "invalid value: integer `999999999999999999`, expected i32 at line 1 column 18"},
      {"-999999999999999999", "invalid value: integer `-999999999999999999`, expected u64 at line 1 column 19",
       "ok -999999999999999999", "invalid value: integer `-999999999999999999`, expected u8 at line 1 column 19",
       "invalid value: integer `-999999999999999999`, expected i32 at line 1 column 19"},
      {"1234567890123456789", "ok 1234567890123456789", "ok 1234567890123456789",
       "invalid value: integer `1234567890123456789`, expected u8 at line 1 column 19",
       "invalid value: integer `1234567890123456789`, expected i32 at line 1 column 19"},
      {"12345678901234567890", "ok 12345678901234567890",
       "invalid value: integer `12345678901234567890`, expected i64 at line 1 column 20",
       "invalid value: integer `12345678901234567890`, expected u8 at line 1 column 20",
       "invalid value: integer `12345678901234567890`, expected i32 at line 1 column 20"},
      {"18446744073709551615", "ok 18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 20",
       "invalid value: integer `18446744073709551615`, expected u8 at line 1 column 20",
       "invalid value: integer `18446744073709551615`, expected i32 at line 1 column 20"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20",
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 20",
       "invalid type: floating point `1.8446744073709552e19`, expected u8 at line 1 column 20",
       "invalid type: floating point `1.8446744073709552e19`, expected i32 at line 1 column 20"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20",
       "ok -9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8 at line 1 column 20",
       "invalid value: integer `-9223372036854775808`, expected i32 at line 1 column 20"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column 20",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20",
       "invalid type: floating point `-9.223372036854776e18`, expected u8 at line 1 column 20",
       "invalid type: floating point `-9.223372036854776e18`, expected i32 at line 1 column 20"},
      {"255", "ok 255", "ok 255", "ok 255", "ok 255"},
      {"256", "ok 256", "ok 256", "invalid value: integer `256`, expected u8 at line 1 column 3", "ok 256"},
      {"-128", "invalid value: integer `-128`, expected u64 at line 1 column 4", "ok -128",
       "invalid value: integer `-128`, expected u8 at line 1 column 4", "ok -128"},
      {"-129", "invalid value: integer `-129`, expected u64 at line 1 column 4", "ok -129",
       "invalid value: integer `-129`, expected u8 at line 1 column 4", "ok -129"},
      {"2147483647", "ok 2147483647", "ok 2147483647",
       "invalid value: integer `2147483647`, expected u8 at line 1 column 10", "ok 2147483647"},
      {"2147483648", "ok 2147483648", "ok 2147483648",
       "invalid value: integer `2147483648`, expected u8 at line 1 column 10",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483648", "invalid value: integer `-2147483648`, expected u64 at line 1 column 11", "ok -2147483648",
       "invalid value: integer `-2147483648`, expected u8 at line 1 column 11", "ok -2147483648"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected u64 at line 1 column 11", "ok -2147483649",
       "invalid value: integer `-2147483649`, expected u8 at line 1 column 11",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 3",
       "invalid type: floating point `1.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i32 at line 1 column 3"},
      {"1E2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected u8 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i32 at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2", "EOF while parsing a value at line 1 column 2",
       "EOF while parsing a value at line 1 column 2", "EOF while parsing a value at line 1 column 2"},
      {"1x", "trailing characters at line 1 column 2", "trailing characters at line 1 column 2",
       "trailing characters at line 1 column 2", "trailing characters at line 1 column 2"},
      {"1-", "trailing characters at line 1 column 2", "trailing characters at line 1 column 2",
       "trailing characters at line 1 column 2", "trailing characters at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1", "EOF while parsing a value at line 1 column 1",
       "EOF while parsing a value at line 1 column 1", "EOF while parsing a value at line 1 column 1"},
      {"--1", "invalid number at line 1 column 2", "invalid number at line 1 column 2",
       "invalid number at line 1 column 2", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1", "expected value at line 1 column 1",
       "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {"12345678901234567.5", "invalid type: floating point `1.2345678901234568e16`, expected u64 at line 1 column 19",
       "invalid type: floating point `1.2345678901234568e16`, expected i64 at line 1 column 19",
       "invalid type: floating point `1.2345678901234568e16`, expected u8 at line 1 column 19",
       "invalid type: floating point `1.2345678901234568e16`, expected i32 at line 1 column 19"},
      {"123456789012345678e0", "invalid type: floating point `1.2345678901234568e17`, expected u64 at line 1 column 20",
       "invalid type: floating point `1.2345678901234568e17`, expected i64 at line 1 column 20",
       "invalid type: floating point `1.2345678901234568e17`, expected u8 at line 1 column 20",
       "invalid type: floating point `1.2345678901234568e17`, expected i32 at line 1 column 20"},
      {"0.5", "invalid type: floating point `0.5`, expected u64 at line 1 column 3",
       "invalid type: floating point `0.5`, expected i64 at line 1 column 3",
       "invalid type: floating point `0.5`, expected u8 at line 1 column 3",
       "invalid type: floating point `0.5`, expected i32 at line 1 column 3"},
      {"-0.0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 4",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 4",
       "invalid type: floating point `-0.0`, expected u8 at line 1 column 4",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 4"},
      {"00000000000000000001", "invalid number at line 1 column 2", "invalid number at line 1 column 2",
       "invalid number at line 1 column 2", "invalid number at line 1 column 2"},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(outcome<std::uint64_t>(c.text, number), c.u64) << c.text;
    EXPECT_EQ(outcome<std::int64_t>(c.text, number), c.i64) << c.text;
    EXPECT_EQ(outcome<std::uint8_t>(c.text, number), c.u8) << c.text;
    EXPECT_EQ(outcome<std::int32_t>(c.text, number), c.i32) << c.text;
    // Followed by enough bytes for the eight-at-a-time digit reads, the same
    // text gives the same outcome (unless it ended at the end of the text).
    if (c.u64.find("EOF") != std::string::npos) continue;
    // Spaces are accepted after a value, so the padding changes how many bytes can be loaded and
    // not what the text means; with no newline in it, line and column stay as they were.
    const std::string padded = c.text + std::string(16, ' ');
    EXPECT_EQ(outcome<std::uint64_t>(padded, number), c.u64) << c.text;
    EXPECT_EQ(outcome<std::int64_t>(padded, number), c.i64) << c.text;
    EXPECT_EQ(outcome<std::int32_t>(padded, number), c.i32) << c.text;
  }
}

// Every count of leading digits (0 to 8) before every possible next byte,
// against a byte-by-byte reading.
TEST(JsonFastPaths, EightDigitsAtATime) {
  // Holds each digit once and not in counting order, so that two digits swapped in the reading
  // would change the value.
  const std::string digits = "9071538264";
  for (std::size_t n = 0; n <= 8; ++n) {
    // At n = 8 there is no room for next, and the 256 turns repeat the same word.
    for (int next = 0; next < 256; ++next) {
      const bool next_is_digit = next >= '0' && next <= '9';
      unsigned char bytes[8];
      // n digits, then the byte under test, then filler from 0xFF downwards, which holds no
      // digits. Starting at n varies the digits: for n = 3 the bytes are '1', '5', '3', next,
      // 0xFB, 0xFA, 0xF9, 0xF8.
      for (std::size_t i = 0; i < 8; ++i) bytes[i] = i < n ? digits[(i + n) % 10] : (i == n ? next : 0xFF - i);
      std::uint64_t word;
      // memcpy loads the bytes in the machine's own order without needing alignment;
      // leading_digits and digits_value must be given words loaded this way.
      std::memcpy(&word, bytes, 8);
      // Counted from the bytes and not taken from n, because a digit in next makes the run one
      // longer: n = 3 with next '7' gives 4.
      std::size_t expected_count = 0;
      while (expected_count < 8 && bytes[expected_count] >= '0' && bytes[expected_count] <= '9') ++expected_count;
      ASSERT_EQ(json::leading_digits(word), expected_count) << n << " " << next;
      // Past these two checks the run is exactly n digits long, and digits_value is called with
      // counts from 1 to 7: 0 and 8 are left out.
      if (n == 8 || next_is_digit) continue;
      ASSERT_EQ(expected_count, n);
      if (n == 0) continue;
      std::uint64_t expected_value = 0;
      // The plain decimal step serves as the reference: '1', '5', '3' becomes 1, 15, 153. With at
      // most seven digits it cannot overflow.
      for (std::size_t i = 0; i < n; ++i) expected_value = expected_value * 10 + (bytes[i] - '0');
      ASSERT_EQ(json::digits_value(word, n), expected_value) << n << " " << next;
    }
  }
  // Numbers of every length inside a longer text.
  std::string list = "[";
  // Filled in step with the text, so that each element of the list read back has its counterpart
  // at the same index here.
  std::vector<std::uint64_t> expected;
  // Each pattern has 19 digits and gives its prefixes of 1 to 19 digits, 76 numbers in total. The
  // largest, 9999999999999999999, is above the i64 limit but below 18446744073709551615, so it
  // still fits std::uint64_t. The changing lengths make the numbers start at varying offsets in
  // the text.
  for (const char* pattern :
       {"1234567890123456789", "9876543210987654321", "1000000000000000009", "9999999999999999999"}) {
    for (std::size_t n = 1; n <= 19; ++n) {
      const std::string text(pattern, n);
      expected.push_back(std::stoull(text));
      // The space after even lengths makes the reader skip whitespace before some numbers and not
      // before others.
      list += text + (n % 2 == 0 ? ", " : ",");
    }
  }
  // Each number was followed by a comma, and a trailing comma is an error, so a last 0 closes the
  // list.
  list += "0]";
  expected.push_back(0);
  auto read = json::read_document<std::vector<std::uint64_t>>(list);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(*read, expected);
}

// Keys of 7, 8, 15, 16, 23 and 24 bytes: the closing quote falls on either
// side of a word boundary, and the longest key is compared with memcmp.
struct Keys {
  std::uint8_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};
// Member order matters twice: it is the order of the array form, and the first required key that
// was not found is the one reported, so {"seven7":1} names `seven77`. The last key is defaulted,
// so a document may leave it out and get 0.
constexpr auto json_descriptor(json::For<Keys>) {
  return json::record<Keys>("Keys", json::required("seven77", &Keys::a), json::required("eight888", &Keys::b),
                            json::required("fifteen15151515", &Keys::c), json::required("sixteen161616161", &Keys::d),
                            json::required("twentythree2323232323232", &Keys::e),
                            json::defaulted("twentyfour24242424242424", &Keys::f));
}

// Shared by the tables below. outcome is the whole string that the function of the same name
// returns, either ok with the shown value or the error text.
struct Case {
  std::string text;
  std::string outcome;
};

TEST(JsonFastPaths, KeysComparedInPlace) {
  // Several texts stop one byte later than another, which changes what the reader was waiting for:
  // {"seven77 ends in a string at column 9, one more quote ends in an object at column 10, the
  // colon after it ends in a value at column 11, and the 1 ends in an object at column 12. A bad
  // byte inside a key wins over the key comparison: 0xFF after seven77 is refused at its own
  // column, 10.
  const Case cases[] = {
      {R"({"seven77":1,"eight888":2,"fifteen15151515":3,"sixteen161616161":4,"twentythree2323232323232":5,"twentyfour24242424242424":6})",
       "ok 1 2 3 4 5 6"},
      {R"({ "seven77" : 1 , "eight888" : 2 , "fifteen15151515" : 3 , "sixteen161616161" : 4 , "twentythree2323232323232" : 5 , "twentyfour24242424242424" : 6 })",
       "ok 1 2 3 4 5 6"},
      {R"({"twentyfour24242424242424":6,"twentythree2323232323232":5,"sixteen161616161":4,"fifteen15151515":3,"eight888":2,"seven77":1})",
       "ok 1 2 3 4 5 6"},
      {R"({"sev\u0065n77":1,"eight888":2,"fifteen15151515":3,"sixteen161616161":4,"twentythree2323232323232":5,"twentyfour24242424242424":6})",
       "ok 1 2 3 4 5 6"},
      {R"({"seven77":1,"sev\u0065n77":2})", "duplicate field `seven77` at line 1 column 27"},
      {R"({"seven77":1,"seven77":2})", "duplicate field `seven77` at line 1 column 22"},
      {R"({"seven77":1,"eight888":2,"eight888":2})", "duplicate field `eight888` at line 1 column 36"},
      {R"({"eight888":2,"seven77":1,"eight888":3})", "duplicate field `eight888` at line 1 column 36"},
      {R"({"eight888":2,"seven77":1,"eight888" :3})", "duplicate field `eight888` at line 1 column 36"},
      {R"({"seven77" :1,"eight888": 2,"fifteen15151515"  :3,"sixteen161616161":4,"twentythree2323232323232":5})",
       "ok 1 2 3 4 5 0"},
      {R"({"seven77":1,"eight888":2,"fifteen15151515"})", "expected `:` at line 1 column 44"},
      {R"({"seven77":1,"eight888";2})", "expected `:` at line 1 column 24"},
      {R"({"seven7":1})", "missing field `seven77` at line 1 column 12"},
      {R"({"seven777":1})", "missing field `seven77` at line 1 column 14"},
      {R"({"seven77":1,"eight88":2})", "missing field `eight888` at line 1 column 25"},
      {R"({"Seven77":1})", "missing field `seven77` at line 1 column 13"},
      {R"({"seven77")", "EOF while parsing an object at line 1 column 10"},
      {R"({"seven77)", "EOF while parsing a string at line 1 column 9"},
      {R"({"seven7)", "EOF while parsing a string at line 1 column 8"},
      {R"({"seven77":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"seven77":1)", "EOF while parsing an object at line 1 column 12"},
      {R"({"seven77":1,)", "EOF while parsing a value at line 1 column 13"},
      {R"({"seven77":1,"eight8)", "EOF while parsing a string at line 1 column 20"},
      {R"({"seven77":1,"eight888")", "EOF while parsing an object at line 1 column 23"},
      {R"({"seven77":1,"eight888":2)", "EOF while parsing an object at line 1 column 25"},
      {R"({"seven77":1,"eight888":-)", "EOF while parsing a value at line 1 column 25"},
      {R"({"seven77":1,"eight888":25)", "EOF while parsing an object at line 1 column 26"},
      {R"({"seven77":1,"eight888":256})", "invalid value: integer `256`, expected u8 at line 1 column 27"},
      {R"({"seven77"x)", "expected `:` at line 1 column 11"},
      {R"({"seven77":1,})", "trailing comma at line 1 column 14"},
      {R"({"seven77":1 "eight888":2})", "expected `,` or `}` at line 1 column 14"},
      {R"({"seven77":1,,"eight888":2})", "key must be a string at line 1 column 14"},
      {R"({,"seven77":1})", "key must be a string at line 1 column 2"},
      {R"({"seven77":1,"twentyfour24242424242424":6,"twentythree2323232323232")",
       "EOF while parsing an object at line 1 column 68"},
      {R"({"seven77":1,"eight888":2,"fifteen15151515":3,"sixteen161616161":4,"twentythree2323232323232":5,"twentyfour24242424242424")",
       "EOF while parsing an object at line 1 column 122"},
      {R"({"seven77":1,"eight888":2,"fifteen15151515":3,"sixteen161616161":4,"twentythree2323232323232":5,"twentyfour2424242424242)",
       "EOF while parsing a string at line 1 column 120"},
      {"{\"seven77\":1,\"eight888\":2,\"fifteen15151515\":3,\"sixteen161616161\":4,\"twentythree2323232323232\":5,"
       "\"twentyfour24242424242424\":6,\"\xc3\xa9\":[1,{}]}",
       "ok 1 2 3 4 5 6"},
      {"{\"seven77\":1,\"\xff\":2}", "invalid unicode code point at line 1 column 15"},
      {"{\"seven77\xff\":1}", "invalid unicode code point at line 1 column 10"},
      {"{\"seven77\\n\":1}", "missing field `seven77` at line 1 column 15"},
      {"[1,2,3,4,5,6]", "ok 1 2 3 4 5 6"},
      {"[1,2,3,4,5,6,7]", "trailing characters at line 1 column 14"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
  };
  // Prints the members in descriptor order, so a value stored in the wrong member changes the
  // string.
  const auto show = [](const Keys& k) { return fmt::format("{} {} {} {} {} {}", k.a, k.b, k.c, k.d, k.e, k.f); };
  for (const Case& c : cases) EXPECT_EQ(outcome<Keys>(c.text, show), c.outcome) << c.text;
}

// true, false and null compared as whole words give what reading them byte
// by byte gives, also where the text ends inside or right after the word, and
// an optional string member reads as an optional string value does.
struct Words {
  bool flag = false;
  std::optional<std::string> note;
  // Has three states: absent or null gives none, which is not the same as false.
  std::optional<bool> maybe;
};
constexpr auto json_descriptor(json::For<Words>) {
  return json::record<Words>("Words", json::required("flag", &Words::flag), json::optional("note", &Words::note),
                             json::optional("maybe", &Words::maybe));
}

TEST(JsonFastPaths, WordsComparedWhole) {
  // A word that differs is refused at the first differing byte, so tru} fails at column 12, on the
  // brace; one that the text cuts off is an end-of-text error instead. The spelling is checked
  // before the type: nul} for a boolean is a bad word, null is a wrong type. A letter after a full
  // word, as in trueX, does not spoil the word but stands where a comma or brace is due, at column
  // 13.
  const Case cases[] = {
      {R"({"flag":true,"note":null,"maybe":false})", "ok 1 - 0"},
      {R"({"flag":false,"note":"x","maybe":null})", "ok 0 x -"},
      {R"({"maybe":true,"note":"","flag":false})", "ok 0  1"},
      {R"({"flag":true})", "ok 1 - -"},
      {R"({"flag":tru})", "expected ident at line 1 column 12"},
      {R"({"flag":truE})", "expected ident at line 1 column 12"},
      {R"({"flag":fals})", "expected ident at line 1 column 13"},
      {R"({"flag":trueX})", "expected `,` or `}` at line 1 column 13"},
      {R"({"flag":nul})", "expected ident at line 1 column 12"},
      {R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
      {R"({"flag":true,"note":nulL})", "expected ident at line 1 column 24"},
      {R"({"flag":true,"note":nullnull})", "expected `,` or `}` at line 1 column 25"},
      {R"({"flag":true,"note":1})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"flag":true,"note":"a\u00e9"})", "ok 1 a\xc3\xa9 -"},
      {R"({"flag":true,"maybe":nu)", "EOF while parsing a value at line 1 column 23"},
      {R"({"flag":true,"maybe":tr)", "EOF while parsing a value at line 1 column 23"},
      {R"({"flag":t)", "EOF while parsing a value at line 1 column 9"},
      {R"({"flag":true)", "EOF while parsing an object at line 1 column 12"},
      {R"({"flag":false)", "EOF while parsing an object at line 1 column 13"},
      {"true", "invalid type: boolean `true`, expected struct Words at line 1 column 4"},
  };
  const auto show = [](const Words& w) {
    // A dash stands for none. An empty note prints as nothing, which leaves two spaces in a row in
    // that case's expected text, and so stays apart from a missing one.
    return fmt::format("{} {} {}", w.flag ? 1 : 0, w.note ? *w.note : "-", w.maybe ? (*w.maybe ? "1" : "0") : "-");
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Words>(c.text, show), c.outcome) << c.text;
  // The words alone, with and without room after them.
  const Case bare[] = {{"true", "ok 1"},
                       {"false", "ok 0"},
                       {"tru", "EOF while parsing a value at line 1 column 3"},
                       {"true ", "ok 1"},
                       {"truex", "trailing characters at line 1 column 5"},
                       {"null", "invalid type: null, expected a boolean at line 1 column 4"}};
  // At the top level there is no object to close, so truex is a full word with trailing characters
  // after it, at column 5.
  for (const Case& c : bare)
    EXPECT_EQ(outcome<bool>(c.text, [](bool b) { return std::string(b ? "1" : "0"); }), c.outcome) << c.text;
}

// A name that is not plain ASCII never takes the in-place comparison.
enum class Mode : std::uint8_t { On, Off, Cafe };
constexpr auto json_descriptor(json::For<Mode>) {
  return json::unit_enum<Mode>({{"on", Mode::On}, {"off", Mode::Off}, {"caf\xc3\xa9", Mode::Cafe}});
}
// The cases write mode first and text second, so after "on" the content of the second string
// starts at column 22, which is where the expected columns are counted from.
struct Tagged {
  Mode mode = Mode::On;
  std::string text;
};
constexpr auto json_descriptor(json::For<Tagged>) {
  return json::record<Tagged>("Tagged", json::required("mode", &Tagged::mode), json::required("text", &Tagged::text));
}

// Names must match in full and in case: o, onn and ON are unknown. A name spelled with an escape,
// or written as {"on":null}, still gives the same value as the plain one. An unknown name is
// placed at its closing quote: column 11 for o, 13 for onn.
TEST(JsonFastPaths, EnumNamesAndLongStrings) {
  // The strings put the byte that matters near or past a 16-byte step: 20 letters fill columns 22
  // to 41, so the control character after them is at 42. Scanning must resume properly after an
  // escape: sixteen letters, \n in two bytes and sixteen more put 0xFF at column 56. A multi-byte
  // character broken off by the quote is an invalid code point at the quote; broken off by the end
  // of the text it is an end-of-text error. Some literals are split after \xa9 or \x80 because a
  // following letter a would join the hex escape.
  const Case cases[] = {
      {R"({"mode":"on","text":"x"})", "ok 0 x"},
      {R"({"mode":"off","text":"x"})", "ok 1 x"},
      {R"({"mode":"o","text":"x"})",
       "unknown variant `o`, expected one of `on`, `off`, `caf\xc3\xa9` at line 1 column 11"},
      {R"({"mode":"onn","text":"x"})",
       "unknown variant `onn`, expected one of `on`, `off`, `caf\xc3\xa9` at line 1 column 13"},
      {R"({"mode":"on)", "EOF while parsing a string at line 1 column 11"},
      {R"({"mode":"on")", "EOF while parsing an object at line 1 column 12"},
      {R"({"mode":"\u006fn","text":"x"})", "ok 0 x"},
      {R"({"mode":{"on":null},"text":"x"})", "ok 0 x"},
      {R"({"mode":"ON","text":"x"})",
       "unknown variant `ON`, expected one of `on`, `off`, `caf\xc3\xa9` at line 1 column 12"},
      {R"({"mode":"caf\u00e9","text":"x"})", "ok 2 x"},
      {"{\"mode\":\"caf\xc3\xa9\",\"text\":\"x\"}", "ok 2 x"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaa\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 42"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaa\xff\"}", "invalid unicode code point at line 1 column 39"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xc3\xa9\"}",
       "ok 0 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xc3\xa9"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaa\xe2\x82\"}", "invalid unicode code point at line 1 column 44"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaa\\nbbbbbbbbbbbbbbbb\xff\"}",
       "invalid unicode code point at line 1 column 56"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaa\\nbbbbbbbbbbbbbbbb\"}", "ok 0 aaaaaaaaaaaaaaaa\nbbbbbbbbbbbbbbbb"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaa\"}", "ok 0 aaaaaaaaaaaaaaa"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaa\"}", "ok 0 aaaaaaaaaaaaaaaa"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaa\"}", "ok 0 aaaaaaaaaaaaaaaaa"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaaaaaaa", "EOF while parsing a string at line 1 column 46"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaaaaaa\xc3", "EOF while parsing a string at line 1 column 46"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaa\xc3\xa9"
       "aaaaaaaaaaaaaaaaaa\\u00e9\xe2\x82\xac\"}",
       "ok 0 aaaaaaa\xc3\xa9"
       "aaaaaaaaaaaaaaaaaa\xc3\xa9\xe2\x82\xac"},
      {"{\"mode\":\"on\",\"text\":\"\xf0\x9f\x98\x80"
       "aaaaaaaaaaaaaaaaaaaaaa\x7f\"}",
       "ok 0 \xf0\x9f\x98\x80"
       "aaaaaaaaaaaaaaaaaaaaaa\x7f"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaa\\\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\\\\"}",
       "ok 0 aaaaaaaaaaaaaaaaaaaaaaaaaaaa\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\"},
      {"{\"mode\":\"on\",\"text\":\"aaaaaaaaaaaaaa\x1f\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 36"},
  };
  // The mode is shown as its number, On 0, Off 1 and Cafe 2, in the order of the enum.
  const auto show = [](const Tagged& t) { return fmt::format("{} {}", static_cast<int>(t.mode), t.text); };
  for (const Case& c : cases) EXPECT_EQ(outcome<Tagged>(c.text, show), c.outcome) << c.text;
}

}  // namespace
