/*
 * Appends the local aircraft's input, prediction and correction figures to a line that the caller
 * is building. The fields come in two groups, so a log can place them separately and give the
 * correction group its own prefix. Both functions read the same diagnostics struct, change nothing
 * in it, and add neither a line feed nor a clear of the buffer.
 */
#include "client/diagnostics/ownship_presentation_diagnostics.h"

#include <iterator>

#include "client/diagnostics/line_values.h"

namespace tavu::diagnostics {

// Each field starts with a space, so the group can follow earlier text directly. The ages and
// sequence numbers that may be missing go through the optional wrappers, while plain counters
// print as they are. The attitude delta is stored as an unsigned word and must pass through
// signed_mdeg: the stored word 4294967295 prints as -1.
void append_ownship_pose_fields(LineBuffer& out, const OwnshipPresentationDiagnostics& o) {
  fmt::format_to(std::back_inserter(out),
                 " oldest_unacked_input_age_ms={} latest_ack_age_ms={} latest_ack_rtt_ms={} free_running_ownship={}"
                 " ownship_pose_source={} ownship_pending_sent_inputs={} ownship_latest_sent_seq={}"
                 " ownship_latest_acked_seq={} ownship_tail_lead_ms={} ownship_tail_steps={} ownship_tail_capped={}"
                 " ownship_authoritative_pose_age_ms={} ownship_visual_pose_age_ms={}"
                 " ownship_frames_since_pose_changed={} ownship_visual_delta_pos_mm={}"
                 " ownship_visual_delta_attitude_mdeg={}",
                 OptMs{o.oldest_unacked_input_age_ms}, OptMs{o.latest_ack_age_ms}, OptMs{o.latest_ack_rtt_ms},
                 Flag{o.sample.free_running_ownship},
                 presentation::ownship_pose_source_name(o.sample.ownship_pose_source),
                 o.sample.ownship_pending_sent_inputs, OptU32{o.sample.ownship_latest_sent_seq},
                 OptU32{o.sample.ownship_latest_acked_seq}, o.sample.ownship_tail_lead_ms, o.sample.ownship_tail_steps,
                 Flag{o.sample.ownship_tail_capped}, OptU32{o.sample.ownship_authoritative_pose_age_ms},
                 OptU32{o.sample.ownship_visual_pose_age_ms}, o.sample.ownship_frames_since_pose_changed,
                 o.sample.ownship_visual_delta_pos_mm, signed_mdeg(o.sample.ownship_visual_delta_attitude_mdeg));
}

// The prefix goes in front of the correction and prediction names but not the three input timings.
// It has to bring its own separator: "local_" gives local_correction_enabled, and an empty prefix
// gives correction_enabled.
void append_ownship_correction_fields(LineBuffer& out, const OwnshipPresentationDiagnostics& o,
                                      std::string_view prefix) {
  const auto& c = o.correction;
  // Arguments are numbered because the prefix, number 0, is used many times. An argument inserted
  // in the middle shifts the numbers of those after it, so the format text must be renumbered with
  // it.
  fmt::format_to(std::back_inserter(out),
                 " current_sampled_input_age_ms={1} last_control_sent_age_ms={2} control_sent_interval_ms={3}"
                 " {0}correction_enabled={4} {0}correction_active={5} {0}correction_started={6}"
                 " {0}correction_snapped={7} {0}correction_ack_trimmed={8} {0}correction_offset_mm={9}"
                 " {0}correction_offset_attitude_mdeg={10} {0}correction_remaining_ms={11}"
                 " {0}correction_blend_ms={12} {0}correction_error_mm={13} {0}correction_error_attitude_mdeg={14}"
                 " {0}prediction_lead_mm={15} {0}prediction_lead_attitude_mdeg={16}",
                 prefix, OptMs{o.current_sampled_input_age_ms}, OptMs{o.last_control_sent_age_ms},
                 OptMs{o.control_sent_interval_ms}, Flag{c.local_correction_enabled}, Flag{c.local_correction_active},
                 c.local_correction_started, c.local_correction_snapped, c.local_correction_ack_trimmed,
                 c.local_correction_offset_mm, signed_mdeg(c.local_correction_offset_attitude_mdeg),
                 c.local_correction_remaining_ms, c.local_correction_blend_ms, c.local_correction_error_mm,
                 signed_mdeg(c.local_correction_error_attitude_mdeg), c.local_prediction_lead_mm,
                 signed_mdeg(c.local_prediction_lead_attitude_mdeg));
}

}  // namespace tavu::diagnostics
