#pragma once
// How many aircraft, smoke puffs, plumes, shots and decals the session holds:
// the population counts the diagnostics logs print each frame.
#include <cstdint>

namespace tavu::state {

struct AircraftRecord;
struct EffectsRecord;
struct LocalWeaponsRecord;

struct SessionPopulationCounts {
  std::uint32_t aircraft = 0;
  std::uint32_t smoke_aircraft = 0;
  std::uint32_t crashed_aircraft = 0;
  std::uint32_t smoke_puffs = 0;
  std::uint32_t crash_plumes = 0;
  std::uint32_t projectiles = 0;
  std::uint32_t bomb_decals = 0;

  friend bool operator==(const SessionPopulationCounts&, const SessionPopulationCounts&) = default;
};

SessionPopulationCounts session_population_counts(const AircraftRecord& fleet, const LocalWeaponsRecord& weapons,
                                                  const EffectsRecord& effects);

}  // namespace tavu::state
