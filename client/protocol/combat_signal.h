// The combat stream of a replicated update: weapons fired, projectiles that
// ended, static targets hit, strikes, damage, kills and assists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/protocol/credit_events.h"
#include "client/protocol/damage_event.h"
#include "client/protocol/state_values.h"
#include "client/protocol/strike_events.h"

namespace tavu::protocol {

// Guns are the primary weapon, bombs the secondary one.
enum class WeaponSlot : std::uint8_t {
  Primary,
  Secondary,
};

constexpr auto json_descriptor(json::For<WeaponSlot>) {
  // The wire names are lower-case, unlike the display names from weapon_slot_name, so one cannot
  // stand in for the other.
  return json::unit_enum<WeaponSlot>({{"primary", WeaponSlot::Primary}, {"secondary", WeaponSlot::Secondary}});
}

// "Primary" or "Secondary", as status lines show a slot.
std::string_view weapon_slot_name(WeaponSlot slot);

// The three impact outcomes tell what was hit; the other two name no target. A new outcome also
// needs its wire name in the descriptor below.
enum class ProjectileOutcome : std::uint8_t {
  AircraftImpact,
  StaticImpact,
  TerrainImpact,
  Expired,
  Denied,
};

constexpr auto json_descriptor(json::For<ProjectileOutcome>) {
  using O = ProjectileOutcome;
  return json::unit_enum<O>({{"aircraft_impact", O::AircraftImpact},
                             {"static_impact", O::StaticImpact},
                             {"terrain_impact", O::TerrainImpact},
                             {"expired", O::Expired},
                             {"denied", O::Denied}});
}

// Tells who fired and from which slot, but carries no shot number or position. Matching a
// particular shot has to wait for a ProjectileResolvedSignal with a client_shot_id.
struct WeaponFiredSignal {
  std::string aircraft_id;
  WeaponSlot weapon = WeaponSlot::Primary;

  friend bool operator==(const WeaponFiredSignal&, const WeaponFiredSignal&) = default;
};

constexpr auto json_descriptor(json::For<WeaponFiredSignal>) {
  using R = WeaponFiredSignal;
  return json::record<R>("WeaponFiredSignal", json::required("aircraft_id", &R::aircraft_id),
                         json::required("weapon", &R::weapon));
}

// `client_shot_id` is the number the client gave the shot in its fire report.
struct ProjectileResolvedSignal {
  std::string aircraft_id;
  WeaponSlot weapon = WeaponSlot::Primary;
  // Nothing here reserves 0 to mean "no shot", so test for presence before matching it to a fired
  // shot.
  std::optional<std::uint32_t> client_shot_id;
  // Expired is only the starting value of a record built in code; the wire must state the outcome,
  // so a read signal does not fall back to it.
  ProjectileOutcome outcome = ProjectileOutcome::Expired;
  // The reader does not tie this to the outcome: an impact may come without a point. Check the
  // point itself instead of inferring it from the outcome.
  std::optional<FixedVec3> impact_point;

  friend bool operator==(const ProjectileResolvedSignal&, const ProjectileResolvedSignal&) = default;
};

constexpr auto json_descriptor(json::For<ProjectileResolvedSignal>) {
  using R = ProjectileResolvedSignal;
  return json::record<R>("ProjectileResolvedSignal", json::required("aircraft_id", &R::aircraft_id),
                         json::required("weapon", &R::weapon), json::defaulted("client_shot_id", &R::client_shot_id),
                         json::required("outcome", &R::outcome), json::defaulted("impact_point", &R::impact_point));
}

// Alternatives in wire order.
struct CombatSignal : std::variant<WeaponFiredSignal, ProjectileResolvedSignal, StaticTargetHitSignal,
                                   StructuralStrikeEvent, DamageAppliedEvent, KillConfirmedEvent, AssistCreditedEvent> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<CombatSignal>) {
  // Names pair with the alternatives by position, so the third, "static_target_hit", selects
  // StaticTargetHitSignal. The last four kinds carry the same payload types and names as in
  // AuthoritativeEvent, and a change to one of those records affects both streams.
  return json::tagged_enum<CombatSignal>("CombatSignal", json::variant("weapon_fired"),
                                         json::variant("projectile_resolved"), json::variant("static_target_hit"),
                                         json::variant("structural_strike"), json::variant("damage_applied"),
                                         json::variant("kill_confirmed"), json::variant("assist_credited"));
}

// These lines match the definitions in combat_signal.cpp. The shared strike, damage, kill and
// assist records are not listed because they come from the included headers.
TAVU_DECLARE_READERS(CombatSignal, combat_signal)
TAVU_DECLARE_READERS(std::vector<CombatSignal>, combat_signal_list)
TAVU_DECLARE_READERS(WeaponFiredSignal, weapon_fired_signal)
TAVU_DECLARE_READERS(ProjectileResolvedSignal, projectile_resolved_signal)
TAVU_DECLARE_READERS(WeaponSlot, weapon_slot)
TAVU_DECLARE_READERS(ProjectileOutcome, projectile_outcome)

}  // namespace tavu::protocol
