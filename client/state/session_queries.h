#pragma once
// The questions the HUD, map, 3D view, sound and main loop ask of the
// session view every frame. Nothing here changes the state; references
// point into it and stay valid until it next changes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/scene/scene_weapons.h"
#include "client/state/aircraft_record.h"
#include "client/state/ownship_record.h"
#include "client/state/presentation_record.h"
#include "client/state/session_record.h"

namespace tavu::state {

// Ticks the last record of a vanished local aircraft stays usable.
inline constexpr std::uint32_t kLocalGraceTicks = 30;
// Ticks after a crash is first seen before the respawn prompt shows.
inline constexpr std::uint32_t kRespawnPromptTicks = 240;

using AircraftRef = const AircraftSnapshot*;

const SessionMemberSnapshot* local_member(const SessionRecord& session);
std::optional<std::string_view> local_aircraft_id(const SessionRecord& session);
AircraftRef local_aircraft_from_maps(const SessionRecord& session, const AircraftRecord& fleet);
// The grace copy when the grace rule allows it, else null.
AircraftRef usable_grace_copy(const SessionRecord& session, const AircraftRecord& fleet);
AircraftRef local_aircraft_with_grace(const SessionRecord& session, const AircraftRecord& fleet);
AircraftRef local_aircraft_for_view(const SessionRecord& session, const AircraftRecord& fleet,
                                    const OwnshipRecord& ownship);
bool has_local_aircraft(const SessionRecord& session, const AircraftRecord& fleet);
const AircraftSnapshot& aircraft_for_view(const SessionRecord& session, const OwnshipRecord& ownship,
                                          const PresentationRecord& presented, const AircraftSnapshot& record);
AircraftRef focused_aircraft(const SessionRecord& session, const AircraftRecord& fleet, const OwnshipRecord& ownship,
                             const PresentationRecord& presented);
// "joining", "ready", "crashed", "fatal" or "spawned".
std::string_view local_member_state_label(const SessionRecord& session, const AircraftRecord& fleet);
bool local_crash_respawn_ready(const SessionRecord& session, const AircraftRecord& fleet);
bool ignition_prompt_needed(const SessionRecord& session, const AircraftRecord& fleet);
// True when the local member flies the aircraft.
bool bound_to_local_member(const SessionRecord& session, std::string_view aircraft_id);
// The callsign of the first member bound to the aircraft with a non-blank
// callsign, else the aircraft id.
std::string aircraft_feed_label(const SessionRecord& session, std::string_view aircraft_id);
// Distance from the local aircraft to the point; 0 without a local aircraft.
std::uint32_t distance_from_local(const SessionRecord& session, const AircraftRecord& fleet, const FixedVec3& point);
// Distance from the local aircraft to another aircraft; none when either is
// missing.
std::optional<std::uint32_t> distance_to_local_aircraft(const SessionRecord& session, const AircraftRecord& fleet,
                                                        std::string_view aircraft_id);
std::optional<std::string_view> side_id_for_aircraft(const SessionRecord& session, std::string_view aircraft_id);
const std::vector<FixedVec3>* trail_points_for_aircraft(const AircraftRecord& fleet,
                                                        const PresentationRecord& presented,
                                                        std::string_view aircraft_id);
std::vector<AircraftRef> collect_other_aircraft_local(const SessionRecord& session, const AircraftRecord& fleet,
                                                      const OwnshipRecord& ownship,
                                                      const PresentationRecord& presented);
std::vector<AircraftRef> collect_other_aircraft_focus(const SessionRecord& session, const AircraftRecord& fleet,
                                                      const OwnshipRecord& ownship,
                                                      const PresentationRecord& presented);

// `tick` minus `since`, 0 when `tick` is the smaller.
using scene::ticks_since;

}  // namespace tavu::state
