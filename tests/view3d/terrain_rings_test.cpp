// Ring mode: the ring-0 block set with its hysteresis, the fine cells'
// morph onto the coarse surface, plain mode's edge fade, stitched seams,
// pinned coastline blocks, the stitch cache's rebuilds, and a camera
// crossing block boundaries over a ridge world without a crack.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "client/view3d/terrain/terrain_coarse_ring.h"
#include "client/view3d/terrain/terrain_fine_cells.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_fixtures.h"
#include "tests/view3d/support/terrain_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

const TerrainSettings kNoEnv = testing::terrain_settings_of();

// The morph runs from 10 m to 12 m, inside a 40 m world, while ring 1 and the fog reach too far
// out to matter there. The block size must equal stride x sample spacing, 4 x 1000 by default.
TerrainRingFrame ring_frame(float ring0, float hysteresis, float block = 4000.0f) {
  TerrainRingFrame f;
  f.stride = 4;
  f.block_size = block;
  f.ring0_radius = ring0;
  f.ring1_radius = 1e9f;
  f.hysteresis = hysteresis;
  f.morph_start = 10000.0f;
  f.inner_radius = 12000.0f;
  f.fog_start = 1e9f;
  f.outer_radius = 2e9f;
  f.water_fraction_min = 0.95f;
  return f;
}

// Block selection goes by horizontal distance: from the default height of 50 m, blocks 2.83 m away
// on the ground still enter an 8 m ring.
ViewProjection camera_at(float x, float y, float z = 50000.0f) {
  return testing::sky_camera(-30.0f, 0.0f, 320, 240, {x, y, z});
}

bool has(const std::vector<BlockCoord>& list, BlockCoord b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

struct RingBlocksTest : ::testing::Test {
  // 40 x 40 cells of 1 m: 10 x 10 blocks of 4 m, centres at 2 m + 4 m k.
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000);
};

TEST_F(RingBlocksTest, FirstFrameEntersAllAndAStillCameraChangesNothing) {
  RingBlockSet set;
  const TerrainRingFrame ring = ring_frame(8000.0f, 2000.0f);
  const RingBlockChanges first = collect_visible_terrain_blocks(set, world, camera_at(20000, 20000), ring);
  EXPECT_EQ(first.entered.size(), 4u);  // centres 2.83 m away; the next ones are 6.32 m, beyond 8 - 2
  EXPECT_TRUE(first.left.empty());
  EXPECT_EQ(set.blocks.size(), 4u);
  EXPECT_TRUE(set.blocks.contains(BlockCoord{4, 4}));
  const RingBlockChanges second = collect_visible_terrain_blocks(set, world, camera_at(20000, 20000), ring);
  EXPECT_TRUE(second.entered.empty());
  EXPECT_TRUE(second.left.empty());
}

TEST_F(RingBlocksTest, HysteresisHoldsBlocksOnBothSidesOfTheBoundary) {
  RingBlockSet set;
  // A block enters when its centre is within 8 - 2 = 6 m and leaves only beyond 8 m. The same
  // camera position, 6.32 m away, therefore gives different answers before and after the visit to
  // (16 m, 20 m), where the centre is 2.83 m away.
  const TerrainRingFrame ring = ring_frame(8000.0f, 2000.0f);
  const BlockCoord b{3, 4};  // centre (14 m, 18 m)
  collect_visible_terrain_blocks(set, world, camera_at(20000, 20000), ring);
  EXPECT_FALSE(set.blocks.contains(b));  // 6.32 m: between 6 and 8, not yet in: stays out
  auto moved = collect_visible_terrain_blocks(set, world, camera_at(16000, 20000), ring);
  EXPECT_TRUE(has(moved.entered, b));
  moved = collect_visible_terrain_blocks(set, world, camera_at(20000, 20000), ring);  // 6.32 m again: stays in
  EXPECT_FALSE(has(moved.left, b));
  EXPECT_TRUE(set.blocks.contains(b));
  moved = collect_visible_terrain_blocks(set, world, camera_at(22500, 20000), ring);  // 8.73 m: leaves
  EXPECT_TRUE(has(moved.left, b));
  // A new key starts over: with the hysteresis above the radius nothing can enter.
  const auto none = collect_visible_terrain_blocks(set, world, camera_at(20000, 20000), ring_frame(8000, 9000));
  EXPECT_TRUE(none.entered.empty());
  EXPECT_TRUE(set.blocks.empty());
}

TEST_F(RingBlocksTest, CamerasFarOutsideTheGridCollectNothingAndStayBounded) {
  RingBlockSet set;
  // Values such as 3e38 and NaN have no defined conversion to an integer in C++, so the range of
  // blocks must be limited before any such conversion.
  for (const float x : {-1e12f, 3e38f, std::nanf(""), 1e12f}) {
    const auto changes = collect_visible_terrain_blocks(set, world, camera_at(x, x), ring_frame(8000, 0));
    EXPECT_TRUE(set.blocks.empty()) << x;
    EXPECT_TRUE(changes.entered.empty());
  }
  // 1 mm cells and a 3 km ring: the search square is huge, the grid is not.
  const TerrainRingFrame wide = ring_frame(3000000.0f, 4.0f, 4.0f);
  // Eight cells a side make 2 x 2 blocks of 4 mm, but the ring reaches 750000 blocks each way;
  // walking that square instead of the grid would not finish in reasonable time.
  const assets::CanonicalWorld fine = testing::small_world(9, 9, 1);
  collect_visible_terrain_blocks(set, fine, camera_at(4, 4), wide);
  EXPECT_EQ(set.blocks.size(), 4u);
}

TEST_F(RingBlocksTest, InvalidationTakesTheBlockAndItsEdgeNeighbours) {
  BlockStitchCache cache;
  // The two keys holding ~0 are what 0 - 1 wraps to. Block (0, 0) has no neighbour on that side,
  // so these entries must survive.
  for (const BlockCoord b : {BlockCoord{0, 0}, BlockCoord{1, 0}, BlockCoord{0, 1}, BlockCoord{1, 1},
                             BlockCoord{~std::uint64_t{0}, 0}, BlockCoord{0, ~std::uint64_t{0}}}) {
    cache.entries.emplace(b, StitchNone{});
  }
  invalidate_block_stitch_entries(cache, 0, 0);
  EXPECT_EQ(cache.entries.size(), 3u);
  EXPECT_TRUE(cache.entries.contains(BlockCoord{1, 1}));  // diagonal: kept
  EXPECT_TRUE(cache.entries.contains(BlockCoord{~std::uint64_t{0}, 0}));
}

struct TerrainRingsTest : ::testing::Test {
  TerrainCaches caches;
  // Heights from 0 to 49900 in steps of 100, with jumps where the remainder wraps, so that the
  // filtered coarse surface differs from the fine one. Sample (25, 20) gives 2745 % 500 = 245, or
  // 24500.
  static std::int32_t bumpy(std::uint32_t c, std::uint32_t r) {
    return static_cast<std::int32_t>((c * 37 + r * 91) % 500) * 100;
  }
};

TEST_F(TerrainRingsTest, FineCellsMorphOntoTheCoarseSurface) {
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000, 0, bumpy);
  StridedPatchGrid coarse;
  build_strided_patch_grid(coarse, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const TerrainRingFrame ring = ring_frame(8000, 0);
  const TerrainPatch& cell = *cells.find(25, 20);  // centre (25.5 m, 20.5 m)

  // Centre exactly at the morph start: kind 1; its near vertices keep their heights.
  const Vec3 at_start{15500.0f, 20500.0f, 50000.0f};
  // The band includes its start distance: 25500 - 15500 = 10000 counts as band, 9999 as inner.
  EXPECT_EQ(ring_fine_cell_kind(world, at_start, ring, 25, 20), kPatchFineBand);
  EXPECT_EQ(ring_fine_cell_kind(world, Vec3{15501.0f, 20500.0f, 0}, ring, 25, 20), kPatchFineInner);
  // The kind goes by the cell's centre but the weight by each vertex. Those at x = 25000 are 9513
  // away and get weight 0; those at x = 26000 are 10512 away, t = 0.256, and move about 0.163 of
  // the way.
  const TerrainPatch near = morph_fine_cell(cell, world, at_start, ring, coarse, kNoEnv);
  std::size_t kept = 0, moved = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    if (cell.vertices[i][0] == 25000.0f) {
      EXPECT_EQ(near.vertices[i], cell.vertices[i]);
      ++kept;
    } else if (cell.vertices[i][2] != strided_grid_height_at(coarse, world, cell.vertices[i][0], cell.vertices[i][1],
                                                             kNoEnv.visual_height_scale)) {
      EXPECT_NE(near.vertices[i][2], cell.vertices[i][2]);
      ++moved;
    }
  }
  EXPECT_EQ(kept, 3u);
  EXPECT_GT(moved, 0u);

  // Every vertex beyond the inner radius lies on the coarse surface exactly.
  const Vec3 far{10500.0f, 20500.0f, 50000.0f};
  // At 14.5 m or more every weight is 1. The morph then has to take the coarse height itself: v +
  // 1 x (hc - v) can be off in the last bit, and an edge that misses the coarse surface can open a
  // crack.
  const TerrainPatch onto = morph_fine_cell(cell, world, far, ring, coarse, kNoEnv);
  for (std::size_t i = 0; i < 6; ++i) {
    const Vec3& v = onto.vertices[i];
    EXPECT_EQ(v[2], strided_grid_height_at(coarse, world, v[0], v[1], kNoEnv.visual_height_scale));
    EXPECT_EQ(onto.shade[i], strided_grid_shade_at(coarse, world, v[0], v[1]));
  }
  for (const Vec3& v : onto.corners)
    EXPECT_EQ(v[2], strided_grid_height_at(coarse, world, v[0], v[1], kNoEnv.visual_height_scale));
  // Without a coarse grid the heights come from the world and the shades are 1.
  const TerrainPatch bare = morph_fine_cell(cell, world, far, ring, StridedPatchGrid{}, kNoEnv);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(bare.shade[i], 1.0f);
}

TEST_F(TerrainRingsTest, MorphMatchesTheVertexByVertexRuleAcrossTheBand) {
  // Every vertex and corner on its own, as the rule reads: weight from its
  // horizontal distance, then towards the coarse height and shade.
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000, 0, bumpy);
  StridedPatchGrid coarse;
  build_strided_patch_grid(coarse, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const TerrainRingFrame ring = ring_frame(8000, 0);
  const auto reference = [&](const TerrainPatch& cell, const Vec3& eye) {
    // Smoothstep over the band: 10.5 m is t = 0.25 and gives 0.0625 x 2.5 = 0.15625, and 11 m
    // gives 0.5. The slope is 0 at both ends, so the morph has no kink where it begins and ends.
    const auto weight = [&](float x, float y) {
      const float dx = x - eye[0], dy = y - eye[1];
      const float t = fclamp((std::sqrt(dx * dx + dy * dy) - ring.morph_start) / (ring.inner_radius - ring.morph_start),
                             0.0f, 1.0f);
      return fclamp(t * t * (3.0f - 2.0f * t), 0.0f, 1.0f);
    };
    TerrainPatch out = cell;
    for (std::size_t i = 0; i < 6; ++i) {
      Vec3& v = out.vertices[i];
      const float s = weight(v[0], v[1]);
      if (!(s > 0.0f)) continue;
      const float hc = strided_grid_height_at(coarse, world, v[0], v[1], kNoEnv.visual_height_scale);
      const float sc = strided_grid_shade_at(coarse, world, v[0], v[1]);
      v[2] = s >= 1.0f ? hc : v[2] + s * (hc - v[2]);
      out.shade[i] = s >= 1.0f ? sc : out.shade[i] + s * (sc - out.shade[i]);
    }
    for (Vec3& v : out.corners) {
      const float s = weight(v[0], v[1]);
      if (s > 0.0f)
        v[2] = s >= 1.0f
                   ? strided_grid_height_at(coarse, world, v[0], v[1], kNoEnv.visual_height_scale)
                   : v[2] + s * (strided_grid_height_at(coarse, world, v[0], v[1], kNoEnv.visual_height_scale) - v[2]);
    }
    return out;
  };
  std::size_t compared = 0;
  for (const Vec3 eye : {Vec3{15500.0f, 20500.0f, 50000.0f}, Vec3{14200.0f, 19900.0f, 0.0f},
                         Vec3{12000.0f, 23000.0f, 9000.0f}, Vec3{10500.0f, 20500.0f, 50000.0f}}) {
    const auto patches = flat_cell_patches(cells);
    // Seven has no common factor with the 40 cells of a row, so the walk reaches every column. It
    // visits 229 cells for each of the four eyes, 916 in all if valid, against the 500 asked for
    // below.
    for (std::size_t index = 0; index < patches.size(); index += 7) {
      const TerrainPatch& cell = patches[index];
      if (!cell.valid) continue;
      // Equality is exact, so morph_fine_cell has to round just as the lambda above does; a
      // rearranged formula can differ in the last bit.
      ASSERT_EQ(morph_fine_cell(cell, world, eye, ring, coarse, kNoEnv), reference(cell, eye)) << index;
      ++compared;
    }
  }
  EXPECT_GT(compared, 500u);
}

// The ring-0 drawer works out each grid point once for the cells around it
// and tests a cell against the view before making its morphed copy: the
// items and counters must be those of morphing and shading every cell of a
// ring-0 block on its own, for cameras whose view takes in, cuts through and
// misses the morph band.
TEST_F(TerrainRingsTest, RingZeroDrawerMatchesShadingEachMorphedCellOnItsOwn) {
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000, 0, bumpy);
  StridedPatchGrid coarse;
  build_strided_patch_grid(coarse, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  // A ring-0 radius of 14 m reaches past the end of the morph band at 12 m, so the blocks hold
  // unmorphed, partly morphed and fully morphed cells.
  const TerrainRingFrame ring = ring_frame(14000, 0);
  struct Camera {
    float pitch, yaw;
    Vec3 eye;
  };
  const Camera cameras[] = {{-30, 0, {20000, 20000, 30000}},   {-10, 70, {14000, 21000, 8000}},
                            {-60, 200, {26000, 17000, 20000}}, {-5, 130, {20500, 20500, 3000}},
                            {-89, 0, {20000, 20000, 60000}},   {20, 0, {20000, 20000, 5000}}};
  std::size_t drawn = 0, culled = 0;
  for (const Camera& c : cameras) {
    const ViewProjection view = testing::sky_camera(c.pitch, 0.0f, 320, 240, c.eye, 0, 0, c.yaw);
    RingBlockSet blocks;
    collect_visible_terrain_blocks(blocks, world, view, ring);
    const auto window = terrain_view_window(world, c.eye[0], c.eye[1], 30000.0f, kNoEnv);
    ASSERT_TRUE(window.has_value());
    const TerrainRingContext context{&coarse, &blocks, &ring};

    testing::ShadeBench fast(world, view, false);
    draw_terrain_patch_grid(fast.stats, fast.target, *window, cells, kRiverGridWater, &context);
    const RenderStats a_stats = fast.stats;

    testing::ShadeBench slow(world, view, false);
    for (std::uint64_t r = window->first_row; r <= window->last_row; ++r) {
      for (std::uint64_t col = window->first_column; col <= window->last_column; ++col) {
        if (!blocks.blocks.contains(BlockCoord{col / 4, r / 4})) continue;
        const TerrainPatch* cell = cells.find(col, r);
        if (cell == nullptr) continue;
        shade_terrain_patch(slow.stats, slow.target, morph_fine_cell(*cell, world, c.eye, ring, coarse, kNoEnv),
                            {col, r, kRiverGridWater, ring.ring0_radius, 0.0f,
                             ring_fine_cell_kind(world, c.eye, ring, col, r), &ring, nullptr});
      }
    }
    const RenderStats b_stats = slow.stats;
    ASSERT_EQ(fast.list, slow.list) << c.yaw;
    // A cell rejected before its morph must still be counted as culled, and only if its morphed
    // copy would have been. Morphing moves heights, so a test on the unmorphed heights alone could
    // drop a visible cell.
    EXPECT_EQ(a_stats.terrain_quads_culled, b_stats.terrain_quads_culled) << c.yaw;
    EXPECT_EQ(a_stats.terrain_raw_cells, b_stats.terrain_raw_cells) << c.yaw;
    EXPECT_EQ(a_stats.submitted, b_stats.submitted) << c.yaw;
    EXPECT_EQ(a_stats.inside, b_stats.inside) << c.yaw;
    EXPECT_EQ(a_stats.straddle, b_stats.straddle) << c.yaw;
    drawn += fast.list.size();
    culled += a_stats.terrain_quads_culled;
  }
  EXPECT_GT(drawn, 200u);
  EXPECT_GT(culled, 200u);
}

TEST_F(TerrainRingsTest, PlainWindowEdgeFade) {
  TerrainViewWindow w;
  w.radius = 20;
  w.wide_radius = 30;
  w.solid_radius = 16;
  w.wide_solid_radius = 24;
  struct Case {
    std::int64_t dx, dy;
    FineCellFade fade;
  };
  // The cases fit two limits at once, which cut the corners off the window: the larger offset is
  // solid up to 16 and drawn up to 20, the sum of both solid up to 24 and drawn up to 30. (15, 15)
  // sums to 30 and is edge, (16, 15) sums to 31 and is gone. In between, smoothstep applies: 17 is
  // t = 0.25, so 0.15625.
  const Case cases[] = {
      {0, 0, {true, kPatchFineInner, 0.0f}},
      {16, 8, {true, kPatchFineInner, 0.0f}},
      {18, 0, {true, kPatchFineBand, 0.5f}},
      {20, 0, {true, kPatchFineEdge, 1.0f}},
      {15, 15, {true, kPatchFineEdge, 1.0f}},
      {21, 0, {}},
      {16, 15, {}},
      {17, 0, {true, kPatchFineBand, 0.15625f}},
  };
  for (const Case& c : cases) {
    const FineCellFade f = fine_cell_fade(w, c.dx, c.dy);
    EXPECT_EQ(f.drawn, c.fade.drawn) << c.dx << "," << c.dy;
    EXPECT_EQ(f.kind, c.fade.kind) << c.dx << "," << c.dy;
    EXPECT_NEAR(f.fade, c.fade.fade, 1e-6f) << c.dx << "," << c.dy;
  }
}

TEST_F(TerrainRingsTest, PlainWindowEdgeIsNotFadedBesideTheDistantLayer) {
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000, 0, bumpy);
  TerrainCellPatches cells;
  build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
  const auto window = terrain_view_window(world, 20000, 20000, 10000, kNoEnv);
  ASSERT_TRUE(window.has_value());
  const ViewProjection view = testing::sky_camera(-60.0f, 0.0f, 160, 120, {20000, 14000, 12000}, 0, 0, 90.0f);
  testing::ShadeBench unfaded(world, view, true);
  testing::ShadeBench no_fade_knob(world, view, true, {{"TAVU_TERRAIN_FOOTPRINT_EDGE_FADE_MAX", "0"}});
  testing::ShadeBench faded(world, view, true);
  // The last argument turns the edge fade on or off. Off must equal a fade whose maximum is 0, and
  // the third list must differ, which shows that this view has faded cells at all.
  draw_terrain_patch_grid(unfaded.stats, unfaded.target, *window, cells, kRiverGridWater, nullptr, false);
  draw_terrain_patch_grid(no_fade_knob.stats, no_fade_knob.target, *window, cells, kRiverGridWater, nullptr, true);
  draw_terrain_patch_grid(faded.stats, faded.target, *window, cells, kRiverGridWater, nullptr, true);
  ASSERT_FALSE(unfaded.list.empty());
  EXPECT_EQ(unfaded.list, no_fade_knob.list);
  EXPECT_NE(unfaded.list, faded.list);
  std::size_t edge = 0;
  for (const ScreenTriangle& t : unfaded.list) edge += t.terrain_diag->patch_kind == kPatchFineEdge ? 1 : 0;
  EXPECT_GT(edge, 0u);  // the kinds stay
}

TEST_F(TerrainRingsTest, AnEdgeTowardsFinerTerrainIsSplitIntoAFan) {
  const assets::CanonicalWorld world = testing::small_world(9, 9, 1000, 0, bumpy);
  StridedPatchGrid coarse;
  build_strided_patch_grid(coarse, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
  const TerrainPatch& patch = coarse.patches[0];
  // The second flag marks side x1 as facing finer terrain. At stride 4 that edge gets 3 extra
  // vertices, so triangle 0 becomes an outline of 6 points and a fan of 6 triangles. Triangle 1
  // has no edge on x1 and comes back as nullopt.
  const StitchRequest x1{&coarse, 0, 0, 4, {false, true, false, false}};
  const auto a =
      stitch_patch_triangle(x1, world, patch, 0, kNoEnv.visual_height_scale);  // (00, 11, 10) has the x1 edge 11 -> 10
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->size(), 6u);
  EXPECT_FALSE(stitch_patch_triangle(x1, world, patch, 1, kNoEnv.visual_height_scale).has_value());
  // The inserted vertices run backwards along the edge, on the coarse surface.
  const float ys[] = {3000.0f, 2000.0f, 1000.0f};
  for (std::size_t k = 0; k < 3; ++k) {
    // The outline runs 00, 11, the three new points, 10, and fan triangle i spans outline points i
    // and i + 1. Triangles 2 to 4 thus start on the new points, from y = 3000 down to 1000.
    const Vec3& v = (*a)[2 + k].vertices[1];
    EXPECT_EQ(v[0], 4000.0f);
    EXPECT_EQ(v[1], ys[k]);
    // Fully morphed fine cells put their vertices on this same surface, so the two sides of the
    // seam meet without a gap.
    EXPECT_EQ(v[2], strided_grid_height_at(coarse, world, 4000.0f, ys[k], kNoEnv.visual_height_scale));
  }
  // Every fan triangle starts at the centroid; consecutive triangles share an edge.
  for (std::size_t i = 0; i < a->size(); ++i) {
    EXPECT_EQ((*a)[i].vertices[0], (*a)[0].vertices[0]);
    EXPECT_EQ((*a)[i].vertices[2], (*a)[(i + 1) % a->size()].vertices[1]);
  }
  // All four sides: both triangles split.
  const StitchRequest all{&coarse, 0, 0, 4, {true, true, true, true}};
  // Each triangle has two outer sides, hence 3 + 2 x 3 = 9 outline points. The diagonal lies
  // inside the patch and is not split.
  EXPECT_EQ(stitch_patch_triangle(all, world, patch, 0, kNoEnv.visual_height_scale)->size(), 9u);
  EXPECT_EQ(stitch_patch_triangle(all, world, patch, 1, kNoEnv.visual_height_scale)->size(), 9u);
}

// 16 x 8 cells: 4 x 2 blocks of 4 x 4 cells; bytes per cell.
assets::CanonicalWorld coast_world() {
  assets::CanonicalWorld w = testing::small_world(17, 9, 1000, 0, {}, 100);
  auto& g = w.terrain_grid;
  for (std::uint32_t r = 0; r < 8; ++r) {
    for (std::uint32_t c = 0; c < 16; ++c) {
      const bool coast = c < 2 && r < 4;    // half of block (0, 0)
      const bool lake = c >= 12 && r >= 4;  // all of block (3, 1)
      // Block (0, 0) gets water in 8 of its 16 cells, a fraction of 0.5; block (3, 1) is water
      // throughout, 1.0, which is above the 0.95 minimum.
      if (coast || lake) g.tri_byte_a[r * 17 + c] = g.tri_byte_b[r * 17 + c] = 121;
    }
  }
  return w;
}

// Holds what ring mode keeps from one frame to the next. The tests fill the block set by hand, as
// draw does not collect it, and calling draw again shows what the cache reuses.
struct RingPass {
  StridedPatchGrid coarse;
  TerrainCellPatches cells;
  BlockStitchCache cache;
  RingBlockSet blocks;
  TerrainRingFrame ring = ring_frame(1.0f, 0.0f);
  void draw(const assets::CanonicalWorld& world, testing::ShadeBench& bench) {
    // Grid and cells come first because the drawer reads both; with an unchanged key the coarse
    // grid is not rebuilt. The list is emptied so that each draw can be compared on its own, while
    // the stats are left for the test to reset.
    build_strided_patch_grid(coarse, world, 4, 2, 0, false, true, 0.95f, kNoEnv.visual_height_scale);
    build_terrain_cell_patches(cells, world, kNoEnv.visual_height_scale);
    bench.list.clear();
    draw_terrain_patches(bench.stats, bench.target, coarse, cells, cache, ring, blocks, kRiverGridWater);
  }
};

TEST_F(TerrainRingsTest, CoastlinesArePinnedAndLakesStayCoarse) {
  const assets::CanonicalWorld world = coast_world();
  testing::ShadeBench bench(world, testing::sky_camera(-89.0f, 0.0f, 320, 240, {8000, 4000, 60000}));
  RingPass pass;
  pass.draw(world, bench);
  ASSERT_EQ(pass.cache.entries.size(), 8u);
  const auto& coast = pass.cache.entries.at(BlockCoord{0, 0});
  ASSERT_TRUE(std::holds_alternative<StitchPinned>(coast));
  // A mixed block is drawn from all its 4 x 4 fine cells; a single coarse quad would give the
  // whole block one colour and lose the shoreline.
  EXPECT_EQ(std::get<StitchPinned>(coast).cells.size(), 16u);
  const auto& lake = pass.cache.entries.at(BlockCoord{3, 1});
  ASSERT_TRUE(std::holds_alternative<StitchSingle>(lake));
  EXPECT_EQ(std::get<StitchSingle>(lake).patch.colour, 121 * 257);
  // Next to the pinned block, the coarse neighbours are stitched; others are single.
  EXPECT_TRUE(std::holds_alternative<StitchStitched>(pass.cache.entries.at(BlockCoord{1, 0})));
  EXPECT_TRUE(std::holds_alternative<StitchStitched>(pass.cache.entries.at(BlockCoord{0, 1})));
  EXPECT_TRUE(std::holds_alternative<StitchSingle>(pass.cache.entries.at(BlockCoord{2, 1})));
  const RenderStats s = bench.stats;
  // Eight entries: one pinned, two stitched, five single. The cell count adds the 16 pinned cells
  // to one quad for each of the other 7 blocks.
  EXPECT_EQ(s.ring1_block_builds, 8u);
  EXPECT_EQ(s.terrain_ring1_pinned_cells, 16u);
  EXPECT_EQ(s.ring_stitched_quads, 2u);
  EXPECT_EQ(s.terrain_ring1_cells, 16u + 7u);
}

TEST_F(TerrainRingsTest, AirfieldZonesPinTheirBlocks) {
  assets::CanonicalWorld world = testing::small_world(17, 9, 1000);
  world.flatten_zones.push_back({0, 0, 9000, 2000, 500, 500, 0});
  // The zone at (9 m, 2 m) lies inside block (2, 0), which covers x from 8 m to 12 m and y from 0
  // to 4 m.
  const BlockSet zones = flatten_zone_blocks(world, 4);
  EXPECT_EQ(zones.size(), 1u);
  EXPECT_TRUE(zones.contains(BlockCoord{2, 0}));
  // 2000000000 + 2000000000 does not fit a 32-bit int, so the extents have to be added up in a
  // wider type and then cut to the 4 x 2 blocks of the grid.
  world.flatten_zones.push_back({0, 0, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000});
  world.flatten_zones.push_back({0, 0, -2000000000, 0, 1, 1, 0});
  EXPECT_EQ(flatten_zone_blocks(world, 4).size(), 8u);  // the huge zone covers the grid; the far one nothing
}

TEST_F(TerrainRingsTest, ABlockEnteringRingZeroRebuildsOnlyItsNeighbours) {
  const assets::CanonicalWorld world = testing::small_world(41, 41, 1000);
  testing::ShadeBench bench(world, testing::sky_camera(-89.0f, 0.0f, 320, 240, {20000, 20000, 60000}));
  RingPass pass;
  pass.ring.ring1_radius = 1e6f;
  pass.blocks.blocks.insert(BlockCoord{4, 4});
  pass.draw(world, bench);
  // The 40 x 40 cells make 100 blocks; (4, 4) is in ring 0 and gets no ring-1 build.
  EXPECT_EQ(bench.stats.ring1_block_builds, 99u);
  bench.stats = RenderStats{};
  pass.draw(world, bench);
  EXPECT_EQ(bench.stats.ring1_block_builds, 0u);
  bench.stats = RenderStats{};
  pass.blocks.blocks.insert(BlockCoord{5, 4});
  // Inserting the block does not touch the cache, so the entries round it must be dropped as well.
  // Otherwise the neighbours would keep unsplit edges beside what are now fine cells, and the seam
  // could crack.
  invalidate_block_stitch_entries(pass.cache, 5, 4);
  pass.draw(world, bench);
  EXPECT_EQ(bench.stats.ring1_block_builds, 3u);  // (6, 4), (5, 3), (5, 5); (4, 4) and (5, 4) are fine
  EXPECT_TRUE(std::holds_alternative<StitchStitched>(pass.cache.entries.at(BlockCoord{6, 4})));
}

// The cache keeps a block index beside its map: a copy must not point into
// the original's map, and an entry dropped or added behind the index's back
// must be found again, with the same items drawn every time.
TEST_F(TerrainRingsTest, TheStitchIndexFollowsItsMapThroughCopiesAndOutsideEdits) {
  const assets::CanonicalWorld world = coast_world();
  testing::ShadeBench bench(world, testing::sky_camera(-89.0f, 0.0f, 320, 240, {8000, 4000, 60000}));
  RingPass pass;
  pass.draw(world, bench);
  const std::vector<ScreenTriangle> first = bench.list;
  ASSERT_FALSE(first.empty());

  RingPass copy = pass;
  pass.cache.entries.clear();  // frees every node the original's index pointed to
  bench.stats = RenderStats{};
  copy.draw(world, bench);
  EXPECT_EQ(bench.list, first);
  EXPECT_EQ(bench.stats.ring1_block_builds, 0u);

  copy.cache.entries.erase(BlockCoord{2, 1});
  // With the size unchanged, comparing sizes is not enough to notice the edit. Block (40, 40) lies
  // outside the 4 x 2 grid, so it adds nothing to the picture.
  copy.cache.entries.emplace(BlockCoord{40, 40}, StitchNone{});  // the same size, one entry gone
  bench.stats = RenderStats{};
  copy.draw(world, bench);
  EXPECT_EQ(bench.list, first);
  EXPECT_EQ(bench.stats.ring1_block_builds, 1u);
  EXPECT_TRUE(std::holds_alternative<StitchSingle>(copy.cache.entries.at(BlockCoord{2, 1})));
}

// The ground below the camera's rays, down to 8.5 degrees, lies inside a
// ridge world of 129 x 129 cells of 150 m (the last block one cell wide);
// every such pixel must hold terrain.
TEST_F(TerrainRingsTest, NoCracksWhileTheCameraCrossesBlockBoundaries) {
  // The ground lies between 50 m and 350 m, well under the camera at 1500 m.
  const assets::CanonicalWorld world = testing::small_world(130, 130, 150000, 0, [](std::uint32_t c, std::uint32_t r) {
    return static_cast<std::int32_t>(200000.0 + 150000.0 * std::sin(c * 0.3) * std::cos(r * 0.2));
  });
  const float extent = 129.0f * 150000.0f;
  std::size_t tested = 0;
  for (int step = 0; step < 8; ++step) {
    // Each step moves 310 m in x and 170 m in y, 2170 m and 1190 m over the run. The caches live
    // on between steps, so later frames also depend on the right blocks being rebuilt.
    const Vec3 eye{13000000.0f + 310000.0f * static_cast<float>(step),
                   12000000.0f + 170000.0f * static_cast<float>(step), 1500000.0f};
    const ViewProjection view = testing::sky_camera(-30.0f, 0.0f, 240, 180, eye, 0, 0, 25.0f);
    auto frame = testing::render_scene_frame(caches, &world, false, view, {});
    ASSERT_TRUE(frame.has_value()) << frame.error();
    std::size_t holes = 0;
    for (std::uint32_t y = 0; y < 180; ++y) {
      for (std::uint32_t x = 0; x < 240; ++x) {
        const float sx = (static_cast<float>(x) + 0.5f - view.centre_x()) / view.focal_x;
        const float sy = (static_cast<float>(y) + 0.5f - view.centre_y()) / view.focal_y;
        Vec3 d;
        for (int k = 0; k < 3; ++k) d[k] = view.forward[k] + sx * view.right[k] - sy * view.up[k];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The sine of 8.5 degrees is 0.148. This check also leaves d[2] negative, so the division
        // below cannot be by zero and t is positive.
        if (d[2] / len > -0.148f) continue;  // within 8.5 degrees of the horizon
        // Finds where the ray meets height 0. All ground is higher, so a ray from above the grid
        // to a point inside it must have crossed the terrain on the way, and that crossing is
        // inside the grid too.
        const float t = -eye[2] / d[2];
        const float gx = eye[0] + t * d[0], gy = eye[1] + t * d[1];
        if (gx < 150000.0f || gy < 150000.0f || gx > extent - 150000.0f || gy > extent - 150000.0f) continue;
        ++tested;
        if (!std::isfinite(frame->depth[y * 240 + x])) ++holes;
      }
    }
    EXPECT_EQ(holes, 0u) << "step " << step;
    // Shows that the frame did contain stitched seams; without them the hole count would prove
    // little.
    EXPECT_GT(frame->stats.ring_stitched_quads, 0u);
  }
  EXPECT_GT(tested, 8u * 10000u);
}

}  // namespace
}  // namespace tavu::view3d
