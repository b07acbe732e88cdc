// Small shared operations of the wire reading rules.
#pragma once

#include <cstdint>
#include <string>

namespace tavu::json {

// The aircraft profile an `AircraftSnapshot` takes when its
// `aircraft_profile_id` is absent: "aircraft/type_a".
std::string default_aircraft_profile_id();

// Replays recorded with protocol versions 9 and 10 can be played.
bool check_replay_manifest_value(std::uint16_t protocol_version);

}  // namespace tavu::json
