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

template <class T>
struct tavu_diag_opt_formatter {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const T& v, Ctx& ctx) const {
    if (!v.value) return fmt::format_to(ctx.out(), "none");
    return fmt::format_to(ctx.out(), "{}", *v.value);
  }
};

template <>
struct fmt::formatter<tavu::diagnostics::OptU32> : tavu_diag_opt_formatter<tavu::diagnostics::OptU32> {};
template <>
struct fmt::formatter<tavu::diagnostics::OptI32> : tavu_diag_opt_formatter<tavu::diagnostics::OptI32> {};
template <>
struct fmt::formatter<tavu::diagnostics::OptI64> : tavu_diag_opt_formatter<tavu::diagnostics::OptI64> {};

template <>
struct fmt::formatter<tavu::diagnostics::OptMs> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const tavu::diagnostics::OptMs& v, Ctx& ctx) const {
    if (!v.value) return fmt::format_to(ctx.out(), "none");
    return fmt::format_to(ctx.out(), "{:.1f}", tavu::diagnostics::millis_f32(*v.value));
  }
};

template <>
struct fmt::formatter<tavu::diagnostics::Flag> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const tavu::diagnostics::Flag& v, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", v.value ? '1' : '0');
  }
};
