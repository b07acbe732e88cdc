#pragma once
// What the remote aircraft look like after the presentation delay: the
// sample store, its smoothing settings and delay, and the aircraft and
// trails as drawn this frame.
#include <optional>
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

}  // namespace tavu::state
