#pragma once
// The aircraft of the session and what the client keeps of their history:
// the latest snapshot of each, when it last changed, trails, the weapon
// counts and ground contacts seen last, the local aircraft's grace copy after
// its life ended, and the ignition prompt's watch.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::state {

using protocol::AircraftSnapshot;
using protocol::FixedVec3;

struct GroundContactLatch {
  bool latched = false;
  std::uint8_t previous_mask = 0;

  friend bool operator==(const GroundContactLatch&, const GroundContactLatch&) = default;
};

struct AircraftRecord {
  presentation::TextKeyMap<AircraftSnapshot> aircraft;
  presentation::TextKeyMap<std::uint32_t> aircraft_update_ticks;
  presentation::TextKeyMap<std::vector<FixedVec3>> aircraft_trails;
  // Primary fire and bomb release counts of each remote aircraft last seen.
  presentation::TextKeyMap<std::pair<std::uint32_t, std::uint32_t>> remote_weapon_counts;
  presentation::TextKeyMap<GroundContactLatch> ground_contact_latches;
  // The structural strikes of the last update, so a repeat is shown once.
  presentation::TextKeySet structural_strike_keys;

  std::optional<AircraftSnapshot> local_grace_copy;
  std::optional<std::uint32_t> grace_started_tick;
  std::optional<std::uint32_t> local_crash_seen_tick;

  std::optional<std::string> ignition_prompt_aircraft_id;
  std::optional<std::string> ignition_watch_aircraft_id;
  std::optional<std::uint32_t> ignition_on_since_tick;
  std::optional<std::uint32_t> ignition_off_since_tick;
};

}  // namespace tavu::state
