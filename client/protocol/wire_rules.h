// The small shared operations of the wire reading rules, under the names the
// protocol's users look for. They live in the JSON engine.
#pragma once

#include "support/json/reader.h"
#include "support/json/wire_rules.h"

namespace tavu::protocol {

using json::check_replay_manifest_value;
using json::default_aircraft_profile_id;
using json::read_adjacent_tag_key;

}  // namespace tavu::protocol
