/*
 * Checks the terrain queries on a world small enough to work out by hand and on one with the
 * built-in world's dimensions. A position is mapped to a grid cell, the cell's diagonal selector
 * picks one of two triangles, and that triangle gives the height or material. The flattened query
 * then blends this height towards a zone's reference height. Comparisons are mostly exact, so the
 * order of the floating-point steps is part of what is tested. The plain zone rule in
 * reference_weight serves as a second implementation to compare with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "assets/terrain_queries.h"

namespace tavu::assets {
namespace {

// 2 x 2 grid, cell 1000, no bias: h00 = 0, h10 = 1000, h01 = 2000, h11 = 4000.
CanonicalWorld square_world(std::uint8_t selector, std::vector<std::uint8_t> tri_a = {10, 0, 0, 0},
                            std::vector<std::uint8_t> tri_b = {20, 0, 0, 0}) {
  // The grid has a single cell, so only entry 0 of the selector and triangle planes is used, yet
  // each plane needs one entry per sample, four here. Heights are stored row by row, which puts
  // h01 at index 2.
  CanonicalWorld w;
  TerrainGrid& g = w.terrain_grid;
  g.width = 2;
  g.height = 2;
  g.cell_size_mm = 1000;
  g.height_samples = {0, 1000, 2000, 4000};
  g.diagonal_selector = {selector, 0, 0, 0};
  g.tri_byte_a = std::move(tri_a);
  g.tri_byte_b = std::move(tri_b);
  return w;
}

TEST(TerrainHeight, TriangleExamplesAreBitExact) {
  struct Case {
    float x, y;
    std::uint8_t selector;
    float height;
  };
  // For (250, 500), selector 0 gives 0.5 * 2000 + 0.25 * (4000 - 2000) = 1500, and selector 1
  // gives 0.25 * 1000 + 0.5 * 2000 = 1250. The value just below 2000 is rounding that the query
  // must reproduce. The edge at 1000 is still inside; half a millimetre beyond it the height is 0.
  const Case cases[] = {
      {250, 500, 0, 1500.0f},   {250, 500, 1, 1250.0f},   {500, 250, 0, 1250.0f}, {750, 500, 1, 1999.9998779296875f},
      {1000, 1000, 0, 4000.0f}, {1000, 1000, 1, 4000.0f}, {0, 0, 0, 0.0f},        {0, 0, 1, 0.0f},
      {1000.5f, 0, 0, 0.0f},    {-0.5f, 0, 0, 0.0f},      {0, 1000.5f, 1, 0.0f},  {0, -0.5f, 1, 0.0f},
  };
  for (const Case& c : cases) {
    const CanonicalWorld w = square_world(c.selector);
    EXPECT_EQ(terrain_height_at(w, c.x, c.y), c.height) << c.x << "," << c.y << " selector " << int{c.selector};
  }
}

TEST(TerrainHeight, DiagonalPointsTakeTheDocumentedFormula) {
  // On the h00-h11 diagonal (lx == ly) the second formula of selector 0 applies;
  // on the h10-h01 diagonal (lx + ly == c) the first formula of selector 1.
  EXPECT_EQ(terrain_height_at(square_world(0), 500, 500), 2000.0f);
  // Halfway between h10 and h01: (1000 + 2000) / 2. With selector 0 the same point lies halfway
  // between h00 and h11 and gives 2000.
  EXPECT_EQ(terrain_height_at(square_world(1), 500, 500), 1500.0f);
}

TEST(TerrainHeight, MissingSelectorPlaneMeansSelectorZero) {
  CanonicalWorld w = square_world(1);
  // Were the old selector 1 still in effect, the point would read 1250.
  w.terrain_grid.diagonal_selector.clear();
  EXPECT_EQ(terrain_height_at(w, 250, 500), 1500.0f);
}

// A cell needs two samples on each axis, a positive size and a full set of heights. If one of
// these is lacking, the height is 0, with or without flattening.
TEST(TerrainHeight, NoTerrainGivesZero) {
  CanonicalWorld one = square_world(0);
  one.terrain_grid.width = 1;
  CanonicalWorld flat_row = square_world(0);
  flat_row.terrain_grid.height = 1;
  CanonicalWorld no_cell = square_world(0);
  no_cell.terrain_grid.cell_size_mm = 0;
  CanonicalWorld negative_cell = square_world(0);
  negative_cell.terrain_grid.cell_size_mm = -1000;
  CanonicalWorld short_heights = square_world(0);
  short_heights.terrain_grid.height_samples.pop_back();
  for (const CanonicalWorld* w : {&one, &flat_row, &no_cell, &negative_cell, &short_heights}) {
    EXPECT_EQ(terrain_height_at(*w, 250, 500), 0.0f);
    EXPECT_EQ(terrain_height_flattened(*w, 250, 500).height, 0.0f);
  }
  // short_heights is left out because the test makes no statement about its material.
  for (const CanonicalWorld* w : {&one, &flat_row, &no_cell, &negative_cell})
    EXPECT_EQ(terrain_material_at(*w, 250, 500), std::nullopt);
}

TEST(TerrainHeight, NonFiniteAndHugeInputsAreSafe) {
  const CanonicalWorld w = square_world(1);
  // Infinity and 3e38 don't fit an integer, and converting such a float is undefined in C++. The
  // range check therefore has to come before the cell index is computed.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(terrain_height_at(w, inf, 0), 0.0f);
  EXPECT_EQ(terrain_height_at(w, -inf, 0), 0.0f);
  EXPECT_EQ(terrain_height_at(w, 0, 3e38f), 0.0f);
  EXPECT_EQ(terrain_height_at(w, -3e38f, 0), 0.0f);
  // NaN is not outside by any comparison; whatever the answer, the query
  // must stay in bounds.
  (void)terrain_height_at(w, nan, nan);
  (void)terrain_material_at(w, nan, 0);
  (void)terrain_height_flattened(w, nan, nan);
}

TEST(TerrainMaterial, TriangleExamples) {
  struct Case {
    float x, y;
    std::uint8_t selector;
    std::optional<std::uint8_t> material;
  };
  // Plane a holds 10 and plane b holds 20. With selector 0, plane a covers ly >= lx, so the
  // diagonal point (500, 500) gives 10. With selector 1, plane b covers lx + ly <= 1000, so the
  // same point gives 20, while (750, 500) has a sum of 1250 and gives 10.
  const Case cases[] = {
      {250, 500, 0, 10},
      {250, 500, 1, 20},
      {500, 250, 0, 20},
      {500, 500, 0, 10},
      {750, 500, 1, 10},
      {500, 500, 1, 20},
      {1000.5f, 0, 0, std::nullopt},
      {-0.5f, 0, 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terrain_material_at(square_world(c.selector), c.x, c.y), c.material)
        << c.x << "," << c.y << " selector " << int{c.selector};
}

TEST(TerrainMaterial, ShortPlaneGivesNoneWhileHeightsAnswer) {
  const CanonicalWorld no_b = square_world(0, {10, 0, 0, 0}, {});
  // The byte for the only cell is present, but three entries for four samples make the plane too
  // short as a whole, and the answer is none.
  const CanonicalWorld short_a = square_world(0, {10, 0, 0}, {20, 0, 0, 0});
  for (const CanonicalWorld* w : {&no_b, &short_a}) {
    EXPECT_EQ(terrain_material_at(*w, 250, 500), std::nullopt);
    EXPECT_EQ(terrain_height_at(*w, 250, 500), 1500.0f);
  }
}

TEST(TerrainFlattened, ZoneExamples) {
  CanonicalWorld w = square_world(0);
  w.flatten_zones = {{0, 0, 500, 500, 100, 100, 300}};
  struct Case {
    float x, y, height, weight;
  };
  // At x = 750 the point is 250 from the centre, 150 beyond the half extent, so the weight is 1 -
  // 150 / 300 = 0.5. The raw height 2250 is blended halfway to the reference height 0, which gives
  // 1125. At x = 950 the distance 350 exceeds the blend width and the raw height stays.
  const Case cases[] = {{500, 500, 0.0f, 1.0f}, {750, 500, 1125.0f, 0.5f}, {950, 500, 2450.0f, 0.0f}};
  for (const Case& c : cases) {
    const FlattenedHeight f = terrain_height_flattened(w, c.x, c.y);
    EXPECT_EQ(f.height, c.height) << c.x;
    EXPECT_EQ(f.weight, c.weight) << c.x;
  }
  EXPECT_EQ(terrain_height_at(w, 750, 500), 2250.0f);
  EXPECT_EQ(terrain_height_at(w, 950, 500), 2450.0f);
}

TEST(TerrainFlattened, EarlierZoneWinsEqualWeightsAndZonesNeverAdd) {
  CanonicalWorld w = square_world(0);
  // Both zones cover the point with weight 1, but their reference heights are 0 and 4000. A result
  // of 0 shows that the first one is kept and nothing is summed.
  w.flatten_zones = {{0, 0, 500, 500, 100, 100, 300}, {1000, 1000, 500, 500, 100, 100, 300}};
  FlattenedHeight f = terrain_height_flattened(w, 500, 500);
  EXPECT_EQ(f.height, 0.0f);
  EXPECT_EQ(f.weight, 1.0f);
  // A later zone with a strictly larger weight replaces the earlier one.
  w.flatten_zones = {{0, 0, 500, 500, 100, 100, 300}, {1000, 1000, 750, 500, 10, 10, 300}};
  // The first zone has weight 0.5 here and the second is centred on the point with weight 1, so
  // the second zone's reference height 4000 is used in full.
  f = terrain_height_flattened(w, 750, 500);
  EXPECT_EQ(f.height, 4000.0f);
  EXPECT_EQ(f.weight, 1.0f);
}

TEST(TerrainFlattened, EdgesBlendsAndDegenerateZones) {
  CanonicalWorld w = square_world(0);
  // Rectangle edge (d = 0) is inside; d = blend has no effect.
  w.flatten_zones = {{0, 0, 500, 500, 100, 100, 300}};
  EXPECT_EQ(terrain_height_flattened(w, 600, 500).weight, 1.0f);
  EXPECT_EQ(terrain_height_flattened(w, 900, 500).weight, 0.0f);
  // Non-positive half extents or blend.
  for (const FlattenZone z : {FlattenZone{0, 0, 500, 500, 0, 100, 300}, FlattenZone{0, 0, 500, 500, 100, -1, 300},
                              FlattenZone{0, 0, 500, 500, 100, 100, 0}}) {
    // The point lies outside each rectangle but within 300 of it, so an ordinary zone would have
    // had some effect here.
    w.flatten_zones = {z};
    const FlattenedHeight f = terrain_height_flattened(w, 750, 500);
    EXPECT_EQ(f.height, 2250.0f);
    EXPECT_EQ(f.weight, 0.0f);
  }
  // A reference point outside the grid reads 0.
  w.flatten_zones = {{-5000, 0, 500, 500, 100, 100, 300}};
  // The point has full weight, so the result is the reference height itself, which is 0 because x
  // = -5000 lies off the grid.
  EXPECT_EQ(terrain_height_flattened(w, 500, 500).height, 0.0f);
  // Outside the grid the base is 0, still blended towards the reference.
  w.flatten_zones = {{1000, 1000, 1100, 500, 50, 50, 300}};
  const FlattenedHeight out = terrain_height_flattened(w, 1100, 500);
  EXPECT_EQ(out.height, 4000.0f);
  EXPECT_EQ(out.weight, 1.0f);
}

// The zone rule written out plainly, to hold the query to it bit for bit.
float reference_weight(const FlattenZone& z, float x, float y) {
  if (z.half_extent_x_mm <= 0 || z.half_extent_y_mm <= 0) return 0.0f;
  // Each integer is converted to float before the subtraction. Subtracting as integers first would
  // round differently for values such as 16777217, which a float can't hold.
  const float dx = std::fabs(x - static_cast<float>(z.center_x_mm)) - static_cast<float>(z.half_extent_x_mm);
  const float dy = std::fabs(y - static_cast<float>(z.center_y_mm)) - static_cast<float>(z.half_extent_y_mm);
  // The larger overshoot of the two axes is the distance, so the blend area keeps square corners.
  // A point 30 beyond in x and 40 beyond in y has d = 40, not 50.
  const float d = dx > dy ? dx : dy;
  // Comes before the look at blend_mm, so under this rule a point inside the rectangle has full
  // weight even when the blend width is zero. It also means the division below sees only a
  // positive width.
  if (d <= 0.0f) return 1.0f;
  if (z.blend_mm <= 0 || d >= static_cast<float>(z.blend_mm)) return 0.0f;
  return 1.0f - d / static_cast<float>(z.blend_mm);
}

TEST(TerrainFlattened, MatchesThePlainRuleOnManyPoints) {
  CanonicalWorld w = square_world(1);
  // Values that do not convert to float exactly, and one degenerate zone.
  w.flatten_zones = {{1000, 0, 16777217, -16777219, 2147483647, 33554433, 123457},
                     {0, 1000, 333, 667, 101, 37, 301},
                     {0, 0, 500, 500, -5, 10, 300}};
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same points on every
  // run, so a failure can be repeated.
  std::uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(static_cast<std::int32_t>(seed)) / 65536.0f;
    seed = seed * 1664525u + 1013904223u;
    // Even rounds keep y between -200 and 1199, on or near the grid. Odd rounds use the whole
    // 32-bit range to reach the distant zone and large values.
    const float y =
        (i % 2 == 0) ? static_cast<float>(seed % 1400) - 200.0f : static_cast<float>(static_cast<std::int32_t>(seed));
    const float base = terrain_height_at(w, x, y);
    FlattenedHeight expected{base, 0.0f};
    for (const FlattenZone& z : w.flatten_zones) {
      const float weight = reference_weight(z, x, y);
      // Strictly greater, so on equal weights the earlier zone stays, and a weight of 0 never
      // replaces the raw height.
      if (weight > expected.weight) {
        // Written as (reference - base) * weight + base because the results are compared exactly;
        // an equivalent form could round differently.
        expected.height =
            (terrain_height_at(w, static_cast<float>(z.reference_x_mm), static_cast<float>(z.reference_y_mm)) - base) *
                weight +
            base;
        expected.weight = weight;
      }
    }
    const FlattenedHeight got = terrain_height_flattened(w, x, y);
    ASSERT_EQ(got.height, expected.height) << x << "," << y;
    ASSERT_EQ(got.weight, expected.weight) << x << "," << y;
  }
}

// Without zones the flattened query must return the raw height unchanged, including on the far
// edge at x = 1000.
TEST(TerrainFlattened, NoZonesEqualsRawHeight) {
  const CanonicalWorld w = square_world(1);
  for (float x : {0.0f, 123.5f, 750.0f, 1000.0f}) {
    const FlattenedHeight f = terrain_height_flattened(w, x, 500);
    EXPECT_EQ(f.height, terrain_height_at(w, x, 500));
    EXPECT_EQ(f.weight, 0.0f);
  }
}

// The shape of the built-in world: 641 x 481 samples, cell 150 m, centred.
CanonicalWorld release_sized_world() {
  CanonicalWorld w;
  TerrainGrid& g = w.terrain_grid;
  g.width = 641;
  g.height = 481;
  g.cell_size_mm = 150000;
  g.world_x_bias_mm = 48000000;
  g.world_y_bias_mm = 36000000;
  g.height_samples.resize(641u * 481u);
  // The heights repeat only after 997 samples, so neighbouring rows differ and a wrong row or
  // column shows up. The largest is 996007, which a float holds exactly.
  for (std::size_t i = 0; i < g.height_samples.size(); ++i)
    g.height_samples[i] = static_cast<std::int32_t>(i % 997) * 1000 + 7;
  return w;
}

TEST(TerrainGridEdges, ReleaseSizedWorld) {
  const CanonicalWorld w = release_sized_world();
  const auto& s = w.terrain_grid.height_samples;
  EXPECT_EQ(terrain_height_at(w, -48000000.0f, -36000000.0f), static_cast<float>(s[0]));
  // The far edges are inside and use the last cell with the full offset
  // (exact up to the rounding of 1 / cell).
  EXPECT_FLOAT_EQ(terrain_height_at(w, 48000000.0f, 36000000.0f), static_cast<float>(s.back()));
  // Index 640 is the last sample of the first row, so this corner tells the column direction from
  // the row direction.
  EXPECT_FLOAT_EQ(terrain_height_at(w, 48000000.0f, -36000000.0f), static_cast<float>(s[640]));
  // Positions are single precision: 8 mm is the first step beyond the edge.
  EXPECT_EQ(terrain_height_at(w, 48000008.0f, 0.0f), 0.0f);
  EXPECT_EQ(terrain_height_at(w, 0.0f, 36000008.0f), 0.0f);
  const WorldSpanMm span = terrain_world_span_mm(w);
  // 641 samples bound 640 cells, so the span counts one less than the width.
  EXPECT_EQ(span.x, 640 * 150000);
  EXPECT_EQ(span.y, 480 * 150000);
}

TEST(TerrainSpan, EdgeGrids) {
  // A width of 0 gives a span of 0, not a negative one, even with a bias set. Three rows of
  // samples make two cells, hence 2000 in y.
  CanonicalWorld w;
  w.terrain_grid.width = 0;
  w.terrain_grid.height = 3;
  w.terrain_grid.cell_size_mm = 1000;
  w.terrain_grid.world_x_bias_mm = 500;
  WorldSpanMm s = terrain_world_span_mm(w);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 2000);
  // An extent beyond the i32 range is limited before the bias is added back;
  // the result is meaningless but well defined.
  w.terrain_grid.width = 4000000;
  // The true extent is 3999999 * 2000 = 7999998000, far above the 32-bit limit, so it is held at
  // 2147483647.
  w.terrain_grid.cell_size_mm = 2000;
  w.terrain_grid.world_x_bias_mm = 0;
  s = terrain_world_span_mm(w);
  EXPECT_EQ(s.x, 2147483647);
  w.terrain_grid.world_x_bias_mm = 10;
  s = terrain_world_span_mm(w);
  // Adding the bias of 10 to the limited value wraps around: the first step reaches the minimum
  // and the other nine go on from there.
  EXPECT_EQ(s.x, std::numeric_limits<std::int32_t>::min() + 9);
}

}  // namespace
}  // namespace tavu::assets
