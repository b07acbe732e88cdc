// Release versions: "major.minor.patch" texts as release documents and the
// client name them. A text that is not a plain three-part version is still
// comparable, but only for equality.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavu::assets {

struct ReleaseVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
};

// Trimmed of Unicode white space, one leading lower-case "v" dropped, then
// exactly three "."-separated parts, each an optional "+" and ASCII digits
// within 32 bits; nothing otherwise.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Numeric comparison when both texts parse; otherwise true exactly when the
// trimmed texts are equal byte for byte.
bool version_at_least(std::string_view candidate, std::string_view minimum);

}  // namespace tavu::assets
