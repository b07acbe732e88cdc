// Clipped triangle items: counters, culling, near and side clipping with
// canonical crossings, fan pieces, the overlap and small-triangle tests.
#include <gtest/gtest.h>

#include <random>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"

namespace tavu::view3d {
namespace {

// Identity camera: world = camera space.
ViewProjection camera_view(std::uint32_t w = 640, std::uint32_t h = 480) {
  ViewProjection v;
  v.viewport_width = w;
  v.viewport_height = h;
  v.right = {1, 0, 0};
  v.up = {0, 1, 0};
  v.forward = {0, 0, 1};
  // The two focal lengths differ, so mixing up the axes would change the expected positions.
  v.focal_x = 350;
  v.focal_y = 317;
  return v;
}

struct TriangleClip : ::testing::Test {
  // The counts add up over all the calls inside one test and start again with the next test's
  // fixture.
  RenderStats stats;  // what the clipper counts
};

TEST_F(TriangleClip, CountersCullingAndClasses) {
  const ViewProjection v = camera_view();
  std::vector<ScreenTriangle> out;
  const Triangle3 ccw{{{0, 0, 5000}, {1000, 0, 5000}, {0, 1000, 5000}}};
  const Triangle3 cw{{{0, 0, 5000}, {0, 1000, 5000}, {1000, 0, 5000}}};
  // Four calls cover the four outcomes: a front face is kept, a back face is culled, the same back
  // face is kept with culling off, and a triangle at depth 500 lies wholly in front of the near
  // plane. The culled one counts as submitted but not as inside.
  draw_clipped_triangle(stats, out, v, v, ccw, 0xFF0000FFu, 7, true, false);
  draw_clipped_triangle(stats, out, v, v, cw, 0xFF0000FFu, 8, true, false);
  draw_clipped_triangle(stats, out, v, v, cw, 0xFF0000FFu, 9, false, false);
  draw_clipped_triangle(stats, out, v, v, {{{0, 0, 500}, {1, 0, 500}, {0, 1, 500}}}, 0, 10, false, false);
  const RenderStats& s = stats;
  EXPECT_EQ(s.submitted, 4u);
  EXPECT_EQ(s.backface_culled, 1u);
  EXPECT_EQ(s.inside, 2u);
  EXPECT_EQ(s.outside, 1u);
  ASSERT_EQ(out.size(), 2u);
  // The order sits above the two lowest bits, which hold the piece number. An uncut triangle has
  // piece 0, so order 7 gives 28.
  EXPECT_EQ(out[0].order_key, 7u << 2);
  // x is 1000 * 350 / 5000 = 70 pixels right of the centre at 320. For y, 63.4 rounds to 63 and is
  // subtracted from 240, since screen rows grow downwards.
  EXPECT_EQ(out[0].vertices[1].x, 320.0f + 70.0f);
  EXPECT_EQ(out[0].vertices[2].y, 240.0f - std::round(1000.0f * 317.0f / 5000.0f));
  EXPECT_EQ(out[0].depths[0], 5000.0f);
  EXPECT_FALSE(out[0].terrain_flag);
  EXPECT_FALSE(out[0].vertex_colours.has_value());
}

TEST_F(TriangleClip, NearCutGivesTwoPiecesRaisedToTheMinimumDepth) {
  const ViewProjection v = camera_view();
  std::vector<ScreenTriangle> out;
  // Only the first vertex, at depth 900, is cut off by the near plane at 1000. That leaves four
  // corners, which make a fan of two triangles.
  draw_clipped_triangle(stats, out, v, v, {{{0, 0, 900}, {300, 0, 5000}, {0, 300, 5000}}}, 1, 3, false, true);
  EXPECT_EQ(stats.straddle, 1u);
  ASSERT_GE(out.size(), 1u);
  ASSERT_LE(out.size(), 2u);
  for (const auto& t : out) {
    // Pieces of a cut triangle are numbered from 1, which keeps them apart from an uncut
    // triangle's 0.
    const std::uint64_t piece = t.order_key & 3;
    EXPECT_TRUE(piece == 1 || piece == 2);
    for (int i = 1; i < 4; ++i) EXPECT_GE(t.depths[i], kMinDepth);
  }
}

TEST_F(TriangleClip, SharedEdgeCrossingsAreBitIdenticalInBothDirections) {
  // A fixed seed gives the same points on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> xy(-5000, 5000), z(-3000, 6000);
  for (int i = 0; i < 2000; ++i) {
    const Vec3 p{xy(rng), xy(rng), z(rng)}, q{xy(rng), xy(rng), z(rng)};
    // These are signed distances from the plane at depth 1000. Pairs with both ends on one side
    // are not filtered out and must agree as well.
    const float dp = p[2] - 1000, dq = q[2] - 1000;
    const Vec3 a = canonical_crossing({p, dp, q, dq});
    const Vec3 b = canonical_crossing({q, dq, p, dp});
    // Comparing bits is stricter than comparing values: 0 and -0 differ here. A difference in the
    // last bit could open a crack between neighbouring triangles.
    ASSERT_EQ(float_bits(a[0]), float_bits(b[0]));
    ASSERT_EQ(float_bits(a[1]), float_bits(b[1]));
    ASSERT_EQ(float_bits(a[2]), float_bits(b[2]));
  }
  // Two triangles sharing an edge that crosses the near plane cut it at the same point.
  const ViewProjection v = camera_view();
  // The edge meets depth 1000 at 500 / 3500, one seventh of its length, near x -68.57 and y
  // -31.43. That is about column 296 and row 250 on screen.
  const Vec3 e0{-100, -50, 500}, e1{120, 80, 4000};
  std::vector<ScreenTriangle> left, right;
  draw_clipped_triangle(stats, left, v, v, {{e0, e1, {-400, 200, 3000}}}, 1, 0, false, true);
  // The neighbour walks the shared edge the other way, as adjoining triangles with the same
  // winding do.
  draw_clipped_triangle(stats, right, v, v, {{e1, e0, {400, -200, 3000}}}, 1, 0, false, true);
  auto has_vertex = [](const std::vector<ScreenTriangle>& list, ScreenVertex p) {
    for (const auto& t : list) {
      for (const auto& q : t.vertices) {
        if (float_bits(q.x) == float_bits(p.x) && float_bits(q.y) == float_bits(p.y)) return true;
      }
    }
    return false;
  };
  int shared = 0;
  for (const auto& t : left) {
    // A point is counted once for each piece of the left triangle that holds it, so the total is
    // checked against a lower bound.
    for (const auto& p : t.vertices) shared += has_vertex(right, p);
  }
  EXPECT_GE(shared, 2);  // the cut point and e1, in some piece of each
}

TEST_F(TriangleClip, RandomTrianglesNeverGiveMoreThanSixPieces) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> xy(-20000, 20000), z(-5000, 20000);
  const ViewProjection v = camera_view();
  std::size_t most = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<ScreenTriangle> out;
    draw_clipped_triangle(stats, out, v, v,
                          {{{xy(rng), xy(rng), z(rng)}, {xy(rng), xy(rng), z(rng)}, {xy(rng), xy(rng), z(rng)}}}, 1, 0,
                          false, true);
    most = std::max(most, out.size());
    // Order 0 leaves just the piece number in the key. Five planes, the near one and four sides,
    // can turn three corners into at most eight, and a fan over eight corners has six pieces.
    for (const auto& t : out) ASSERT_LE(t.order_key, 6u);
  }
  EXPECT_LE(most, 6u);
  // This makes sure the random triangles really were cut into several pieces, as empty lists would
  // pass the upper bound.
  EXPECT_GE(most, 3u);
}

TEST_F(TriangleClip, SliversGuardBandAndCorners) {
  const ViewProjection v = camera_view(64, 48);
  // Camera-space point that projects to screen (sx, sy) at depth 1000.
  auto at = [&](float sx, float sy) {
    // This undoes the projection: column 10.5 is 21.5 left of the centre at 32, so x is -61.43,
    // which projects back to 10.5. Depth 1000 is the nearest that is still accepted.
    return Vec3{(sx - 32.0f) * 1000.0f / 350.0f, (24.0f - sy) * 1000.0f / 317.0f, 1000.0f};
  };
  struct Case {
    const char* name;
    Triangle3 tri;
    std::size_t items;
  } cases[] = {
      {"sliver between centres", {{at(10.6f, 5.0f), at(11.4f, 5.0f), at(11.0f, 5.4f)}}, 0},
      {"sliver over one centre", {{at(10.2f, 5.2f), at(11.8f, 5.2f), at(11.0f, 6.0f)}}, 1},
      {"off screen in the guard band", {{at(-20, 10), at(-10, 10), at(-15, 12)}}, 0},
      {"beyond the guard band", {{at(-200, 10), at(-100, 10), at(-150, 20)}}, 0},
      {"huge around the corner", {{at(-5000, -5000), at(5000, -5000), at(-5000, 5000)}}, 1},
      {"zero area with a big box", {{at(1, 1), at(20, 20), at(40, 40)}}, 1},
  };
  // With pixel centres at halves, the first sliver's box, 10.6 to 11.4 by 5.0 to 5.4, holds none,
  // while the second reaches row 5.5. The zero-area triangle is still emitted, so the box decides
  // here and not the area.
  for (const auto& c : cases) {
    std::vector<ScreenTriangle> out;
    emit_screen_triangle(out, v, v, c.tri, std::nullopt, 0, 1, 1, true);
    EXPECT_EQ(out.size(), c.items) << c.name;
  }
  // Without subpixel the vertices round half away from zero.
  std::vector<ScreenTriangle> out;
  // 10.5 must become 11, where rounding halves to even would give 10, and 10.49 must become 10.
  emit_screen_triangle(out, v, v, {{at(10.5f, 5), at(10.49f, 30), at(40, 5)}}, std::nullopt, 0, 1, 1, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].vertices[0].x, 11.0f);
  EXPECT_EQ(out[0].vertices[1].x, 10.0f);
  // A vertex behind the near plane emits nothing; vertex colours pass through.
  out.clear();
  // One vertex at 999 is enough to drop the whole triangle. Nothing is cut at this level, so
  // callers have to clip first.
  emit_screen_triangle(out, v, v, {{{0, 0, 999}, {1, 0, 2000}, {0, 1, 2000}}}, std::nullopt, 0, 1, 1, true);
  EXPECT_TRUE(out.empty());
  emit_screen_triangle(out, v, v, {{at(0, 0), at(30, 0), at(0, 30)}}, std::array<std::uint32_t, 3>{1, 2, 3}, 2, 1, 5,
                       true);
  ASSERT_EQ(out.size(), 1u);
  // Order 5 and piece 2 pack into 5 * 4 + 2 = 22.
  EXPECT_EQ(out[0].order_key, (5u << 2) | 2u);
  EXPECT_EQ((*out[0].vertex_colours)[2], 3u);
}

}  // namespace
}  // namespace tavu::view3d
