#pragma once
// Wrappers that let optional values and flags go straight into one
// fmt::format_to call of a diagnostic line: "none" for an absent value,
// "1"/"0" for a flag, milliseconds with one decimal for a duration.

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "client/diagnostics/diagnostic_values.h"

namespace tavu::diagnostics {

struct OptU32 {
  std::optional<std::uint32_t> value;
};
struct OptI32 {
  std::optional<std::int32_t> value;
};
struct OptI64 {
  std::optional<std::int64_t> value;
};
// An optional duration as milliseconds with one decimal.
struct OptMs {
  std::optional<Duration> value;
};
struct Flag {
  bool value;
};

}  // namespace tavu::diagnostics

// The wrappers format through the plain number formatters, so a line costs
// what the same numbers cost without the wrappers.
template <class T, class Inner>
struct tavu_diag_opt_formatter : fmt::formatter<Inner> {
  template <class Ctx>
  auto format(const T& v, Ctx& ctx) const {
    if (!v.value) return tavu_diag_none(ctx.out());
    return fmt::formatter<Inner>::format(*v.value, ctx);
  }
  template <class Out>
  static Out tavu_diag_none(Out out) {
    for (const char c : {'n', 'o', 'n', 'e'}) *out++ = c;
    return out;
  }
};

template <>
struct fmt::formatter<tavu::diagnostics::OptU32> : tavu_diag_opt_formatter<tavu::diagnostics::OptU32, std::uint32_t> {};
template <>
struct fmt::formatter<tavu::diagnostics::OptI32> : tavu_diag_opt_formatter<tavu::diagnostics::OptI32, std::int32_t> {};
template <>
struct fmt::formatter<tavu::diagnostics::OptI64> : tavu_diag_opt_formatter<tavu::diagnostics::OptI64, std::int64_t> {};

// Always one decimal, whatever the placeholder says.
template <>
struct fmt::formatter<tavu::diagnostics::OptMs> : fmt::formatter<float> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    fmt::format_parse_context one_decimal(".1f");
    fmt::formatter<float>::parse(one_decimal);
    return ctx.begin();
  }
  template <class Ctx>
  auto format(const tavu::diagnostics::OptMs& v, Ctx& ctx) const {
    if (!v.value) {
      auto out = ctx.out();
      for (const char c : {'n', 'o', 'n', 'e'}) *out++ = c;
      return out;
    }
    return fmt::formatter<float>::format(tavu::diagnostics::millis_f32(*v.value), ctx);
  }
};

template <>
struct fmt::formatter<tavu::diagnostics::Flag> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const tavu::diagnostics::Flag& v, Ctx& ctx) const {
    auto out = ctx.out();
    *out++ = v.value ? '1' : '0';
    return out;
  }
};
