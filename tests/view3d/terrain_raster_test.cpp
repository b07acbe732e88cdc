// The terrain raster pass: the distant list under the base list with depths
// of its own, the horizon clip's exemption for terrain reaching past the
// horizon, the skyline edge blend, the diagnostic classes, the clip offender
// order, the transition lines, and the skyline profile with its stability
// gate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_raster_pass.h"
#include "tests/common/software_canvas.h"
#include "tests/common/test_env.h"

namespace tavu::view3d {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

ScreenTriangle triangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, float depth, std::uint32_t colour) {
  ScreenTriangle t;
  t.vertices[0] = a;
  t.vertices[1] = b;
  t.vertices[2] = c;
  t.depths[0] = t.depths[1] = t.depths[2] = t.depths[3] = depth;
  t.colour = colour;
  t.terrain_flag = true;
  return t;
}

// Two triangles covering a w x h layer.
std::vector<ScreenTriangle> cover(float w, float h, float depth, std::uint32_t colour) {
  return {triangle({0, 0}, {w, 0}, {w, h}, depth, colour), triangle({0, 0}, {w, h}, {0, h}, depth, colour)};
}

struct TerrainRasterTest : ::testing::Test {
  void SetUp() override { renderer.set_single_layer(true); }
  Renderer renderer;
};

TEST_F(TerrainRasterTest, DistantListIsDrawnFirstAgainstItsOwnDepth) {
  testing_canvas::SoftwareCanvas sw(16, 8);
  auto cache = new_overlay_texture_cache(sw.canvas());
  PixelLayer layer;
  size_layer(layer, 16, 8);
  clear_layer(layer);
  std::vector<float> depth(16 * 8, kInf);
  // The distant layer is nearer than the base list, yet the base list wins:
  // the distant depths never reach the shared buffer.
  const auto distant = cover(16, 8, 2000.0f, 0xFF0000FFu);
  const auto base = cover(16, 4, 9000.0f, 0xFF00FF00u);
  TerrainRasterLists lists;
  lists.distant = distant;
  lists.base = base;
  TerrainRasterState state;
  ASSERT_TRUE(run_terrain_raster_pass(renderer, state, layer, 16, 8, lists, {0, 0, 16, 8}, depth, sw.canvas(), cache,
                                      read_skyline_edge_blend_settings(testing_env::lookup_of({}))));
  EXPECT_EQ(layer.pixels[1 * 16 + 3], 0xFF00FF00u);  // base over distant (ARGB)
  EXPECT_EQ(layer.pixels[6 * 16 + 3], 0xFFFF0000u);  // distant alone
  EXPECT_EQ(depth[1 * 16 + 3], 9000.0f);
  EXPECT_EQ(depth[6 * 16 + 3], kInf);
  const RenderStats s = renderer.stats();
  EXPECT_EQ(s.terrain_distant_visual_pixels, 128u);
  EXPECT_EQ(s.depth_pixel_writes, 64u);
}

TEST_F(TerrainRasterTest, TerrainReachingPastTheHorizonIsDrawnWhole) {
  // The horizon runs along row 4: H > 0 above it.
  TerrainHorizonClip clip{{8, 4, 0, -1, 0}, 0};
  ScreenTriangle below = triangle({0, 5}, {16, 5}, {8, 8}, 5000, 1);
  ScreenTriangle reaching = triangle({0, 2}, {16, 6}, {8, 8}, 5000, 1);
  EXPECT_EQ(terrain_triangle_clip(below, clip), clip);
  EXPECT_EQ(terrain_triangle_clip(reaching, clip), std::nullopt);
  reaching.terrain_flag = false;
  EXPECT_EQ(terrain_triangle_clip(reaching, clip), clip);
  EXPECT_EQ(terrain_triangle_clip(reaching, std::nullopt), std::nullopt);
}

TEST_F(TerrainRasterTest, DiagnosticClasses) {
  struct Case {
    bool flag, above, unclipped;
    std::uint32_t rows, spans, clipped, writes;
    std::uint8_t cls;
  };
  const Case cases[] = {
      {true, true, true, 3, 3, 3, 0, 4},    // preserved: drawn whole past the horizon
      {true, true, false, 2, 0, 0, 0, 1},   // rows skipped, nothing written
      {true, false, true, 2, 1, 0, 5, 2},   // rows and spans skipped
      {false, true, true, 2, 0, 0, 5, 3},   // rows skipped, some written
      {true, false, false, 0, 1, 0, 5, 2},  // spans skipped
      {true, false, false, 0, 0, 1, 5, 3},  // spans clipped
      {true, false, false, 0, 0, 0, 0, 5},  // culled
      {true, false, false, 0, 0, 0, 9, 0},  // drawn
  };
  for (const Case& c : cases) {
    ScreenTriangle t = triangle({0, 0}, {1, 0}, {0, 1}, 5000, 1);
    t.terrain_flag = c.flag;
    t.terrain_diag = TerrainTriangleDiag{};
    t.terrain_diag->above_horizon = c.above;
    RowFillStats r;
    r.horizon_rows_skipped = c.rows;
    r.horizon_spans_skipped = c.spans;
    r.horizon_spans_clipped = c.clipped;
    r.depth_pixel_writes = c.writes;
    EXPECT_EQ(classify_skyline_sample(t, c.unclipped, r), c.cls) << int(c.cls);
  }
  EXPECT_STREQ(skyline_class_name(4), "preserved_sky_side");
  EXPECT_STREQ(terrain_band_name(5), "ring1");
}

TEST_F(TerrainRasterTest, OffendersKeepTheWorstEightInScoreOrder) {
  SkylineTransitions transitions;
  const auto sample = [&](std::uint64_t column, std::uint32_t rows, std::uint32_t spans, std::uint32_t writes) {
    ScreenTriangle t = triangle({0, 0}, {4, 0}, {0, 4}, 5000, 1);
    t.terrain_diag = TerrainTriangleDiag{column, 7001, 0, 0, column, 1, 1, false, false};
    RowFillStats r;
    r.horizon_rows_skipped = rows;
    r.horizon_spans_skipped = spans;
    r.depth_pixel_writes = writes;
    record_skyline_diag_sample(renderer.stats(), renderer.skyline_samples(), transitions, t, TerrainHorizonClip{}, r);
  };
  sample(1, 0, 9, 5);                                             // 900
  sample(2, 1, 0, 0);                                             // 1001
  sample(3, 0, 0, 5);                                             // nothing skipped or clipped: not kept
  for (std::uint64_t i = 0; i < 8; ++i) sample(10 + i, 0, 1, 5);  // 100 each
  const auto kept = renderer.skyline_samples().kept();
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept[0].diag.patch_column, 2u);
  EXPECT_EQ(kept[1].diag.patch_column, 1u);
  EXPECT_EQ(kept[2].diag.patch_column, 10u);  // ties in arrival order
  EXPECT_EQ(kept[7].diag.patch_column, 15u);
  EXPECT_EQ(kept[0].skyline_class, 1u);
}

TEST_F(TerrainRasterTest, TransitionLines) {
  ScreenTriangle t = triangle({1.5f, 2.0f}, {9.2f, 2.0f}, {1.5f, 6.7f}, 5000, 1);
  t.terrain_diag = TerrainTriangleDiag{91001, 17, 1, 5, 4242, 0x79, 0xb5, true, false};
  SkylineDiagSample s;
  s.x_min = 1;
  s.x_max = 10;
  s.y_min = 2;
  s.y_max = 7;
  s.spans_clipped = 3;
  s.pixel_writes = 12;
  SkylineTransitions transitions;
  ::testing::internal::CaptureStderr();
  classify_skyline_span_diag(transitions, t, 3, s);  // first sight: no line
  s.spans_clipped = 0;
  classify_skyline_span_diag(transitions, t, 0, s);  // span_clipped -> drawn
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "terrain_clip_transition band=ring1 cell=(91001, 17) tri=1 policy=preserve_sky_side from=span_clipped "
            "to=drawn bbox=1..10,2..7 rows_skipped=0 spans_skipped=0 spans_clipped=0 writes=12 touches_sky=1 "
            "crosses_horizon=0 authored_palette=0x79 base_palette=0xb5 sort_id=4242\n");
  ::testing::internal::CaptureStderr();
  classify_skyline_span_diag(transitions, t, 5, s);  // drawn -> culled_no_writes
  classify_skyline_span_diag(transitions, t, 5, s);  // unchanged
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A 12 x 10 layer: sky rows 0..4 (depth +inf), terrain rows 5..9.
struct BlendScene {
  PixelLayer layer;
  std::vector<float> depth;
  BlendScene(float terrain_depth) {
    size_layer(layer, 12, 10);
    depth.assign(120, kInf);
    for (std::size_t i = 0; i < 120; ++i) {
      const bool terrain = i >= 60;
      layer.pixels[i] = terrain ? 0xFF204060u : 0xFFC0D0F0u;
      if (terrain) depth[i] = terrain_depth;
    }
  }
};

TEST_F(TerrainRasterTest, EdgeBlendSoftensAFarSkyline) {
  BlendScene far(2000000.0f);
  const SkylineEdgeBlendSettings on =
      read_skyline_edge_blend_settings(testing_env::lookup_of({{"TAVU_TERRAIN_SKYLINE_EDGE_BLEND", "on"}}));
  const std::uint32_t changed = blend_skyline_edges(far.layer, 12, 10, far.depth, on);
  EXPECT_EQ(changed, 24u);  // one terrain row and one sky row
  EXPECT_EQ(far.layer.pixels[5 * 12 + 4], lerp_argb(0xFF204060u, 0xFFC0D0F0u, 0.8f));
  EXPECT_EQ(far.layer.pixels[4 * 12 + 4], lerp_argb(0xFFC0D0F0u, 0xFF204060u, 0.28f));
  EXPECT_EQ(far.layer.pixels[3 * 12 + 4], 0xFFC0D0F0u);
  EXPECT_EQ(far.layer.pixels[6 * 12 + 4], 0xFF204060u);

  BlendScene near(100000.0f);
  EXPECT_EQ(blend_skyline_edges(near.layer, 12, 10, near.depth, on), 0u);
  BlendScene zero(2000000.0f);
  SkylineEdgeBlendSettings off_strengths = on;
  off_strengths.terrain_strength = 0;
  off_strengths.sky_strength = 0;
  EXPECT_EQ(blend_skyline_edges(zero.layer, 12, 10, zero.depth, off_strengths), 0u);
  EXPECT_EQ(
      blend_skyline_edges(zero.layer, 12, 10, zero.depth, read_skyline_edge_blend_settings(testing_env::lookup_of({}))),
      0u);
  EXPECT_EQ(blend_skyline_edges(zero.layer, 12, 11, zero.depth, on), 0u);  // size mismatch
  const SkylineEdgeBlendSettings parsed = read_skyline_edge_blend_settings(
      testing_env::lookup_of({{"TAVU_TERRAIN_SKYLINE_EDGE_BLEND_STRENGTH", " 0.5"},
                              {"TAVU_TERRAIN_SKYLINE_EDGE_SKY_BLEND_STRENGTH", "7"},
                              {"TAVU_TERRAIN_SKYLINE_EDGE_BLEND_MIN_DEPTH_MM", "nan"}}));
  EXPECT_EQ(parsed.terrain_strength, 0.8f);
  EXPECT_EQ(parsed.sky_strength, 1.0f);
  EXPECT_EQ(parsed.min_depth, 1200000.0f);
}

TEST_F(TerrainRasterTest, SkylineProfileHolesAndStabilityGate) {
  // 40 x 10: skyline at row 3, a 2-pixel hole below it in every column.
  std::vector<float> depth(400, kInf);
  for (std::size_t y = 3; y < 10; ++y) {
    for (std::size_t x = 0; x < 40; ++x) depth[y * 40 + x] = (y == 5 || y == 6) ? kInf : 5000.0f;
  }
  SkylineProfile profile;
  profile.fill(-1);
  std::uint32_t holes = 0;
  measure_skyline_profile(depth, 40, 10, profile, holes, kInf);
  EXPECT_EQ(profile[0], 3);
  EXPECT_EQ(profile[31], 3);
  EXPECT_EQ(holes, 64u);
  SkylineProfile limited;
  limited.fill(-1);
  std::uint32_t ignored = 0;
  measure_skyline_profile(depth, 40, 10, limited, ignored, 4000.0f);  // all terrain beyond the limit
  EXPECT_EQ(limited[0], -1);
  SkylineProfile wrong;
  wrong.fill(-1);
  measure_skyline_profile(depth, 40, 9, wrong, ignored, kInf);  // buffer not width x height
  EXPECT_EQ(wrong[0], -1);

  KeptSkylineProfile kept;
  track_skyline_profile_change(renderer.stats(), kept, profile, {1, 0, 0}, 40, 10, holes);
  EXPECT_EQ(renderer.stats().ring_skyline_columns, 0u);
  SkylineProfile moved = profile;
  moved[7] = 5;
  moved[8] = -1;
  // Turned slightly: below the gate, only the holes count.
  track_skyline_profile_change(renderer.stats(), kept, moved, {0.9999f, 0.0141f, 0}, 40, 10, 3);
  RenderStats s = renderer.stats();
  EXPECT_EQ(s.ring_skyline_columns, 0u);
  EXPECT_EQ(s.ring_skyline_max_delta_px, 0u);
  EXPECT_EQ(s.ring_skyline_hole_px, 64u);
  track_skyline_profile_change(renderer.stats(), kept, profile, {0.9999f, 0.0141f, 0}, 40, 10, 0);
  s = renderer.stats();
  EXPECT_EQ(s.ring_skyline_columns, 32u);
  EXPECT_EQ(s.ring_skyline_max_delta_px, 7u);  // a column that lost its skyline: height - 3
}

}  // namespace
}  // namespace tavu::view3d
