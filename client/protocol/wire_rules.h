// Small game rules of the wire records, shared by the protocol's readers and
// the replay reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/aircraft_profile_ids.h"
#include "support/json/reader.h"

namespace tavu::protocol {

// The aircraft profile an `AircraftSnapshot` takes when its
// `aircraft_profile_id` is absent.
using core::kDefaultAircraftProfileId;
std::string default_aircraft_profile_id();

// The aircraft profile a member of a side flies: the default one on
// "side_a", "aircraft/type_b" on "side_b"; none on any other side.
std::optional<std::string_view> side_aircraft_profile_id(std::string_view side_id);

// Replays recorded with protocol versions 9 and 10 can be played.
bool check_replay_manifest_value(std::uint16_t protocol_version);

using json::read_adjacent_tag_key;

}  // namespace tavu::protocol
