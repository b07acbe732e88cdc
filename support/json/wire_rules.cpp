/*
 * Holds two fixed wire rules: a fallback profile id and the playable protocol versions.
 */
#include "support/json/wire_rules.h"

namespace tavu::json {

std::string default_aircraft_profile_id() { return "aircraft/type_a"; }

bool check_replay_manifest_value(std::uint16_t protocol_version) {
  return protocol_version == 9 || protocol_version == 10;
}

}  // namespace tavu::json
