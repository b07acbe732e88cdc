/*
 * Checks how environment text turns into switches, flags and numbers. The readers take the
 * environment as a lookup function, so most tests answer from a map through lookup_of and only the
 * last one touches the process environment. The readers differ in how strict they are about letter
 * case and surrounding spaces, and the cases sit where they part.
 */
#include "support/env.h"

#include <gtest/gtest.h>

#include <map>

namespace tavu::support {
namespace {

// The returned function owns the map, so it outlives this call. A missing name gives nullopt but
// one set to "" gives an empty string, a difference the tests rely on.
EnvLookup lookup_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SwitchWords, OnlyAllLowerOrAllUpperFormsCount) {
  for (const auto* word : {"1", "on", "ON", "yes", "YES", "true", "TRUE"}) {
    EXPECT_EQ(parse_env_tristate(word), true) << word;
    EXPECT_FALSE(parse_env_off_word(word)) << word;
  }
  for (const auto* word : {"0", "no", "NO", "off", "OFF", "false", "FALSE"}) {
    EXPECT_EQ(parse_env_tristate(word), false) << word;
    EXPECT_TRUE(parse_env_off_word(word)) << word;
  }
  for (const auto* word : {"Yes", " on", "on ", "", "Off", "2", "enabled"}) {
    EXPECT_EQ(parse_env_tristate(word), std::nullopt) << word;
    EXPECT_FALSE(parse_env_off_word(word)) << word;
  }
}

TEST(EnvText, ValueThatIsNotUtf8CountsAsUnset) {
  // C3 A9 is a complete two-byte UTF-8 sequence, while a lone E9 announces three bytes and the
  // text ends after one.
  const auto lookup = lookup_of({{"GOOD", "caf\xC3\xA9"}, {"BAD", "caf\xE9"}, {"EMPTY", ""}});
  EXPECT_EQ(env_text(lookup, "GOOD"), "caf\xC3\xA9");
  EXPECT_EQ(env_text(lookup, "BAD"), std::nullopt);
  EXPECT_EQ(env_text(lookup, "EMPTY"), "");
  EXPECT_EQ(env_text(lookup, "MISSING"), std::nullopt);
  // Raw reads keep any bytes.
  EXPECT_EQ(env_os_text(lookup, "BAD"), "caf\xE9");
}

TEST(EnvSwitches, DefaultOffAndDefaultOn) {
  // A switch leaves its default only for a recognised word: mixed-case "Yes" leaves B off and
  // "Off" leaves D on. E begins with "no", but the stray byte after it keeps it from counting.
  const auto lookup = lookup_of({{"A", "yes"}, {"B", "Yes"}, {"C", " off "}, {"D", "Off"}, {"E", "no\xFF"}});
  EXPECT_TRUE(env_switch_default_off(lookup, "A"));
  EXPECT_FALSE(env_switch_default_off(lookup, "B"));
  EXPECT_FALSE(env_switch_default_off(lookup, "MISSING"));
  EXPECT_FALSE(env_switch_default_on(lookup, "C"));  // trimmed before the word test
  EXPECT_TRUE(env_switch_default_on(lookup, "D"));
  EXPECT_TRUE(env_switch_default_on(lookup, "E"));
  EXPECT_TRUE(env_switch_default_on(lookup, "MISSING"));
}

TEST(EnvSwitches, TrimmedFlagIgnoresLetterCase) {
  const auto lookup =
      lookup_of({{"A", " Yes\t"}, {"B", "TRUE"}, {"C", "oN"}, {"D", "1 "}, {"E", "2"}, {"F", ""}, {"G", "yess"}});
  // "oN" counts here, although the switch words above accept no mixed case.
  for (const auto* name : {"A", "B", "C", "D"}) EXPECT_TRUE(env_flag_on_trimmed(lookup, name)) << name;
  for (const auto* name : {"E", "F", "G", "MISSING"}) EXPECT_FALSE(env_flag_on_trimmed(lookup, name)) << name;
}

TEST(EnvNumbers, UnsignedValueTakesDigitsAndOneLeadingPlus) {
  // The largest 64-bit value passes and one more is refused, not wrapped to 0. Spaces are not
  // trimmed for numbers.
  const std::map<std::string, std::optional<std::uint64_t>, std::less<>> cases{
      {"0", 0u},
      {"+42", 42u},
      {"007", 7u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(env_unsigned_value(lookup_of({{"N", text}}), "N"), expected) << '"' << text << '"';
  }
  EXPECT_EQ(env_unsigned_value(lookup_of({}), "N"), std::nullopt);
}

TEST(EnvText, ProcessLookupReadsTheRealEnvironment) {
  ::setenv("TAVU_SUPPORT_ENV_TEST", "value", 1);
  EXPECT_EQ(env_text(process_env(), "TAVU_SUPPORT_ENV_TEST"), "value");
  ::unsetenv("TAVU_SUPPORT_ENV_TEST");
  EXPECT_EQ(env_text(process_env(), "TAVU_SUPPORT_ENV_TEST"), std::nullopt);
}

}  // namespace
}  // namespace tavu::support
