// Triangle lists filled band by band against the same triangles filled one
// by one: pixels, depths (as bits), every counter of every triangle and,
// with a coverage set, its flags and covered pixels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "client/view3d/raster/polygon_list.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_pool.h"

namespace tavu::view3d {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct ListCase {
  const char* name;
  std::uint32_t width, height;  // large enough to be walked in bands, except the last
  std::int32_t x, y;            // viewport origin
  float size;                   // triangle extent in pixels
  int triangles;
  bool terrain;
  bool clips;
  bool odd_depths;    // start over stored depths no pass writes
  bool mask = false;  // marks a coverage set, as the aircraft pass does
};

constexpr ListCase kCases[] = {
    {"medium flat and per-vertex", 1100, 520, 0, 0, 90, 3000, false, false, false},
    {"large terrain with horizon clips", 1100, 520, 0, 0, 300, 600, true, true, false},
    {"offset viewport, odd depths, tiny and huge", 1013, 537, 37, -21, 40, 6000, false, false, true},
    {"terrain over odd depths", 1040, 520, 0, 0, 150, 2500, true, false, true},
    {"layer walked one by one", 640, 480, 0, 0, 30, 400, true, true, false},
    {"masked, near and large", 1100, 520, 0, 0, 500, 700, false, false, false, true},
    {"masked, offset viewport over odd depths", 1013, 537, 37, -21, 60, 3000, false, false, true, true},
    // A close aircraft: a few triangles far larger than the view, each cut
    // into many bands.
    {"masked, a few huge", 1100, 520, 0, 0, 2500, 12, false, false, false, true},
    // Far terrain: many specks, several runs of set-up chunks.
    {"many specks", 1040, 537, 0, 0, 7, 20000, true, false, false},
};

// The covered list sorted: bands list the same pixels in another order.
std::vector<std::size_t> covered(const CoverageSet& set) {
  std::vector<std::size_t> out(set.touched.begin(), set.touched.end());
  std::sort(out.begin(), out.end());
  return out;
}

void run_case(const ListCase& c) {
  SCOPED_TRACE(c.name);
  std::mt19937 rng(77);
  const ViewportRect vp{c.x, c.y, c.width, c.height};
  std::uniform_real_distribution<float> cx(static_cast<float>(c.x) - c.size,
                                           static_cast<float>(c.x) + static_cast<float>(c.width) + c.size);
  std::uniform_real_distribution<float> cy(static_cast<float>(c.y) - c.size,
                                           static_cast<float>(c.y) + static_cast<float>(c.height) + c.size);
  std::uniform_real_distribution<float> d(-c.size, c.size), zd(400.0f, 90000.0f), u(0.0f, 1.0f);
  std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFFFFu);
  std::vector<ScreenTriangle> list(static_cast<std::size_t>(c.triangles));
  std::vector<std::optional<TerrainHorizonClip>> clips;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ScreenTriangle& t = list[i];
    const float x = cx(rng), y = cy(rng);
    for (auto& v : t.vertices) v = {x + d(rng), y + d(rng)};
    if (i % 97 == 5) t.vertices[1] = t.vertices[0];     // no area
    if (i % 211 == 7) t.vertices[2].x = std::nanf("");  // not finite
    if (i % 307 == 9) t.vertices[2].y = 3e9f;           // far off
    for (int k = 1; k < 4; ++k) t.depths[k] = i % 53 == 3 ? 5.0f : zd(rng);
    t.colour = colour(rng) | (i % 3 != 0 ? 0xFF000000u : 0u);
    if (i % 4 == 1) t.vertex_colours = std::array<std::uint32_t, 3>{t.colour, colour(rng), colour(rng)};
    t.subpixel = i % 2 == 0;
    if (c.clips) {
      // A tilted horizon across the middle; every third triangle unclipped.
      TerrainHorizonClip clip;
      clip.plane = {static_cast<float>(c.x) + c.width * 0.5f, static_cast<float>(c.y) + c.height * 0.4f,
                    0.001f * (u(rng) - 0.5f), -0.01f, 0.0f};
      clip.margin = static_cast<std::int32_t>(i % 5);
      clips.push_back(i % 3 == 0 ? std::nullopt : std::optional{clip});
    }
  }
  const std::size_t n = std::size_t{c.width} * c.height;
  PixelLayer one_layer, list_layer;
  size_layer(one_layer, c.width, c.height);
  size_layer(list_layer, c.width, c.height);
  const auto start_depths = [&] {
    std::vector<float> depths(n, kInf);
    if (c.odd_depths) {
      static const float kOdd[] = {kInf, 300.5f, 4000.25f, -2e12f, -kInf, 1500.0f, NAN, 2e4f};
      for (std::size_t j = 0; j < n; ++j) depths[j] = kOdd[(j * 7 + j / c.width) % 8];
    }
    return depths;
  };
  std::vector<float> one_depth = start_depths(), list_depth = start_depths();
  std::vector<RowFillStats> want(list.size()), got(list.size());
  CoverageSet one_mask, list_mask;
  one_mask.reset(n);
  list_mask.reset(n);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ScreenTriangle& t = list[i];
    const float z[3] = {t.depths[1], t.depths[2], t.depths[3]};
    want[i] = fill_polygon_rows(one_layer, vp, t.vertices, z, paint_of(t), t.subpixel, c.width, one_depth,
                                c.clips ? clips[i] : std::nullopt, c.terrain, c.mask ? &one_mask : nullptr);
  }
  TriangleListScratch scratch;
  fill_triangle_list(scratch, list_layer, vp, list, clips, c.width, list_depth, c.terrain, got, nullptr,
                     c.mask ? &list_mask : nullptr);
  if (c.mask) {
    ASSERT_GT(one_mask.touched.size(), n / 4);
    // One thread keeps the order of first marks.
    ASSERT_EQ(list_mask.touched, one_mask.touched);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Bit patterns: the sums of gaps must be the very same doubles.
    ASSERT_EQ(0, std::memcmp(&got[i].occluded_gap_sum, &want[i].occluded_gap_sum, sizeof(double))) << i;
    ASSERT_EQ(got[i], want[i]) << i;
  }
  ASSERT_EQ(list_layer.pixels, one_layer.pixels);
  ASSERT_EQ(0, std::memcmp(list_depth.data(), one_depth.data(), n * sizeof(float)));
  // The same list drawn by several threads, band counts that do not divide
  // the height among them. A triangle split between bands adds its gap sum
  // in parts, which may round otherwise; every other counter is the same.
  static RenderPool two(2, {.share_every_pass = true}), three(3, {.share_every_pass = true}),
      eight(8, {.share_every_pass = true});
  for (RenderPool* pool : {&two, &three, &eight}) {
    SCOPED_TRACE(fmt::format("{} threads", pool->threads()));
    PixelLayer pool_layer;
    size_layer(pool_layer, c.width, c.height);
    std::vector<float> pool_depth = start_depths();
    std::vector<RowFillStats> pooled(list.size());
    CoverageSet pool_mask;
    pool_mask.reset(n);
    fill_triangle_list(scratch, pool_layer, vp, list, clips, c.width, pool_depth, c.terrain, pooled, pool,
                       c.mask ? &pool_mask : nullptr);
    ASSERT_EQ(pool_mask.flags, one_mask.flags);
    ASSERT_EQ(covered(pool_mask), covered(one_mask));
    for (std::size_t i = 0; i < list.size(); ++i) {
      pooled[i].occluded_gap_sum = want[i].occluded_gap_sum;
      ASSERT_EQ(pooled[i], want[i]) << i;
    }
    ASSERT_EQ(pool_layer.pixels, one_layer.pixels);
    ASSERT_EQ(0, std::memcmp(pool_depth.data(), one_depth.data(), n * sizeof(float)));
  }
}

TEST(PolygonRowsList, BandsGiveWhatOneByOneGives) {
  for (const FusedMultiplyAdd variant : {FusedMultiplyAdd::Baseline, FusedMultiplyAdd::Hardware}) {
    if (variant == FusedMultiplyAdd::Hardware && !cpu_has_fma()) {
      std::printf("skipping the hardware fused loops: this CPU lacks FMA or AVX2\n");
      continue;
    }
    set_polygon_rows_fma_variant(variant);
    for (const ListCase& c : kCases) run_case(c);
  }
  set_polygon_rows_fma_variant(cpu_has_fma() ? FusedMultiplyAdd::Hardware : FusedMultiplyAdd::Baseline);
}

TEST(PolygonRowsList, ShorterListsBoundTheWork) {
  // Stats for two triangles, three given: the third is not drawn.
  PixelLayer layer;
  size_layer(layer, 8, 8);
  std::vector<float> depth(64, kInf);
  std::vector<ScreenTriangle> list(3);
  for (auto& t : list) {
    t.vertices[0] = {0, 0};
    t.vertices[1] = {8, 0};
    t.vertices[2] = {0, 8};
    t.depths[1] = t.depths[2] = t.depths[3] = 2000.0f;
    t.colour = 0xFF0000FFu;
  }
  list[2].vertices[1] = {8, 8};
  list[2].vertices[2] = {8, 0};
  std::vector<RowFillStats> stats(2);
  TriangleListScratch scratch;
  fill_triangle_list(scratch, layer, {0, 0, 8, 8}, list, {}, 8, depth, false, stats);
  EXPECT_GT(stats[0].depth_pixel_writes, 0u);
  EXPECT_EQ(stats[1].depth_pixel_writes, 0u);  // behind the first at equal depth
  EXPECT_EQ(layer.pixels[1 * 8 + 7], 0u);      // only the third covers (7, 1): it never ran
}

}  // namespace
}  // namespace tavu::view3d
