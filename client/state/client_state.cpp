#include "client/state/client_state.h"

#include "client/state/session_queries.h"
#include "client/state/state_services.h"

namespace tavu::state {

ClientState::ClientState(std::string callsign_in, std::string bundle_source_in, std::filesystem::path bundle_root_in) {
  session.callsign = std::move(callsign_in);
  session.bundle_source = std::move(bundle_source_in);
  session.bundle_root = std::move(bundle_root_in);
}

ClientState::ClientState(ClientState&&) noexcept = default;
ClientState& ClientState::operator=(ClientState&&) noexcept = default;
ClientState::~ClientState() = default;

ClientState new_client_session_state(std::string callsign, std::string bundle_source,
                                     std::filesystem::path bundle_root) {
  return ClientState(std::move(callsign), std::move(bundle_source), std::move(bundle_root));
}

const std::string& deferred_event_aircraft_id(const DeferredPresentationEvent& event) {
  struct Visitor {
    const std::string& operator()(const SmokeEmission& e) const { return e.aircraft_id; }
    const std::string& operator()(const AircraftCrash& e) const { return e.aircraft_id; }
    const std::string& operator()(const ProjectileResolution& e) const { return e.signal.aircraft_id; }
    const std::string& operator()(const StructuralStrike& e) const { return e.event.aircraft_id; }
  };
  return std::visit(Visitor{}, event);
}

std::uint32_t deferred_event_tick(const DeferredPresentationEvent& event) {
  return std::visit([](const auto& e) { return e.tick; }, event);
}

void set_presentation_trace_target(PresentationRecord& presented, presentation::PresentationTraceTarget target) {
  presented.store.trace_target = std::move(target);
  presented.store.trace_auto_aircraft.reset();
  presented.store.trace_record.reset();
}

void rebuild_remote_weapon_counts(AircraftRecord& fleet, const SessionRecord& session) {
  fleet.remote_weapon_counts.clear();
  const auto local_id = local_aircraft_id(session);
  for (const auto& [id, a] : fleet.aircraft) {
    if (local_id && *local_id == a.aircraft_id) continue;
    // Keys come in order, so every insert lands at the end.
    fleet.remote_weapon_counts.emplace_hint(fleet.remote_weapon_counts.end(), a.aircraft_id,
                                            std::pair{a.primary_fire_count, a.secondary_release_count});
  }
}

void rebuild_ground_contact_latches(AircraftRecord& fleet) {
  presentation::TextKeyMap<GroundContactLatch> latches;
  for (const auto& [id, a] : fleet.aircraft) {
    latches.emplace_hint(latches.end(), a.aircraft_id,
                         GroundContactLatch{a.ground_contact_probe_mask != 0, a.ground_contact_probe_mask});
  }
  fleet.ground_contact_latches = std::move(latches);
}

void clear_damage_indicators(LocalWeaponsRecord& weapons) {
  weapons.damage_in_indicator.reset();
  weapons.hit_out_indicator.reset();
  weapons.kill_marker_tick.reset();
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
std::uint32_t low32(std::size_t n) { return static_cast<std::uint32_t>(n); }
}  // namespace

SessionPopulationCounts session_population_counts(const AircraftRecord& fleet, const LocalWeaponsRecord& weapons,
                                                  const EffectsRecord& effects) {
  SessionPopulationCounts c;
  c.aircraft = low32(fleet.aircraft.size());
  std::size_t smoking = 0;
  for (const auto& [id, a] : fleet.aircraft) smoking += a.status.smoke_present ? 1 : 0;
  std::size_t crashed = 0;
  for (const auto& [id, a] : fleet.aircraft) crashed += a.status.crashed ? 1 : 0;
  c.smoke_aircraft = low32(smoking);
  c.crashed_aircraft = low32(crashed);
  c.smoke_puffs = low32(effects.smoke_puffs.size());
  c.crash_plumes = low32(effects.crash_plumes.size());
  c.projectiles = low32(weapons.local_shot_visuals.size());
  c.bomb_decals = low32(weapons.bomb_impact_markers.size());
  return c;
}

}  // namespace tavu::state
