#pragma once
// What the game session writes to the client, with nlohmann: the reliable
// messages in their envelope and the three update frames, in the shapes the
// client's readers take.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/sim_world.h"
#include "tests/peers/test_game_session_world.h"

namespace tavu::peers {

using ojson = nlohmann::ordered_json;

// {"type":"envelope","payload":{"version":V,"message":{"type":T,"payload":P}}}
ojson reliable_downlink(std::string_view type, ojson payload);
// {"type":T,"payload":P}, T one of "snapshot", "tick", "movement".
ojson update_downlink(std::string_view type, ojson payload);

// One aircraft as the session names it on the wire.
struct WireAircraft {
  const core::SimAircraft* sim = nullptr;
  std::string aircraft_id;
  std::string pilot_id;
  std::optional<std::uint32_t> applied_input_seq;
};

ojson aircraft_snapshot_json(const WireAircraft& a);
// The compact movement record of the same aircraft.
ojson aircraft_movement_json(const WireAircraft& a);

// The combat signals of a bomb: its release, and where and how it ended
// (the core's outcome numbers).
ojson bomb_released_signal(std::string_view aircraft_id);
ojson bomb_resolved_signal(std::string_view aircraft_id, std::uint8_t outcome, const core::SimVec3& point);

struct FieldCounts {
  std::uint32_t capacity = 0;
  std::uint32_t available = 0;
  std::uint32_t occupied = 0;
};

// The spawn-slot counts of one field.
using FieldCountsOf = std::function<FieldCounts(const SessionField& field)>;

// The world record: terrain numbers, sides and fields with their slots and
// their counts.
ojson world_runtime_json(const SessionWorld& world, const FieldCountsOf& counts);

}  // namespace tavu::peers
