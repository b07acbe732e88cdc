// Render statistics: saturation, per-phase counters, the offender list and
// accumulation over frames.
#include <gtest/gtest.h>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {
namespace {

// Feeds hand-picked figures into the render statistics recorders and checks the counters they
// leave behind. Pass, band, patch and stage figures are added to one RenderStats, which the
// accumulate step then folds into a total over several frames. Counters and time spans stick at
// their maximum instead of wrapping, so many inputs sit just below the limit. Calls within a test
// build on the same object, so each expected value depends on the calls before it.
TEST(RenderStatsAdd, PassStatsGoToTotalsAndTheCurrentPhaseAndSaturate) {
  RenderStats s;
  RowFillStats f;
  f.depth_spans = 3;
  f.depth_pixel_tests = 10;
  f.depth_pixel_writes = 7;
  f.horizon_rows_skipped = 2;
  f.fast_pixels = 5;
  f.color_plane_pixels = 4;
  add_pass_stats(s, 1, f);
  EXPECT_EQ(s.rasterized, 1u);
  EXPECT_EQ(s.depth_pixel_writes, 7u);
  EXPECT_EQ(s.terrain_depth_spans(), 3u);
  EXPECT_EQ(s.terrain_depth_pixel_tests(), 10u);
  EXPECT_EQ(s.terrain_depth_pixel_writes(), 7u);
  EXPECT_EQ(s.phase_depth_spans[0], 0u);
  EXPECT_EQ(s.terrain_horizon_rows_skipped, 2u);
  EXPECT_EQ(s.terrain_depth_fast_pixels, 5u);
  EXPECT_EQ(s.terrain_depth_slow_color_plane_pixels, 4u);
  // Two below the limit: adding the 7 writes again would wrap to 5 without saturation.
  s.depth_pixel_writes = 0xFFFFFFFEu;
  add_pass_stats(s, 1, f);
  EXPECT_EQ(s.depth_pixel_writes, 0xFFFFFFFFu);
  // The smoke count reads 7, not 21, because the two earlier passes went to phase 1.
  add_pass_stats(s, 6, f);
  EXPECT_EQ(s.smoke_depth_pixel_writes(), 7u);
  add_pass_stats(s, 200, f);  // beyond the phases: counts as the last
  EXPECT_EQ(s.phase_depth_pixel_writes[kRenderPhaseCount - 1], 7u);
}

TEST(RenderStatsAdd, SkyBandPatchAndStageRecorders) {
  RenderStats s;
  record_sky_fill_stats(s, 640);
  record_skyline_band_stats(s, 1, 4, 2, 5, 9);
  record_skyline_band_stats(s, 0, 0, 4, 3, 1);  // band 4 adds only the policy counters
  record_terrain_patch_stats(s, 3, true, true);
  // Index 5 must not be folded into slot 3, whose two counts stay at 1.
  record_terrain_patch_stats(s, 5, true, true);
  const MonoInstant t0{};
  record_terrain_stage_time(s, t0, t0 + std::chrono::milliseconds(1500), {0, 999999999u}, 4, 0xFFFFFFFFu);
  // The sums carry nanoseconds into seconds: 1500 ms + 1 ms gives {1, 501000000}, and 999999999 ns
  // + 2 ns gives {1, 1}.
  record_terrain_stage_time(s, t0, t0 + std::chrono::milliseconds(1), {0, 2}, 4, 1);
  EXPECT_EQ(s.horizon_sky_direct_pixels, 640u);
  EXPECT_EQ(s.horizon_sky_spans, 1u);
  EXPECT_EQ(s.preserve_tris, 1u);
  EXPECT_EQ(s.preserved_sky_side_tris, 1u);
  EXPECT_EQ(s.rows_preserve, 5u);
  EXPECT_EQ(s.band_rows[2], 5u);
  EXPECT_EQ(s.band_writes[2], 9u);
  EXPECT_EQ(s.default_tris, 1u);
  EXPECT_EQ(s.rows_default, 3u);
  EXPECT_EQ(s.horizon_cross_tris[3], 1u);
  EXPECT_EQ(s.sky_side_tris[3], 1u);
  EXPECT_EQ(s.terrain_build_ms, (TimeSpan{1, 501000000u}));
  EXPECT_EQ(s.terrain_cell_build_ms, (TimeSpan{1, 1u}));
  EXPECT_EQ(s.terrain_projected, 8u);
  EXPECT_EQ(s.terrain_distant_visual_projected, 0xFFFFFFFFu);
  EXPECT_EQ(add_time(TimeSpan::max(), {0, 1}), TimeSpan::max());
  // The nanoseconds add up to 1.1 s, and the carried second overflows the full seconds field, so
  // the result is the maximum.
  EXPECT_EQ(add_time({0xFFFFFFFFFFFFFFFFull, 500000000u}, {0, 600000000u}), TimeSpan::max());
}

TEST(RenderStatsAdd, ViewStatsWithoutAWorld) {
  RenderStats s;
  ViewProjection v;
  v.eye = {0, 0, 2500};
  // With no world the height is the eye's own z. The radii are counts times the 1000 mm size: 12
  // gives 12000, while -3 is held at 0.
  record_terrain_view_stats(s, nullptr, v, 12, -3, 1000.0f, 1, true);
  EXPECT_EQ(s.agl_mm, 2500.0f);
  EXPECT_EQ(s.visible_radius_mm, 12000.0f);
  EXPECT_EQ(s.solid_radius_mm, 0.0f);
  EXPECT_EQ(s.horizon_clip, 1u);
  EXPECT_EQ(s.far_lod, 1u);
  // An eye below zero gives a height of 0, not a negative one.
  v.eye = {0, 0, -5};
  record_terrain_view_stats(s, nullptr, v, 1, 1, 1.0f, 0, false);
  EXPECT_EQ(s.agl_mm, 0.0f);
}

// The scores noted in the next test fit 1000 per skipped row, 100 per skipped span and 10 per
// clipped span, plus 1 if no pixel was written: 9 * 100 + 9 * 10 = 990. The tag only identifies a
// sample when the order is checked.
SkylineDiagSample sample(std::uint32_t rows, std::uint32_t skipped, std::uint32_t clipped, std::uint32_t writes,
                         std::uint64_t tag) {
  SkylineDiagSample s;
  s.rows_skipped = rows;
  s.spans_skipped = skipped;
  s.spans_clipped = clipped;
  s.pixel_writes = writes;
  s.diag.tag = tag;
  return s;
}

TEST(RenderStatsOffenders, KeepsTheEightWorstInScoreOrder) {
  SkylineSamples samples;
  samples.keep_top(sample(0, 9, 9, 1, 1));                                        // 990
  samples.keep_top(sample(1, 0, 0, 0, 2));                                        // 1001
  // Six equal samples fill the list to eight, so each later one must beat a kept score to enter.
  for (std::uint64_t t = 3; t < 9; ++t) samples.keep_top(sample(0, 1, 0, 1, t));  // 100 each
  samples.keep_top(sample(0, 0, 1, 1, 99));                                       // 10: lower than all eight kept
  // This pushes out tag 8, the last to arrive of the tied samples, leaving tags 3 to 7 at the end.
  samples.keep_top(sample(0xFFFFFFFFu, 0, 0, 0, 100));                            // saturates to the top
  const auto kept = samples.kept();
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept[0].diag.tag, 100u);
  EXPECT_EQ(kept[1].diag.tag, 2u);
  EXPECT_EQ(kept[2].diag.tag, 1u);
  for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(kept[i].diag.tag, i);  // ties keep arrival order
  EXPECT_EQ(skyline_sample_score(sample(0xFFFFFFFFu, 0, 0, 0, 0)), 0xFFFFFFFFu);
  samples.clear();
  EXPECT_TRUE(samples.kept().empty());
}

TEST(RenderStatsAccumulate, SumsExtremesAndTheViewGroup) {
  RenderStats total, frame;
  total.agl_mm = 7;
  total.visible_radius_mm = 8;
  total.horizon_clip = 1;
  frame.ring_skyline_columns = 5;
  frame.submitted = 0xFFFFFFF0u;
  frame.phase_blits[3] = 2;
  frame.scene_composite_ms = {1, 600000000u};
  frame.phase_ms[2] = {0, 500000000u};
  accumulate_render_stats(total, frame);
  // A smaller value on the second frame shows that this field keeps the maximum, 5, rather than a
  // sum or the latest value.
  frame.ring_skyline_columns = 3;
  accumulate_render_stats(total, frame);
  EXPECT_EQ(total.ring_skyline_columns, 5u);
  EXPECT_EQ(total.submitted, 0xFFFFFFFFu);
  EXPECT_EQ(total.phase_blits[3], 4u);
  EXPECT_EQ(total.scene_composite_ms, (TimeSpan{3, 200000000u}));
  EXPECT_EQ(total.agl_mm, 7.0f);  // the frames had no terrain view
  EXPECT_EQ(total.horizon_clip, 1u);
  // A nonzero height marks a frame with a terrain view. Its whole view group then replaces the
  // total's, so the radius and clip flag left at 0 overwrite the old 8 and 1.
  frame.agl_mm = 3;
  accumulate_render_stats(total, frame);
  EXPECT_EQ(total.agl_mm, 3.0f);
  EXPECT_EQ(total.visible_radius_mm, 0.0f);
  EXPECT_EQ(total.horizon_clip, 0u);
  total.terrain_build_ms = {9, 0};  // sub-steps are not part of the scene time
  // Three frames were added: 3 * 1.6 s of compositing plus 3 * 0.5 s in phase 2 is 6.3 s, without
  // the 9 s of terrain building.
  EXPECT_EQ(sum_phase_durations(total), (TimeSpan{6, 300000000u}));
}

}  // namespace
}  // namespace tavu::view3d
