#pragma once
// What the remote aircraft look like after the presentation delay: the
// sample store, its smoothing settings and delay, and the aircraft and
// trails as drawn this frame.
#include <optional>
#include <utility>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::state {

struct PresentationRecord {
  presentation::PresentationStore store;
  std::optional<presentation::PresentationSmoothing> config;
  std::optional<presentation::Duration> delay;
  presentation::TextKeyMap<protocol::AircraftSnapshot> aircraft;
  presentation::TextKeyMap<std::vector<protocol::FixedVec3>> trails;
};

// Stores the presentation trace selection and clears the two trace texts.
void set_presentation_trace_target(PresentationRecord& presented, presentation::PresentationTraceTarget target);
inline void set_session_labels(PresentationRecord& presented, presentation::PresentationTraceTarget target) {
  set_presentation_trace_target(presented, std::move(target));
}

}  // namespace tavu::state
