/*
 * Computes the ownship pose to draw and keeps it in the OwnshipRecord. predict_ownship starts
 * afresh from the authoritative record, drops the inputs it already contains and replays the rest.
 * predict_ownship_free_running then extends that result with the current controls, so it belongs
 * after a prediction in the same frame. extrapolate_ownship_presentation is the path without
 * inputs. Each path ends by recording a sample, after predicted_ownship has its final value.
 */
#include "client/state/ownship_prediction.h"

#include <algorithm>
#include <vector>

#include "client/presentation/local_presentation_sample.h"
#include "client/presentation/ownship_sim.h"
#include "client/protocol/tick_time.h"
#include "client/state/sent_inputs.h"
#include "client/state/session_queries.h"
#include "core/fixed_math.h"
#include "core/sim_tick.h"

namespace tavu::state {
namespace {

constexpr Duration kTick = protocol::kTickStep;

bool tuned_flight(const SessionRecord& session) {
  return session.world.flight_tuning_mode == protocol::FlightTuningMode::TavuTunedV1;
}

// Either flag alone stops prediction.
bool dead(const AircraftSnapshot& a) { return a.status.fatal || a.status.crashed; }

// Drops the prediction and the correction blend; the anchor stays.
void drop_prediction(OwnshipRecord& ownship) {
  ownship.predicted_ownship.reset();
  ownship.local_correction = presentation::LocalCorrection{};
  ownship.local_correction_stats = presentation::LocalCorrectionStats{};
}

// Records a sample without the free-running details of lead, steps and cap.
void record_plain(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                  OwnshipPoseSource source) {
  record_ownship_sample(ownship, session, fleet, source);
}

// Whole ticks in the lead, rounded up.
std::uint32_t tail_steps(Duration lead) {
  // Without this guard a lead of minus several ticks would become a huge unsigned step count.
  if (lead <= Duration{0}) return 0;
  // Adding a tick less one nanosecond rounds up: a lead of 1 ns or of exactly one tick gives 1
  // step, one tick and 1 ns gives 2.
  return core::clamp_u32(static_cast<std::uint64_t>((lead.count() + kTick.count() - 1) / kTick.count()));
}

}  // namespace

void sync_pending_inputs_to_local_aircraft(OwnshipRecord& ownship, const SessionRecord& session) {
  if (const auto id = local_aircraft_id(session)) {
    presentation::keep_pending_inputs_of(ownship.sent_inputs, *id);
    return;
  }
  // Inputs meant for a former aircraft must not be replayed on the next one.
  presentation::clear_pending_inputs(ownship.sent_inputs);
  ownship.latest_sent_input_seq.reset();
}

void apply_ownship_ack(OwnshipRecord& ownship, const SessionRecord& session, const AircraftSnapshot& authoritative) {
  const std::optional<std::uint32_t> ack = authoritative.applied_input_seq;
  if (!ack) return;
  // The stored acknowledgement only rises. With 40 stored and a record at 38, it stays 40 and its
  // tick is kept, yet pending inputs up to 38 are still dropped below.
  if (!ownship.acknowledged_input_seq || *ack > *ownship.acknowledged_input_seq) {
    ownship.acknowledged_input_seq = *ack;
    ownship.input_ack_tick = session.tick;
  }
  const std::size_t removed = presentation::drop_pending_inputs_through(ownship.sent_inputs, *ack);
  // Keeps the last count above zero, so frames that drop nothing leave it standing.
  if (removed > 0) ownship.inputs_acknowledged_last = static_cast<std::uint32_t>(removed);
}

std::optional<AircraftSnapshot> replay_pending_inputs(const OwnshipRecord& ownship, const SessionRecord& session,
                                                      const AircraftSnapshot& base) {
  // The base is placed in a world of its own, so the replay changes neither the fleet nor the
  // ownship record.
  presentation::PlacedOwnship placed = presentation::place_ownship_in_sim(base, tuned_flight(session));
  std::vector<core::SimCommand> commands;
  commands.reserve(4);
  for (const auto& sent : ownship.sent_inputs.entries) {
    // Entries can outlast their pending part in the log; those are skipped and take no tick.
    if (!sent.pending) continue;
    presentation::fill_commands_for_input(sent.pending->controls, commands);
    // One step per input in log order: five pending inputs put the result five ticks ahead of the
    // base.
    core::step_sim_world(placed.world, commands);
  }
  // The ground height from the placement goes back in, so reading out matches the way the aircraft
  // was put in.
  return presentation::read_back_ownship(placed.world, base, placed.ground_mm);
}

void predict_ownship(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet) {
  sync_pending_inputs_to_local_aircraft(ownship, session);
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  if (live == nullptr) {
    drop_prediction(ownship);
    record_plain(ownship, session, fleet, OwnshipPoseSource::AuthoritativeNoPrediction);
    return;
  }
  const AircraftSnapshot authoritative = *live;
  // Must precede the replay: an input already contained in the record would otherwise be flown
  // twice.
  apply_ownship_ack(ownship, session, authoritative);
  if (dead(authoritative) || !presentation::has_pending_inputs(ownship.sent_inputs)) {
    drop_prediction(ownship);
    record_plain(ownship, session, fleet, OwnshipPoseSource::FallbackAuthoritative);
    return;
  }
  ownship.predicted_ownship = replay_pending_inputs(ownship, session, authoritative);
  record_plain(ownship, session, fleet, OwnshipPoseSource::PredictedSentInputs);
}

void predict_ownship_free_running(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                                  Duration elapsed, const protocol::ControlInputState& controls, Duration max_lead) {
  sync_pending_inputs_to_local_aircraft(ownship, session);
  elapsed = std::max(elapsed, Duration{0});
  max_lead = std::max(max_lead, Duration{0});
  // With 30 ms elapsed and a limit of 20 ms the lead is 20 ms and capped; elapsed time equal to
  // the limit does not count as capped.
  const Duration lead = std::min(elapsed, max_lead);
  const bool capped = elapsed > max_lead;
  const std::uint32_t steps = tail_steps(lead);

  // Builds on the stored prediction and overwrites it below, so a second call without a new
  // prediction in between extends the pose again.
  std::optional<AircraftSnapshot> base = ownship.predicted_ownship;
  if (!base) {
    if (AircraftRef a = local_aircraft_with_grace(session, fleet)) base = *a;
  }
  if (!base) {
    record_ownship_sample(ownship, session, fleet, OwnshipPoseSource::FallbackAuthoritative,
                          {.free_running = true, .lead = lead, .capped = capped});
    return;
  }
  // Nothing to fly: the stored prediction stays as it is, and the sample keeps the last pose
  // source unless the lead was capped.
  if (steps == 0 || dead(*base)) {
    record_ownship_sample(ownship, session, fleet, capped ? OwnshipPoseSource::TailCapped : last_pose_source(ownship),
                          {.free_running = true, .lead = lead, .steps = steps, .capped = capped});
    return;
  }
  presentation::PlacedOwnship placed = presentation::place_ownship_in_sim(*base, tuned_flight(session));
  const std::vector<core::SimCommand> commands = presentation::commands_for_input(controls);
  // The same controls are held on every extra tick. As steps are rounded up, the pose can lie up
  // to nearly a tick beyond the lead.
  for (std::uint32_t i = 0; i < steps; ++i) core::step_sim_world(placed.world, commands);
  std::optional<AircraftSnapshot> extended = presentation::read_back_ownship(placed.world, *base, placed.ground_mm);
  // If the aircraft can no longer be read back, the unextended pose is kept rather than none.
  ownship.predicted_ownship = extended ? std::move(extended) : std::move(base);
  record_ownship_sample(ownship, session, fleet,
                        capped ? OwnshipPoseSource::TailCapped : OwnshipPoseSource::PredictedCurrentInputTail,
                        {.free_running = true, .lead = lead, .steps = steps, .capped = capped});
}

void extrapolate_ownship_presentation(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                                      Duration now, Duration max_extrapolation) {
  // The sample must be refreshed before it is extrapolated. Sent inputs are neither replayed nor
  // dropped on this path.
  presentation::refresh_local_presentation_sample(ownship.local_presentation_sample, now, session.tick,
                                                  local_aircraft_with_grace(session, fleet));
  ownship.predicted_ownship =
      presentation::extrapolate_local_presentation_sample(ownship.local_presentation_sample, now, max_extrapolation);
  record_plain(ownship, session, fleet, OwnshipPoseSource::AuthoritativeNoPrediction);
}

}  // namespace tavu::state
