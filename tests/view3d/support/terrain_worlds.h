#pragma once
// Worlds for the sky and terrain tests: the built-in world loaded once with
// its airfield zones, and small in-memory grids with chosen heights, bytes
// and palettes for edge cases.

#include <cstdint>
#include <functional>

#include "assets/canonical_world.h"

namespace tavu::view3d::testing {

// The built-in world as the client loads it (641 x 481, 150 m cells).
const assets::CanonicalWorld& builtin_world();

// A width x height grid of `cell` mm cells, sample (0, 0) at (-bias, -bias);
// heights from `height(c, r)` (mm), both byte planes `byte`, diagonal 0, and
// a palette of `palette_size` grey entries.
assets::CanonicalWorld small_world(std::uint32_t width, std::uint32_t height, std::int32_t cell = 1000,
                                   std::int32_t bias = 0,
                                   const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& height_mm = {},
                                   std::uint8_t byte = 180, std::size_t palette_size = 256);

}  // namespace tavu::view3d::testing
