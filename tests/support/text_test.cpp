#include "support/text.h"

#include <gtest/gtest.h>

namespace tavu::support {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesIllFormed) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9t\xC3\xA9", true},  // é
      {"\xE2\x82\xAC", true},       // €
      {"\xF0\x9F\x9B\xA9", true},   // U+1F6E9
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // truncated
      {"a\x80", false},             // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// Where the first ill-formed sequence starts and which byte breaks it, past
// the 8-byte ASCII steps as well.
TEST(Utf8, FaultNamesTheSequenceAndItsOffendingByte) {
  struct Case {
    std::string_view bytes;
    std::size_t start, offending;
  };
  const Case cases[] = {
      {"\xFF", 0, 0},
      {"abcdefghij\xC3\xA9\x80", 12, 12},  // lone continuation after ASCII and é
      {"\xC0\xAF", 0, 0},                  // a lead byte that never starts a sequence
      {"\xE0\x80\xAF", 0, 1},              // overlong: the second byte
      {"\xED\xA0\x80", 0, 1},              // surrogate
      {"\xF4\x90\x80\x80", 0, 1},          // above U+10FFFF
      {"xy\xF0\x9F\x9Bz", 2, 5},           // a bad third continuation
      {"\xE2\x82", 0, 2},                  // cut short: the size
      {"0123456789abcdef\xF0", 16, 17},
  };
  for (const auto& c : cases) {
    const auto fault = find_utf8_fault(c.bytes);
    ASSERT_TRUE(fault) << testing::PrintToString(c.bytes);
    EXPECT_EQ(fault->start, c.start) << testing::PrintToString(c.bytes);
    EXPECT_EQ(fault->offending, c.offending) << testing::PrintToString(c.bytes);
  }
  EXPECT_FALSE(find_utf8_fault("0123456789abcdef\xF0\x9F\x9B\xA9 \xC3\xA9"));
}

TEST(UnicodeWhiteSpace, TrimsBothEndsOnly) {
  EXPECT_EQ(trim_unicode_white_space(" \t hi-1920\t "), "hi-1920");
  EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80x y\xC2\xA0"), "x y");  // U+3000, NBSP
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\xA8\n"), "");              // line separator
  EXPECT_EQ(trim_unicode_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not White_Space
  EXPECT_TRUE(is_blank("  \t"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ascii_case_insensitive("1024X768", "1024x768"));
  EXPECT_TRUE(equals_ascii_case_insensitive("HI-1280", "hi-1280"));
  EXPECT_FALSE(
      equals_ascii_case_insensitive("640\xC3\x97"
                                    "480",
                                    "640x480"));
  EXPECT_FALSE(equals_ascii_case_insensitive("ab", "abc"));
  EXPECT_TRUE(starts_with_ascii_case_insensitive("OpenGLES2", "opengl"));
  EXPECT_TRUE(starts_with_ascii_case_insensitive("x", ""));
  EXPECT_FALSE(starts_with_ascii_case_insensitive("open", "opengl"));
  EXPECT_FALSE(starts_with_ascii_case_insensitive("\xC3\x89tat", "\xC3\xA9"));
}

TEST(Utf8Repair, EachMaximalIllFormedSubpartBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string_view, std::string> cases[] = {
      {"", ""},
      {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},                      // a cut-off sequence is one subpart
      {"\xE2\x82z", r + "z"},               // and stops at the first byte that cannot continue it
      {"\xE0\x80\x80", r + r + r},          // an overlong start: each byte alone
      {"\xED\xA0\x80", r + r + r},          // a surrogate likewise
      {"\xF0\x9F\x98", r},                  // four-byte lead with two fitting bytes
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xC0\xAF", r + r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(repair_utf8(in), out) << in;
  EXPECT_EQ(ill_formed_prefix_length("\xF0\x9F\x98x"), 3u);
  EXPECT_EQ(ill_formed_prefix_length("\x80"), 1u);
}

TEST(Utf8Repair, AFilterReplacesTheCodePointsItRefuses) {
  const auto printable = [](char32_t c) { return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)); };
  EXPECT_EQ(repair_utf8("a\tb\xC2\x85"
                        "c\xC3\xA9\xFF",
                        printable),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(repair_utf8("\xE2\x82z", nullptr), "\xEF\xBF\xBDz");
}

TEST(Utf8Encoding, EachCodePointTakesItsShortestForm) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},  // a lone surrogate keeps its three bytes
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, cp);
    EXPECT_EQ(out, "x" + std::string(bytes)) << static_cast<std::uint32_t>(cp);
  }
}

TEST(AsciiCase, LowersAndRaisesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Hello, W\xC3\x89rld 9Z"), "hello, w\xC3\x89rld 9z");
  EXPECT_EQ(ascii_upper("hello, w\xC3\xA9rld 9z"), "HELLO, W\xC3\xA9RLD 9Z");
  static_assert(ascii_upper('q') == 'Q' && ascii_upper('@') == '@' && ascii_upper('{') == '{');
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('[') == '[' && ascii_lower('\xC3') == '\xC3');
}

TEST(LogToken, KeepsLettersDigitsAndTheRulesPunctuationOnly) {
  const LogTokenRule trace{.punctuation = "-.:_", .empty_word = "none", .trim_white_space = true};
  const LogTokenRule capped{.punctuation = "/", .max_characters = 3, .empty_word = "-"};
  struct Case {
    std::string_view in;
    const LogTokenRule& rule;
    std::string_view out;
  };
  const Case cases[] = {
      {" a.b:c-d_e/f\t", trace, "a.b:c-d_e_f"},
      {" \t ", trace, "none"},
      {"caf\xC3\xA9 \xFF\xFE", trace, "caf____"},  // a whole character is one "_", an ill-formed byte too
      {"a/bcd", capped, "a/b"},
      {"\xE3\x81\x82xyz", capped, "_xy"},
      {"", capped, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_token(c.in, c.rule), c.out) << c.in;
  EXPECT_EQ(log_word("x=1\ny"), "x_1_y");
  EXPECT_EQ(log_word(std::string(100, 'q')), std::string(96, 'q'));
}

TEST(LogValueEscaper, KeepsPrintableTextAndEscapesEverythingThatCouldForgeALine) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain text = ok", "plain text = ok"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"a\nfake_line=1", "a\\nfake_line=1"},
      {"cr\rlf", "cr\\rlf"},
      {"tab\there", "tab\\there"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
      {"bell\x07 esc\x1B[2J", "bell\\x07 esc\\x1B[2J"},
      {"del\x7F", "del\\x7F"},
      {"c1\xC2\x85next", "c1\\u{0085}next"},
      {"bad\xFF\xC3", "bad\\xFF\\xC3"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_value(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tavu::support
