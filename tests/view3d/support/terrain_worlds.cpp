/*
 * Supplies worlds to tests in two ways: one shared, read-only world loaded from the embedded
 * bundle, and small worlds built afresh on each call that the caller owns and may change.
 */
#include "tests/view3d/support/terrain_worlds.h"

#include <gtest/gtest.h>

#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/world_loader.h"

namespace tavu::view3d::testing {

const assets::CanonicalWorld& builtin_world() {
  // Built on the first call and kept until the program ends. A failed load is kept too: later
  // callers get the same empty world without a new test failure.
  static const assets::CanonicalWorld world = [] {
    const auto source = assets::embedded_release_bundle_source();
    auto loaded = assets::load_canonical_world(source);
    EXPECT_TRUE(loaded.has_value() && loaded->has_value());
    if (!loaded || !loaded->has_value()) return assets::CanonicalWorld{};
    assets::CanonicalWorld w = std::move(**loaded);
    auto contract = assets::load_world_scale_contract(source);
    assets::rebuild_flatten_zones(w, contract && *contract ? &**contract : nullptr);
    return w;
  }();
  return world;
}

assets::CanonicalWorld small_world(std::uint32_t width, std::uint32_t height, std::int32_t cell, std::int32_t bias,
                                   const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& height_mm,
                                   std::uint8_t byte, std::size_t palette_size) {
  assets::CanonicalWorld w;
  auto& t = w.definition.terrain;
  t.width = width;
  t.height = height;
  t.cell_size_mm = cell;
  t.world_x_bias_mm = bias;
  t.world_y_bias_mm = bias;
  // The grid is made from the definition, so the sizes, cell and bias must be set before this.
  w.terrain_grid = assets::terrain_grid_of(t);
  const std::size_t n = std::size_t{width} * height;
  auto& g = w.terrain_grid;
  g.height_samples.resize(n);
  for (std::uint32_t r = 0; r < height; ++r) {
    // Samples are stored row by row: with width 4, column 1 of row 2 is index 9.
    for (std::uint32_t c = 0; c < width; ++c)
      g.height_samples[std::size_t{r} * width + c] = height_mm ? height_mm(c, r) : 0;
  }
  g.tri_byte_a.assign(n, byte);
  g.tri_byte_b.assign(n, byte);
  g.diagonal_selector.assign(n, 0);
  for (std::size_t i = 0; i < palette_size; ++i) {
    // The grey value wraps after 255, so entry 256 is black again.
    const auto v = static_cast<std::uint8_t>(i);
    w.palette.push_back({v, v, v});
  }
  return w;
}

}  // namespace tavu::view3d::testing
