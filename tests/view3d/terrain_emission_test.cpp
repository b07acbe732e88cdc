// Terrain triangles into screen items: the drop, pass and clip paths with
// their counters and piece numbers, crossings that come out the same bits
// whichever of two neighbouring triangles walks the shared edge, and the
// shortcuts (plane codes, one-row drops, four corners moved at once) giving
// what the long way gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_emission.h"
#include "client/view3d/terrain/terrain_patch_shader.h"
#include "client/view3d/raster/triangle_clip.h"
#include "tests/view3d/support/sky_cameras.h"

namespace tavu::view3d {
namespace {

// Level camera at the origin looking along +x: depth = x, camera x = -y, camera y = z.
const ViewProjection kView = testing::sky_camera(0, 0, 640, 480, {0, 0, 0});
constexpr std::array<std::uint32_t, 3> kColours = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};

struct Emitted {
  std::vector<ScreenTriangle> items;
  RenderStats stats;
};
Emitted emit(const std::array<Vec3, 3>& world) {
  Emitted e;
  emit_terrain_triangle(e.stats, e.items, kView, kView, world, kColours, 0xFF445566u, 9);
  return e;
}

TEST(TerrainEmissionPaths, CountersAndPieces) {
  struct Case {
    const char* name;
    std::array<Vec3, 3> world;
    std::uint32_t outside, inside, straddle;
    std::vector<std::uint64_t> pieces;
  };
  // At depth 5000 the left plane lies at y = 5000 * 320 / 350 = 4571.
  const Case cases[] = {
      {"inside", {{{5000, -100, -50}, {5000, 100, -50}, {6000, 0, 100}}}, 0, 1, 0, {0}},
      {"near quad", {{{500, 0, 0}, {5000, -100, 50}, {5000, 100, 50}}}, 0, 0, 1, {1, 2}},
      {"all at 999", {{{999, -10, 0}, {999, 10, 0}, {999, 0, 10}}}, 1, 0, 0, {}},
      {"wholly left across the near plane", {{{500, 9000, 0}, {5000, 9000, 50}, {8000, 9000, -50}}}, 1, 0, 0, {}},
      {"left edge only", {{{5000, 0, 0}, {5000, 6000, 0}, {6000, 3000, 300}}}, 0, 0, 1, {1, 2}},
      // Lying in the left plane: passed on whole; it projects to a line, which the item test drops.
      {"on the side plane", {{{3500, 3200, 0}, {7000, 6400, 0}, {7000, 6400, 300}}}, 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    const Emitted e = emit(c.world);
    EXPECT_EQ(e.stats.submitted, 1u) << c.name;
    EXPECT_EQ(e.stats.outside, c.outside) << c.name;
    EXPECT_EQ(e.stats.inside, c.inside) << c.name;
    EXPECT_EQ(e.stats.straddle, c.straddle) << c.name;
    std::vector<std::uint64_t> pieces;
    for (const ScreenTriangle& t : e.items) {
      pieces.push_back(t.order_key & 3u);
      EXPECT_EQ(t.order_key >> 2, 9u);
      EXPECT_EQ(t.colour, 0xFF445566u);
      EXPECT_TRUE(t.vertex_colours.has_value());
    }
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
}

TEST(TerrainEmissionPaths, LeftEdgeClipCarriesColoursIntoTheCrossing) {
  // The edge from (5000, 0) to (5000, 6000) leaves through the left plane:
  // its crossing takes the colours in proportion.
  const ClipVertex a{0, 0, 5000, 0xFF000000u}, b{-6000, 0, 5000, 0xFF0000C8u};
  const float tx = 320.0f / 350.0f;
  const ClipVertex cross = side_plane_edge_point(a, b, {1, 0, tx});
  EXPECT_NEAR(cross.x, -tx * 5000, 0.01f);
  EXPECT_EQ(cross.colour & 0xFFu, static_cast<std::uint32_t>(std::lround(200.0f * tx * 5000 / 6000)));
  EXPECT_EQ(cross.colour >> 24, 0xFFu);
}

bool same_bits(const ClipVertex& a, const ClipVertex& b) {
  return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
         std::memcmp(&a.z, &b.z, sizeof(float)) == 0 && a.colour == b.colour;
}
bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(a.data(), b.data(), sizeof(Vec3)) == 0; }

// A triangle inside the view whose rounded vertices share one row is
// dropped before its item is made: that must be exactly a triangle the item
// test would drop, over near, far, thin and wide triangles. The plane codes
// give the classification of the plane test they stand for.
TEST(TerrainEmissionProperty, OneRowTrianglesAreThoseEmissionDrops) {
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<float> depth(1000, 400000), spread(-1.2f, 1.2f), size(0.0f, 1.0f);
  const float tx = frustum_half_slope(640, kView.focal_x), ty = frustum_half_slope(480, kView.focal_y);
  std::size_t one_row = 0, kept = 0;
  for (int i = 0; i < 20000; ++i) {
    const float z = depth(rng);
    // Sizes from a hair to a few hundred pixels, thin in y more often than not.
    const float w = z * size(rng) * size(rng), h = z * size(rng) * size(rng) * size(rng) * 0.004f;
    const float x0 = 0.8f * spread(rng) * z * tx, y0 = 0.8f * spread(rng) * z * ty;
    const float dz = i % 2 == 0 ? w : 0.01f * w;  // every other one nearly square to the view
    std::array<Vec3, 3> camera = {Vec3{x0, y0, z}, Vec3{x0 + w * spread(rng), y0 + h * spread(rng), z + dz},
                                  Vec3{x0 + w * spread(rng), y0 + h * spread(rng), z - 0.5f * dz}};
    for (Vec3& p : camera) p[2] = std::max(p[2], kNearDepth);
    const FrustumClass kind =
        terrain_triangle_class(terrain_point_code(camera[0], tx, ty), terrain_point_code(camera[1], tx, ty),
                               terrain_point_code(camera[2], tx, ty));
    ASSERT_EQ(kind, classify_polygon_frustum(kView.focal_x, kView.focal_y, 640, 480, camera, 3)) << i;
    if (kind != FrustumClass::Inside) continue;
    std::vector<ScreenTriangle> items;
    emit_screen_triangle(items, kView, kView, camera, kColours, 0, 0xFF445566u, 1, false);
    if (terrain_triangle_on_one_row(kView, camera)) {
      ASSERT_TRUE(items.empty()) << i;
      ++one_row;
    }
    kept += items.size();
  }
  EXPECT_GT(one_row, 1000u) << kept;
  EXPECT_GT(kept, 1000u) << one_row;
}

// Four points moved side by side give the bits of moving each on its own,
// huge, tiny, negative-zero and non-finite coordinates included; so do their
// plane codes and rows.
TEST(TerrainEmissionProperty, FourCornersMoveAsOne) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> near(-5e6f, 5e6f), exponent(-40.0f, 38.0f);
  const float specials[] = {
      0.0f, -0.0f, std::numeric_limits<float>::infinity(), -3.4e38f, std::numeric_limits<float>::quiet_NaN(), 1e-42f};
  for (int i = 0; i < 2000; ++i) {
    ViewProjection view = testing::sky_camera(near(rng) * 1e-5f, near(rng) * 1e-5f, 640, 480,
                                              {near(rng), near(rng), near(rng)}, 0, 0, near(rng) * 1e-4f);
    std::array<Vec3, 4> points;
    for (Vec3& p : points) {
      for (float& v : p) {
        const int pick = static_cast<int>(rng() % 8);
        v = pick < 6 ? (pick < 4 ? near(rng) : near(rng) * std::pow(10.0f, exponent(rng) * 0.25f))
                     : specials[rng() % 6];
      }
    }
    const std::array<Vec3, 4> together = corners_to_camera_space(view, points);
    for (std::size_t k = 0; k < 4; ++k) ASSERT_TRUE(same_bits(together[k], to_camera_space(view, points[k]))) << i;
    // Their plane codes and screen rows, also worked four at a time (the
    // points themselves as camera positions reach every rounding case).
    for (const std::array<Vec3, 4>& camera : {together, points}) {
      const float tx = 0.9f, ty = 0.75f;
      const TerrainCornerMarks marks = terrain_corner_marks(view, camera, tx, ty);
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(marks.codes[k], terrain_point_code(camera[k], tx, ty)) << i;
        const float row = terrain_screen_row(view, camera[k]);
        ASSERT_EQ(std::memcmp(&marks.rows[k], &row, sizeof row), 0) << i << " " << row << " " << marks.rows[k];
      }
    }
  }
}

// Rows on the rounding edges: ties either side of zero, the 2^23 limit,
// negative zero, NaN and a point behind the near plane.
TEST(TerrainEmissionProperty, CornerRowsRoundAsOnePointAtATime) {
  ViewProjection view = kView;
  view.focal_y = 1000.0f;  // at depth 1000 a row is the centre minus y, exactly
  const float ys[] = {
      2.5f,        -2.5f,       240.5f,      239.5f, 300.5f, 0.0f,   -0.0f,
      240.0f,      -8388000.0f, -8388608.0f, 9e9f,   -9e9f,  1e-30f, std::numeric_limits<float>::quiet_NaN(),
      0.49999997f, 241.49998f};
  for (const float y : ys) {
    const std::array<Vec3, 4> camera = {Vec3{0, y, 1000.0f}, Vec3{1, -y, 1000.0f}, Vec3{0, y, 999.0f},
                                        Vec3{5, y, -std::numeric_limits<float>::infinity()}};
    const TerrainCornerMarks marks = terrain_corner_marks(view, camera, 0.9f, 0.75f);
    for (std::size_t k = 0; k < 4; ++k) {
      const float row = terrain_screen_row(view, camera[k]);
      EXPECT_EQ(std::memcmp(&marks.rows[k], &row, sizeof row), 0) << y << " " << k << " " << row;
      EXPECT_EQ(marks.codes[k], terrain_point_code(camera[k], 0.9f, 0.75f)) << y << " " << k;
    }
  }
  EXPECT_EQ(terrain_screen_row(view, {0, 2.5f, 1000.0f}), 238.0f);  // 237.5 rounds away from zero
  EXPECT_EQ(terrain_screen_row(view, {0, 300.5f, 1000.0f}), -61.0f);
}

// Random pairs of triangles sharing an edge: each walks the edge in the
// opposite direction, so each crossing is asked with the endpoints swapped,
// for the near plane and every side plane, over edges in front of, across
// and behind the near plane.
TEST(TerrainEmissionProperty, SharedEdgesClipToTheSameBits) {
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<float> depth(-4000, 60000), side(-60000, 60000);
  std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFFFFu);
  const float tx = 320.0f / 350.0f, ty = 240.0f / 317.0f;
  const std::array<Vec3, 4> planes = {Vec3{1, 0, tx}, Vec3{-1, 0, tx}, Vec3{0, 1, ty}, Vec3{0, -1, ty}};
  for (int i = 0; i < 4000; ++i) {
    const ClipVertex a{side(rng), side(rng), depth(rng), colour(rng)};
    const ClipVertex b{side(rng), side(rng), depth(rng), colour(rng)};
    ASSERT_TRUE(same_bits(near_plane_edge_point(a, b), near_plane_edge_point(b, a)));
    for (const Vec3& plane : planes) {
      ASSERT_TRUE(same_bits(side_plane_edge_point(a, b, plane), side_plane_edge_point(b, a, plane))) << i;
    }
  }
  // Whole clips of the two triangles: the points on the shared edge (red
  // and green mixed, no blue) are the same set, bit for bit.
  constexpr std::uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
  // A point cut from an inner edge very close to the shared one can also
  // lack blue; only points on the shared line (within half a millimetre) count.
  const auto shared = [](const std::vector<ClipVertex>& polygon, const ClipVertex& a, const ClipVertex& b) {
    std::vector<ClipVertex> out;
    const double ex = double{b.x} - a.x, ey = double{b.y} - a.y, ez = double{b.z} - a.z;
    const double len = std::sqrt(ex * ex + ey * ey + ez * ez);
    for (const ClipVertex& v : polygon) {
      const double px = double{v.x} - a.x, py = double{v.y} - a.y, pz = double{v.z} - a.z;
      const double cx = py * ez - pz * ey, cy = pz * ex - px * ez, cz = px * ey - py * ex;
      const bool on_line = std::sqrt(cx * cx + cy * cy + cz * cz) / len < 0.5;
      if (on_line && (v.colour & 0xFFu) != 0 && (v.colour & 0xFF00u) != 0 && (v.colour & 0xFF0000u) == 0) {
        out.push_back(v);
      }
    }
    std::sort(out.begin(), out.end(), [](const ClipVertex& p, const ClipVertex& q) {
      return canonical_less({p.x, p.y, p.z}, {q.x, q.y, q.z});
    });
    return out;
  };
  std::size_t compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const ClipVertex a{side(rng), side(rng), depth(rng), kRed}, b{side(rng), side(rng), depth(rng), kGreen};
    const ClipVertex c1{side(rng), side(rng), depth(rng), kBlue}, c2{side(rng), side(rng), depth(rng), kBlue};
    const auto one = shared(clip_terrain_polygon({a, b, c1}, tx, ty), a, b);
    const auto two = shared(clip_terrain_polygon({b, a, c2}, tx, ty), a, b);
    if (one.empty() || two.empty()) continue;
    ++compared;
    ASSERT_EQ(one.size(), two.size()) << i;
    for (std::size_t k = 0; k < one.size(); ++k) { ASSERT_TRUE(same_bits(one[k], two[k])) << i; }
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace tavu::view3d
