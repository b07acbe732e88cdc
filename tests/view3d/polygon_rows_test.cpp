// The depth rasteriser against a per-pixel reference written from the rules
// (coverage by pixel centres, 1/z stepped along each span, strict depth
// test, run counting), on seeded random triangles in every mode; plus the
// plane set-up and the horizon clip cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <random>

#include "client/view3d/raster/inverse_depth_steps.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Frame {
  PixelLayer layer;
  std::vector<float> depth;
  CoverageSet coverage;
};

// Whether pixel column c of row r is covered: its centre lies in [L, R) of
// the row, whose centre lies in [ymin, ymax).
bool covered(const ScreenVertex (&v)[3], std::int64_t c, std::int64_t r) {
  const float yc = static_cast<float>(r) + 0.5f;
  float xs[3];
  int n = 0;
  for (int e = 0; e < 3; ++e) {
    const ScreenVertex a = v[e], b = v[(e + 1) % 3];
    if (!(std::fabs(b.y - a.y) > 1.1920929e-7f)) continue;
    if (!(std::min(a.y, b.y) <= yc && yc < std::max(a.y, b.y))) continue;
    xs[n++] = (yc - a.y) / (b.y - a.y) * (b.x - a.x) + a.x;
  }
  if (n < 2) return false;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i])) return false;
  }
  const float l = *std::min_element(xs, xs + n), rr = *std::max_element(xs, xs + n);
  return std::ceil(l - 0.5f) <= static_cast<float>(c) && static_cast<float>(c) <= std::ceil(rr - 0.5f) - 1.0f;
}

std::uint32_t ref_channel(float v) {
  const float r = std::round(v);
  return r < 0 ? 0 : (r > 255 ? 255 : static_cast<std::uint32_t>(r));
}

// The rules written out pixel by pixel; the viewport is the whole layer at (0, 0).
RowFillStats reference(Frame& f, const ScreenVertex (&v)[3], const float (&z)[3], const TrianglePaint& paint,
                       bool precise, bool terrain) {
  RowFillStats s;
  const std::int64_t w = static_cast<std::int64_t>(f.layer.width), h = static_cast<std::int64_t>(f.layer.height);
  float ymin = kInf, ymax = -kInf;
  for (const auto& p : v) {
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  const std::int64_t r0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(ymin - 0.5f)), 0);
  const std::int64_t r1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(ymax - 0.5f)) - 1, h - 1);
  if (r1 < r0 || !triangle_has_area(v)) return s;
  s.first_row = s.first_drawn_row = static_cast<std::int32_t>(r0);
  s.last_row = s.last_drawn_row = static_cast<std::int32_t>(r1);
  const float inv[3] = {1.0f / std::max(z[0], kMinDepth), 1.0f / std::max(z[1], kMinDepth),
                        1.0f / std::max(z[2], kMinDepth)};
  const auto pl = plane_from_triangle(v, inv, precise);
  if (!pl) return s;
  const float mean = std::max(((z[1] + z[0]) + z[2]) / 3.0f, kMinDepth);
  bool planes = paint.per_vertex && !(paint.colours[0] == paint.colours[1] && paint.colours[1] == paint.colours[2]);
  PlaneCoefficients cp[4];
  std::uint32_t flat = paint.colours[0];
  if (planes) {
    for (int k = 0; k < 4; ++k) {
      const float u[3] = {float((paint.colours[0] >> 8 * k) & 255), float((paint.colours[1] >> 8 * k) & 255),
                          float((paint.colours[2] >> 8 * k) & 255)};
      const auto p = plane_from_triangle(v, u, precise);
      if (!p) planes = false;
      if (p) cp[k] = *p;
    }
    if (!planes) {
      flat = 0;
      for (int k = 0; k < 4; ++k) {
        std::uint32_t sum = 1;
        for (auto c : paint.colours) sum += (c >> 8 * k) & 255;
        flat |= (sum / 3) << 8 * k;
      }
    }
  }
  const std::uint32_t argb = swap_red_blue(flat);
  auto depth_of = [&](float ww) { return ww > 1e-12f ? std::max(1.0f / ww, kMinDepth) : mean; };
  // Columns are searched over the bounding box with a margin (edge
  // intersections lie between their end points up to rounding).
  float xmin = kInf, xmax = -kInf;
  for (const auto& p : v) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
  }
  const std::int64_t c_lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(xmin)) - 2, 0);
  const std::int64_t c_hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(xmax)) + 2, w - 1);
  for (std::int64_t r = r0; r <= r1; ++r) {
    std::int64_t first = -1, last = -2;
    for (std::int64_t c = c_lo; c <= c_hi; ++c) {
      if (covered(v, c, r)) {
        if (first < 0) first = c;
        last = c;
      }
    }
    if (first < 0) continue;
    const float rc = float(r) + 0.5f;
    const float w_first = std::fma(pl->a, float(first) + 0.5f, std::fma(pl->b, rc, pl->c));
    float ww = w_first;
    bool prev = false;
    const bool fast = terrain && !planes;
    if (terrain && planes) {
      ++s.color_plane_spans;
      s.color_plane_pixels += std::uint32_t(last - first + 1);
    }
    if (fast) {
      ++s.fast_eligible_spans;
      s.fast_eligible_pixels += std::uint32_t(last - first + 1);
    }
    bool run_inf = false;
    for (std::int64_t c = first; c <= last; ++c) {
      float& stored = f.depth[std::size_t(r * w + c)];
      if (fast && (c == first || std::isinf(stored) != run_inf)) {
        run_inf = std::isinf(stored);
        ww = w_first + float(c - first) * pl->a;
        if (run_inf) {
          ++s.fast_spans;
          ++s.depth_spans;
        } else {
          ++s.existing_depth_spans;
        }
        prev = false;
      }
      const float zz = depth_of(ww);
      ww += pl->a;
      if (fast && run_inf) {
        ++s.fast_pixels;
      } else {
        ++s.depth_pixel_tests;
        if (fast) ++s.existing_depth_pixels;
      }
      const bool pass = (fast && run_inf) || stored > zz;
      if (pass) {
        if (!(fast && run_inf) && !prev) ++s.depth_spans;
        prev = true;
        if (std::isfinite(stored) && std::isfinite(zz)) {}
        stored = zz;
        ++s.depth_pixel_writes;
        ++s.writes_below_horizon;
        const std::size_t idx = std::size_t(r * w + c);
        if (f.coverage.flags[idx] == 0) {
          f.coverage.flags[idx] = 1;
          f.coverage.touched.push_back(idx);
        }
        std::uint32_t& px = f.layer.pixels[idx];
        if (planes) {
          const float x = float(c) + 0.5f;
          std::uint32_t ch[4];
          for (int k = 0; k < 4; ++k) ch[k] = ref_channel(std::fma(cp[k].a, x, std::fma(cp[k].b, rc, cp[k].c)));
          px = blend_over(px, ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2]);
        } else {
          px = blend_over(px, argb);
        }
      } else {
        prev = false;
        const float gap = zz - stored;
        if (std::isfinite(zz) && std::isfinite(stored) && std::isfinite(gap)) {
          if (s.occluded_count == 0) s.occluded_gap_min = s.occluded_gap_max = gap;
          s.occluded_gap_min = std::min(s.occluded_gap_min, gap);
          s.occluded_gap_max = std::max(s.occluded_gap_max, gap);
          s.occluded_gap_sum += gap;
          ++s.occluded_count;
        }
      }
    }
  }
  return s;
}

void expect_same_counters(const RowFillStats& got, const RowFillStats& want, int i) {
  EXPECT_EQ(got.depth_spans, want.depth_spans) << i;
  EXPECT_EQ(got.depth_pixel_tests, want.depth_pixel_tests) << i;
  EXPECT_EQ(got.depth_pixel_writes, want.depth_pixel_writes) << i;
  EXPECT_EQ(got.writes_below_horizon, want.writes_below_horizon) << i;
  EXPECT_EQ(got.occluded_count, want.occluded_count) << i;
  EXPECT_EQ(got.occluded_gap_min, want.occluded_gap_min) << i;
  EXPECT_EQ(got.occluded_gap_max, want.occluded_gap_max) << i;
  EXPECT_EQ(got.occluded_gap_sum, want.occluded_gap_sum) << i;
  EXPECT_EQ(got.first_row, want.first_row) << i;
  EXPECT_EQ(got.last_row, want.last_row) << i;
  EXPECT_EQ(got.fast_spans, want.fast_spans) << i;
  EXPECT_EQ(got.fast_pixels, want.fast_pixels) << i;
  EXPECT_EQ(got.fast_eligible_spans, want.fast_eligible_spans) << i;
  EXPECT_EQ(got.fast_eligible_pixels, want.fast_eligible_pixels) << i;
  EXPECT_EQ(got.existing_depth_spans, want.existing_depth_spans) << i;
  EXPECT_EQ(got.existing_depth_pixels, want.existing_depth_pixels) << i;
  EXPECT_EQ(got.color_plane_spans, want.color_plane_spans) << i;
  EXPECT_EQ(got.color_plane_pixels, want.color_plane_pixels) << i;
}

// One family of seeded triangles: layer size, where vertices fall, whether
// a coverage set is kept (the loops without one take other paths) and
// whether some batches start over stored depths no pass writes (small,
// huge, negative infinity, NaN), which the occlusion sums must survive.
struct RandomSet {
  const char* name;
  std::size_t width, height;
  float x_min, x_max, y_min, y_max;
  int triangles;
  bool coverage;
  bool odd_depths;
  float spread = 0;  // > 0: vertices within this many pixels of a random point (small triangles)
};

constexpr RandomSet kRandomSets[] = {
    {"small layer with coverage", 48, 40, -10, 58, -10, 58, 3000, true, false},
    {"small layer without extras", 48, 40, -10, 58, -10, 58, 3000, false, true},
    {"wide spans without extras", 260, 24, -40, 300, -6, 30, 500, false, true},
    // Around the size limits of the small-triangle path, partly off the layer.
    {"small triangles with coverage", 48, 40, -6, 54, -6, 46, 3000, true, true, 17.0f},
    {"tiny triangles without extras", 48, 40, -3, 51, -3, 43, 3000, false, true, 4.0f},
};

void fill_depth(std::vector<float>& depth, std::size_t width, bool odd) {
  static const float kOdd[] = {kInf, 300.5f, 4000.25f, -2e12f, -kInf, 1500.0f, NAN, 2e4f};
  for (std::size_t j = 0; j < depth.size(); ++j) depth[j] = odd ? kOdd[(j * 7 + j / width) % 8] : kInf;
}

void run_random(FusedMultiplyAdd variant, const RandomSet& set) {
  SCOPED_TRACE(set.name);
  set_polygon_rows_fma_variant(variant);
  std::mt19937 rng(2026);
  std::uniform_real_distribution<float> xs(set.x_min, set.x_max), ys(set.y_min, set.y_max), zd(400.0f, 9000.0f);
  std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFFFFu);
  const std::size_t W = set.width, H = set.height;
  Frame real, ref;
  for (Frame* f : {&real, &ref}) {
    size_layer(f->layer, W, H);
    f->depth.assign(W * H, kInf);
    f->coverage.reset(W * H);
  }
  for (int i = 0; i < set.triangles; ++i) {
    if (i % 200 == 0) {
      for (Frame* f : {&real, &ref}) {
        fill_depth(f->depth, W, set.odd_depths && (i / 200) % 2 == 1);
        clear_layer(f->layer);
      }
    }
    ScreenVertex v[3] = {{xs(rng), ys(rng)}, {xs(rng), ys(rng)}, {xs(rng), ys(rng)}};
    if (set.spread > 0) {
      std::uniform_real_distribution<float> offset(0.0f, set.spread);
      const ScreenVertex anchor = v[0];
      for (ScreenVertex& p : v) p = {anchor.x + offset(rng), anchor.y + offset(rng)};
    }
    const float z[3] = {zd(rng), zd(rng), zd(rng)};
    const int mode = i % 4;  // flat, per-vertex, per-vertex with equal colours, terrain
    const std::uint32_t c0 = colour(rng) | (i % 3 == 0 ? 0xFF000000u : 0u);
    TrianglePaint paint = TrianglePaint::flat(c0);
    if (mode == 1) paint = TrianglePaint::vertex(c0, colour(rng), colour(rng));
    if (mode == 2) paint = TrianglePaint::vertex(c0, c0, c0);
    const bool terrain = (i % 8) >= 4;
    const bool precise = (i % 16) >= 8;
    const ViewportRect vp{0, 0, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)};
    const RowFillStats got = fill_polygon_rows(real.layer, vp, v, z, paint, precise, W, real.depth, std::nullopt,
                                               terrain, set.coverage ? &real.coverage : nullptr);
    const RowFillStats want = reference(ref, v, z, paint, precise, terrain);
    expect_same_counters(got, want, i);
    ASSERT_EQ(real.layer.pixels, ref.layer.pixels) << i;
    // Bit patterns, so NaN depths compare too.
    ASSERT_EQ(0, std::memcmp(real.depth.data(), ref.depth.data(), real.depth.size() * sizeof(float))) << i;
    if (set.coverage) { ASSERT_EQ(real.coverage.touched, ref.coverage.touched) << i; }
  }
  set_polygon_rows_fma_variant(cpu_has_fma() ? FusedMultiplyAdd::Hardware : FusedMultiplyAdd::Baseline);
}

TEST(PolygonRowsReference, SeededTrianglesBaselineLoops) {
  for (const RandomSet& set : kRandomSets) run_random(FusedMultiplyAdd::Baseline, set);
}

TEST(PolygonRowsReference, SeededTrianglesHardwareFusedLoops) {
  if (!cpu_has_fma()) GTEST_SKIP() << "this CPU lacks FMA or AVX2; the hardware loop is not built to run here";
  for (const RandomSet& set : kRandomSets) run_random(FusedMultiplyAdd::Hardware, set);
}

// The exact runs of 1/z steps claim that pixel k of a run holds the bits of
// k serial f32 additions; every claim is checked against the serial sums,
// from every start along the chain, at binade edges, ties and odd values.
TEST(PolygonRowsReference, InverseRunsMatchTheSerialSums) {
  const float half_ulp = std::ldexp(1.0f, -25);  // of values in [0.5, 1)
  struct Case {
    const char* what;
    float w, a;
  };
  const Case cases[] = {
      {"increasing", 3.1e-4f, 2.7e-8f},
      {"decreasing through binades", 3.1e-4f, -2.7e-8f},
      {"step of half an ulp (a tie)", 0.75f, half_ulp},
      {"step of one and a half ulps (a tie)", 0.75f, 3 * half_ulp},
      {"step of minus half an ulp", 0.75f, -half_ulp},
      {"step below half an ulp", 0.75f, half_ulp / 4},
      {"zero step at a binade's foot", 0.5f, 0.0f},
      {"zero step", 0.75f, 0.0f},
      {"up across a power of two", std::nextafter(1.0f, 0.0f) - 40 * half_ulp, 3 * half_ulp + half_ulp / 3},
      {"down across a power of two", 1.0f + 8 * half_ulp, -half_ulp * 5.2f},
      {"negative, up through zero", -1e-6f, 3.3e-9f},
      {"subnormal", 1e-40f, 1e-45f},
      {"step larger than the value", 1e-4f, 5e-4f},
      {"to infinity", 3e38f, 1e31f},
      {"NaN step", 1e-4f, NAN},
  };
  constexpr int kChain = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> chain(kChain);
    chain[0] = c.w;
    for (int k = 1; k < kChain; ++k) chain[k] = chain[k - 1] + c.a;
    int mismatches = 0;
    std::string first;
    for (int j = 0; j < kChain; ++j) {
      const InverseRun run = exact_inverse_run(chain[j], c.a);
      const std::int64_t length = inverse_run_length(run);
      ASSERT_GE(length, 0);
      const std::int64_t last = std::min<std::int64_t>(length, kChain - 1 - j);
      for (std::int64_t k = 1; k <= last; k = (k < 40 || k == last) ? k + 1 : last) {
        if (float_bits(inverse_run_at(run, k)) != float_bits(chain[j + k])) {
          if (mismatches++ == 0) first = "start " + std::to_string(j) + " step " + std::to_string(k);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << first;
  }
  // Inside a binade the runs are long, which is what makes the wide loops pay.
  EXPECT_GT(inverse_run_length(exact_inverse_run(3.1e-4f, 2.7e-8f)), 1000);
  EXPECT_EQ(inverse_run_length(exact_inverse_run(0.75f, half_ulp)), 0);
}

// The span index rounding (ceil, saturated to i32, NaN to 0) against the
// library's ceil around the whole-number limit of f32 and the i32 range.
TEST(PolygonRowsCases, SpanIndexRounding) {
  const float values[] = {0.0f,        -0.0f,         0.5f,          -0.5f,          1.0f,       -1.0f,
                          2.25f,       -2.25f,        8388607.5f,    -8388607.5f,    8388608.0f, -8388608.0f,
                          16777217.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f,       -3e9f,
                          kInf,        -kInf,         NAN,           1e-30f,         -1e-30f};
  for (float v : values) {
    EXPECT_EQ(ceil_index(v), std::int64_t{sat_i32(std::ceil(v))}) << v;
    EXPECT_EQ(span_first_index(v), std::int64_t{sat_i32(std::ceil(v - 0.5f))}) << v;
    EXPECT_EQ(span_last_index(v), std::int64_t{sat_i32(std::ceil(v - 0.5f))} - 1) << v;
  }
}

struct Fill {
  PixelLayer layer;
  std::vector<float> depth;
  Fill(std::size_t w, std::size_t h, float d = kInf) : depth(w * h, d) { size_layer(layer, w, h); }
};

// Flat spans fill a layer smaller than the viewport (and its depth rows)
// only where it has the pixels: it must hold exactly that corner of a
// full-size layer drawn with the same triangles, for opaque, transparent and
// translucent colours, in both modes and both loop variants, while the
// depths and counters do not depend on the layer at all. A layer whose
// words end inside a row holds the same corner up to its last word.
TEST(PolygonRowsReference, SmallerLayerHoldsTheCornerOfTheFullOne) {
  constexpr std::size_t kW = 70, kH = 30, kLayerW = 37, kLayerH = 19;
  const ViewportRect vp{0, 0, kW, kH};
  for (const FusedMultiplyAdd variant : {FusedMultiplyAdd::Baseline, FusedMultiplyAdd::Hardware}) {
    if (variant == FusedMultiplyAdd::Hardware && !cpu_has_fma()) continue;
    set_polygon_rows_fma_variant(variant);
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> xs(-8, kW + 8), ys(-8, kH + 8), zd(1500.0f, 9000.0f);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    const std::uint32_t alphas[] = {0xFF000000u, 0u, 0x80000000u};
    Fill full(kW, kH), part(kW, kH), cut(kW, kH);
    size_layer(part.layer, kLayerW, kLayerH);
    size_layer(cut.layer, kLayerW, kLayerH);
    cut.layer.pixels.resize(kLayerW * (kLayerH - 4) + kLayerW / 2);
    for (int i = 0; i < 600; ++i) {
      const ScreenVertex v[3] = {{xs(rng), ys(rng)}, {xs(rng), ys(rng)}, {xs(rng), ys(rng)}};
      const float z[3] = {zd(rng), zd(rng), zd(rng)};
      const std::uint32_t c = colour(rng) | alphas[i % 3];
      const TrianglePaint paint = TrianglePaint::flat(c);
      const bool terrain = (i / 3) % 2 == 1;
      const RowFillStats want =
          fill_polygon_rows(full.layer, vp, v, z, paint, i % 2 == 0, kW, full.depth, std::nullopt, terrain, nullptr);
      const RowFillStats got =
          fill_polygon_rows(part.layer, vp, v, z, paint, i % 2 == 0, kW, part.depth, std::nullopt, terrain, nullptr);
      const RowFillStats cut_stats =
          fill_polygon_rows(cut.layer, vp, v, z, paint, i % 2 == 0, kW, cut.depth, std::nullopt, terrain, nullptr);
      ASSERT_EQ(got, want) << i;
      ASSERT_EQ(cut_stats, want) << i;
      ASSERT_EQ(0, std::memcmp(part.depth.data(), full.depth.data(), full.depth.size() * sizeof(float))) << i;
      ASSERT_EQ(0, std::memcmp(cut.depth.data(), full.depth.data(), full.depth.size() * sizeof(float))) << i;
      for (std::size_t r = 0; r < kLayerH; ++r) {
        for (std::size_t col = 0; col < kLayerW; ++col) {
          ASSERT_EQ(part.layer.pixels[r * kLayerW + col], full.layer.pixels[r * kW + col])
              << i << " " << r << " " << col;
        }
      }
      for (std::size_t k = 0; k < cut.layer.pixels.size(); ++k) {
        ASSERT_EQ(cut.layer.pixels[k], full.layer.pixels[k / kLayerW * kW + k % kLayerW]) << i << " word " << k;
      }
      if (i % 100 == 99) {
        std::fill(full.depth.begin(), full.depth.end(), kInf);
        std::fill(part.depth.begin(), part.depth.end(), kInf);
        std::fill(cut.depth.begin(), cut.depth.end(), kInf);
      }
    }
  }
  set_polygon_rows_fma_variant(cpu_has_fma() ? FusedMultiplyAdd::Hardware : FusedMultiplyAdd::Baseline);
}

TEST(PolygonRowsCases, EdgeCasesOfTheRules) {
  const ScreenVertex tri[3] = {{0, 0}, {16, 0}, {0, 16}};
  const float z[3] = {2000, 2000, 2000};
  {
    Fill f(16, 16, kMinDepth);  // equal depth is not drawn
    const float nearest[3] = {500, 700, 900};
    EXPECT_EQ(fill_polygon_rows(f.layer, {0, 0, 16, 16}, tri, nearest, TrianglePaint::flat(0xFF0000FFu), true, 16,
                                f.depth, std::nullopt, false, nullptr)
                  .depth_pixel_writes,
              0u);
  }
  {
    // Colour planes that cannot be set up (a sliver under 2^-23) fall back to a rounded mean: 0xFFAA5500.
    Fill f(8, 8);
    const ScreenVertex sliver[3] = {{0, 0}, {8, 0}, {0, 8}};
    const float zz[3] = {2000, 2000, 2000};
    auto paint = TrianglePaint::vertex(0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u);
    fill_polygon_rows(f.layer, {0, 0, 8, 8}, sliver, zz, paint, false, 8, f.depth, std::nullopt, false, nullptr);
    EXPECT_NE(f.layer.pixels[0], 0u);
    // A vertex depth of 500 counts as 1000.001.
    Fill g(8, 8);
    const float near[3] = {500, 500, 500};
    fill_polygon_rows(g.layer, {0, 0, 8, 8}, sliver, near, TrianglePaint::flat(0xFF0000FFu), true, 8, g.depth,
                      std::nullopt, false, nullptr);
    EXPECT_EQ(g.depth[0], kMinDepth);
  }
  {
    // Terrain mode over empty depth: one fast run per span and no tests.
    Fill f(16, 16);
    const RowFillStats s = fill_polygon_rows(f.layer, {0, 0, 16, 16}, tri, z, TrianglePaint::flat(0xFF00FF00u), true,
                                             16, f.depth, std::nullopt, true, nullptr);
    EXPECT_EQ(s.fast_pixels, s.depth_pixel_writes);
    EXPECT_EQ(s.depth_pixel_tests, 0u);
    EXPECT_EQ(s.fast_spans, 15u);  // row 15's centre is outside
  }
  {
    // A short depth buffer: rows beyond it are skipped without counting.
    Fill f(16, 16);
    f.depth.resize(16 * 4);
    const RowFillStats s = fill_polygon_rows(f.layer, {0, 0, 16, 16}, tri, z, TrianglePaint::flat(0xFF00FF00u), true,
                                             16, f.depth, std::nullopt, false, nullptr);
    EXPECT_EQ(s.depth_pixel_writes, 15u + 14u + 13u + 12u);
    EXPECT_EQ(s.last_row, 15);
  }
}

TEST(PolygonRowsCases, PlaneSetUp) {
  const ScreenVertex v[3] = {{0, 0}, {10, 0}, {0, 10}};
  const float u[3] = {1, 11, 21};
  for (bool precise : {true, false}) {
    const auto p = plane_from_triangle(v, u, precise);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->a, 1.0f);
    EXPECT_FLOAT_EQ(p->b, 2.0f);
    EXPECT_FLOAT_EQ(p->c, 1.0f);
  }
  const float bad[3] = {1, NAN, 2};
  EXPECT_FALSE(plane_from_triangle(v, bad, true));
  const ScreenVertex line[3] = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_FALSE(plane_from_triangle(line, u, false));
}

TEST(PolygonRowsCases, HorizonClip) {
  // Horizon line across the screen at y = 10: H > 0 above it (rows < 10).
  const HorizonPlane plane{16, 10, 0.0f, -0.01f, 0.0f};
  const ViewportRect vp{0, 0, 32, 32};
  // A triangle wholly beyond the line is kept only within the margin... here the line is flat, so
  // rows above it are skipped whole.
  const ScreenVertex above[3] = {{0, 0}, {30, 0}, {0, 8}};
  const float z[3] = {5000, 5000, 5000};
  Fill f(32, 32);
  RowFillStats s = fill_polygon_rows(f.layer, vp, above, z, TrianglePaint::flat(0xFFFFFFFFu), true, 32, f.depth,
                                     TerrainHorizonClip{plane, 2}, true, nullptr);
  EXPECT_EQ(s.depth_pixel_writes, 0u);
  EXPECT_EQ(s.horizon_rows_skipped, 8u);
  EXPECT_EQ(s.first_drawn_row, 1);
  EXPECT_EQ(s.last_drawn_row, 0);
  // A triangle straddling the line is drawn whole.
  const ScreenVertex across[3] = {{0, 0}, {30, 0}, {0, 30}};
  Fill g(32, 32), h(32, 32);
  const RowFillStats clipped = fill_polygon_rows(g.layer, vp, across, z, TrianglePaint::flat(0xFFFFFFFFu), true, 32,
                                                 g.depth, TerrainHorizonClip{plane, 2}, true, nullptr);
  const RowFillStats plain = fill_polygon_rows(h.layer, vp, across, z, TrianglePaint::flat(0xFFFFFFFFu), true, 32,
                                               h.depth, std::nullopt, true, nullptr);
  EXPECT_EQ(clipped.depth_pixel_writes, plain.depth_pixel_writes);
  EXPECT_EQ(g.layer.pixels, h.layer.pixels);
  // A tilted line: a triangle beyond it keeps only the columns within the margin of the crossing.
  const HorizonPlane tilted{16, 16, 0.01f, -0.01f, 0.0f};      // H = 0 on x = y
  const ScreenVertex beyond[3] = {{2, 1}, {12, 1}, {12, 11}};  // beyond the diagonal (x > y)
  Fill k(32, 32);
  s = fill_polygon_rows(k.layer, vp, beyond, z, TrianglePaint::flat(0xFFFFFFFFu), true, 32, k.depth,
                        TerrainHorizonClip{tilted, 1}, false, nullptr);
  EXPECT_GT(s.depth_pixel_writes, 0u);
  EXPECT_EQ(s.writes_above_horizon, s.depth_pixel_writes);
  EXPECT_GT(s.horizon_spans_skipped + s.horizon_spans_clipped, 0u);
  const auto rows = horizon_row_range(plane, 0, 0, 32, 0, 31, 0, 31);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->first, 9);  // the row the line crosses just below its centre is kept
  EXPECT_EQ(rows->last, 31);
  EXPECT_EQ(rows->skipped, 9u);
  EXPECT_FALSE(horizon_row_range(plane, 0, 0, 32, 0, 8, 0, 31));
  EXPECT_FALSE(horizon_row_range(plane, 0, 0, 32, 5, 4, 0, 31));
  const HorizonPlane broken{NAN, 10, 0.0f, -0.01f, 0.0f};
  // Without a usable line every row is tried with the span clip.
  const auto scanned = horizon_row_range(broken, 0, 0, 32, 0, 31, 0, 31);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->first, 10);
  EXPECT_EQ(scanned->skipped, 10u);

  // Without a usable line the rows are tried between the viewport's first
  // and last column, the last being max(x, x + width - 1) as in the row
  // walk: a zero-width viewport keeps its one column.
  struct Scan {
    const char* name;
    HorizonPlane plane;
    std::int32_t viewport_x;
    std::uint32_t viewport_width;
    std::int32_t r0, r1, c0, c1;
    std::optional<HorizonRows> rows;
  };
  const HorizonPlane all_visible{NAN, 10, 0.0f, -0.01f, -kInf};
  const HorizonPlane none_visible{NAN, 10, 0.0f, -0.01f, kInf};
  const Scan scans[] = {
      {"whole viewport", broken, 0, 32, 0, 31, 0, 31, HorizonRows{10, 31, 10}},
      {"zero width", broken, 0, 0, 0, 31, 0, 0, HorizonRows{10, 31, 10}},
      {"zero width away from 0", broken, 5, 0, 0, 31, 5, 5, HorizonRows{10, 31, 10}},
      {"one column", broken, 5, 1, 0, 31, 5, 5, HorizonRows{10, 31, 10}},
      {"zero width, rows above the line", broken, 0, 0, 0, 9, 0, 0, std::nullopt},
      {"zero width, no line at all", all_visible, 0, 0, 0, 31, 0, 0, HorizonRows{0, 31, 0}},
      {"zero width, nothing visible", none_visible, 0, 0, 0, 31, 0, 0, std::nullopt},
      {"columns right of the viewport", broken, 0, 32, 0, 31, 40, 45, std::nullopt},
  };
  for (const Scan& c : scans) {
    EXPECT_EQ(horizon_row_range(c.plane, 0, c.viewport_x, c.viewport_width, c.r0, c.r1, c.c0, c.c1), c.rows) << c.name;
  }
  // The triangle's rows follow: on a zero-width viewport whose depth rows
  // are one value wide, the rows from the line down are drawn.
  const HorizonPlane low{NAN, 3, 0.0f, -0.01f, 0.0f};
  const ScreenVertex wedge[3] = {{0, 0}, {4, 0}, {0, 8}};
  Fill one(1, 8);
  s = fill_polygon_rows(one.layer, {0, 0, 0, 8}, wedge, z, TrianglePaint::flat(0xFFFFFFFFu), true, 1, one.depth,
                        TerrainHorizonClip{low, 0}, false, nullptr);
  EXPECT_EQ(s.first_row, 0);
  EXPECT_EQ(s.last_row, 7);
  EXPECT_EQ(s.first_drawn_row, 3);
  EXPECT_EQ(s.last_drawn_row, 7);
  EXPECT_EQ(s.horizon_rows_skipped, 3u);
  EXPECT_EQ(s.depth_pixel_writes, 4u);  // rows 3 to 6; row 7's span ends left of column 0
  EXPECT_EQ(s.writes_below_horizon, 4u);
}

}  // namespace
}  // namespace tavu::view3d
