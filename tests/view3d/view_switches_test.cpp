// The 3D view's readers through injected lookups: the three switch words,
// whole numbers, the float rule and presence.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "client/view3d/tuning/view_switches.h"
#include "tests/common/test_env.h"

namespace tavu::view3d {
namespace {

constexpr const char* kName = "TAVU_X";
// Byte 0xFF never occurs in valid UTF-8. The hex escape ends at "n", which is no hex digit, so the
// string is three bytes long.
const std::string kNotUtf8 = "o\xffn";

// An empty optional gives a lookup with no entries, while an empty string gives one whose value is
// "". The tables need the two kept apart, since presence tells them apart.
support::EnvLookup with(std::optional<std::string> value) {
  if (!value) return testing_env::lookup_of({});
  return testing_env::lookup_of({{kName, *value}});
}

TEST(ViewSwitchReaders, SwitchWordsPerReader) {
  struct Case {
    std::optional<std::string> value;
    bool is_on, is_not_off, on_trimmed;
  };
  // The three readers differ in strictness. The first takes exact spellings, so "On" and "on "
  // fail; the second trims but still refuses "Off" as an off word; the third trims and ignores
  // case. Unset, empty and unknown values leave each at its own default: false, true, false.
  const Case cases[] = {
      {std::nullopt, false, true, false}, {"", false, true, false},       {"ON", true, true, true},
      {"On", false, true, true},          {"on ", false, true, true},     {" true\t", false, true, true},
      {"TrUe", false, true, true},        {"1", true, true, true},        {"yes", true, true, true},
      {"2", false, true, false},          {" off ", false, false, false}, {"Off", false, true, false},
      {"FALSE", false, false, false},     {"0", false, false, false},     {kNotUtf8, false, true, false},
  };
  for (const Case& c : cases) {
    const auto lookup = with(c.value);
    const std::string shown = c.value.value_or("<unset>");
    EXPECT_EQ(env_value_is_on(lookup, kName), c.is_on) << shown;
    EXPECT_EQ(env_value_is_not_off(lookup, kName), c.is_not_off) << shown;
    EXPECT_EQ(env_flag_on_trimmed(lookup, kName), c.on_trimmed) << shown;
  }
}

TEST(ViewSwitchReaders, WholeNumbers) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint64_t> parsed;
  };
  // A plus sign and leading zeros are accepted; spaces, a minus sign or an exponent refuse the
  // whole text. The largest 64-bit value, 2^64 - 1, still parses, and one more gives no value
  // instead of wrapping to 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"6", 6},
      {"+6", 6},
      {"06", 6},
      {" 6", std::nullopt},
      {"6 ", std::nullopt},
      {"-6", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"6e1", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12345678901234567890123", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env_unsigned_value(with(c.value), kName), c.parsed) << c.value.value_or("<unset>");
  }
}

// Text that is no plain finite decimal gives the default, and so does 1e39, which is too large for
// a float. A readable number outside the range is clamped instead: -50 becomes -10. Underflow is
// no failure, so 1e-50 gives 0.
TEST(ViewSwitchReaders, FloatRuleGivesDefaultOrClampedValue) {
  struct Case {
    std::optional<std::string> value;
    float expected;
  };
  // Default 7, range [-10, 5e6].
  const Case cases[] = {
      {std::nullopt, 7.0f}, {"3e6", 3000000.0f}, {"inf", 7.0f},   {"-INFINITY", 7.0f}, {"nan", 7.0f},
      {" 80", 7.0f},        {"80 ", 7.0f},       {"1e39", 7.0f},  {"+5", 5.0f},        {".5", 0.5f},
      {"5.", 5.0f},         {"0x10", 7.0f},      {"0x1p3", 7.0f}, {"1e", 7.0f},        {"-2", -2.0f},
      {"-50", -10.0f},      {"9e6", 5000000.0f}, {"1e-50", 0.0f}, {"", 7.0f},          {".", 7.0f},
      {"1.5E+2", 150.0f},   {kNotUtf8, 7.0f},
  };
  for (const Case& c : cases) {
    // Exact comparison works because each expected value, such as 0.5 or 5000000, has an exact
    // float form.
    EXPECT_EQ(env_float_knob(with(c.value), kName, 7.0f, -10.0f, 5000000.0f), c.expected)
        << c.value.value_or("<unset>");
  }
}

TEST(ViewSwitchReaders, PresenceCountsAnySetValue) {
  EXPECT_FALSE(env_present(with(std::nullopt), kName));
  EXPECT_TRUE(env_present(with(""), kName));
  EXPECT_TRUE(env_present(with(kNotUtf8), kName));
  EXPECT_TRUE(env_present(with("0"), kName));
}

}  // namespace
}  // namespace tavu::view3d
