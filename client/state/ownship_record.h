#pragma once
// The ownship prediction: the one record of sent inputs (what the prediction
// replays and when each input left), the base and result of the prediction,
// the correction blend and subtick anchor, and the counters of the last
// sample that the diagnostics logs print.
#include <cstdint>
#include <optional>

#include "client/presentation/ownship_pose_source.h"
#include "client/presentation/presentation_types.h"
#include "client/presentation/sent_input_log.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::state {

using presentation::OwnshipPoseSource;
using presentation::PendingInput;
using protocol::AircraftSnapshot;

// At most this many inputs wait for the prediction's replay.
inline constexpr std::size_t kPendingInputLimit = 180;

struct OwnshipSampleStats {
  std::optional<std::uint32_t> ownship_latest_sent_seq;
  std::optional<std::uint32_t> ownship_latest_acked_seq;
  std::optional<std::uint32_t> ownship_authoritative_pose_age_ms;
  std::optional<std::uint32_t> ownship_visual_pose_age_ms;
  std::uint32_t ownship_pending_sent_inputs = 0;
  std::uint32_t ownship_tail_lead_ms = 0;
  std::uint32_t ownship_tail_steps = 0;
  std::uint32_t ownship_frames_since_pose_changed = 0;
  std::uint32_t ownship_visual_delta_pos_mm = 0;
  std::uint32_t ownship_visual_delta_attitude_mdeg = 0;
  std::uint32_t ownship_visual_delta_rotation_mdeg = 0;
  std::uint32_t ownship_subtick_eff_age_us = 0;
  std::uint32_t ownship_subtick_residual_mdeg = 0;
  std::uint32_t ownship_subtick_residual_mm = 0;
  bool free_running_ownship = false;
  bool ownship_tail_capped = false;
  bool ownship_orientation_basis = false;
  bool ownship_subtick_reanchored = false;
  OwnshipPoseSource ownship_pose_source = OwnshipPoseSource::AuthoritativeNoPrediction;

  friend bool operator==(const OwnshipSampleStats&, const OwnshipSampleStats&) = default;
};

struct OwnshipRecord {
  // Sent inputs and their acknowledgement.
  presentation::SentInputLog sent_inputs;
  std::optional<std::uint32_t> latest_sent_input_seq;
  std::optional<std::uint32_t> acknowledged_input_seq;
  std::optional<std::uint32_t> input_ack_tick;
  std::uint32_t inputs_acknowledged_last = 0;
  std::uint32_t local_prediction_dropped = 0;

  // Prediction and correction.
  std::optional<AircraftSnapshot> prediction_base;
  std::optional<AircraftSnapshot> predicted_ownship;
  presentation::LocalCorrection local_correction;
  presentation::LocalCorrectionStats local_correction_stats;
  presentation::OwnshipSubtickStats ownship_subtick;
  std::optional<presentation::OwnshipAnchor> ownship_anchor;
  std::optional<presentation::LocalPresentationSample> local_presentation_sample;

  // The last sample and its counters.
  std::optional<AircraftSnapshot> last_ownship_sample;
  OwnshipSampleStats ownship_sample_stats;
};

// The pose source of the last ownship sample.
inline OwnshipPoseSource last_pose_source(const OwnshipRecord& ownship) {
  return ownship.ownship_sample_stats.ownship_pose_source;
}

}  // namespace tavu::state
