/*
 * Cuts a trimmed text at its dots into three range-checked numbers and orders versions by them,
 * with text equality as the fallback.
 */
#include "assets/release_version.h"

#include "support/text.h"

namespace tavu::assets {

namespace {

std::optional<std::uint32_t> parse_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the value within 32 bits before the next step, so the 64-bit
    // product cannot overflow however many digits follow; 4294967296 is refused.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;  // too few or too many parts
    const auto value = parse_part(text.substr(0, dot));
    if (!value) return std::nullopt;
    parts[i] = *value;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

bool version_at_least(std::string_view candidate, std::string_view minimum) {
  const auto c = parse_release_version(candidate);
  const auto m = parse_release_version(minimum);
  // Compared as numbers, so 1.10.0 is at least 1.9.0, which a text comparison would deny.
  if (c && m) return *c >= *m;
  return support::trim_unicode_white_space(candidate) == support::trim_unicode_white_space(minimum);
}

}  // namespace tavu::assets
