// Skyline smoothing: the gates, the horizon and distance weights, the box
// average at the grid's corner, and the per-sample cache with its counters.
#include <gtest/gtest.h>

#include "client/view3d/terrain/skyline_smoothing.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Heights 100 per column and 10000 per row; cells of 1 m from the origin.
const assets::CanonicalWorld& ramp_world() {
  static const assets::CanonicalWorld w = testing::small_world(
      9, 9, 1000, 0, [](std::uint32_t c, std::uint32_t r) { return static_cast<std::int32_t>(c * 100 + r * 10000); });
  return w;
}

// 100 m behind and 5 m below sample (0, 0), looking along +x: the vertex
// (0, 0, 0) shows 16 rows above the horizon.
const ViewProjection kView = testing::sky_camera(0, 0, 640, 480, {-100000, 0, -5000});

SkylineSmoothSettings settings() {
  SkylineSmoothSettings s;
  s.radius = 2;
  s.maximum = 0.85f;
  s.start_fraction = 0.25f;
  s.horizon_band = 0.045f;
  s.visual_height_scale = 1.0f;
  s.horizon_plane = horizon_plane(kView);
  s.enabled = true;
  s.cache = false;
  return s;
}

float smoothed(const Vec3& v, float reach, std::uint8_t kind, const SkylineSmoothSettings& s,
               const ViewProjection& view = kView) {
  StampBuffer cache;
  reset_stamp_buffer(cache, 9, 9);
  return smooth_skyline_vertex(ramp_world(), view, v, 0, 0, reach, kind, s, cache)[2];
}

TEST(SkylineSmoothingWeights, GatesAndWeights) {
  const Vec3 v{0, 0, 0};
  // Far beyond the reach, above the horizon: full weight towards the 3 x 3 corner mean (10100).
  EXPECT_FLOAT_EQ(smoothed(v, 50000, 0, settings()), 10100.0f * 0.85f);
  for (const std::uint8_t kind : {4, 5}) EXPECT_EQ(smoothed(v, 50000, kind, settings()), 0.0f);
  EXPECT_EQ(smoothed(v, 0, 0, settings()), 0.0f);
  SkylineSmoothSettings s = settings();
  s.maximum = 0;
  EXPECT_EQ(smoothed(v, 50000, 1, s), 0.0f);
  s = settings();
  s.enabled = false;
  EXPECT_EQ(smoothed(v, 50000, 1, s), 0.0f);
  // Nearer than the start fraction (clamped to 0.98) of the reach.
  s = settings();
  s.start_fraction = 1.5f;
  EXPECT_EQ(smoothed(v, 103000, 2, s), 0.0f);
  EXPECT_GT(smoothed(v, 101000, 2, s), 0.0f);
  // Radius 0: the vertex's own sample.
  s = settings();
  s.radius = 0;
  EXPECT_FLOAT_EQ(smoothed({0, 0, 500}, 50000, 0, s), 500.0f + (0.0f - 500.0f) * 0.85f);
  // A negative height scale: the target is 0.
  s = settings();
  s.visual_height_scale = -1;
  EXPECT_FLOAT_EQ(smoothed({0, 0, 1000}, 50000, 0, s), 1000.0f - 1000.0f * 0.85f);
}

TEST(SkylineSmoothingWeights, HorizonWeight) {
  // Behind the near plane: kept.
  const ViewProjection close = testing::sky_camera(0, 0, 640, 480, {-500, 0, -5000});
  SkylineSmoothSettings s = settings();
  s.horizon_plane = horizon_plane(close);
  EXPECT_EQ(smoothed({0, 0, 0}, 100, 0, s, close), 0.0f);
  // Exactly on the horizon: half weight.
  const ViewProjection level = testing::sky_camera(0, 0, 640, 480, {-100000, 0, 0});
  s.horizon_plane = horizon_plane(level);
  EXPECT_FLOAT_EQ(smoothed({0, 0, 0}, 50000, 0, s, level), 10100.0f * 0.85f * 0.5f);
  // Well below it: kept.
  const ViewProjection above = testing::sky_camera(0, 0, 640, 480, {-100000, 0, 50000});
  s.horizon_plane = horizon_plane(above);
  EXPECT_EQ(smoothed({0, 0, 0}, 50000, 0, s, above), 0.0f);
}

TEST(SkylineSmoothingCache, SecondCallIsAHitAndOutOfRangeIsNotStored) {
  StampBuffer cache;
  reset_stamp_buffer(cache, 9, 9);
  SkylineSmoothSettings s = settings();
  s.cache = true;
  const Vec3 first = smooth_skyline_vertex(ramp_world(), kView, {0, 0, 0}, 0, 0, 50000, 0, s, cache);
  const Vec3 again = smooth_skyline_vertex(ramp_world(), kView, {0, 0, 0}, 0, 0, 1, 4, s, cache);
  EXPECT_EQ(again, first);
  EXPECT_EQ(cache.hits, 1u);
  EXPECT_EQ(cache.misses, 1u);
  // Unchanged vertices are stored too.
  smooth_skyline_vertex(ramp_world(), kView, {1000, 0, 77}, 1, 0, 50000, 5, s, cache);
  EXPECT_EQ(smooth_skyline_vertex(ramp_world(), kView, {1000, 0, 0}, 1, 0, 50000, 0, s, cache)[2], 77.0f);
  // Beyond the buffer: a miss each time, nothing kept.
  smooth_skyline_vertex(ramp_world(), kView, {0, 0, 5}, 9, 0, 50000, 5, s, cache);
  smooth_skyline_vertex(ramp_world(), kView, {0, 0, 5}, 9, 0, 50000, 5, s, cache);
  EXPECT_EQ(cache.misses, 4u);
  EXPECT_EQ(cache.hits, 2u);
  // A new stage forgets everything.
  reset_stamp_buffer(cache, 9, 9);
  EXPECT_NE(smooth_skyline_vertex(ramp_world(), kView, {0, 0, 3}, 0, 0, 0, 0, s, cache), first);
}

}  // namespace
}  // namespace tavu::view3d
