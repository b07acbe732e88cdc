/*
 * Decides whether a frame is worth a trace line and, if so, writes one long line of key=value
 * fields. write_local_feel_record gathers the figures into a LocalFeelRecord, local_feel_triggers
 * tests them against thresholds, and the line is formatted only when at least one test fired. The
 * record borrows the caller's inputs and reports, which must outlive it, and the counters and
 * ownship pointers are followed unchecked, so they must be set. A missing local sample is allowed:
 * its keys stay on the line with none values.
 */
#include "client/diagnostics/local_feel_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

#include "client/diagnostics/line_values.h"
#include "support/text.h"

namespace tavu::diagnostics {

namespace {

using std::chrono::milliseconds;

// Widened first because the absolute value of the lowest 32-bit integer does not fit in 32 bits:
// -2147483648 becomes 2147483648 here.
std::int64_t magnitude(std::int32_t value) { return std::llabs(static_cast<std::int64_t>(value)); }

// Folds two absences into one null: no report at all, and a report without a local sample. The
// pointer aims into the report and is good only as long as that is.
const presentation::LocalStepFigures* local_sample_of(const UpdateApplyReport* report) {
  return report != nullptr && report->local_sample ? &*report->local_sample : nullptr;
}

// Appends the value of a local state, or its none form without a local report.
template <class F>
void append_state(LineBuffer& out, std::string_view key, const LocalAircraftState* state, std::string_view none,
                  F&& print) {
  // The key goes in first because print appends to the same buffer through its own iterator. The
  // caller supplies the none text so that a value made of parts can keep their names, as in
  // ignition:none,spool:none.
  fmt::format_to(std::back_inserter(out), " {}=", key);
  if (state == nullptr) {
    out.append(none.data(), none.data() + none.size());
  } else {
    print(*state);
  }
}

}  // namespace

// The tests are independent, and the order of the calls is the order of the names: a 120 ms frame
// that drained 9 update frames gives "frame_delta+update_drain". The returned view points into
// out, so it holds only until out changes or goes away.
std::string_view local_feel_triggers(const LocalFeelRecord& f, std::string& out) {
  out.clear();
  const LocalFeelInputs& in = *f.inputs;
  const FrameDrainCounters& c = *in.counters;
  const OwnshipPresentationDiagnostics& o = *in.ownship;
  const auto fire = [&](bool holds, std::string_view name) {
    if (!holds) return;
    if (!out.empty()) out += '+';
    out += name;
  };
  fire(in.frame_interval >= milliseconds(100), "frame_delta");
  // An absent gap does not fire; the optional is tested before its value is read.
  fire(f.max_network_receive_gap && *f.max_network_receive_gap >= milliseconds(100), "network_receive_gap");
  fire(f.max_main_drain_delay >= milliseconds(30), "main_drain_delay");
  fire(c.update_frames >= 8, "update_drain");
  fire(c.lifecycle_crashes >= 1, "lifecycle_crash");
  fire(c.damage_signals >= 8, "damage_burst");
  fire(o.local_inputs_pending >= 16, "pending_inputs");
  fire(o.oldest_unacked_input_age_ms && *o.oldest_unacked_input_age_ms >= milliseconds(250),
       "oldest_unacked_input_age");
  // Attitude tests use the magnitude, so -3200 fires just as 3200 does. The unit is thousandths of
  // a degree, which puts this threshold at 3 degrees.
  fire(magnitude(signed_mdeg(o.correction.local_correction_offset_attitude_mdeg)) >= 3000,
       "correction_offset_attitude");
  fire(magnitude(signed_mdeg(o.correction.local_correction_error_attitude_mdeg)) >= 3000, "correction_error_attitude");
  fire(o.correction.local_correction_error_mm >= 3000, "correction_error_pos_large");
  // The upper bound keeps the two position bands apart, so a line names at most one of them: an
  // error of 2000 mm is medium alone, 3000 mm is large alone.
  fire(o.correction.local_correction_error_mm >= 1500 && o.correction.local_correction_error_mm < 3000,
       "correction_error_pos_medium");
  fire(magnitude(signed_mdeg(o.correction.local_prediction_lead_attitude_mdeg)) >= 10000, "prediction_lead_attitude");
  // These tests need a local sample. A frame without one skips them but can still be traced by the
  // tests above.
  if (const auto* local = local_sample_of(f.local_report)) {
    fire(magnitude(local->local_attitude_delta_mdeg) >= 10000, "local_attitude_delta");
    fire(magnitude(local->local_orientation_basis_delta_mdeg) >= 10000, "local_basis_delta");
    fire(local->local_semantic_reset == 1, "local_semantic_reset");
  }
  return out;
}

// Axes are separated by semicolons and components by commas, with no spaces, so the whole basis
// stays one field on a line whose fields are split by spaces.
std::string format_orientation_basis(const std::optional<protocol::AircraftOrientationBasis>& basis) {
  if (!basis) return "none";
  const auto& b = *basis;
  return fmt::format("right:{},{},{};forward:{},{},{};up:{},{},{}", b.right.x, b.right.y, b.right.z, b.forward.x,
                     b.forward.y, b.forward.z, b.up.x, b.up.y, b.up.z);
}

// format_local_feel_record spells out the same two forms for prev_status and current_status, so a
// change here has to be made there too.
std::string format_lifecycle_status(const std::optional<LocalAircraftState>& state) {
  if (!state) return "spawned:none,fatal:none,crashed:none";
  return fmt::format("spawned:{},fatal:{},crashed:{}", Flag{state->spawned}, Flag{state->fatal}, Flag{state->crashed});
}

std::string format_local_feel_record(const LocalFeelRecord& f) {
  const LocalFeelInputs& in = *f.inputs;
  const FrameDrainCounters& c = *in.counters;
  const OwnshipPresentationDiagnostics& o = *in.ownship;
  const presentation::LocalStepFigures* l = local_sample_of(f.local_report);
  LineBuffer out;
  // Appends at the end of out, so the parts of the line come out in the order of the calls below.
  // Each later part begins with a space of its own.
  const auto it = std::back_inserter(out);

  // A non-null l implies a non-null local_report, which is why reading server_tick behind this
  // test is sound.
  fmt::format_to(it, "local_feel_trace t={:.3f} trigger={} view={} camera={} replicated_tick={} report_tick={}", f.t,
                 f.trigger, view_name(in.map_view), camera_name(in.camera), in.replicated_tick,
                 l ? OptU32{f.local_report->server_tick} : OptU32{});
  if (l != nullptr) {
    fmt::format_to(it,
                   " local_aircraft={} local_previous_tick={} local_current_tick={} local_tick_gap={}"
                   " local_raw_step_mm={:.1f} local_dead_reckon_error_mm={:.1f} local_velocity_delta_mmps={:.1f}"
                   " local_attitude_delta_mdeg={} local_orientation_basis_delta_mdeg={} local_basis_present={}/{}"
                   " local_semantic_reset={}",
                   support::escape_log_value(l->local_aircraft), l->local_previous_tick, l->local_current_tick,
                   l->local_tick_gap, l->local_raw_step_mm, l->local_dead_reckon_error_mm, l->local_velocity_delta_mmps,
                   l->local_attitude_delta_mdeg, l->local_orientation_basis_delta_mdeg, Flag{l->previous_basis_present},
                   Flag{l->current_basis_present}, l->local_semantic_reset);
  } else {
    // Repeats the keys of the branch above in the same order, so the line has the same fields with
    // or without a sample. A key added to one branch belongs in the other as well.
    fmt::format_to(it,
                   " local_aircraft=- local_previous_tick=none local_current_tick=none local_tick_gap=none"
                   " local_raw_step_mm=none local_dead_reckon_error_mm=none local_velocity_delta_mmps=none"
                   " local_attitude_delta_mdeg=none local_orientation_basis_delta_mdeg=none"
                   " local_basis_present=none/none local_semantic_reset=none");
  }
  // Values meet their keys by position alone: swapping two arguments of the same type still
  // compiles and mislabels both. Keys ending in _ms are not uniform either, since the OptMs ones
  // print one decimal and the OptU32 ones whole numbers.
  fmt::format_to(it,
                 " input_next_seq={} input_ack_seq={} input_pending={} input_dropped={} oldest_unacked_input_age_ms={}"
                 " latest_ack_age_ms={} latest_ack_rtt_ms={} free_running_ownship={} ownship_pose_source={}"
                 " ownship_pending_sent_inputs={} ownship_latest_sent_seq={} ownship_latest_acked_seq={}"
                 " ownship_tail_lead_ms={} ownship_tail_steps={} ownship_tail_capped={}"
                 " ownship_authoritative_pose_age_ms={} ownship_visual_pose_age_ms={}"
                 " ownship_frames_since_pose_changed={} ownship_visual_delta_pos_mm={}"
                 " ownship_visual_delta_attitude_mdeg={}",
                 o.local_input_next_seq, OptU32{o.local_input_ack_seq}, o.local_inputs_pending,
                 o.local_prediction_dropped, OptMs{o.oldest_unacked_input_age_ms}, OptMs{o.latest_ack_age_ms},
                 OptMs{o.latest_ack_rtt_ms}, Flag{o.sample.free_running_ownship},
                 presentation::ownship_pose_source_name(o.sample.ownship_pose_source),
                 o.sample.ownship_pending_sent_inputs, OptU32{o.sample.ownship_latest_sent_seq},
                 OptU32{o.sample.ownship_latest_acked_seq}, o.sample.ownship_tail_lead_ms, o.sample.ownship_tail_steps,
                 Flag{o.sample.ownship_tail_capped}, OptU32{o.sample.ownship_authoritative_pose_age_ms},
                 OptU32{o.sample.ownship_visual_pose_age_ms}, o.sample.ownship_frames_since_pose_changed,
                 o.sample.ownship_visual_delta_pos_mm, signed_mdeg(o.sample.ownship_visual_delta_attitude_mdeg));
  // The attitude figures pass through signed_mdeg as they do in the trigger tests, so the line
  // shows the tested value, here with its sign.
  fmt::format_to(it,
                 " current_sampled_input_age_ms={} last_control_sent_age_ms={} control_sent_interval_ms={}"
                 " correction_enabled={} correction_active={} correction_started={} correction_snapped={}"
                 " correction_ack_trimmed={} correction_offset_mm={} correction_offset_attitude_mdeg={}"
                 " correction_remaining_ms={} correction_blend_ms={} correction_error_mm={}"
                 " correction_error_attitude_mdeg={} prediction_lead_mm={} prediction_lead_attitude_mdeg={}",
                 OptMs{o.current_sampled_input_age_ms}, OptMs{o.last_control_sent_age_ms},
                 OptMs{o.control_sent_interval_ms}, Flag{o.correction.local_correction_enabled},
                 Flag{o.correction.local_correction_active}, o.correction.local_correction_started,
                 o.correction.local_correction_snapped, o.correction.local_correction_ack_trimmed,
                 o.correction.local_correction_offset_mm,
                 signed_mdeg(o.correction.local_correction_offset_attitude_mdeg),
                 o.correction.local_correction_remaining_ms, o.correction.local_correction_blend_ms,
                 o.correction.local_correction_error_mm, signed_mdeg(o.correction.local_correction_error_attitude_mdeg),
                 o.correction.local_prediction_lead_mm, signed_mdeg(o.correction.local_prediction_lead_attitude_mdeg));
  // Lets a reader check a trigger name on the same line, such as update_drain against
  // update_frames_drained. The tests use the unrounded durations, so a 99.96 ms frame prints as
  // 100.0 without having fired frame_delta.
  fmt::format_to(it,
                 " frame_delta_ms={:.1f} network_ms={:.1f} net_tick_samples={} max_network_receive_gap_ms={}"
                 " max_main_drain_gap_ms={} max_main_drain_delay_ms={:.1f} update_frames_drained={}"
                 " ownship_movement_updates_coalesced={} tick_frames_drained={} snapshot_frames_drained={}"
                 " reliable_frames_drained={} authoritative_events={} lifecycle_signals={} combat_signals={}"
                 " lifecycle_crashes={} damage_signals={}",
                 millis_f32(in.frame_interval), millis_f32(in.network_phase), f.sample_count,
                 OptMs{f.max_network_receive_gap}, OptMs{f.max_main_drain_gap}, millis_f32(f.max_main_drain_delay),
                 c.update_frames, c.ownship_movement_updates_coalesced, c.tick_frames, c.snapshot_frames,
                 c.reliable_frames, c.authoritative_events, c.lifecycle_signals, c.combat_signals, c.lifecycle_crashes,
                 c.damage_signals);

  // Both states come from the same sample, so these pointers are either both null or both set.
  const LocalAircraftState* prev = l ? &l->previous : nullptr;
  const LocalAircraftState* cur = l ? &l->current : nullptr;
  // One printer serves the previous and the current state, which keeps the pair in the same format
  // and side by side for comparison.
  const auto both = [&](std::string_view prev_key, std::string_view cur_key, std::string_view none, auto print) {
    append_state(out, prev_key, prev, none, print);
    append_state(out, cur_key, cur, none, print);
  };
  const auto status = [&](const LocalAircraftState& s) {
    fmt::format_to(it, "spawned:{},fatal:{},crashed:{}", Flag{s.spawned}, Flag{s.fatal}, Flag{s.crashed});
  };
  both("prev_status", "current_status", "spawned:none,fatal:none,crashed:none", status);
  both("prev_agl_mm", "current_agl_mm", "none",
       [&](const LocalAircraftState& s) { fmt::format_to(it, "{}", s.agl_mm); });
  both("prev_probe_mask", "current_probe_mask", "none",
       [&](const LocalAircraftState& s) { fmt::format_to(it, "{}", s.probe_mask); });
  both("prev_engine", "current_engine", "ignition:none,spool:none",
       [&](const LocalAircraftState& s) { fmt::format_to(it, "ignition:{},spool:{}", Flag{s.ignition}, s.spool); });
  both("prev_controls", "current_controls", "pitch:none,roll:none,yaw:none,throttle:none",
       [&](const LocalAircraftState& s) {
         fmt::format_to(it, "pitch:{},roll:{},yaw:{},throttle:{}", s.control_pitch, s.control_roll, s.control_yaw,
                        s.control_throttle);
       });
  both("prev_pos", "current_pos", "none",
       [&](const LocalAircraftState& s) { fmt::format_to(it, "{},{},{}", s.position.x, s.position.y, s.position.z); });
  both("prev_vel", "current_vel", "none",
       [&](const LocalAircraftState& s) { fmt::format_to(it, "{},{},{}", s.velocity.x, s.velocity.y, s.velocity.z); });
  // Without a sample the rates and the attitude print a bare none, unlike status, engine and
  // controls, which keep the names of their parts.
  both("prev_ang", "current_ang", "none", [&](const LocalAircraftState& s) {
    fmt::format_to(it, "pitch:{},roll:{},yaw:{}", s.angular_rates.pitch, s.angular_rates.roll, s.angular_rates.yaw);
  });
  both("prev_att", "current_att", "none", [&](const LocalAircraftState& s) {
    fmt::format_to(it, "pitch:{},roll:{},yaw:{}", s.attitude.pitch, s.attitude.roll, s.attitude.yaw);
  });
  // A basis prints only when the state carried one.
  const auto basis_of = [&](const LocalAircraftState* s, bool present) {
    return s != nullptr && present ? std::optional(s->basis) : std::nullopt;
  };
  // Testing l first keeps its presence flags from being read through a null pointer; without a
  // sample both bases print none.
  fmt::format_to(it, " prev_basis={} current_basis={}",
                 format_orientation_basis(basis_of(prev, l && l->previous_basis_present)),
                 format_orientation_basis(basis_of(cur, l && l->current_basis_present)));
  return fmt::to_string(out);
}

void write_local_feel_record(LocalFeelTrace& trace, const LocalFeelInputs& in, std::FILE* err) {
  // write_log_record would refuse a disabled log too, but leaving here also saves gathering and
  // testing the figures.
  if (trace.disabled) return;
  LocalFeelRecord f;
  f.inputs = &in;
  // Reports are in the order applied, so walking backwards finds the newest with a local sample.
  // If the first two of three carry one, the second is taken; if none does, local_report stays
  // null.
  for (auto it = in.reports.rbegin(); it != in.reports.rend(); ++it) {
    if (it->local_sample) {
      f.local_report = &*it;
      break;
    }
  }
  // A fresh summary for each call keeps the maxima to this frame's samples.
  ServerUpdateSummary summary;
  summarize_entry_window(summary, in.samples);
  f.sample_count = summary.samples;
  f.max_network_receive_gap = summary.max_network_receive_gap;
  f.max_main_drain_gap = summary.max_main_drain_gap;
  f.max_main_drain_delay = summary.max_main_drain_delay;
  // Kept between frames so that a quiet frame allocates nothing.
  static thread_local std::string triggers;
  // The record's trigger is a view into this thread's string, which the next call clears, so the
  // line has to be built before then.
  f.trigger = local_feel_triggers(f, triggers);
  if (f.trigger.empty()) return;
  // The time is that of the last report applied, which may be a later one than the report whose
  // sample is shown. Without reports, or when the last one has no applied_at, the caller's now
  // stands in.
  const Instant at = !in.reports.empty() && in.reports.back().applied_at ? *in.reports.back().applied_at : in.now;
  f.t = seconds_since_open(trace, at);
  std::string line = format_local_feel_record(f);
  // The line feed joins the text before the write, so the record and its ending go out in a single
  // call.
  line += '\n';
  write_log_record(trace, "local_feel_trace", line, err);
}

}  // namespace tavu::diagnostics
