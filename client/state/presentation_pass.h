#pragma once
// The per-frame pass that shows the other aircraft a little in the past:
// presented poses and trails, and the held-back fire, smoke, crash,
// projectile and strike effects released when the delayed presentation
// reaches their tick.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "client/presentation/weapon_paths.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

inline constexpr std::size_t kPresentedTrailLimit = 18;

// Stores the settings at start-up; without settings the presentation tables
// are emptied. `presentation_delay` follows: the configured delay, or absent.
void set_presentation_config(PresentationRecord& presented, EffectsRecord& effects,
                             std::optional<presentation::PresentationSmoothing> settings);

// Where an aircraft was at a tick: its track at that tick, else its presented
// record, else its authoritative record.
std::optional<FixedVec3> aircraft_position_at_tick(const AircraftRecord& fleet, const PresentationRecord& presented,
                                                   std::string_view aircraft_id, std::uint32_t tick);

// The start points of held-back fire, from the track at the event's tick;
// nothing when the track does not cover that tick.
std::optional<presentation::ShotPathRecord> present_aircraft_path(const presentation::PresentationStore& store,
                                                                  const PendingFireEvent& event);

// Once per frame while smoothing is on; `settings` carries the frame's delay.
// Returns the frame's presentation trace record, if one is traced. Takes the
// whole state: the pass and the events it releases reach every record but
// the feed and the ownship.
std::optional<presentation::PresentationTraceRecord> present_world_frame(
    ClientState& state, StateServices& services, Duration elapsed, const presentation::PresentationSmoothing& settings);

}  // namespace tavu::state
