#pragma once
// The queue of sent, not yet acknowledged inputs that the ownship prediction
// replays, and the ownship sample with its statistics for the diagnostics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/protocol/control_input_state.h"
#include "client/state/client_state.h"

namespace tavu::state {

// Records one input frame the network thread wrote; an input for any other
// aircraft than the local one resets the queue and the prediction instead.
void record_sent_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                       std::uint32_t input_seq, std::string aircraft_id, protocol::ControlInputState controls);

// The server applied the local player's input `input_seq` to `aircraft_id`:
// the acknowledgement moves on (never back), and unless the aircraft record
// carries its own applied sequence, the inputs through it stop being pending.
void acknowledge_applied_input(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                               std::string_view aircraft_id, std::optional<std::uint32_t> input_seq);

// The current-input tail a sample ran past the newest authoritative state, as
// its counters report it; the default is a sample without one.
struct OwnshipTail {
  bool free_running = false;
  Duration lead{0};
  std::uint32_t steps = 0;
  bool capped = false;
};

// Takes a copy of the ownship pose now shown and compares it with the last one.
void record_ownship_sample(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                           OwnshipPoseSource pose_source, const OwnshipTail& tail = {});

}  // namespace tavu::state
