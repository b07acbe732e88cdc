/*
 * Gathers frame timings, drain counters and population counts into one sampling window, and prints
 * a summary line once the summed frame time reaches the log's interval. A frame at or over the
 * stall threshold gets its own line at once and still counts in the window. The log exists only
 * when the environment flag is on, and its owner passes it back in for each frame, as it carries
 * the running totals between calls. The first-present line stands apart and needs no log.
 */
#include "client/diagnostics/client_health.h"

#include <algorithm>
#include <iterator>

#include "support/log.h"
#include "core/fixed_math.h"

namespace tavu::diagnostics {

namespace {

using view3d::RenderPhase;

constexpr float kMinSeconds = 1.1920929e-7f;

// Ticks are unsigned, so a start later than the current tick would wrap to a huge number; it gives
// 0 instead. From 90 to 100 the result is 10, from 100 to 90 it is 0.
std::uint32_t tick_delta(std::uint32_t now, std::uint32_t start) { return now > start ? now - start : 0; }

// The sums stop at the top of their range instead of wrapping. Fields are listed by hand, so a
// counter added to the struct keeps a total of 0 until it is added here too.
void add_counters(FrameDrainCounters& total, const FrameDrainCounters& frame) {
  core::add_saturating(total.reliable_frames, frame.reliable_frames);
  core::add_saturating(total.update_frames, frame.update_frames);
  core::add_saturating(total.ownship_movement_updates_coalesced, frame.ownship_movement_updates_coalesced);
  core::add_saturating(total.snapshot_frames, frame.snapshot_frames);
  core::add_saturating(total.tick_frames, frame.tick_frames);
  core::add_saturating(total.authoritative_events, frame.authoritative_events);
  core::add_saturating(total.identity_signals, frame.identity_signals);
  core::add_saturating(total.lifecycle_signals, frame.lifecycle_signals);
  core::add_saturating(total.combat_signals, frame.combat_signals);
  core::add_saturating(total.lifecycle_crashes, frame.lifecycle_crashes);
  core::add_saturating(total.damage_signals, frame.damage_signals);
}

// Each field keeps its own peak, so the result can mix frames: 5 aircraft with 0 projectiles, then
// 3 aircraft with 8 projectiles, gives 5 and 8.
void max_into(state::SessionPopulationCounts& m, const state::SessionPopulationCounts& p) {
  m.aircraft = std::max(m.aircraft, p.aircraft);
  m.smoke_aircraft = std::max(m.smoke_aircraft, p.smoke_aircraft);
  m.crashed_aircraft = std::max(m.crashed_aircraft, p.crashed_aircraft);
  m.smoke_puffs = std::max(m.smoke_puffs, p.smoke_puffs);
  m.crash_plumes = std::max(m.crash_plumes, p.crash_plumes);
  m.projectiles = std::max(m.projectiles, p.projectiles);
  m.bomb_decals = std::max(m.bomb_decals, p.bomb_decals);
}

// Prints the figures of this one frame, not averages; the log supplies only the opening time for
// "t". The frame's record and counters are dereferenced here, so neither may be null.
void print_stall(const ClientHealthLog& log, const HealthFrame& f, std::FILE* err) {
  const FrameTimingRecord& r = *f.record;
  const FrameDrainCounters& c = *f.counters;
  const auto& p = f.populations;
  const auto ms = [](TimeSpan span) { return millis_f32(span); };
  support::write_line(
      err, fmt::format("client_health_event kind=stall t={:.3f} view={} camera={} local_tick={} replicated_tick={}"
                       " frame_ms={:.1f} active_ms={:.1f} input_ms={:.1f} network_ms={:.1f} control_ms={:.1f}"
                       " scene_ms={:.1f} smoke_ms={:.1f} title_ms={:.1f} present_ms={:.1f} aircraft={}"
                       " smoke_aircraft={} crashed_aircraft={} smoke_puffs={} crash_plumes={} projectiles={}"
                       " bomb_decals={} reliable_frames={} update_frames={} tick_frames={} authoritative_events={}"
                       " lifecycle_signals={} combat_signals={} lifecycle_crashes={} damage_signals={}",
                       seconds_f32(to_span(span_between(log.opened_at, f.now))), view_name(f.map_view),
                       camera_name(f.camera), f.local_tick, f.replicated_tick, millis_f32(f.frame_interval),
                       ms(r.active), ms(r.input), ms(r.network), ms(r.control), ms(r.scene),
                       ms(r.render.phase_ms[static_cast<std::size_t>(RenderPhase::Smoke)]), ms(r.title), ms(r.present),
                       p.aircraft, p.smoke_aircraft, p.crashed_aircraft, p.smoke_puffs, p.crash_plumes, p.projectiles,
                       p.bomb_decals, c.reliable_frames, c.update_frames, c.tick_frames, c.authoritative_events,
                       c.lifecycle_signals, c.combat_signals, c.lifecycle_crashes, c.damage_signals));
}

void print_sample(const ClientHealthLog& log, const HealthFrame& f, std::FILE* err) {
  const float n = static_cast<float>(log.frames);
  // The floor keeps the frame rate's divisor above zero when no frame time has been summed. The
  // rate is frames over summed seconds, so 60 frames in 1.2 seconds print as 50.0.
  const float s = std::max(seconds_f32(log.elapsed), kMinSeconds);
  const auto per_frame = [&](float total) { return n > 0.0f ? total / n : 0.0f; };
  const auto ms = [&](TimeSpan span) { return per_frame(millis_f32(span)); };
  const FrameTimingRecord& t = log.totals;
  const FrameDrainCounters& c = log.counter_totals;
  // The plain counts come from the newest frame, while the "max_" ones are the window's peaks.
  const auto& p = log.latest;
  const auto& m = log.maxima;
  // The three format calls append to one buffer, so that the sample goes out as a single line.
  fmt::memory_buffer out;
  const auto it = std::back_inserter(out);
  fmt::format_to(it,
                 "client_health_sample t={:.3f} view={} camera={} frames={} fps={:.1f} local_tick={} replicated_tick={}"
                 " local_tick_delta={} replicated_tick_delta={} avg_frame_ms={:.1f} max_frame_ms={:.1f}"
                 " active_ms={:.1f} input_ms={:.1f} network_ms={:.1f} control_ms={:.1f} scene_ms={:.1f}"
                 " smoke_ms={:.1f} title_ms={:.1f} present_ms={:.1f}",
                 seconds_f32(to_span(span_between(log.opened_at, f.now))), view_name(f.map_view), camera_name(f.camera),
                 log.frames, n / s, f.local_tick, f.replicated_tick, tick_delta(f.local_tick, log.start_local_tick),
                 tick_delta(f.replicated_tick, log.start_replicated_tick), ms(log.interval_sum),
                 millis_f32(log.interval_max), ms(t.active), ms(t.input), ms(t.network), ms(t.control), ms(t.scene),
                 ms(t.render.phase_ms[static_cast<std::size_t>(RenderPhase::Smoke)]), ms(t.title), ms(t.present));
  fmt::format_to(it,
                 " aircraft={} max_aircraft={} smoke_aircraft={} max_smoke_aircraft={} crashed_aircraft={}"
                 " max_crashed_aircraft={} smoke_puffs={} max_smoke_puffs={} crash_plumes={} max_crash_plumes={}"
                 " projectiles={} max_projectiles={} bomb_decals={} max_bomb_decals={}",
                 p.aircraft, m.aircraft, p.smoke_aircraft, m.smoke_aircraft, p.crashed_aircraft, m.crashed_aircraft,
                 p.smoke_puffs, m.smoke_puffs, p.crash_plumes, m.crash_plumes, p.projectiles, m.projectiles,
                 p.bomb_decals, m.bomb_decals);
  // The smoke render counters are averaged over the frames, whereas the drain counters in the same
  // call are window totals: over 60 frames, 30 smoke blits print as 0.5 but 30 reliable frames
  // print as 30.
  const auto cf = [&](std::uint32_t counter) { return per_frame(static_cast<float>(counter)); };
  fmt::format_to(it,
                 " reliable_frames={} update_frames={} snapshot_frames={} tick_frames={} authoritative_events={}"
                 " identity_signals={} lifecycle_signals={} combat_signals={} lifecycle_crashes={} damage_signals={}"
                 " blit_smoke={:.1f} smoke_depth_spans={:.1f} smoke_depth_pixel_tests={:.1f}"
                 " smoke_depth_pixel_writes={:.1f}",
                 c.reliable_frames, c.update_frames, c.snapshot_frames, c.tick_frames, c.authoritative_events,
                 c.identity_signals, c.lifecycle_signals, c.combat_signals, c.lifecycle_crashes, c.damage_signals,
                 cf(t.render.blit(RenderPhase::Smoke)), cf(t.render.smoke_depth_spans()),
                 cf(t.render.smoke_depth_pixel_tests()), cf(t.render.smoke_depth_pixel_writes()));
  support::write_line(err, {out.data(), out.size()});
}

}  // namespace

std::optional<ClientHealthLog> open_client_health_log(const DiagnosticsStartup& startup) {
  if (!support::env_flag_on(startup.env, "TAVU_CLIENT_HEALTH_LOG")) return std::nullopt;
  ClientHealthLog log;
  // Every "t" value in later lines is measured from this moment, not from the start of the run.
  log.opened_at = startup.clock();
  support::write_line(startup.err, "client_health enabled=1 env=TAVU_CLIENT_HEALTH_LOG");
  return log;
}

void write_client_health_sample(ClientHealthLog& log, const HealthFrame& f, std::FILE* err) {
  if (log.frames == 0) {
    log.start_local_tick = f.local_tick;
    log.start_replicated_tick = f.replicated_tick;
  }
  const TimeSpan interval = to_span(f.frame_interval);
  // Either measure is enough, and a value equal to the threshold counts. With the default of 500
  // ms, an interval of 480 ms still gives a stall line when the active time is 510 ms.
  if (!span_less(interval, log.stall_threshold) || !span_less(f.record->active, log.stall_threshold)) {
    print_stall(log, f, err);
  }
  log.elapsed = view3d::add_time(log.elapsed, interval);
  core::add_saturating(log.frames, 1);
  log.interval_sum = view3d::add_time(log.interval_sum, interval);
  if (span_less(log.interval_max, interval)) log.interval_max = interval;
  accumulate_frame_timing(log.totals, *f.record);
  add_counters(log.counter_totals, *f.counters);
  log.latest = f.populations;
  max_into(log.maxima, f.populations);
  // The window is measured in summed frame intervals, not by the clock. With the default of one
  // second and frames of 16 ms, 62 frames make 992 ms and return here, and the 63rd makes 1008 ms
  // and prints.
  if (span_less(log.elapsed, log.interval)) return;
  print_sample(log, f, err);
  // The excess is dropped, not carried over: the 8 ms beyond a second are lost, and one frame of
  // 2.5 seconds gives one sample, not two.
  log.elapsed = {};
  log.frames = 0;
  log.interval_sum = {};
  log.interval_max = {};
  log.totals = FrameTimingRecord{};
  log.counter_totals = FrameDrainCounters{};
  // The peaks restart from the newest counts, not from zero, so the population present at the
  // window's start is included. If 12 aircraft are there now and 10 in the next frames, the next
  // sample's maximum is 12.
  log.maxima = log.latest;
  log.start_local_tick = f.local_tick;
  log.start_replicated_tick = f.replicated_tick;
}

void write_first_present(const FirstPresent& times, std::FILE* err) {
  const auto ms = [&](Instant from, Instant to) { return fmt::format("{:.1f}", millis_f32(span_between(from, to))); };
  // Takes a callable instead of a finished text, so that the optional showing time is dereferenced
  // only after it is known to be set. With a showing 300 ms and a present 450 ms after the start,
  // the line reads 450.0, 300.0 and 150.0.
  const auto shown = [&](auto&& span) { return times.window_shown ? span() : std::string("none"); };
  support::write_line(err, fmt::format("client_health_event kind=first_present run_ms={} window_shown_ms={} "
                                       "window_to_present_ms={}",
                                       ms(times.run_began, times.presented),
                                       shown([&] { return ms(times.run_began, *times.window_shown); }),
                                       shown([&] { return ms(*times.window_shown, times.presented); })));
}

}  // namespace tavu::diagnostics
