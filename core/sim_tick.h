#pragma once
// One world tick of 1/60 s and the record of who damaged whom.

#include <cstdint>
#include <vector>

#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

inline constexpr std::uint64_t kCreditLifetimeTicks = 1800;

struct SimStepResult {
  std::vector<SimEvent> events;
  std::uint64_t tick = 0;
  std::size_t commands = 0;
  std::size_t live_aircraft = 0;
};

SimStepResult step_sim_world(SimWorld& world, const std::vector<SimCommand>& commands);

// Records credits for the effective damage events from `start` on, then
// prunes credits older than the credit lifetime.
void record_damage_credits(SimWorld& world, const std::vector<SimEvent>& events, std::size_t start);

}  // namespace tavu::core
