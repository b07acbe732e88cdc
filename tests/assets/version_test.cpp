// Release version parsing and comparison.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "assets/release_version.h"

namespace tavu::assets {
namespace {

// Surrounding whitespace, Unicode spaces included, is trimmed first, then one lower-case v may
// follow. Exactly three numbers are needed, each with at most one plus sign and any leading zeros.
TEST(ReleaseVersion, Parsing) {
  struct Case {
    std::string text;
    std::optional<ReleaseVersion> parsed;
  };
  // 4294967295 is the largest 32-bit value. One more is refused and does not wrap to 0.
  const Case cases[] = {
      {"1.2.3", ReleaseVersion{1, 2, 3}},
      {"v1.2.3", ReleaseVersion{1, 2, 3}},
      {"01.002.3", ReleaseVersion{1, 2, 3}},
      {"+1.+2.+3", ReleaseVersion{1, 2, 3}},
      {" \t1.2.3\u00a0\n", ReleaseVersion{1, 2, 3}},
      {"\u3000v0.3.2\u2003", ReleaseVersion{0, 3, 2}},
      {"4294967295.0.0", ReleaseVersion{4294967295u, 0, 0}},
      {"4294967296.0.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3", std::nullopt},
      {".1.2", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"1.2.4-beta", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"1.++2.3", std::nullopt},
      {"1.+.3", std::nullopt},
      {"", std::nullopt},
  };
  // The quotes make blank and empty texts visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_release_version(c.text), c.parsed) << '"' << c.text << '"';
}

// Two parsed versions compare number by number, so 1.10.0 is at least 1.9.9 because 10 > 9. If
// either side does not parse, the answer is true only when the trimmed texts are equal: " beta "
// matches "beta", but "1.2" is not at least "1.1".
TEST(ReleaseVersion, AtLeast) {
  struct Case {
    const char* candidate;
    const char* minimum;
    bool at_least;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.9", true},
      {"1.9.9", "1.10.0", false},
      {"2.0.0", "1.99.99", true},
      {"1.2.3", "1.2.4", false},
      {"1.2.3", "1.2.3", true},
      {"v1.2.3", "1.2.3", true},
      {"1.2.3", "v1.2.3", true},
      {"1.2.3", "01.002.3", true},
      {"01.002.3", "1.2.3", true},
      {"V1.2.3", "1.2.3", false},
      {"1.2.3", "V1.2.3", false},
      {"V1.2.3", "V1.2.3", true},
      {"1.2", "1.2", true},
      {"1.2", "1.1", false},
      {"1.2.0", "1.2", false},
      {"1.2.4-beta", "1.2.3", false},
      {"1.2.4-beta", "1.2.4-beta", true},
      {" 1.2.3 ", "1.2.3", true},
      {"1.2.3", " 1.2.3 ", true},
      {" beta ", "beta", true},
      {"Beta", "beta", false},
      {"", "", true},
      {"", "0.0.0", false},
      {"4294967295.0.0", "4294967294.99.99", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_at_least(c.candidate, c.minimum), c.at_least) << c.candidate << " >= " << c.minimum;
  }
}

}  // namespace
}  // namespace tavu::assets
