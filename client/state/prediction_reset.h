#pragma once
// The two resets of prediction and presentation that a snapshot performs.
#include "client/state/client_state.h"

namespace tavu::state {

// Drops the predicted ownship, the prediction base, the anchor and the
// correction blend (back to their constructed values), then records an
// ownship sample as authoritative without prediction.
void clear_ownship_prediction(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet);

// Empties what the per-frame presentation pass produced and the events it
// holds back.
void clear_presentation_state(EffectsRecord& effects, PresentationRecord& presented);

}  // namespace tavu::state
