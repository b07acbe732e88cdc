// Patch grids: strided grid shape at widths 641 and 642, the clipped filter
// box, the palette histogram's ties and water rules, rebuilds only on a new
// key; on the built-in world, cell patches on the ground surface and the
// strided height query meeting every coarse vertex, the narrow last column
// and row included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets/terrain_queries.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

// Settings read from an empty lookup, so the machine's own environment cannot change a result. The
// expected heights below are plain sample heights, which holds because the default visual height
// scale is 1.
const TerrainSettings kNoEnv = read_terrain_settings(lookup_of({}));

StridedPatchGrid build(const assets::CanonicalWorld& world, std::uint64_t stride, std::uint64_t filter = 0,
                       std::uint64_t envelope_radius = 0, bool envelope = false, bool water_test = false,
                       float water_min = 0.95f) {
  StridedPatchGrid grid;
  build_strided_patch_grid(grid, world, stride, filter, envelope_radius, envelope, water_test, water_min,
                           kNoEnv.visual_height_scale);
  return grid;
}

// A width of 641 samples is 640 cells, exactly 160 patches of 4. One sample more leaves one cell
// over, which becomes patch 160 from sample 640 to 641. The three sample rows give two cell rows,
// so the single patch row is short as well and ends at sample row 2.
TEST(TerrainPatchGridShape, LastColumnIsNarrowerThanTheStride) {
  const StridedPatchGrid w641 = build(testing::small_world(641, 3), 4);
  EXPECT_EQ(w641.key.columns, 160u);
  EXPECT_EQ(w641.key.rows, 1u);
  const TerrainPatch& last = w641.patches[159];
  ASSERT_TRUE(last.valid);
  EXPECT_EQ(last.samples[0], (SampleIndex{636, 0}));  // corner 00
  EXPECT_EQ(last.samples[1], (SampleIndex{640, 2}));  // corner 11
  EXPECT_EQ(last.samples[2], (SampleIndex{640, 0}));  // corner 10
  const StridedPatchGrid w642 = build(testing::small_world(642, 3), 4);
  EXPECT_EQ(w642.key.columns, 161u);
  EXPECT_EQ(w642.patches[160].samples[0], (SampleIndex{640, 0}));
  EXPECT_EQ(w642.patches[160].samples[2], (SampleIndex{641, 0}));
  EXPECT_EQ(w642.vertex_heights.size(), 162u * 2u);
  // Bit 62 keeps coarse ids apart from those of single cells, which count up from 0. The rest is
  // twice the patch index, 2 x 160 = 320, leaving the odd number free for id_b.
  EXPECT_EQ(w642.patches[160].id_a, (std::uint64_t{1} << 62) + 320);
  EXPECT_EQ(w642.patches[160].id_b, w642.patches[160].id_a + 1);
}

TEST(TerrainPatchGridShape, FilterBoxIsClippedAtTheGridEdge) {
  // Height 100 per column and 10000 per row: the mean over a box is the height at its centre of mass.
  const auto world = testing::small_world(
      9, 9, 1000, 0, [](std::uint32_t c, std::uint32_t r) { return static_cast<std::int32_t>(c * 100 + r * 10000); });
  // Stride 4 puts vertices on samples 0, 4 and 8 of each axis, so index 4 of the nine is the
  // middle one. At the corner the clipped box has its centre at sample (1, 1), hence 100 + 10000.
  const StridedPatchGrid grid = build(world, 4, 2);
  ASSERT_EQ(grid.vertex_heights.size(), 9u);
  EXPECT_FLOAT_EQ(grid.vertex_heights[0], 100.0f + 10000.0f);  // samples 0..2 x 0..2
  EXPECT_FLOAT_EQ(grid.vertex_heights[4], 400.0f + 40000.0f);  // (4, 4): full 5 x 5 box
  EXPECT_FLOAT_EQ(grid.vertex_heights[8], 700.0f + 70000.0f);  // samples 6..8 x 6..8
  // The envelope takes the highest sample of its box.
  const StridedPatchGrid env = build(world, 4, 2, 1, true);
  // With the envelope on, its own radius of 1 sets the box and the filter of 2 plays no part: the
  // middle vertex sees samples 3..5 and takes (5, 5), 500 + 50000. A radius of 2 would have given
  // 600 + 60000.
  EXPECT_FLOAT_EQ(env.vertex_heights[0], 100.0f + 10000.0f);
  EXPECT_FLOAT_EQ(env.vertex_heights[4], 500.0f + 50000.0f);
  // A negative visual height scale flattens everything to 0.
  StridedPatchGrid flat;
  build_strided_patch_grid(
      flat, world, 4, 0, 0, false, false, 0,
      read_terrain_settings(lookup_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "-2"}})).visual_height_scale);
  EXPECT_EQ(flat.vertex_heights[8], 80800.0f);  // a negative scale is not accepted: 1.0
}

// One 5 x 5-cell patch whose 50 bytes are set from a list of (byte, count).
assets::CanonicalWorld patch_with(std::initializer_list<std::pair<std::uint8_t, int>> bytes) {
  // Six samples a side make 5 x 5 cells, and a cell has two bytes, one per triangle. The counts
  // must therefore add up to 50, since the loop below reads that many.
  auto world = testing::small_world(6, 6);
  std::vector<std::uint8_t> all;
  for (const auto& [b, n] : bytes) all.insert(all.end(), static_cast<std::size_t>(n), b);
  EXPECT_EQ(all.size(), 50u);
  std::size_t k = 0;
  for (std::uint32_t r = 0; r < 5; ++r) {
    for (std::uint32_t c = 0; c < 5; ++c) {
      // The byte planes are indexed with the sample width 6, not the cell width 5.
      world.terrain_grid.tri_byte_a[r * 6 + c] = all[k++];
      world.terrain_grid.tri_byte_b[r * 6 + c] = all[k++];
    }
  }
  return world;
}

TEST(TerrainPatchGridColour, HistogramTiesAndWaterRules) {
  struct Case {
    const char* name;
    assets::CanonicalWorld world;
    bool water_test;
    std::uint8_t colour;
    float fraction;
  };
  // Bytes 121 and 122 count as water. The most frequent byte wins and the higher one takes a tie.
  // With the test on, a patch below the 0.95 minimum picks among its land bytes: 30 of 50 water is
  // 0.6, so 180 with 12 beats 190 with 8. At 48 of 50, 0.96, water may win. The fraction is the
  // same with the test on or off.
  const Case cases[] = {
      {"all water tie, test off", patch_with({{121, 25}, {122, 25}}), false, 122, 1.0f},
      {"all water, more 121", patch_with({{121, 26}, {122, 24}}), false, 121, 1.0f},
      {"land tie goes higher", patch_with({{180, 25}, {190, 25}}), true, 190, 0.0f},
      {"96 % water, test on", patch_with({{121, 24}, {122, 24}, {180, 2}}), true, 122, 0.96f},
      {"60 % water, 122 most frequent", patch_with({{122, 30}, {180, 12}, {190, 8}}), true, 180, 0.6f},
      {"60 % water, test off", patch_with({{122, 30}, {180, 12}, {190, 8}}), false, 122, 0.6f},
      {"land dominant, test on", patch_with({{121, 10}, {185, 40}}), true, 185, 0.2f},
  };
  for (const Case& c : cases) {
    const StridedPatchGrid grid = build(c.world, 5, 0, 0, false, c.water_test, 0.95f);
    ASSERT_EQ(grid.patches.size(), 1u);
    // A coarse patch has one colour for both triangles, so its byte is packed twice: 122 x 257 =
    // 122 x 256 + 122 = 31354.
    EXPECT_EQ(grid.patches[0].colour, c.colour * 257) << c.name;
    EXPECT_FLOAT_EQ(grid.water_fractions[0], c.fraction) << c.name;
  }
}

// Plane A is whole but plane B ends after cell row 1, and a patch needs both. Strided patch 2
// starts at cell row 2, and cell index 8 is row 2, column 0, so both come out invalid. They keep
// their slots, which lets row x columns + column go on finding the others.
TEST(TerrainPatchGridColour, CellsBeyondThePlanesLeaveEmptySlots) {
  auto world = testing::small_world(5, 5);
  world.terrain_grid.tri_byte_b.resize(10);  // rows 0 and 1 only
  const StridedPatchGrid grid = build(world, 2);
  ASSERT_EQ(grid.patches.size(), 4u);
  EXPECT_TRUE(grid.patches[0].valid);
  EXPECT_FALSE(grid.patches[2].valid);
  EXPECT_EQ(grid.water_fractions.size(), 4u);
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const auto patches = flat_cell_patches(cells);
  ASSERT_EQ(patches.size(), 16u);
  EXPECT_TRUE(patches[5].valid);
  EXPECT_FALSE(patches[8].valid);
}

// The generation counts rebuilds, so an unchanged number means the old contents were kept. Each
// step below changes one input; an input left out of the key would leave a stale grid in use.
TEST(TerrainPatchGridKey, RebuildsOnlyOnANewKey) {
  const auto world = testing::small_world(9, 9);
  StridedPatchGrid grid;
  build_strided_patch_grid(grid, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  const std::uint64_t first = grid.generation;
  build_strided_patch_grid(grid, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  EXPECT_EQ(grid.generation, first);
  build_strided_patch_grid(grid, world, 4, 2, 0, false, true, 0.5f, kNoEnv.visual_height_scale);
  EXPECT_EQ(grid.generation, first + 1);
  build_strided_patch_grid(
      grid, world, 4, 2, 0, false, true, 0.5f,
      read_terrain_settings(lookup_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "3"}})).visual_height_scale);
  EXPECT_EQ(grid.generation, first + 2);
  const auto other = world;
  build_strided_patch_grid(
      grid, other, 4, 2, 0, false, true, 0.5f,
      read_terrain_settings(lookup_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "3"}})).visual_height_scale);
  EXPECT_EQ(grid.generation, first + 3);  // another world, by identity
}

TEST(TerrainPatchGridCells, SplitsWaterWeightsAndIds) {
  auto world = testing::small_world(
      3, 3, 1000, 0, [](std::uint32_t c, std::uint32_t r) { return static_cast<std::int32_t>(c * 7 + r * 1000); });
  auto& g = world.terrain_grid;
  // Selector 0 cuts a cell from corner 00 to 11, selector 1 from 01 to 10.
  g.diagonal_selector[1] = 1;  // cell (1, 0)
  g.tri_byte_a[0] = 121;       // cell (0, 0): one water byte of two
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const auto patches = flat_cell_patches(cells);
  ASSERT_EQ(patches.size(), 4u);
  const TerrainPatch& d0 = patches[0];
  EXPECT_EQ(d0.samples[0], (SampleIndex{0, 0}));
  EXPECT_EQ(d0.samples[1], (SampleIndex{1, 1}));
  EXPECT_EQ(d0.samples[2], (SampleIndex{1, 0}));
  EXPECT_EQ(d0.samples[4], (SampleIndex{0, 1}));
  EXPECT_EQ(d0.colour, 121 * 256 + 180);
  // A sample's weight is the share of water among the triangle bytes of the cells touching it,
  // times 1.5. The corner sample touches one cell and so 2 bytes; the middle one touches four
  // cells and 8 bytes, giving 0.1875.
  EXPECT_FLOAT_EQ(d0.water[0], 0.75f);            // sample (0, 0): 1 of 2 bytes, times 1.5
  EXPECT_FLOAT_EQ(d0.water[1], 1.0f / 8 * 1.5f);  // sample (1, 1): 1 of 8 bytes
  EXPECT_EQ(d0.id_a, 0u);
  const TerrainPatch& d1 = patches[1];
  EXPECT_EQ(d1.samples[1], (SampleIndex{1, 1}));  // triangle A = 00, 01, 10
  EXPECT_EQ(d1.samples[3], (SampleIndex{2, 0}));  // triangle B starts at corner 10
  EXPECT_EQ(d1.id_a, 2u);
  EXPECT_EQ(patches[2].id_a, 6u);  // 2 x (row 1 x width 3 + 0)
  EXPECT_EQ(d1.vertices[3][2], 14.0f);
  for (const float s : d1.shade) EXPECT_EQ(s, 1.0f);
}

// A frame builds only the blocks of cells it reaches, and a cell comes out
// the same whichever blocks were built before it (edge blocks included).
TEST(TerrainPatchGridCells, BuildsOnlyTheBlocksReachedAndEachCellAsTheWholeGridHasIt) {
  // 69 x 44 cells in blocks of 32 x 32 make 3 x 2 blocks, the last column 5 cells wide and the
  // last row 12 cells high.
  auto world = testing::small_world(
      70, 45, 1000, 0, [](std::uint32_t c, std::uint32_t r) { return static_cast<std::int32_t>(c * 37 + r * r * 11); });
  auto& g = world.terrain_grid;
  for (std::size_t i = 0; i < g.tri_byte_a.size(); i += 3) g.tri_byte_a[i] = 121;
  for (std::size_t i = 0; i < g.tri_byte_b.size(); i += 5) g.tri_byte_b[i] = 122;
  for (std::size_t i = 0; i < g.diagonal_selector.size(); i += 2) g.diagonal_selector[i] = 1;
  TerrainCellPatches whole;
  build_terrain_cell_patches(whole, world, kNoEnv.visual_height_scale);
  const auto reference = flat_cell_patches(whole);
  ASSERT_EQ(reference.size(), 69u * 44u);

  TerrainCellPatches cells;
  prepare_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  EXPECT_EQ(cells.blocks_built, 0u);
  EXPECT_EQ(cells.find(0, 0), nullptr);
  // The range is first and last column, then first and last row. Column 900 is cut to the grid,
  // and starting at column 40 still builds that block whole, from column 32 on.
  build_terrain_cell_blocks(cells, world, {40, 900, 32, 43});  // the two lower right blocks, one cut short
  EXPECT_EQ(cells.blocks_built, 2u);
  build_terrain_cell_blocks(cells, world, {35, 68, 33, 40});   // already built
  build_terrain_cell_blocks(cells, world, {500, 900, 0, 10});  // off the grid: nothing
  EXPECT_EQ(cells.blocks_built, 2u);
  // The flat list is empty until all blocks are built, never partial; find is the way to read
  // single cells before that, and it gives null for an unbuilt block.
  EXPECT_TRUE(flat_cell_patches(cells).empty());
  for (std::uint64_t r = 0; r < 44; ++r) {
    for (std::uint64_t c = 0; c < 69; ++c) {
      const TerrainPatch* p = cells.find(c, r);
      if (c < 32 || r < 32) {
        EXPECT_EQ(p, nullptr) << c << "," << r;
      } else {
        ASSERT_NE(p, nullptr) << c << "," << r;
        EXPECT_EQ(*p, reference[r * 69 + c]) << c << "," << r;
      }
    }
  }
  build_terrain_cell_blocks(cells, world, {0, 68, 0, 43});
  EXPECT_EQ(cells.blocks_built, 6u);
  EXPECT_EQ(flat_cell_patches(cells), reference);
  // Another height scale is another key: the blocks go.
  prepare_terrain_cell_patches(
      cells, world, read_terrain_settings(lookup_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "2"}})).visual_height_scale);
  EXPECT_EQ(cells.blocks_built, 0u);
  EXPECT_EQ(cells.find(40, 40), nullptr);
}

TEST(TerrainPatchGridBuiltin, CellPatchesLieOnTheGroundAtTheirVertices) {
  const assets::CanonicalWorld& world = testing::builtin_world();
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const auto patches = flat_cell_patches(cells);
  ASSERT_EQ(patches.size(), 640u * 480u);
  std::size_t mismatches = 0;
  for (const TerrainPatch& p : patches) {
    ASSERT_TRUE(p.valid);
    for (const Vec3& v : p.vertices) mismatches += v[2] != assets::terrain_height_flattened(world, v[0], v[1]).height;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(TerrainPatchGridBuiltin, HeightQueryMeetsEveryCoarseVertex) {
  const assets::CanonicalWorld& world = testing::builtin_world();
  // Stride 4 divides 640 and 480 evenly. Stride 7 does not: it gives 92 columns, the last 3 cells
  // wide, and 69 rows, the last 4 cells high. Vertex 92 would be at sample 644 and is pulled back
  // to 640.
  for (const std::uint64_t stride : {4u, 7u}) {
    const StridedPatchGrid grid = build(world, stride, stride / 2, 0, false, true, 0.95f);
    const std::uint64_t vcols = grid.key.columns + 1, vrows = grid.key.rows + 1;
    ASSERT_EQ(grid.vertex_heights.size(), vcols * vrows);
    for (std::uint64_t j = 0; j < vrows; ++j) {
      for (std::uint64_t i = 0; i < vcols; ++i) {
        const float x = sample_world_x(world, std::min<std::uint64_t>(640, i * stride));
        const float y = sample_world_y(world, std::min<std::uint64_t>(480, j * stride));
        ASSERT_NEAR(strided_grid_height_at(grid, world, x, y, kNoEnv.visual_height_scale),
                    grid.vertex_heights[j * vcols + i], 1.0f)
            << "stride " << stride << " vertex " << i << ", " << j;
      }
    }
    // Outside the grid the border patch's edge height is kept, never extrapolated.
    EXPECT_NEAR(strided_grid_height_at(grid, world, 1e9f, -1e9f, kNoEnv.visual_height_scale),
                grid.vertex_heights[vcols - 1], 1.0f);
  }
}

// Shared out over a pool's threads, every grid comes out the same bits as
// built on one thread.
TEST(TerrainPatchGridBuiltin, OnAPoolEachGridIsTheSame) {
  const assets::CanonicalWorld& world = testing::builtin_world();
  RenderPool pool(4);
  // Compares bit patterns, since == on floats calls 0.0 and -0.0 equal and a NaN unequal to
  // itself.
  const auto bits = [](const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (const float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
  };
  for (const bool envelope : {false, true}) {
    const StridedPatchGrid alone = build(world, 7, 3, 5, envelope, !envelope, 0.5f);
    StridedPatchGrid pooled;
    build_strided_patch_grid(pooled, world, 7, 3, 5, envelope, !envelope, 0.5f, kNoEnv.visual_height_scale, &pool);
    EXPECT_EQ(bits(pooled.vertex_heights), bits(alone.vertex_heights));
    EXPECT_EQ(bits(pooled.water_fractions), bits(alone.water_fractions));
    EXPECT_EQ(pooled.vertex_shades, alone.vertex_shades);
    EXPECT_EQ(pooled.patches, alone.patches);
  }
  TerrainCellPatches alone;
  build_terrain_cell_patches(alone, world, kNoEnv.visual_height_scale);
  TerrainCellPatches pooled;
  prepare_terrain_cell_patches(pooled, world, kNoEnv.visual_height_scale);
  // The first range builds 10 x 9 of the 20 x 15 blocks, so the second must skip those 90 and fill
  // in 210. Counting a block twice would make the totals differ.
  build_terrain_cell_blocks(pooled, world, {100, 400, 50, 300}, &pool);
  build_terrain_cell_blocks(pooled, world, {0, 639, 0, 479}, &pool);
  EXPECT_EQ(pooled.blocks_built, alone.blocks_built);
  EXPECT_EQ(flat_cell_patches(pooled), flat_cell_patches(alone));
}

TEST(TerrainPatchGridQuery, WithoutASurfaceTheWorldAnswers) {
  const auto world = testing::small_world(1, 9, 1000, 0, [](std::uint32_t, std::uint32_t) { return 500; });
  const StridedPatchGrid grid = build(world, 4);
  EXPECT_EQ(grid.key.columns, 0u);
  const auto square = testing::small_world(3, 3, 1000, 0, [](std::uint32_t, std::uint32_t) { return 500; });
  // An empty grid has no surface, so the height comes from the world, and it still has to be
  // multiplied by the visual height scale: 500 becomes 1000 at scale 2.
  EXPECT_EQ(strided_grid_height_at(StridedPatchGrid{}, square, 10, 10, kNoEnv.visual_height_scale), 500.0f);
  EXPECT_EQ(strided_grid_height_at(
                StridedPatchGrid{}, square, 10, 10,
                read_terrain_settings(lookup_of({{"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "2"}})).visual_height_scale),
            1000.0f);
}

}  // namespace
}  // namespace tavu::view3d
