/*
 * Returns ownship prediction and the delayed presentation to an empty start by changing the
 * caller's records in place.
 */
#include "client/state/prediction_reset.h"

#include "client/state/sent_inputs.h"

namespace tavu::state {

void clear_ownship_prediction(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet) {
  ownship.predicted_ownship.reset();
  ownship.prediction_base.reset();
  ownship.ownship_anchor.reset();
  ownship.local_correction = presentation::LocalCorrection{};
  ownship.local_correction_stats = presentation::LocalCorrectionStats{};
  ownship.ownship_subtick = presentation::OwnshipSubtickStats{};
  // Has to come last: the record handed on here then carries no prediction, base, anchor or
  // correction from before the reset.
  record_ownship_sample(ownship, session, fleet, OwnshipPoseSource::AuthoritativeNoPrediction);
}

void clear_presentation_state(EffectsRecord& effects, PresentationRecord& presented) {
  presented.aircraft.clear();
  presented.trails.clear();
  effects.deferred_weapon_events.clear();
  effects.deferred_presentation_events.clear();
}

}  // namespace tavu::state
