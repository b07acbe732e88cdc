#pragma once
// The aircraft of the session and what the client keeps of their history:
// the latest snapshot of each, when it last changed, trails, the weapon
// counts and ground contacts seen last, the local aircraft's grace copy after
// its life ended, and the ignition prompt's watch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::state {

using protocol::AircraftSnapshot;
using protocol::FixedVec3;

struct PresentationRecord;
struct SessionRecord;

inline constexpr std::size_t kAircraftTrailPoints = 18;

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

// Baselines that keep the next update from showing fire or touchdowns that
// happened before it.
void rebuild_remote_weapon_counts(AircraftRecord& fleet, const SessionRecord& session);
void rebuild_ground_contact_latches(AircraftRecord& fleet);

// Each aircraft's trail gains its position when it moved; trails of aircraft
// that went are dropped.
void update_aircraft_trails(AircraftRecord& fleet);

// Members' labels (pilot, type, model) onto their aircraft, the aircraft's
// buffered samples and its presented copy.
void refresh_aircraft_labels(AircraftRecord& fleet, PresentationRecord& presented, const SessionRecord& session);

// Keeps the last record of the local aircraft for a short grace after it
// vanished; `previous` is the local aircraft before the update, and an update
// that ends the local life drops the copy at once.
void update_local_grace_copy(AircraftRecord& fleet, const SessionRecord& session, const AircraftSnapshot* previous,
                             bool ends_local_life);

// The ignition prompt's watch of the local aircraft: since when its ignition
// is on, and since when it went off again.
void update_ignition_watch(AircraftRecord& fleet, const SessionRecord& session);

// A spawned local aircraft waiting for ignition gets the prompt; any other
// state of it takes the prompt away.
void bind_ignition_prompt_aircraft(AircraftRecord& fleet, std::string_view aircraft_id);
// The prompt goes once its aircraft no longer waits for ignition or is no
// longer the local member's.
void revalidate_ignition_prompt(AircraftRecord& fleet, const SessionRecord& session);

// The tick the local aircraft was first seen crashed, kept while it stays
// crashed; the respawn prompt counts from it.
void note_local_crash(AircraftRecord& fleet, const SessionRecord& session);

}  // namespace tavu::state
