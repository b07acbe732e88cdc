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

bool tuned_flight(const ClientState& state) {
  return state.session.world.flight_tuning_mode == protocol::FlightTuningMode::TavuTunedV1;
}

bool dead(const AircraftSnapshot& a) { return a.status.fatal || a.status.crashed; }

// Drops the prediction and the correction blend; the anchor stays.
void drop_prediction(ClientState& state) {
  state.ownship.predicted_ownship.reset();
  state.ownship.local_correction = presentation::LocalCorrection{};
  state.ownship.local_correction_stats = presentation::LocalCorrectionStats{};
}

void record_plain(ClientState& state, OwnshipPoseSource source) {
  record_ownship_sample(state, source, false, Duration{0}, 0, false);
}

// Whole ticks in the lead, rounded up.
std::uint32_t tail_steps(Duration lead) {
  if (lead <= Duration{0}) return 0;
  return core::clamp_u32(static_cast<std::uint64_t>((lead.count() + kTick.count() - 1) / kTick.count()));
}

}  // namespace

void sync_pending_inputs_to_local_aircraft(ClientState& state) {
  if (const auto id = local_aircraft_id(state)) {
    presentation::keep_pending_inputs_of(state.ownship.sent_inputs, *id);
    return;
  }
  presentation::clear_pending_inputs(state.ownship.sent_inputs);
  state.ownship.latest_sent_input_seq.reset();
}

void apply_ownship_ack(ClientState& state, const AircraftSnapshot& authoritative) {
  const std::optional<std::uint32_t> ack = authoritative.applied_input_seq;
  if (!ack) return;
  if (!state.ownship.acknowledged_input_seq || *ack > *state.ownship.acknowledged_input_seq) {
    state.ownship.acknowledged_input_seq = *ack;
    state.ownship.input_ack_tick = state.session.tick;
  }
  const std::size_t removed = presentation::drop_pending_inputs_through(state.ownship.sent_inputs, *ack);
  if (removed > 0) state.ownship.inputs_acknowledged_last = static_cast<std::uint32_t>(removed);
}

std::optional<AircraftSnapshot> replay_pending_inputs(const ClientState& state, const AircraftSnapshot& base) {
  presentation::PlacedOwnship placed = presentation::place_ownship_in_sim(base, tuned_flight(state));
  std::vector<core::SimCommand> commands;
  commands.reserve(4);
  for (const auto& sent : state.ownship.sent_inputs.entries) {
    if (!sent.pending) continue;
    presentation::fill_commands_for_input(sent.pending->controls, commands);
    core::step_sim_world(placed.world, commands);
  }
  return presentation::read_back_ownship(placed.world, base, placed.ground_mm);
}

void predict_ownship(ClientState& state) {
  sync_pending_inputs_to_local_aircraft(state);
  AircraftRef live = local_aircraft_from_maps(state);
  if (live == nullptr) {
    drop_prediction(state);
    record_plain(state, OwnshipPoseSource::AuthoritativeNoPrediction);
    return;
  }
  const AircraftSnapshot authoritative = *live;
  apply_ownship_ack(state, authoritative);
  if (dead(authoritative) || !presentation::has_pending_inputs(state.ownship.sent_inputs)) {
    drop_prediction(state);
    record_plain(state, OwnshipPoseSource::FallbackAuthoritative);
    return;
  }
  state.ownship.predicted_ownship = replay_pending_inputs(state, authoritative);
  record_plain(state, OwnshipPoseSource::PredictedSentInputs);
}

void predict_ownship_free_running(ClientState& state, Duration elapsed, const protocol::ControlInputState& controls,
                                  Duration max_lead) {
  sync_pending_inputs_to_local_aircraft(state);
  elapsed = std::max(elapsed, Duration{0});
  max_lead = std::max(max_lead, Duration{0});
  const Duration lead = std::min(elapsed, max_lead);
  const bool capped = elapsed > max_lead;
  const std::uint32_t steps = tail_steps(lead);

  std::optional<AircraftSnapshot> base = state.ownship.predicted_ownship;
  if (!base) {
    if (AircraftRef a = local_aircraft_with_grace(state)) base = *a;
  }
  if (!base) {
    record_ownship_sample(state, OwnshipPoseSource::FallbackAuthoritative, true, lead, 0, capped);
    return;
  }
  if (steps == 0 || dead(*base)) {
    record_ownship_sample(state, capped ? OwnshipPoseSource::TailCapped : last_pose_source(state), true, lead, steps,
                          capped);
    return;
  }
  presentation::PlacedOwnship placed = presentation::place_ownship_in_sim(*base, tuned_flight(state));
  const std::vector<core::SimCommand> commands = presentation::commands_for_input(controls);
  for (std::uint32_t i = 0; i < steps; ++i) core::step_sim_world(placed.world, commands);
  std::optional<AircraftSnapshot> extended = presentation::read_back_ownship(placed.world, *base, placed.ground_mm);
  state.ownship.predicted_ownship = extended ? std::move(extended) : std::move(base);
  record_ownship_sample(state, capped ? OwnshipPoseSource::TailCapped : OwnshipPoseSource::PredictedCurrentInputTail,
                        true, lead, steps, capped);
}

void extrapolate_ownship_presentation(ClientState& state, Duration now, Duration max_extrapolation) {
  presentation::refresh_local_presentation_sample(state.ownship.local_presentation_sample, now, state.session.tick,
                                                  local_aircraft_with_grace(state));
  state.ownship.predicted_ownship = presentation::extrapolate_local_presentation_sample(
      state.ownship.local_presentation_sample, now, max_extrapolation);
  record_plain(state, OwnshipPoseSource::AuthoritativeNoPrediction);
}

}  // namespace tavu::state
