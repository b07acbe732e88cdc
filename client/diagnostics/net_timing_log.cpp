/*
 * Turns the update samples drained in one frame into text lines and writes them to the network
 * timing log. One private function lays out the fields for both the string form and the writer, so
 * the two cannot drift apart. The frame interval, network phase and drain counters describe the
 * whole frame and repeat on each of its lines, while the other values belong to one sample.
 */
#include "client/diagnostics/net_timing_log.h"

#include <iterator>

#include "client/diagnostics/line_values.h"

namespace tavu::diagnostics {

namespace {

// Appends without clearing the buffer and without a line feed; both are left to the caller. Format
// fields and arguments pair up by position, so a new field needs its argument at the same place.
void append_net_timing_tick(LineBuffer& out, const UpdateTimingSample& s, float frame_ms, float network_ms,
                            const FrameDrainCounters& c) {
  fmt::format_to(std::back_inserter(out),
                 "net_timing_tick network_receive_unix_ms={} main_drain_unix_ms={} t={:.3f} server_tick={} "
                 "tick_gap={} network_receive_gap_ms={} main_drain_gap_ms={} main_drain_delay_ms={:.1f} "
                 "wall_gap_ms={} render_frame_delta_ms={:.1f} network_ms={:.1f} update_frames_drained={} "
                 "tick_frames_drained={} snapshot_frames_drained={} reliable_frames_drained={} "
                 "frame_update_index={} full_aircraft_state={} aircraft={} authoritative_events={} "
                 "identity_signals={} lifecycle_signals={} combat_signals={}",
                 s.network_receive_unix_ms, s.main_drain_unix_ms, seconds_f32(to_span(s.since_start)), s.server_tick,
                 OptI64{s.tick_gap}, OptMs{s.network_receive_gap}, OptMs{s.main_drain_gap},
                 millis_f32(s.main_drain_delay), OptMs{s.main_drain_gap}, frame_ms, network_ms, c.update_frames,
                 c.tick_frames, c.snapshot_frames, c.reliable_frames, s.frame_update_index, Flag{s.full_aircraft_state},
                 s.aircraft, s.authoritative_events, s.identity_signals, s.lifecycle_signals, s.combat_signals);
}

}  // namespace

std::string format_net_timing_tick(const UpdateTimingSample& sample, Duration frame_interval,
                                   const FrameDrainCounters& counters, Duration network_phase) {
  LineBuffer out;
  append_net_timing_tick(out, sample, millis_f32(frame_interval), millis_f32(network_phase), counters);
  return fmt::to_string(out);
}

void write_net_timing_record(NetTimingLog& log, std::span<const UpdateTimingSample> samples, Duration frame_interval,
                             const FrameDrainCounters& counters, Duration network_phase, std::FILE* err) {
  if (samples.empty() || log.disabled) return;
  // Converted once here, as both values are the same for each sample of the frame.
  const float frame_ms = millis_f32(frame_interval);
  const float network_ms = millis_f32(network_phase);
  LineBuffer out;
  for (const auto& sample : samples) {
    // Without this the second record would carry the first line again, because one buffer serves
    // the whole loop.
    out.clear();
    append_net_timing_tick(out, sample, frame_ms, network_ms, counters);
    out.push_back('\n');
    if (!write_log_record(log, "net_timing_log", {out.data(), out.size()}, err)) return;
  }
}

}  // namespace tavu::diagnostics
