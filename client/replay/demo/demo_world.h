// The world runtime record of a demo session, as a game server running the
// loaded world sends it in every snapshot: the world's id and terrain extent,
// its default spawn field, its sides with their live counts and its fields
// with their slots.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "assets/canonical_world.h"

namespace tavu::replay::demo {

// Members and spawned aircraft of one side at one tick.
struct DemoSideCounts {
  std::uint32_t members = 0;
  std::uint32_t spawned = 0;
  friend bool operator==(const DemoSideCounts&, const DemoSideCounts&) = default;
};

// Keyed by side id; a side of the world without an entry counts nothing.
using DemoSideCountMap = std::map<std::string, DemoSideCounts, std::less<>>;

// The record for `world` (flight tuning "standard", terrain on). Every field
// is operational with all its slots free and its structures intact: the
// demo's aircraft are all in the air.
nlohmann::ordered_json world_runtime_json(const assets::CanonicalWorld& world, const DemoSideCountMap& counts);

}  // namespace tavu::replay::demo
