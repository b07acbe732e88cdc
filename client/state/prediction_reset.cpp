#include "client/state/prediction_reset.h"

#include "client/state/sent_inputs.h"

namespace tavu::state {

void clear_ownship_prediction(ClientState& state) {
  state.predicted_ownship.reset();
  state.prediction_base.reset();
  state.ownship_anchor.reset();
  state.local_correction = presentation::LocalCorrection{};
  state.local_correction_stats = presentation::LocalCorrectionStats{};
  state.ownship_subtick = presentation::OwnshipSubtickStats{};
  record_ownship_sample(state, OwnshipPoseSource::AuthoritativeNoPrediction, false, Duration{0}, 0, false);
}

void clear_presentation_state(ClientState& state) {
  state.presented_aircraft.clear();
  state.presented_trails.clear();
  state.deferred_weapon_events.clear();
  state.deferred_presentation_events.clear();
}

}  // namespace tavu::state
