#pragma once
// What the diagnostic switches mean: the render timing mode, the presentation
// trace target, the frame dump numbers and where log files go by default.
// Pure functions of an environment lookup.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "support/env.h"

namespace tavu::diagnostics {

enum class RenderTimingMode : std::uint8_t { Off, Overlay, Log };

// "off", "overlay", "log".
std::string_view render_timing_mode_name(RenderTimingMode mode);

// The configured mode when it is overlay or log; for off, overlay when
// TAVU_PERF_OVERLAY is on (exact on words), else off.
RenderTimingMode resolve_render_timing_mode(RenderTimingMode configured, const support::EnvLookup& env);

// TAVU_PRESENTATION_TRACE_AIRCRAFT: unset, not UTF-8, or (trimmed) empty,
// "0", "off", "false": off; "1", "on", "auto", "true": automatic; any other
// text (upper-case words included) is an aircraft id, trimmed.
presentation::PresentationTraceTarget read_presentation_trace_target(const support::EnvLookup& env);
// "auto" or the aircraft id as given; "off" for no target.
std::string trace_target_text(const presentation::PresentationTraceTarget& target);

// A frame dump number: trimmed, one optional "+", then ASCII digits fitting
// 64 bits. Nothing for unset, invalid text or overflow.
std::optional<std::uint64_t> read_dump_number(const support::EnvLookup& env, std::string_view name);

// <per-user data folder>/Tavu/Logs; nothing when there is no per-user folder.
std::optional<std::filesystem::path> log_folder(const support::EnvLookup& env);
std::optional<std::filesystem::path> default_presentation_log_path(const support::EnvLookup& env);

// The path variable's value, trimmed, when it is set and not blank;
// otherwise the log folder joined with the default name; nothing when
// neither applies.
std::optional<std::filesystem::path> log_path_for(const support::EnvLookup& env, std::string_view path_variable,
                                                  std::string_view default_name);

// The render target's name for a preset index ("640x480" for 0 and any
// index past the presets).
std::string_view render_target_name(std::uint8_t ui_scale);

}  // namespace tavu::diagnostics
