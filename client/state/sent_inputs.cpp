/*
 * Tracks which local inputs still await acknowledgement and measures how the ownship pose moves
 * from sample to sample. Sending adds to the queue, and acknowledging removes from its old end.
 * Sampling reads the queue length, the sequence numbers and the prediction, then replaces the
 * stored sample and statistics, so each call is compared with the one before it.
 */
#include "client/state/sent_inputs.h"

#include <algorithm>
#include <cmath>

#include "client/presentation/attitude_math.h"
#include "client/protocol/orientation_basis.h"
#include "client/protocol/tick_time.h"
#include "client/state/session_queries.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

constexpr double kU32Max = 4294967295.0;

// Negative values and NaN both fail the greater-than test and give 0. The upper check comes before
// the cast because converting an out-of-range double to an integer is undefined.
std::uint32_t round_to_u32(double v) {
  v = std::round(v);  // half away from zero
  if (!(v > 0.0)) return 0;
  return v >= kU32Max ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// Shortest way round the circle: from 179000 to -179000 the raw difference is 358000, which wraps
// to -2000 and returns 2000. The 64-bit type keeps the subtraction from overflowing.
std::uint32_t wrapped_abs_mdeg(std::int32_t previous, std::int32_t now) {
  const std::int64_t d = static_cast<std::int64_t>(previous) - now;
  std::int64_t w = (d + 180000) % 360000;
  // The remainder takes the sign of the dividend, so a negative one is moved up into 0 to 359999
  // before the half turn is taken off.
  if (w < 0) w += 360000;
  w -= 180000;
  return static_cast<std::uint32_t>(w < 0 ? -w : w);
}

// The single rotation angle needs an orientation on both sides. If either lacks one, the largest
// of the three axis differences is used.
std::uint32_t attitude_delta(const AircraftSnapshot& previous, const AircraftSnapshot& now) {
  if (previous.orientation && now.orientation) {
    return presentation::attitude_difference_mdeg(*previous.orientation, *now.orientation);
  }
  return std::max({wrapped_abs_mdeg(previous.attitude.pitch, now.attitude.pitch),
                   wrapped_abs_mdeg(previous.attitude.roll, now.attitude.roll),
                   wrapped_abs_mdeg(previous.attitude.yaw, now.attitude.yaw)});
}

}  // namespace

void record_sent_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                       std::uint32_t input_seq, std::string aircraft_id, protocol::ControlInputState controls) {
  const auto local_id = local_aircraft_id(session);
  if (local_id && *local_id == aircraft_id) {
    // The acknowledgement can be recorded before the send. With 12 acknowledged, input 12 is
    // ignored here and would otherwise sit in the queue as pending.
    if (ownship.acknowledged_input_seq && input_seq <= *ownship.acknowledged_input_seq) return;
    ownship.latest_sent_input_seq = input_seq;
    auto& sent = ownship.sent_inputs;
    presentation::add_pending_input(sent, PendingInput{std::move(aircraft_id), input_seq, controls});
    // Over the limit the oldest inputs go first, and each one is counted as dropped.
    while (presentation::pending_input_count(sent) > kPendingInputLimit) {
      presentation::drop_oldest_pending_input(sent);
      core::increment_saturating(ownship.local_prediction_dropped);
    }
    return;
  }
  // Also reached when there is no local aircraft id. The prediction is reset before sampling, so
  // that the sample falls back to the server's record or the grace copy.
  presentation::clear_pending_inputs(ownship.sent_inputs);
  ownship.predicted_ownship.reset();
  ownship.latest_sent_input_seq.reset();
  record_ownship_sample(ownship, session, fleet, OwnshipPoseSource::FallbackAuthoritative);
}

void acknowledge_applied_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                               std::string_view aircraft_id, std::optional<std::uint32_t> input_seq) {
  const auto local = local_aircraft_id(session);
  if (!local || *local != aircraft_id || !input_seq) return;
  // Only a higher sequence moves the tick, so a repeated acknowledgement does not look fresh.
  if (!ownship.acknowledged_input_seq || *ownship.acknowledged_input_seq < *input_seq) {
    ownship.acknowledged_input_seq = *input_seq;
    ownship.input_ack_tick = session.tick;
  }
  // Returning here also leaves inputs_acknowledged_last at its earlier value.
  if (AircraftRef live = local_aircraft_from_maps(session, fleet); live != nullptr && live->applied_input_seq) return;
  ownship.inputs_acknowledged_last =
      static_cast<std::uint32_t>(presentation::drop_pending_inputs_through(ownship.sent_inputs, *input_seq));
}

void record_ownship_sample(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                           OwnshipPoseSource pose_source, const OwnshipTail& tail) {
  std::optional<AircraftSnapshot> sample;
  // The prediction wins over the live record, and the live record over the grace copy.
  if (ownship.predicted_ownship) {
    sample = ownship.predicted_ownship;
  } else if (AircraftRef a = local_aircraft_with_grace(session, fleet)) {
    sample = *a;
  }

  OwnshipSampleStats stats;
  const OwnshipSampleStats& before = ownship.ownship_sample_stats;
  const std::optional<AircraftSnapshot>& previous = ownship.last_ownship_sample;
  // Samples of two different aircraft are not compared, since the distance between them is not
  // movement; the deltas then keep their defaults.
  if (sample && previous && sample->aircraft_id == previous->aircraft_id) {
    // The subtraction is done in double, so it cannot overflow an integer. Differences of 3, 4 and
    // 0 give a distance of 5.
    const double dx = static_cast<double>(previous->position.x) - sample->position.x;
    const double dy = static_cast<double>(previous->position.y) - sample->position.y;
    const double dz = static_cast<double>(previous->position.z) - sample->position.z;
    stats.ownship_visual_delta_pos_mm = round_to_u32(std::sqrt(std::fma(dx, dx, std::fma(dy, dy, dz * dz))));
    stats.ownship_visual_delta_attitude_mdeg = attitude_delta(*previous, *sample);
    stats.ownship_visual_delta_rotation_mdeg = presentation::attitude_difference_mdeg(
        protocol::orientation_basis_from_attitude(*previous), protocol::orientation_basis_from_attitude(*sample));
    const bool unchanged = stats.ownship_visual_delta_pos_mm == 0 && stats.ownship_visual_delta_attitude_mdeg == 0;
    stats.ownship_frames_since_pose_changed =
        unchanged ? core::sat_add_u32(before.ownship_frames_since_pose_changed, 1) : 0;
  } else if (!sample && !previous) {
    // Having no aircraft twice in a row counts as an unchanged pose.
    stats.ownship_frames_since_pose_changed = core::sat_add_u32(before.ownship_frames_since_pose_changed, 1);
  }

  // Only the live record has an age here; a grace copy gets none.
  if (AircraftRef live = local_aircraft_from_maps(session, fleet)) {
    std::uint32_t age = 0;
    if (auto it = fleet.aircraft_update_ticks.find(live->aircraft_id); it != fleet.aircraft_update_ticks.end()) {
      // Multiplying before dividing keeps the fraction of a second, and 64 bits hold the product:
      // 3 ticks become 3000 divided by the tick rate.
      age = core::clamp_u32(static_cast<std::uint64_t>(ticks_since(session.tick, it->second)) * 1000 /
                            protocol::kTickRateHz);
    }
    stats.ownship_authoritative_pose_age_ms = age;
  }
  stats.ownship_visual_pose_age_ms =
      ownship.predicted_ownship ? std::optional<std::uint32_t>(0) : stats.ownship_authoritative_pose_age_ms;

  stats.ownship_latest_sent_seq = ownship.latest_sent_input_seq;
  stats.ownship_latest_acked_seq = ownship.acknowledged_input_seq;
  stats.ownship_pending_sent_inputs = core::clamp_u32(presentation::pending_input_count(ownship.sent_inputs));
  // A negative lead becomes 0 before the unsigned cast, which would turn it into a huge number.
  // Parts of a millisecond are cut off.
  const auto lead_ns = std::max<std::int64_t>(tail.lead.count(), 0);
  stats.ownship_tail_lead_ms = core::clamp_u32(static_cast<std::uint64_t>(lead_ns) / 1'000'000);
  stats.ownship_tail_steps = tail.steps;
  stats.ownship_subtick_eff_age_us = ownship.ownship_subtick.ownship_subtick_eff_age_us;
  stats.ownship_subtick_residual_mdeg = ownship.ownship_subtick.ownship_subtick_residual_mdeg;
  stats.ownship_subtick_residual_mm = ownship.ownship_subtick.ownship_subtick_residual_mm;
  stats.ownship_subtick_reanchored = ownship.ownship_subtick.ownship_subtick_reanchored;
  stats.free_running_ownship = tail.free_running;
  stats.ownship_tail_capped = tail.capped;
  stats.ownship_pose_source = pose_source;
  stats.ownship_orientation_basis = sample && sample->orientation.has_value();

  // Written last, because `before` and `previous` refer to these two fields and are read above.
  ownship.ownship_sample_stats = stats;
  ownship.last_ownship_sample = std::move(sample);
}

}  // namespace tavu::state
