// Projection of segments with near clipping, and frustum classification.
#include <gtest/gtest.h>

#include <cmath>

#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {
namespace {

// Camera at the origin looking along +y: camera x = world x, y = world z, z = world y.
ViewProjection straight_view(std::uint32_t w = 640, std::uint32_t h = 480, std::int32_t vx = 0) {
  ViewProjection v;
  v.viewport_x = vx;
  v.viewport_width = w;
  v.viewport_height = h;
  v.right = {1, 0, 0};
  v.up = {0, 0, 1};
  v.forward = {0, 1, 0};
  v.focal_x = 350;
  v.focal_y = 317;
  return v;
}

TEST(ProjectionSegment, NearClipAndRounding) {
  const ViewProjection v = straight_view();
  auto s = project_segment(v, {0, 1000, 0}, {100, 1000, 100});
  ASSERT_EQ(s.visible, 1u);
  EXPECT_EQ(s.a, (ScreenPoint{320, 240, 1000}));
  EXPECT_EQ(s.b, (ScreenPoint{355, 208, 1000}));  // 320 + 35, 240 - 31.7
  s = project_segment(v, {0, 500, 0}, {2000, 3000, 0});
  ASSERT_EQ(s.visible, 1u);
  EXPECT_EQ(s.a.depth, 1000.0f);
  EXPECT_EQ(s.a.x, 320 + static_cast<int>(std::round(400.0f * 350.0f / 1000.0f)));  // x at t = 0.2
  s = project_segment(v, {0, 500, 0}, {0, 1000, 0});
  ASSERT_EQ(s.visible, 1u);
  EXPECT_EQ(s.a.depth, 1000.0f);
  EXPECT_EQ(s.b.depth, 1000.0f);
  EXPECT_EQ(project_segment(v, {0, 500, 0}, {0, 999, 0}).visible, 0u);
  s = project_segment(v, {1e12f, 1000, 0}, {-1e12f, 1000, 0});
  EXPECT_EQ(s.a.x, 1073741823);
  EXPECT_EQ(s.b.x, -1073741824);
  // An odd width puts the centre on a half pixel, which rounds away from zero.
  s = project_segment(straight_view(641), {0, 2000, 0}, {0, 3000, 0});
  EXPECT_EQ(s.a.x, 321);
  s = project_segment(straight_view(641, 480, -641), {0, 2000, 0}, {0, 3000, 0});
  EXPECT_EQ(s.a.x, -321);
}

TEST(ProjectionFrustum, ClassesOfTrianglesAndQuads) {
  struct Case {
    std::vector<Vec3> points;
    std::size_t count;
    FrustumClass want;
  } cases[] = {
      {{{0, 0, 900}, {1, 0, 800}, {0, 1, 999}}, 3, FrustumClass::Outside},
      {{{0, 0, 900}, {100, 0, 2000}, {0, 100, 2000}}, 3, FrustumClass::Straddle},
      {{{0, 0, 2000}, {100, 0, 2000}, {0, 100, 2000}}, 3, FrustumClass::Inside},
      {{{-5000, 0, 2000}, {-6000, 0, 2000}, {-5000, 100, 3000}}, 3, FrustumClass::Outside},  // left of view
      {{{-5000, 0, 2000}, {5000, 0, 2000}, {5000, 100, 2000}, {-5000, 100, 2000}}, 4, FrustumClass::Straddle},
      {{{0, 0, NAN}, {0, 0, 2000}, {1, 1, 2000}}, 3, FrustumClass::Straddle},
      {{{0, 0, 2000}, {INFINITY, 0, 2000}, {0, 1, 2000}}, 3, FrustumClass::Straddle},        // inf x: NaN plane value
      {{{0, 0, 2000}, {1, 0, 2000}, {0, 1, 2000}, {0, 0, 500}}, 7, FrustumClass::Straddle},  // count 7 reads four
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_polygon_frustum(350, 317, 640, 480, c.points, c.count), c.want) << c.points[0][0];
  }
  // A zero focal length does not divide by zero.
  EXPECT_GT(frustum_half_slope(640, 0.0f), 1e9f);
  const std::vector<Vec3> tri{{0, 0, 2000}, {100, 0, 2000}, {0, 100, 2000}};
  EXPECT_EQ(classify_polygon_frustum(0, 0, 640, 480, tri, 3), FrustumClass::Inside);
}

}  // namespace
}  // namespace tavu::view3d
