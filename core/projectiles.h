#pragma once
// Bombs, blasts and the hit tests the client shares for its weapon visuals.

#include <cstdint>
#include <vector>

#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

// One tick of quadratic drag and gravity; updates the velocity in place and
// returns it. The caller moves its object by velocity / 60.
SimVec3 step_projectile(SimVec3& velocity);

// Gun muzzle point of a shot: 1600 mm ahead, 303 mm up, 329 mm to the right
// for even shots and to the left for odd ones.
SimVec3 weapon_mount_offset(const SimVec3& position, const SimBasis& basis, std::uint32_t shot_index);

struct SimBoxHit {
  bool hit = false;
  std::int32_t t = 0;  // millionths of the segment
  std::uint8_t section = 0;
  friend bool operator==(const SimBoxHit&, const SimBoxHit&) = default;
};
// Segment from `start` along `segment`, both in the aircraft's body frame
// (right, forward, up), against its five hit boxes.
SimBoxHit hit_test_aircraft_boxes(const SimVec3& start, const SimVec3& segment);

struct SimStaticHit {
  bool hit = false;
  SimVec3 point;
  std::int32_t t = 0;
  friend bool operator==(const SimStaticHit&, const SimStaticHit&) = default;
};
SimStaticHit segment_hits_static_object(const SimVec3& start, const SimVec3& end, const SimStaticObject& object);

void apply_buffet_impulse(SimAircraft& aircraft, const SimVec3& point, std::int32_t intensity);

struct SimBombImpact {
  std::uint8_t outcome = 0;
  std::uint64_t target = 0;
  std::uint64_t bomb_id = 0;
  std::uint64_t owner = 0;
  std::uint64_t age = 0;
  SimVec3 point;
  SimVec3 velocity;
};

// Moves every bomb one tick and resolves the ones that hit something.
void step_bombs(SimWorld& world, std::vector<SimEvent>& events);

}  // namespace tavu::core
