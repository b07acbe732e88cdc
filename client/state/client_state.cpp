/*
 * Builds the client state, empties the local lists after a jump and counts what is in play. The
 * reset clears shots, markers, deferred events and queued cues, then rebuilds two fleet tables
 * from the fleet and session, so those records must already hold the state jumped to. The counts
 * only read the records.
 */
#include "client/state/client_state.h"

#include "client/state/state_services.h"

namespace tavu::state {

ClientState::ClientState(std::string callsign_in, std::string bundle_source_in, std::filesystem::path bundle_root_in) {
  session.callsign = std::move(callsign_in);
  session.bundle_source = std::move(bundle_source_in);
  session.bundle_root = std::move(bundle_root_in);
}

// A member whose move threw would end the program here, because the moves are declared noexcept.
ClientState::ClientState(ClientState&&) noexcept = default;
ClientState& ClientState::operator=(ClientState&&) noexcept = default;
ClientState::~ClientState() = default;

ClientState new_client_session_state(std::string callsign, std::string bundle_source,
                                     std::filesystem::path bundle_root) {
  return ClientState(std::move(callsign), std::move(bundle_source), std::move(bundle_root));
}

void reset_session_lists(LocalWeaponsRecord& weapons, EffectsRecord& effects, AircraftRecord& fleet,
                         const SessionRecord& session, StateServices& services) {
  weapons.local_shot_visuals.clear();
  weapons.bomb_impact_markers.clear();
  weapons.weapon_visual_step_accumulator = Duration{0};
  effects.deferred_weapon_events.clear();
  effects.deferred_presentation_events.clear();
  services.audio_cues.clear();
  rebuild_remote_weapon_counts(fleet, session);
  rebuild_ground_contact_latches(fleet);
}

namespace {
// Keeps the low 32 bits, so a size of 2^32 + 1 would count as 1.
std::uint32_t low32(std::size_t n) { return static_cast<std::uint32_t>(n); }
}  // namespace

SessionPopulationCounts session_population_counts(const AircraftRecord& fleet, const LocalWeaponsRecord& weapons,
                                                  const EffectsRecord& effects) {
  SessionPopulationCounts c;
  c.aircraft = low32(fleet.aircraft.size());
  std::size_t smoking = 0;
  for (const auto& [id, a] : fleet.aircraft) smoking += a.status.smoke_present ? 1 : 0;
  std::size_t crashed = 0;
  // The two tallies are independent: a crashed aircraft that still smokes counts in both.
  for (const auto& [id, a] : fleet.aircraft) crashed += a.status.crashed ? 1 : 0;
  c.smoke_aircraft = low32(smoking);
  c.crashed_aircraft = low32(crashed);
  c.smoke_puffs = low32(effects.smoke_puffs.size());
  c.crash_plumes = low32(effects.crash_plumes.size());
  // Counts shots that have landed but are still in the list, and bombs too.
  c.projectiles = low32(weapons.local_shot_visuals.size());
  c.bomb_decals = low32(weapons.bomb_impact_markers.size());
  return c;
}

}  // namespace tavu::state
