/*
 * Declares free functions that work on one LocalWeaponsRecord passed in by the caller, with the
 * session and aircraft records beside it as input. The trigger and bomb release calls can each
 * yield a FireReport, and push_local_shot_visual takes such a report together with its weapon
 * slot. The advance calls move the visuals on by elapsed time or by a step count, while
 * step_local_weapon_visuals covers a single step. The release point, ground height, hit, impact
 * and ammo queries take their inputs as const and hand back a value.
 */
#pragma once
// The player's own rounds and bombs: fired and shown at once, flown at 60
// steps a second, stopped at aircraft and ground, with bomb markers and
// sounds; the bomb camera's impact prediction and the cockpit's ammo count.
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "assets/canonical_world.h"
#include "client/protocol/tick_command.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// In nanoseconds, a twelfth of a second: 12 rounds a second.
inline constexpr Duration kGunInterval{83'333'333};
// 100 ms spans one gun interval of 83.3 ms but not two.
inline constexpr Duration kFireFrameCap{100'000'000};
inline constexpr std::uint32_t kBombReleaseSpacingTicks = 48;
// Slightly under a sixtieth of a second, so six steps take 99.996 ms and fit in the 100 ms frame
// cap. At 16,666,667 ns six steps would need 100,000,002 ns and only five would fit.
inline constexpr Duration kWeaponVisualStep{16'666'000};
inline constexpr Duration kWeaponVisualFrameCap{100'000'000};
inline constexpr std::uint32_t kWeaponVisualStepsPerFrame = 6;
// At 60 steps a second this is two seconds; the 240 steps for bombs are four.
inline constexpr std::uint32_t kGunVisualSteps = 120;
inline constexpr std::uint32_t kBombVisualSteps = 240;
inline constexpr std::uint8_t kMarkerSteps = 120;

struct PrimaryFireIdle {
  friend bool operator==(const PrimaryFireIdle&, const PrimaryFireIdle&) = default;
};
struct PrimaryFireEmpty {
  friend bool operator==(const PrimaryFireEmpty&, const PrimaryFireEmpty&) = default;
};
using PrimaryFireOutcome = std::variant<PrimaryFireIdle, protocol::FireReport, PrimaryFireEmpty>;

PrimaryFireOutcome update_local_primary_fire(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                             const AircraftRecord& fleet, const OwnshipRecord& ownship,
                                             Duration elapsed, bool trigger_held);
// Takes the session as mutable, unlike the gun call; an empty result means there is no release to
// report.
std::optional<protocol::FireReport> request_local_bomb_release(LocalWeaponsRecord& weapons, SessionRecord& session,
                                                               const AircraftRecord& fleet,
                                                               const OwnshipRecord& ownship);
void anchor_local_shot_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session, const OwnshipRecord& ownship);
void push_local_shot_visual(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                            const OwnshipRecord& ownship, const protocol::FireReport& report,
                            protocol::WeaponSlot weapon);
FixedVec3 weapon_release_point(const AircraftSnapshot& aircraft, protocol::WeaponSlot weapon,
                               std::optional<std::uint32_t> client_shot_id);

// The ground under the visuals: the canonical world's terrain when the
// session world names it and has terrain on, scaled for the view; else 0.
std::int32_t visual_ground_height(const protocol::WorldRuntimeSnapshot& world, const assets::CanonicalWorld* canonical,
                                  std::int32_t x, std::int32_t y);

void advance_local_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                  const AircraftRecord& fleet, StateServices& services, Duration elapsed,
                                  const assets::CanonicalWorld* canonical);
void advance_local_weapon_visuals_replay(LocalWeaponsRecord& weapons, const SessionRecord& session,
                                         const AircraftRecord& fleet, StateServices& services, std::uint64_t steps,
                                         const assets::CanonicalWorld* canonical);
void step_local_weapon_visuals(LocalWeaponsRecord& weapons, const SessionRecord& session, const AircraftRecord& fleet,
                               StateServices& services, const protocol::WorldRuntimeSnapshot& world,
                               const assets::CanonicalWorld* canonical);

struct LocalShotHit {
  FixedVec3 point;
  std::int32_t t = 0;
  friend bool operator==(const LocalShotHit&, const LocalShotHit&) = default;
};
// Takes both ends of a step, so the path between them can be tested and not just its end.
std::optional<LocalShotHit> local_shot_hits_aircraft(const FixedVec3& previous, const FixedVec3& current,
                                                     const AircraftSnapshot& aircraft);

std::optional<FixedVec3> predict_bomb_impact_point(const AircraftSnapshot& aircraft,
                                                   const assets::CanonicalWorld* world);

// No value and a count of zero are different results; callers must not treat them alike.
std::optional<std::uint16_t> local_primary_ammo(const SessionRecord& session, const AircraftRecord& fleet,
                                                const LocalWeaponsRecord& weapons);

}  // namespace tavu::state
