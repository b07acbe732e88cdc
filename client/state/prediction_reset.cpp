#include "client/state/prediction_reset.h"

#include "client/state/sent_inputs.h"

namespace tavu::state {

void clear_ownship_prediction(ClientState& state) {
  state.ownship.predicted_ownship.reset();
  state.ownship.prediction_base.reset();
  state.ownship.ownship_anchor.reset();
  state.ownship.local_correction = presentation::LocalCorrection{};
  state.ownship.local_correction_stats = presentation::LocalCorrectionStats{};
  state.ownship.ownship_subtick = presentation::OwnshipSubtickStats{};
  record_ownship_sample(state, OwnshipPoseSource::AuthoritativeNoPrediction, false, Duration{0}, 0, false);
}

void clear_presentation_state(ClientState& state) {
  state.presentation.aircraft.clear();
  state.presentation.trails.clear();
  state.effects.deferred_weapon_events.clear();
  state.effects.deferred_presentation_events.clear();
}

}  // namespace tavu::state
