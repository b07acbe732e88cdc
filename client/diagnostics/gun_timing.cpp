/*
 * Prints gun timing lines from the state in a GunTimingLog, which open_gun_timing_log creates only
 * when its environment flag is on. Event calls count control steps and shots into the log's
 * accumulators; report_frame_timing adds the frame's durations, and prints and clears the lot once
 * enough time has gathered. A frame's events must therefore be written before its report, or they
 * count towards the next summary. The last shot, trigger state and last view outlive the
 * summaries.
 */
#include "client/diagnostics/gun_timing.h"

#include <algorithm>

#include "client/diagnostics/line_values.h"
#include "support/log.h"
#include "core/fixed_math.h"

namespace tavu::diagnostics {

namespace {

// Lower bound for the divisor of the per-second rates. It matters only when the log's interval is
// set to almost nothing, since with 750 ms the elapsed time has already reached that before the
// division.
constexpr float kMinGunSeconds = 1.1920929e-7f;

float t_of(const GunTimingLog& log, Instant at) { return seconds_f32(to_span(span_between(log.started_at, at))); }

// Absent for the first shot, so the line prints none instead of a made-up gap. A tick that went
// backwards gives 0, because unsigned subtraction would wrap: 100 after 130 would print
// 4294967266.
std::optional<std::uint32_t> gap(std::uint32_t now, std::optional<std::uint32_t> before) {
  if (!before) return std::nullopt;
  return now > *before ? now - *before : 0;
}

}  // namespace

std::optional<GunTimingLog> open_gun_timing_log(const DiagnosticsStartup& startup) {
  if (!support::env_flag_on(startup.env, "TAVU_GUN_TIMING_LOG")) return std::nullopt;
  GunTimingLog log;
  log.started_at = startup.clock();
  support::write_line(startup.err, "gun_timing enabled=1 env=TAVU_GUN_TIMING_LOG");
  return log;
}

// Each call adds one to controls, shot or no shot, so held_controls against controls shows how
// much of the window the trigger was down.
void write_gun_timing_event(GunTimingLog& log, const GunFrame& f, bool primary_held,
                            const std::optional<protocol::FireReport>& primary_fire, std::FILE* err) {
  core::add_saturating(log.controls, 1);
  if (primary_held) core::add_saturating(log.held_controls, 1);
  // Only a change prints: a trigger held for 50 calls gives one down line, then one up line on
  // release. The log starts with the trigger up, so a first call without it held prints nothing.
  if (primary_held != log.primary_held) {
    log.primary_held = primary_held;
    support::write_line(err, fmt::format("gun_timing_event kind=primary_hold state={} t={:.3f} view={} camera={}"
                                         " local_tick={} replicated_tick={}",
                                         primary_held ? "down" : "up", t_of(log, f.at), view_name(f.map_view),
                                         camera_name(f.camera), f.local_tick, f.replicated_tick));
  }
  if (!primary_fire) return;
  core::add_saturating(log.primary_shots, 1);
  // The three gaps must be taken before the last-shot fields are overwritten below; the other way
  // round, the shot would be compared with itself. After a shot at local tick 200, one at 206
  // prints local_tick_gap=6.
  const OptMs wall_gap{log.last_shot_at ? std::optional(span_between(*log.last_shot_at, f.at)) : std::nullopt};
  const OptU32 local_gap{gap(f.local_tick, log.last_shot_local_tick)};
  const OptU32 reference_gap{gap(primary_fire->reference_tick, log.last_shot_reference_tick)};
  log.last_shot_at = f.at;
  log.last_shot_local_tick = f.local_tick;
  log.last_shot_reference_tick = primary_fire->reference_tick;
  support::write_line(err, fmt::format("gun_timing_event kind=primary_fire t={:.3f} view={} camera={} local_tick={}"
                                       " reference_tick={} replicated_tick={} client_shot_id={} wall_gap_ms={}"
                                       " local_tick_gap={} reference_tick_gap={}",
                                       t_of(log, f.at), view_name(f.map_view), camera_name(f.camera), f.local_tick,
                                       primary_fire->reference_tick, f.replicated_tick,
                                       OptU32{primary_fire->client_shot_id}, wall_gap, local_gap, reference_gap));
}

void log_view_change(GunTimingLog& log, const GunFrame& f, std::FILE* err) {
  // The empty last_map_view makes the first call print even when view and camera equal the log's
  // initial values.
  if (log.last_map_view && *log.last_map_view == f.map_view && log.last_camera == f.camera) return;
  log.last_map_view = f.map_view;
  log.last_camera = f.camera;
  support::write_line(
      err, fmt::format("gun_timing_event kind=camera t={:.3f} view={} camera={} local_tick={}"
                       " replicated_tick={}",
                       t_of(log, f.at), view_name(f.map_view), camera_name(f.camera), f.local_tick, f.replicated_tick));
}

void report_frame_timing(GunTimingLog& log, const GunFrame& f, Duration frame_interval, const FrameTimingRecord& record,
                         std::FILE* err) {
  // The frame count is zero in a new log and again after each summary, so the tick deltas run from
  // the window's first frame: 100 there and 145 at the summary print as 45.
  if (log.frames == 0) {
    log.start_local_tick = f.local_tick;
    log.start_replicated_tick = f.replicated_tick;
  }
  const TimeSpan interval = to_span(frame_interval);
  log.elapsed = view3d::add_time(log.elapsed, interval);
  core::add_saturating(log.frames, 1);
  log.frame_time_sum = view3d::add_time(log.frame_time_sum, interval);
  log.active_sum = view3d::add_time(log.active_sum, record.active);
  log.scene_sum = view3d::add_time(log.scene_sum, record.scene);
  log.overlay_sum = view3d::add_time(log.overlay_sum, record.overlay);
  log.present_sum = view3d::add_time(log.present_sum, record.present);
  if (span_less(log.longest, interval)) log.longest = interval;
  // The window closes on the frame that reaches the interval, not at a fixed clock time. With 400
  // ms frames the first leaves 400 ms and returns; the second makes 800 ms and prints frames=2
  // fps=2.5.
  if (span_less(log.elapsed, log.interval)) return;

  // The frame was counted above, so n is at least 1 and the averages can divide by it.
  const float n = static_cast<float>(log.frames);
  const float s = std::max(seconds_f32(log.elapsed), kMinGunSeconds);
  const auto avg = [&](TimeSpan sum) { return millis_f32(sum) / n; };
  support::write_line(
      err,
      fmt::format("gun_timing_sample t={:.3f} view={} camera={} frames={} fps={:.1f} controls={} held_controls={}"
                  " primary_shots={} shots_per_sec={:.2f} local_tick_delta={} replicated_tick_delta={}"
                  " avg_frame_ms={:.1f} max_frame_ms={:.1f} active_ms={:.1f} scene_ms={:.1f} overlay_ms={:.1f}"
                  " present_ms={:.1f}",
                  t_of(log, f.at), view_name(f.map_view), camera_name(f.camera), log.frames, n / s, log.controls,
                  log.held_controls, log.primary_shots, static_cast<float>(log.primary_shots) / s,
                  f.local_tick > log.start_local_tick ? f.local_tick - log.start_local_tick : 0,
                  f.replicated_tick > log.start_replicated_tick ? f.replicated_tick - log.start_replicated_tick : 0,
                  avg(log.frame_time_sum), millis_f32(log.longest), avg(log.active_sum), avg(log.scene_sum),
                  avg(log.overlay_sum), avg(log.present_sum)));
  // Time beyond the interval is dropped, not carried over: after an 800 ms window the next one
  // starts from zero.
  log.elapsed = log.frame_time_sum = log.active_sum = log.scene_sum = log.overlay_sum = log.present_sum = log.longest =
      TimeSpan{};
  log.frames = log.controls = log.held_controls = log.primary_shots = 0;
  log.start_local_tick = f.local_tick;
  log.start_replicated_tick = f.replicated_tick;
}

}  // namespace tavu::diagnostics
