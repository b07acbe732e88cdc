#include "assets/view_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/text.h"

namespace tavu::assets {
namespace {

// strtof honours the C locale's decimal point; the program never changes the
// locale, so "." is the separator. The whole trimmed text must be consumed.
std::optional<float> parse_float32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string owned(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(owned.c_str(), &end);
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  // Hexadecimal floats are not a decimal form.
  if (owned.find_first_of("xX") != std::string::npos) return std::nullopt;
  return value;
}

}  // namespace

float terrain_visual_height_scale(const support::EnvLookup& lookup) {
  const auto value = support::env_text(lookup, "TAVU_TERRAIN_VISUAL_HEIGHT_SCALE");
  if (!value) return 1.0F;
  const auto parsed = parse_float32(support::trim_unicode_white_space(*value));
  if (!parsed || !std::isfinite(*parsed) || !(*parsed > 0.0F)) return 1.0F;
  return *parsed;
}

float terrain_visual_height_scale() { return terrain_visual_height_scale(support::process_env()); }

}  // namespace tavu::assets
