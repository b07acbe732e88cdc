#pragma once
// The value forms every diagnostic line shares: durations as 32-bit float
// milliseconds, optional values as "none", flags as "1"/"0", the view and
// camera names, and saturating counters.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "client/protocol/tick_time.h"
#include "client/view3d/raster/render_stats.h"
#include "core/fixed_math.h"

namespace tavu::diagnostics {

using Instant = protocol::SteadyInstant;
using WallTime = protocol::WallTime;
// A non-negative span between two instants.
using Duration = protocol::Duration;
using view3d::TimeSpan;

// (whole seconds + nanoseconds / 1e9) in 32-bit floating point, and that times 1000.
float seconds_f32(TimeSpan span);
float millis_f32(TimeSpan span);
float millis_f32(Duration span);
TimeSpan to_span(Duration span);  // negative spans count as zero
bool span_less(const TimeSpan& a, const TimeSpan& b);
// a - b, zero when b is the larger.
TimeSpan span_minus(TimeSpan a, TimeSpan b);

// From `from` to `to`, zero when `to` lies before `from`.
Duration span_between(Instant from, Instant to);
// From the instant to now on the monotonic clock, zero for a future instant.
Duration elapsed_since(Instant instant);

std::string format_optional_u32(std::optional<std::uint32_t> value);
std::string format_optional_i32(std::optional<std::int32_t> value);
std::string format_optional_u8(std::optional<std::uint8_t> value);

inline std::string_view flag_text(bool value) { return value ? "1" : "0"; }
// "3d" for the 3D view, "map" while the full-screen map is shown.
inline std::string_view view_name(bool map_view) { return map_view ? "map" : "3d"; }
// "CHASE", "BOMB", "POV", "FOCUS" for 0 to 3; other values print as "CHASE".
std::string_view camera_name(std::uint8_t camera);

// Appends the forms above to a line being built, without temporaries.
using LineBuffer = fmt::memory_buffer;
void append_optional_u32(LineBuffer& out, std::optional<std::uint32_t> value);
void append_optional_i32(LineBuffer& out, std::optional<std::int32_t> value);
// "none", or the milliseconds with one decimal.
void append_optional_ms(LineBuffer& out, std::optional<Duration> value);
void append_optional_ms(LineBuffer& out, std::optional<TimeSpan> value);

}  // namespace tavu::diagnostics
