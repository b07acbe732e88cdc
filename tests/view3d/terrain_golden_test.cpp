// The built-in world's terrain as reviewed 640 x 480 pictures: taking off
// along Amanty's runway, a low pass along the longest river, and a high
// view over plain mode with the distant layer. Each frame also goes
// through SDL's software renderer and reads back unchanged.
#include <gtest/gtest.h>

#include "tests/common/png_golden.h"
#include "tests/view3d/support/raster_scenes.h"
#include "tests/view3d/support/terrain_fixtures.h"
#include "tests/view3d/support/terrain_scenes.h"

namespace tavu::view3d {
namespace {

struct TerrainGolden : ::testing::TestWithParam<const char*> {
  TerrainCaches caches;
};

TEST_P(TerrainGolden, MatchesTheReviewedPicture) {
  auto frame = testing::render_terrain_scene(caches, GetParam(), 640, 480);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_EQ(frame->presented, frame->layer.pixels);
  EXPECT_GT(frame->stats.terrain_depth_pixel_writes(), 640u * 100u);
  testing_golden::expect_matches_golden(std::string("view3d/") + GetParam() + ".png",
                                        testing::layer_picture(frame->layer));
}

INSTANTIATE_TEST_SUITE_P(Scenes, TerrainGolden,
                         ::testing::Values("terrain_takeoff", "terrain_river_low_pass", "terrain_high_plain"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavu::view3d
