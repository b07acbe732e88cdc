#pragma once
// A 64-bit digest of a whole world, field by field in a fixed order, so two
// runs (or two builds) can be compared with one number.

#include <cstdint>

#include "core/sim_world.h"

namespace tavu::core {

std::uint64_t digest_sim_world(const SimWorld& world);

}  // namespace tavu::core
