#pragma once
// The ownship drawn ahead of the server's record: each frame the sent inputs
// the server has not yet applied are replayed on the newest authoritative
// record in a private one-aircraft world, and the result is kept as
// `predicted_ownship`. Frame times are spans from the frame loop's first
// instant and come in as arguments.
#include <optional>

#include "client/presentation/ownship_switches.h"
#include "client/protocol/control_input_state.h"
#include "client/state/client_state.h"

namespace tavu::state {

// Keeps only the pending inputs of the local member's aircraft; without one
// the queue is emptied and the newest sent input forgotten.
void sync_pending_inputs_to_local_aircraft(OwnshipRecord& ownship, const SessionRecord& session);

// Raises the stored acknowledgement to the record's applied input and drops
// every pending input at or below that input (even when it is lower than the
// stored acknowledgement).
void apply_ownship_ack(OwnshipRecord& ownship, const SessionRecord& session, const AircraftSnapshot& authoritative);

// The record with every pending input replayed on it, one tick each; nothing
// when the simulation no longer holds the aircraft.
std::optional<AircraftSnapshot> replay_pending_inputs(const OwnshipRecord& ownship, const SessionRecord& session,
                                                      const AircraftSnapshot& base);

// One prediction step without smoothing.
void predict_ownship(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet);

// The remaining time of a running correction blend and its length; nothing
// once the blend has run out.
struct CorrectionRemaining {
  Duration remaining{};
  Duration blend{};
};
std::optional<CorrectionRemaining> correction_remaining(const presentation::LocalCorrection& correction, Duration now);

// How far the anchored pose, carried to `now`, lies from the new target.
void measure_subtick_residual(OwnshipRecord& ownship, Duration now, const AircraftSnapshot& target);

// One prediction step with the sub-tick anchor and the correction blend.
void predict_ownship_smoothed(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                              Duration now, const presentation::LocalCorrectionSmoothing& settings);

// Extends this frame's ownship by the ticks `elapsed` calls for (at most
// `max_lead`), applying the frame's current controls on every extra tick.
void predict_ownship_free_running(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                                  Duration elapsed, const protocol::ControlInputState& controls, Duration max_lead);

// With prediction off: the authoritative ownship (or its grace copy) carried
// forward in a straight line by at most `max_extrapolation`.
void extrapolate_ownship_presentation(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                                      Duration now, Duration max_extrapolation);

}  // namespace tavu::state
