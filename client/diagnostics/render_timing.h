#pragma once
// The render timing summary: every 750 ms of frame intervals it condenses
// the frames' timing records into one figure set, shown as the performance
// overlay's text (mode overlay) or printed as one render_timing line (mode
// log). The per-frame work is one addition into the totals.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "client/diagnostics/diagnostic_switches.h"
#include "client/diagnostics/frame_timing_record.h"

namespace tavu::diagnostics {

struct RenderTimingSummary {
  std::optional<std::string> overlay_text;  // only in the mode overlay
  TimeSpan interval{0, 750'000'000};
  TimeSpan elapsed;
  TimeSpan longest;
  FrameTimingRecord totals;
  std::uint32_t frames = 0;
  RenderTimingMode mode = RenderTimingMode::Overlay;
};

// "FPS --.-  ACT --.-  IDL --.-  SCN --.-  HUD --.-  PRE --.-"
inline constexpr std::string_view kPerfOverlayPlaceholder =
    "FPS --.-  ACT --.-  IDL --.-  SCN --.-  HUD --.-  PRE --.-";

// A fresh summary; the placeholder text in the mode overlay. Never made for off.
RenderTimingSummary new_render_timing_summary(RenderTimingMode mode);

// Adds one presented frame; emits when the summed intervals reach 750 ms.
// The render_timing line goes to `err` in the mode log.
void summarise_render_timing(RenderTimingSummary& summary, Duration frame_interval, const FrameTimingRecord& frame,
                             std::FILE* err = stderr);

// The F key: an overlay summary goes away; none or a log summary becomes a
// fresh overlay summary.
void toggle_perf_overlay(std::optional<RenderTimingSummary>& summary);

// The text to draw this frame, if any.
std::optional<std::string_view> perf_overlay_text(const std::optional<RenderTimingSummary>& summary);

}  // namespace tavu::diagnostics
