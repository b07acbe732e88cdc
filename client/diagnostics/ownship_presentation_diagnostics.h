#pragma once
// The local input, prediction and correction figures of one frame, assembled
// by the run loop after the prediction step; printed by the frame-phase log
// and the local feel trace.

#include <cstdint>
#include <optional>

#include "client/diagnostics/diagnostic_values.h"
#include "client/presentation/ownship_pose_source.h"

namespace tavu::diagnostics {

struct OwnshipPresentationDiagnostics {
  std::uint32_t local_input_next_seq = 0;
  std::optional<std::uint32_t> local_input_ack_seq;
  std::uint32_t local_inputs_pending = 0;
  std::uint32_t local_prediction_dropped = 0;
  std::optional<Duration> oldest_unacked_input_age_ms;
  std::optional<Duration> latest_ack_age_ms;
  std::optional<Duration> latest_ack_rtt_ms;
  bool free_running_ownship = false;
  presentation::OwnshipPoseSource ownship_pose_source = presentation::OwnshipPoseSource::AuthoritativeNoPrediction;
  std::uint32_t ownship_pending_sent_inputs = 0;
  std::optional<std::uint32_t> ownship_latest_sent_seq;
  std::optional<std::uint32_t> ownship_latest_acked_seq;
  std::uint32_t ownship_tail_lead_ms = 0;
  std::uint32_t ownship_tail_steps = 0;
  bool ownship_tail_capped = false;
  std::optional<std::uint32_t> ownship_authoritative_pose_age_ms;
  std::optional<std::uint32_t> ownship_visual_pose_age_ms;
  std::uint32_t ownship_frames_since_pose_changed = 0;
  std::uint32_t ownship_visual_delta_pos_mm = 0;
  std::int32_t ownship_visual_delta_attitude_mdeg = 0;
  std::uint32_t ownship_visual_delta_rotation_mdeg = 0;
  bool ownship_orientation_basis = false;
  std::uint32_t ownship_subtick_eff_age_us = 0;
  bool ownship_subtick_reanchored = false;
  std::uint32_t ownship_subtick_residual_mdeg = 0;
  std::uint32_t ownship_subtick_residual_mm = 0;
  std::optional<Duration> current_sampled_input_age_ms;
  std::optional<Duration> last_control_sent_age_ms;
  std::optional<Duration> control_sent_interval_ms;
  bool local_correction_enabled = false;
  bool local_correction_active = false;
  std::uint32_t local_correction_started = 0;
  std::uint32_t local_correction_snapped = 0;
  std::uint32_t local_correction_ack_trimmed = 0;
  std::uint32_t local_correction_offset_mm = 0;
  std::int32_t local_correction_offset_attitude_mdeg = 0;
  std::uint32_t local_correction_remaining_ms = 0;
  std::uint32_t local_correction_blend_ms = 0;
  std::uint32_t local_correction_error_mm = 0;
  std::int32_t local_correction_error_attitude_mdeg = 0;
  std::uint32_t local_prediction_lead_mm = 0;
  std::int32_t local_prediction_lead_attitude_mdeg = 0;
};

}  // namespace tavu::diagnostics
