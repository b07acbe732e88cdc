/*
 * Gives the display names of the weapon slots and defines the JSON readers of the combat stream,
 * for single signals, their own parts and the whole list.
 */
#include "client/protocol/combat_signal.h"

#include "support/json/read.h"

namespace tavu::protocol {

// Any value other than Secondary shows as "Primary".
std::string_view weapon_slot_name(WeaponSlot slot) { return slot == WeaponSlot::Secondary ? "Secondary" : "Primary"; }

TAVU_DEFINE_READERS(CombatSignal, combat_signal)
TAVU_DEFINE_READERS(std::vector<CombatSignal>, combat_signal_list)
TAVU_DEFINE_READERS(WeaponFiredSignal, weapon_fired_signal)
TAVU_DEFINE_READERS(ProjectileResolvedSignal, projectile_resolved_signal)
TAVU_DEFINE_READERS(WeaponSlot, weapon_slot)
TAVU_DEFINE_READERS(ProjectileOutcome, projectile_outcome)

}  // namespace tavu::protocol
