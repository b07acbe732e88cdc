// The aircraft silhouette edge blend and the aircraft draw settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "client/view3d/mesh/aircraft_draw_settings.h"
#include "client/view3d/passes/aircraft_edge_blend.h"
#include "tests/common/test_env.h"

namespace tavu::view3d {
namespace {

// Infinite depth is what marks a pixel as sky in these tests. Aircraft and ground get finite
// depths, and the mask tells those two apart.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kSkyA = 0xFF2060C0u;
constexpr std::uint32_t kSkyB = 0xFF4080E0u;
constexpr std::uint32_t kPlane = 0xFF101010u;
constexpr std::uint32_t kGround = 0xFF306030u;

// A w x h scene: '.' sky (colour A), ',' sky (colour B), '#' aircraft, 'g' ground.
struct Scene {
  PixelLayer layer;
  // Pixels, depth and mask share one index, y * width + x, so in a scene 4 wide pixel (2, 1) is
  // entry 6.
  std::vector<float> depth;
  CoverageSet mask;
  std::uint32_t width, height;
  // Each row must hold at least w characters, since the loop reads row[x] for every x below w
  // without looking for the end of the string.
  Scene(std::uint32_t w, std::initializer_list<const char*> rows)
      : width(w), height(static_cast<std::uint32_t>(rows.size())) {
    size_layer(layer, w, height);
    depth.assign(std::size_t{w} * height, kInf);
    mask.reset(std::size_t{w} * height);
    std::size_t i = 0;
    for (const char* row : rows) {
      for (std::uint32_t x = 0; x < w; ++x, ++i) {
        switch (row[x]) {
          case '.': layer.pixels[i] = kSkyA; break;
          case ',': layer.pixels[i] = kSkyB; break;
          case '#':
            layer.pixels[i] = kPlane;
            depth[i] = 3000.0f;
            // The flag and the covered list describe the same pixels and must be set together.
            // Here the list comes out in row order, without duplicates.
            mask.flags[i] = 1;
            mask.touched.push_back(i);
            break;
          // Any character not named above becomes ground: a finite depth and no mark in the mask.
          default: layer.pixels[i] = kGround; depth[i] = 5000.0f;
        }
      }
    }
  }
  // Calls the pixel pass directly, with no minimum silhouette size, so scenes with only a handful
  // of aircraft pixels can still blend.
  std::uint32_t blend(float edge, float sky) {
    return blend_aircraft_silhouette_edges(layer, mask, depth, width, height, edge, sky);
  }
};

TEST(EdgeBlendPixels, AnAircraftCornerMovesTowardTheSkyBesideIt) {
  Scene s(4, {"....", ".,##", "..##", "...."});
  // Pixel (2, 1): up (2, 0) sky A, left (1, 1) sky B, right and down aircraft.
  const std::uint32_t before = s.layer.pixels[6];
  s.blend(0.35f, 0.0f);
  // Per channel the mean of the two skies: (20 + 40) / 2 = 30, (60 + 80) / 2 = 70 and (C0 + E0) /
  // 2 = D0, in hex. The two aircraft neighbours add nothing to it.
  const std::uint32_t average = 0xFF3070D0u;
  EXPECT_EQ(s.layer.pixels[6], lerp_argb(before, average, 0.35f));
  // The sky side did not move with a sky strength of 0.
  EXPECT_EQ(s.layer.pixels[5], kSkyB);
}

TEST(EdgeBlendPixels, EdgeStrengthZeroMovesOnlySkyAndEachSkyPixelOnce) {
  Scene s(5, {".....", ".#.#.", ".###.", "....."});
  // A full copy, because the blend changes the layer in place and the loop below needs the old
  // colours.
  const Scene before = s;
  const std::uint32_t changed = s.blend(0.0f, 0.15f);
  std::uint32_t counted = 0;
  for (std::size_t i = 0; i < s.layer.pixels.size(); ++i) {
    if (s.layer.pixels[i] == before.layer.pixels[i]) continue;
    ++counted;
    EXPECT_TRUE(std::isinf(s.depth[i])) << i;
  }
  // A sky pixel counted once for each aircraft neighbour would push the returned count above the
  // number of pixels that differ.
  EXPECT_EQ(changed, counted);
  // (2, 1) touches three aircraft pixels and changes once, toward them.
  EXPECT_EQ(s.layer.pixels[7], lerp_argb(kSkyA, kPlane, 0.15f));
}

TEST(EdgeBlendPixels, EdgesNeverWrapAndGroundKeepsOutlinesHard) {
  // (0, 1) has aircraft up, right and down; index - 1 is (3, 0), sky on the
  // row above, which must not count as its left neighbour.
  Scene wrap(4, {"##..", "##..", "##.."});
  wrap.layer.pixels[3] = kSkyB;
  const std::uint32_t left_column = wrap.layer.pixels[4];
  wrap.blend(0.35f, 0.15f);
  // Only column 0 is checked. Column 1 has real sky to its right and may change.
  EXPECT_EQ(wrap.layer.pixels[4], left_column);

  Scene ground(3, {"ggg", "g#g", "ggg"});
  const Scene before = ground;
  // The lone aircraft pixel has four ground neighbours at finite depth, so even with both
  // strengths above zero no pixel qualifies and the count is 0.
  EXPECT_EQ(ground.blend(0.35f, 0.15f), 0u);
  EXPECT_EQ(ground.layer.pixels, before.layer.pixels);
}

// The covered list comes back in another order when the aircraft are drawn
// in bands, and the scans are shared among threads: neither may change a
// pixel or the count. Over sky of random colours and a strip of ground,
// large enough to be shared: ragged discs, and a ragged strip across the
// view (as the own aircraft gives) pierced by sky pixels whose silhouette
// neighbours fall to different shares.
TEST(EdgeBlendPixels, NeitherTheCoveredOrderNorThreadsChangeTheResult) {
  constexpr std::uint32_t kW = 800, kH = 400;
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip" : "discs");
    // The fixed seed makes a failing picture repeatable. The number of draws per pixel varies,
    // because the && chain below stops early.
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFFu);
    PixelLayer start;
    size_layer(start, kW, kH);
    std::vector<float> depth(std::size_t{kW} * kH, kInf);
    CoverageSet mask;
    mask.reset(depth.size());
    for (std::size_t i = 0; i < depth.size(); ++i) {
      const int x = static_cast<int>(i % kW), y = static_cast<int>(i / kW);
      start.pixels[i] = word(rng);
      const int dx = x % 100 - 50, dy = y % 100 - 50;
      // The strip's top edge wanders between rows 100 and 105 and its bottom edge by as much, with
      // about one pixel in fifty left as sky. The discs have a radius between 40 and just under
      // 45, one in each 100 x 100 tile.
      const bool covered = strip ? y >= 100 + static_cast<int>(word(rng) % 6) &&
                                       y < 330 - static_cast<int>(word(rng) % 6) && word(rng) % 50 != 0
                                 : dx * dx + dy * dy < 1600 + static_cast<int>(word(rng) % 400);
      if (covered) {
        depth[i] = 3000.0f;
        mask.flags[i] = 1;
        mask.touched.push_back(i);
      } else if (y > 360) {
        depth[i] = 8000.0f;
      }
    }
    // Both shapes clear this by a margin: 32 discs of at least about 5,000 pixels give some
    // 160,000, and the 220 rows the strip always spans give 176,000 less the pierced ones.
    ASSERT_GT(mask.touched.size(), 140000u);
    const auto blend = [&](const CoveredList& order, RenderPool* pool) {
      // Every run starts from the same unblended picture and the same flags. Only the order of the
      // list and the pool differ.
      PixelLayer layer = start;
      CoverageSet m{mask.flags, order};
      const std::uint32_t changed = blend_aircraft_silhouette_edges(layer, m, depth, kW, kH, 0.35f, 0.15f, pool);
      return std::pair{layer.pixels, changed};
    };
    const auto want = blend(mask.touched, nullptr);
    // Guards against an empty comparison: if nothing were blended, all the runs below would agree
    // trivially.
    EXPECT_GT(want.second, 2000u);
    CoveredList reversed(mask.touched.rbegin(), mask.touched.rend()), shuffled = mask.touched;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    RenderPool four(4, {.share_every_pass = true}), eight(8, {.share_every_pass = true});
    // Each order runs without a pool and with both pools, and pixels and count are compared
    // together with the plain run in row order.
    for (const auto* order : {&mask.touched, &reversed, &shuffled}) {
      EXPECT_EQ(blend(*order, nullptr), want);
      EXPECT_EQ(blend(*order, &four), want);
      EXPECT_EQ(blend(*order, &eight), want);
    }
  }
}

TEST(EdgeBlendGate, FortySevenMarkedPixelsDoNothingFortyEightBlend) {
  for (const std::size_t marked : {47u, 48u}) {
    PixelLayer layer;
    size_layer(layer, 16, 16);
    std::fill(layer.pixels.begin(), layer.pixels.end(), kSkyA);
    std::vector<float> depth(256, kInf);
    CoverageSet mask;
    mask.reset(256);
    for (std::size_t i = 0; i < marked; ++i) {
      // Fills a block 8 wide from (4, 4), row by row. 48 pixels make six full rows; 47 leave out
      // only (11, 9), so sky borders the block either way and the count alone decides.
      const std::size_t p = (4 + i / 8) * 16 + 4 + i % 8;
      layer.pixels[p] = kPlane;
      depth[p] = 2000.0f;
      mask.flags[p] = 1;
      mask.touched.push_back(p);
    }
    const PixelLayer before = layer;
    const std::uint32_t changed = run_aircraft_edge_blend(layer, 16, 16, depth, mask, AircraftEdgeBlendSettings{});
    EXPECT_EQ(changed > 0, marked == 48) << marked;
    if (marked == 47) { EXPECT_EQ(layer.pixels, before.pixels); }
  }
}

TEST(EdgeBlendGate, MismatchedSizesAndZeroStrengthsSkip) {
  Scene s(8, {"........", "..####..", "..####..", "........"});
  // A minimum of 1 lets the eight aircraft pixels through, so each zero below comes from the sizes
  // or strengths passed in.
  AircraftEdgeBlendSettings any{1, 0.35f, 0.15f};
  EXPECT_EQ(run_aircraft_edge_blend(s.layer, 8, 3, s.depth, s.mask, any), 0u);  // layer is 8 x 4
  EXPECT_EQ(run_aircraft_edge_blend(s.layer, 0, 0, s.depth, s.mask, any), 0u);  // no pixels
  // One depth value short of the 32 pixels is enough to skip.
  EXPECT_EQ(run_aircraft_edge_blend(s.layer, 8, 4, std::span(s.depth).first(31), s.mask, any), 0u);
  EXPECT_EQ(run_aircraft_edge_blend(s.layer, 8, 4, s.depth, s.mask, {1, 0.0f, 0.0f}), 0u);
  EXPECT_GT(run_aircraft_edge_blend(s.layer, 8, 4, s.depth, s.mask, any), 0u);
}

TEST(EdgeBlendSettings, ValuesAreParsedUntrimmedAndClamped) {
  struct Case {
    const char* name;
    const char* value;
    float edge;
    std::uint64_t min_pixels;
  };
  const Case cases[] = {
      {"above range", "2", 1.0f, 2},         {"below range", "-1", 0.0f, 1},     {"leading blank", " 0.5", 0.35f, 48},
      {"infinite", "inf", 0.35f, 48},        {"not a number", "abc", 0.35f, 48}, {"empty", "", 0.35f, 48},
      {"rounded half away", "2.5", 1.0f, 3}, {"huge", "1e9", 1.0f, 1000000},     {"zero", "0", 0.0f, 1},
      {"signed", "+0.25", 0.25f, 1},
  };
  for (const Case& c : cases) {
    // One text feeds both variables, so each case shows two rules: strengths are clamped to 0 to
    // 1, while counts are rounded and kept between 1 and 1000000. Thus "+0.25" gives strength 0.25
    // but count 1. Text that is not accepted leaves the defaults 0.35 and 48.
    const auto s = read_aircraft_edge_blend_settings(testing_env::lookup_of(
        {{"TAVU_AIRCRAFT_EDGE_BLEND_STRENGTH", c.value}, {"TAVU_AIRCRAFT_EDGE_BLEND_MIN_SILHOUETTE_PIXELS", c.value}}));
    EXPECT_FLOAT_EQ(s.edge_strength, c.edge) << c.name;
    EXPECT_EQ(s.min_silhouette_pixels, c.min_pixels) << c.name;
    // The sky strength is not set here, so it must keep its default whatever the other two hold.
    EXPECT_FLOAT_EQ(s.sky_strength, 0.15f) << c.name;
  }
  const auto shade = [](const char* value) {
    return read_aircraft_flat_shade_settings(testing_env::lookup_of({{"TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT", value}}));
  };
  EXPECT_EQ(shade("1.7"), (FlatShadeSettings{1.0f, 0.45f}));
  EXPECT_EQ(shade(""), (FlatShadeSettings{0.62f, 0.45f}));
}

TEST(EdgeBlendMeshBounds, BoundsCoverTrianglesAndEdgesTimesTheScale) {
  client_assets::MeshAsset mesh;
  EXPECT_FALSE(mesh_bounds_scaled(mesh, 1.0f));
  mesh.edges.push_back({{1, -2, 3}, {-4, 5, std::numeric_limits<float>::quiet_NaN()}, {}});
  // The NaN z is left out on its own, while x and y of that same point still count. At scale 2, x
  // spans -8 to 2 and y -4 to 10, and z is 6 at both ends.
  EXPECT_EQ(mesh_bounds_scaled(mesh, 2.0f), (MeshBounds{{-8, -4, 6}, {2, 10, 6}}));
  mesh.triangles.push_back({{10, 0, 0}, {0, 0, -1}, {0, 0, 0}, {}});
  // The triangle widens the edge's box instead of replacing it: x now reaches 10 and z goes down
  // to -1, while y stays -2 to 5.
  EXPECT_EQ(mesh_bounds_scaled(mesh, 1.0f), (MeshBounds{{-4, -2, -1}, {10, 5, 3}}));
}

}  // namespace
}  // namespace tavu::view3d
