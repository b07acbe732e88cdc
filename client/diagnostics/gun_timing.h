#pragma once
// The gun timing lines on standard error: trigger edges, locally fired
// shots, view and camera changes, and a frame-rate summary every 750 ms.

#include <cstdint>
#include <cstdio>
#include <optional>

#include "client/diagnostics/frame_timing_record.h"
#include "client/diagnostics/log_openers.h"
#include "client/protocol/tick_command.h"

namespace tavu::diagnostics {

struct GunTimingLog {
  Instant started_at{};
  TimeSpan interval{0, 750'000'000};
  // The last shot, kept for the whole run.
  std::optional<std::uint32_t> last_shot_local_tick;
  std::optional<std::uint32_t> last_shot_reference_tick;
  std::optional<Instant> last_shot_at;
  bool primary_held = false;
  std::optional<bool> last_map_view;  // absent until the first camera line
  std::uint8_t last_camera = 0;
  // The summary's accumulators, reset at every summary line.
  TimeSpan elapsed, frame_time_sum, active_sum, scene_sum, overlay_sum, present_sum, longest;
  std::uint32_t frames = 0, controls = 0, held_controls = 0, primary_shots = 0;
  std::uint32_t start_local_tick = 0, start_replicated_tick = 0;
};

// TAVU_GUN_TIMING_LOG (exact on words). The run loop then reports the
// initial view with log_view_change (local tick 1).
std::optional<GunTimingLog> open_gun_timing_log(const DiagnosticsStartup& startup);

// What every gun timing line says about the frame.
struct GunFrame {
  Instant at{};
  bool map_view = false;
  std::uint8_t camera = 0;
  std::uint32_t local_tick = 0;
  std::uint32_t replicated_tick = 0;
};

// Before the frame's fixed steps: trigger edges and the frame's shot.
void write_gun_timing_event(GunTimingLog& log, const GunFrame& frame, bool primary_held,
                            const std::optional<protocol::FireReport>& primary_fire, std::FILE* err = stderr);

// A camera line when the view or camera differs from the last one printed.
void log_view_change(GunTimingLog& log, const GunFrame& frame, std::FILE* err = stderr);

// After presenting: accumulates the frame; a summary line every 750 ms.
void report_frame_timing(GunTimingLog& log, const GunFrame& frame, Duration frame_interval,
                         const FrameTimingRecord& record, std::FILE* err = stderr);

}  // namespace tavu::diagnostics
