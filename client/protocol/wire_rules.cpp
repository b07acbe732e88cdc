/*
 * Answers fixed questions about wire values: the default aircraft profile, the profile of a side,
 * and which replay protocol versions are accepted.
 */
#include "client/protocol/wire_rules.h"

namespace tavu::protocol {

std::string default_aircraft_profile_id() { return std::string(kDefaultAircraftProfileId); }

std::optional<std::string_view> side_aircraft_profile_id(std::string_view side_id) {
  if (side_id == "side_a") return kDefaultAircraftProfileId;
  if (side_id == "side_b") return core::kSecondAircraftProfileId;
  // Ids are matched by exact text, so an empty or differently cased one ends here.
  return std::nullopt;
}

bool check_replay_manifest_value(std::uint16_t protocol_version) {
  return protocol_version == 9 || protocol_version == 10;
}

}  // namespace tavu::protocol
