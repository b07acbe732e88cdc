// `fmt` support for `json::Error`: formats as its display text. Kept apart from
// error.h so that the many files that only pass errors along do not pay for
// <fmt/format.h>.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "support/json/error.h"

template <>
struct fmt::formatter<tavu::json::Error> : fmt::formatter<std::string_view> {
  auto format(const tavu::json::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
