#pragma once
// One 32-bit damage word of eight part fields per aircraft.

#include <cstdint>
#include <vector>

#include "core/flight_profile.h"
#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::core {

enum DamagePart : std::uint8_t {
  kPartEngine = 0,
  kPartAirframe = 1,
  kPartGear = 2,
  kPartGuns = 3,
  kPartRightWing = 4,
  kPartLeftWing = 5,
  kPartFin = 6,
  kPartTailplane = 7,
};

std::uint32_t damage_part_max(std::uint8_t part);
std::uint32_t damage_part(std::uint32_t word, std::uint8_t part);
std::uint32_t with_damage_part(std::uint32_t word, std::uint8_t part, std::uint32_t value);
// Rounded per-mille of a field value; a full field is 1000.
std::uint32_t damage_part_permille(std::uint8_t part, std::uint32_t value);
// The largest per-mille over the eight parts.
std::uint16_t damage_level_of(std::uint32_t word);
// Raises a part by `by`, stopping at its maximum.
std::uint32_t raise_damage_part(std::uint32_t word, std::uint8_t part, std::uint32_t by);

FlightProfile decode_damage_word(const FlightProfile& base, std::uint32_t word);

// Makes the aircraft fatal: out of control, awaiting its crash.
void make_fatal(SimAircraft& aircraft);

void apply_sim_hit(SimWorld& world, std::uint64_t source, std::size_t target_index, std::uint8_t part,
                   std::vector<SimEvent>& events);

bool apply_blast_damage(std::uint32_t& word, const SimVec3& point, const SimVec3& position, const SimBasis& basis);

}  // namespace tavu::core
