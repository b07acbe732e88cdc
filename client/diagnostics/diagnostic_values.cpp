/*
 * Turns durations, optional values and camera numbers into the figures and text that diagnostic
 * lines print. A signed duration first becomes a seconds-and-nanoseconds span through to_span, and
 * millisecond figures are then computed from that span. Differences clamp at zero, so a reversed
 * pair can't wrap or go negative. The append functions write into the caller's buffer, while the
 * format ones return a new string.
 */
#include "client/diagnostics/diagnostic_values.h"

#include <array>
#include <iterator>

namespace tavu::diagnostics {

// A float holds about 7 significant digits, which suits frame times but not long spans: near
// 100'000 s neighbouring values lie about 8 ms apart.
float seconds_f32(TimeSpan span) { return static_cast<float>(span.seconds) + static_cast<float>(span.nanos) / 1e9f; }

float millis_f32(TimeSpan span) { return seconds_f32(span) * 1000.0f; }

float millis_f32(Duration span) { return millis_f32(to_span(span)); }

TimeSpan to_span(Duration span) {
  const auto count = span.count();
  // Keeps a negative count from wrapping in the unsigned casts below. A count of 1'500'000'000
  // gives 1 s and 500'000'000 ns.
  if (count <= 0) return {};
  return {static_cast<std::uint64_t>(count / 1'000'000'000), static_cast<std::uint32_t>(count % 1'000'000'000)};
}

bool span_less(const TimeSpan& a, const TimeSpan& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

TimeSpan span_minus(TimeSpan a, TimeSpan b) {
  if (span_less(a, b)) return {};
  if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
  // Borrows one second: 2 s 100 ns minus 1 s 300 ns gives 0 s 999'999'800 ns. Here a.seconds is
  // above b.seconds, so the extra 1 can't underflow.
  return {a.seconds - b.seconds - 1, a.nanos + 1'000'000'000u - b.nanos};
}

Duration span_between(Instant from, Instant to) {
  return to > from ? std::chrono::duration_cast<Duration>(to - from) : Duration::zero();
}

Duration elapsed_since(Instant instant) { return span_between(instant, std::chrono::steady_clock::now()); }

std::string format_optional_u32(std::optional<std::uint32_t> value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

std::string format_optional_i32(std::optional<std::int32_t> value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

std::string format_optional_u8(std::optional<std::uint8_t> value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

std::string_view camera_name(std::uint8_t camera) {
  static constexpr std::array<std::string_view, 4> kNames{"CHASE", "BOMB", "POV", "FOCUS"};
  return camera < kNames.size() ? kNames[camera] : kNames[0];
}

namespace {
void append_none(LineBuffer& out) {
  constexpr std::string_view kNone = "none";
  out.append(kNone.data(), kNone.data() + kNone.size());
}
}  // namespace

void append_optional_u32(LineBuffer& out, std::optional<std::uint32_t> value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{}", *value);
  } else {
    append_none(out);
  }
}

void append_optional_i32(LineBuffer& out, std::optional<std::int32_t> value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{}", *value);
  } else {
    append_none(out);
  }
}

void append_optional_ms(LineBuffer& out, std::optional<Duration> value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{:.1f}", millis_f32(*value));
  } else {
    append_none(out);
  }
}

void append_optional_ms(LineBuffer& out, std::optional<TimeSpan> value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{:.1f}", millis_f32(*value));
  } else {
    append_none(out);
  }
}

}  // namespace tavu::diagnostics
