#include "client/view3d/tuning/view_float_text.h"

#include <charconv>

namespace tavu::view3d {

std::optional<float> parse_view_float(std::string_view text) {
  // from_chars takes a leading minus but no plus; a plus followed by another
  // sign must still fail.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tavu::view3d
