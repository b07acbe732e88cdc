/*
 * Formats and writes two kinds of record: a timing line for each applied update and a trace line
 * for the followed aircraft. For each kind a format function builds the text without touching the
 * log's state, and a write function adds the line feed and hands the line to the shared record
 * writer. Times on the lines count from the instant the log was opened. Missing values keep their
 * field, so a reader can still find the key.
 */
#include "client/diagnostics/presentation_log.h"

#include <iterator>

#include "client/diagnostics/line_values.h"
#include "support/text.h"

namespace tavu::diagnostics {

namespace {

// The switch has no default, so compilers that check enum switches can point out a new mode left
// unnamed here. None and values outside the enum both fall through to "none".
std::string_view mode_name(presentation::PresentationMode mode) {
  switch (mode) {
    case presentation::PresentationMode::Interpolating: return "interpolating";
    case presentation::PresentationMode::Extrapolating: return "extrapolating";
    case presentation::PresentationMode::Holding: return "holding";
    case presentation::PresentationMode::StaleHidden: return "stale_hidden";
    case presentation::PresentationMode::None: break;
  }
  return "none";
}

}  // namespace

// Near leaves the switch and shares the final return with values outside the enum, so an unknown
// tier also reads "near". The timing line uses these names as field prefixes as well as the trace
// using them as values, so changing one renames fields.
std::string_view tier_name(presentation::PresentationTier tier) {
  switch (tier) {
    case presentation::PresentationTier::Medium: return "medium";
    case presentation::PresentationTier::Far: return "far";
    case presentation::PresentationTier::Near: break;
  }
  return "near";
}

std::string format_presentation_timing_tick(const DiagnosticLog& log, const UpdateApplyReport& r,
                                            Duration frame_interval, const FrameDrainCounters& c,
                                            Duration network_phase) {
  // The line is built in stages in one buffer; each later piece starts with a space, so pieces can
  // be added or left out without a separator step.
  LineBuffer out;
  const auto it = std::back_inserter(out);
  // The log's own opening instant stands in when the report has no applied instant.
  const float t = seconds_since_open(log, r.applied_at.value_or(log.opened_at));
  fmt::format_to(it,
                 "presentation_timing_tick t={:.3f} server_tick={} full_aircraft_state={} movement_aircraft_in_frame={}"
                 " client_aircraft_state_count={} histories={} remote_histories={} inserted_samples={}"
                 " dropped_stale_samples={} expired_histories={} movement_omitted_aircraft_retained={}"
                 " history_retained_due_to_lod_omission={} histories_expired_lifecycle_removed={}"
                 " histories_expired_session_reset={} histories_expired_stale_timeout={}"
                 " histories_expired_id_reused={} histories_expired_full_replacement={}",
                 t, r.server_tick, Flag{r.full_aircraft_state}, r.movement_aircraft_in_frame,
                 r.client_aircraft_state_count, r.histories, r.remote_histories, r.inserted_samples,
                 r.dropped_stale_samples, r.expired_histories, r.movement_omitted_aircraft_retained,
                 r.history_retained_due_to_lod_omission, r.histories_expired_lifecycle_removed,
                 r.histories_expired_session_reset, r.histories_expired_stale_timeout, r.histories_expired_id_reused,
                 r.histories_expired_full_replacement);
  fmt::format_to(it,
                 " history_removed_lifecycle={} history_removed_session_reset={} history_removed_spawn_epoch_change={}"
                 " history_removed_stale_timeout={} history_removed_unknown={} time_since_last_sample_p50_ms={:.1f}"
                 " time_since_last_sample_p95_ms={:.1f} time_since_last_sample_p99_ms={:.1f} local_aircraft={}",
                 r.history_removed_lifecycle, r.history_removed_session_reset, r.history_removed_spawn_epoch_change,
                 r.history_removed_stale_timeout, r.history_removed_unknown, r.time_since_last_sample_p50_ms,
                 r.time_since_last_sample_p95_ms, r.time_since_last_sample_p99_ms,
                 r.local_aircraft_id ? support::escape_log_value(*r.local_aircraft_id) : std::string("-"));
  // Both branches print the same keys in the same order, so a field added to one must be added to
  // the other. The basis field joins two flags, the previous sample's first and the current one's
  // second.
  if (const auto& l = r.local_sample) {
    fmt::format_to(it,
                   " local_tick_gap={} local_raw_step_mm={:.1f} local_dead_reckon_error_mm={:.1f}"
                   " local_velocity_delta_mmps={:.1f} local_attitude_delta_mdeg={}"
                   " local_orientation_basis_delta_mdeg={} local_basis_present={}/{} local_semantic_reset={}",
                   l->local_tick_gap, l->local_raw_step_mm, l->local_dead_reckon_error_mm, l->local_velocity_delta_mmps,
                   l->local_attitude_delta_mdeg, l->local_orientation_basis_delta_mdeg, Flag{l->previous_basis_present},
                   Flag{l->current_basis_present}, l->local_semantic_reset);
  } else {
    fmt::format_to(it,
                   " local_tick_gap=none local_raw_step_mm=none local_dead_reckon_error_mm=none"
                   " local_velocity_delta_mmps=none local_attitude_delta_mdeg=none"
                   " local_orientation_basis_delta_mdeg=none local_basis_present=none/none local_semantic_reset=none");
  }
  fmt::format_to(it,
                 " render_frame_delta_ms={:.1f} network_ms={:.1f} update_frames_drained={} tick_frames_drained={}"
                 " snapshot_frames_drained={} reliable_frames_drained={}",
                 millis_f32(frame_interval), millis_f32(network_phase), c.update_frames, c.tick_frames,
                 c.snapshot_frames, c.reliable_frames);
  // Adds seven fields per entry, with the delay in the key: a delay_ms of 100 gives
  // delay_100_ticks, delay_100_target_tick and so on. The length of the line therefore depends on
  // the report, and two entries with the same delay would repeat their keys.
  for (const auto& d : r.delays) {
    fmt::format_to(it,
                   " delay_{0}_ticks={1} delay_{0}_target_tick={2} delay_{0}_remote={3} delay_{0}_ready={4}"
                   " delay_{0}_underrun={5} delay_{0}_overrun={6} delay_{0}_sparse={7}",
                   d.delay_ms, d.ticks, d.target_tick, d.remote, d.ready, d.underrun, d.overrun, d.sparse);
  }
  for (const auto& tier : r.tiers) {
    // With no remote aircraft the share is 0 rather than a division by zero. The cast comes first
    // so that the arithmetic is done in double: 3 ready of 4 gives 75.0, where whole-number
    // division of 3 by 4 would give 0.
    const double pct = tier.delay_remote == 0 ? 0.0 : static_cast<double>(tier.delay_ready) * 100.0 / tier.delay_remote;
    fmt::format_to(it,
                   " {0}_delay_remote={1} {0}_delay_ready={2} {0}_delay_ready_pct={3:.1f} {0}_interpolating={4}"
                   " {0}_extrapolated_frames={5} {0}_held_frames={6} {0}_stale_hidden={7}"
                   " {0}_observed_interval_p50_ms={8:.1f} {0}_observed_interval_p95_ms={9:.1f}"
                   " {0}_correction_magnitude_max_mm={10:.1f}",
                   tier_name(tier.tier), tier.delay_remote, tier.delay_ready, pct, tier.interpolating,
                   tier.extrapolated_frames, tier.held_frames, tier.stale_hidden, tier.observed_interval_p50_ms,
                   tier.observed_interval_p95_ms, tier.correction_magnitude_max_mm);
  }
  return fmt::to_string(out);
}

void write_presentation_timing_record(PresentationLog& log, std::span<const UpdateApplyReport> reports,
                                      Duration frame_interval, const FrameDrainCounters& counters,
                                      Duration network_phase, std::FILE* err) {
  for (const auto& report : reports) {
    // Tested before formatting, so a disabled log costs no text building, whether it was disabled
    // before this call or during it.
    if (log.disabled) return;
    // The frame values and counters are the same for all reports of the call; the rest of the line
    // comes from the report.
    std::string line = format_presentation_timing_tick(log, report, frame_interval, counters, network_phase);
    line += '\n';
    if (!write_log_record(log, "presentation_log", line, err)) return;
  }
}

// The caller supplies the present instant, so the result depends on the arguments alone. No line
// feed is added.
std::string format_presentation_trace(const DiagnosticLog& log, const PresentationTraceSample& s, Instant now,
                                      Duration frame_interval, std::optional<Duration> receive_gap) {
  // Worked out in double from the whole nanosecond count, so that milliseconds stay exact enough
  // in a long session: a count of 1500000000 prints as t=1.500.
  const double t = static_cast<double>(span_between(log.opened_at, now).count()) / 1e9;
  const OptI32 none{};
  // Takes a pointer to a member, so one lambda serves x, y and z. A sample without a position
  // yields the empty value for all three, instead of zeros that would look like a real place.
  const auto coord = [&](auto member) {
    return s.position ? OptI32{static_cast<std::int32_t>((*s.position).*member)} : none;
  };
  // Attitude is tested apart from position, so a sample may show one and lack the other.
  const auto angle = [&](auto member) {
    return s.attitude ? OptI32{static_cast<std::int32_t>((*s.attitude).*member)} : none;
  };
  // Here the fields are filled in order, unlike the numbered ones in the timing line, so text and
  // arguments must change together.
  return fmt::format(
      "presentation_trace t={:.3f} aircraft={} latest_tick={} history_len={} oldest_sample_tick={}"
      " newest_sample_tick={} observed_interval_ticks={} tier={} global_delay_ms={} raw_delay_ticks={}"
      " presented_delay_ticks={} desired_target_tick={} target_tick={} mode={} pos_x_mm={} pos_y_mm={} pos_z_mm={}"
      " att_pitch_mdeg={} att_roll_mdeg={} att_yaw_mdeg={} semantic_reset_age_ticks={} network_receive_gap_ms={}"
      " frame_ms={:.1f}",
      t, support::escape_log_value(s.aircraft), s.latest_tick, s.history_len, OptU32{s.oldest_sample_tick},
      OptU32{s.newest_sample_tick}, OptU32{s.observed_interval_ticks}, tier_name(s.tier), s.global_delay_ms,
      s.raw_delay_ticks, OptU32{s.presented_delay_ticks}, s.desired_target_tick, OptU32{s.target_tick},
      mode_name(s.mode), coord(&protocol::FixedVec3::x), coord(&protocol::FixedVec3::y), coord(&protocol::FixedVec3::z),
      angle(&protocol::AttitudeMdeg::pitch), angle(&protocol::AttitudeMdeg::roll), angle(&protocol::AttitudeMdeg::yaw),
      OptU32{s.semantic_reset_age_ticks}, OptMs{receive_gap}, millis_f32(frame_interval));
}

void write_presentation_trace_record(PresentationTrace& trace, const std::optional<PresentationTraceSample>& sample,
                                     Instant now, Duration frame_interval, std::optional<Duration> receive_gap,
                                     std::FILE* err) {
  // The sample is tested first because it is dereferenced below.
  if (!sample || trace.disabled) return;
  std::string line = format_presentation_trace(trace, *sample, now, frame_interval, receive_gap);
  line += '\n';
  // The result is not needed, as there is just one line per call; after a failed write the
  // disabled flag stops the next call at its first test.
  write_log_record(trace, "presentation_trace", line, err);
}

}  // namespace tavu::diagnostics
