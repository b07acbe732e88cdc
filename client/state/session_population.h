#pragma once
// How many aircraft, smoke puffs, plumes, shots and decals the session holds:
// the population counts the diagnostics logs print each frame.
#include <cstdint>

namespace tavu::state {

struct ClientState;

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

SessionPopulationCounts session_population_counts(const ClientState& state);

}  // namespace tavu::state
