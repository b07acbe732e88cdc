/*
 * Reads the aircraft id or the tick out of a deferred presentation event, whichever kind it holds.
 * The id is returned as a reference into the event, so it must not outlive it.
 */
#include "client/state/effects_record.h"

namespace tavu::state {

const std::string& deferred_event_aircraft_id(const DeferredPresentationEvent& event) {
  // An event kind without an overload here fails to compile.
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

}  // namespace tavu::state
