#pragma once
// Decimal f32 numbers of the 3D view's tuning texts: an optional sign, digits
// with an optional fraction and exponent, the whole text and nothing else
// (no blanks). "inf" and "nan" parse; callers that need finite values check.

#include <optional>
#include <string_view>

namespace tavu::view3d {

std::optional<float> parse_view_float(std::string_view text);

}  // namespace tavu::view3d
