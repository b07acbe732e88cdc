// Pixel layer rules: the blend against a rational reference, spans and
// columns, colour interpolation, particle splats, the shared-edge coverage of
// the triangle span rule and the stamp buffer's generations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/primitives.h"

namespace tavu::view3d {
namespace {

PixelLayer layer_of(std::size_t w, std::size_t h, std::uint32_t fill = 0) {
  PixelLayer l;
  size_layer(l, w, h);
  std::fill(l.pixels.begin(), l.pixels.end(), fill);
  return l;
}

// floor(n / d) of non-negative rationals, written out.
std::uint64_t floor_div(std::uint64_t n, std::uint64_t d) { return (n - n % d) / d; }

TEST(PixelLayerBlend, EveryAlphaPairMatchesTheRationalReference) {
  const std::uint32_t grid[] = {0, 1, 2, 37, 127, 128, 200, 254, 255};
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t da = 0; da < 256; ++da) {
      for (std::uint32_t s : grid) {
        for (std::uint32_t d : grid) {
          const std::uint32_t src = a << 24 | s << 16 | d << 8 | s;
          const std::uint32_t dst = da << 24 | d << 16 | s << 8 | d;
          const std::uint32_t got = blend_over(dst, src);
          std::uint32_t want = 0;
          if (a == 0) {
            want = dst;
          } else if (a == 255 || da == 0) {
            want = src;
          } else {
            // out_a = a + da (255 - a) / 255, rounded; channel = (s a + d h / 255) / out_a, rounded.
            const std::uint64_t h = std::uint64_t{da} * (255 - a);
            const std::uint64_t out_a = a + floor_div(h + 127, 255);
            auto ch = [&](std::uint64_t sc, std::uint64_t dc) {
              const std::uint64_t v = floor_div(sc * a + floor_div(dc * h, 255) + out_a / 2, out_a);
              // The rule stays within one step of the exact rational blend.
              const double exact = (double(sc) * a + double(dc) * double(h) / 255.0) / double(out_a);
              EXPECT_LE(std::fabs(double(v) - exact), 1.0);
              return v > 255 ? 255 : v;
            };
            want = static_cast<std::uint32_t>(out_a << 24 | ch(s, d) << 16 | ch(d, s) << 8 | ch(s, d));
          }
          ASSERT_EQ(got, want) << a << " " << da << " " << s << " " << d;
        }
      }
    }
  }
}

TEST(PixelLayerBlend, SwapRedBlueAndTheEdgeCaseTexts) {
  EXPECT_EQ(swap_red_blue(0x11223344u), 0x11443322u);
  EXPECT_EQ(swap_red_blue(swap_red_blue(0xA1B2C3D4u)), 0xA1B2C3D4u);
  EXPECT_EQ(blend_over(0, 0x80FF0000u), 0x80FF0000u);
  EXPECT_EQ(blend_over(0xFF000000u, 0x80FF0000u), 0xFF800000u);  // red (255 x 128 + 127) / 255 = 128
}

TEST(PixelLayerFill, SpansAndColumnsClipToTheLayer) {
  struct Case {
    int y, x0, x1;
    std::uint32_t colour;
    const char* row;  // row y of a 4-wide layer afterwards
  } cases[] = {
      {0, -5, 3, 0xFF0000FFu, "BBBB"},  {0, 4, 9, 0xFF0000FFu, "...."}, {0, 2, 1, 0xFF0000FFu, "...."},
      {0, -3, -1, 0xFF0000FFu, "...."}, {0, 1, 2, 0x000000FFu, "...."}, {-1, 0, 3, 0xFF0000FFu, "...."},
      {2, 0, 3, 0xFF0000FFu, "...."},  // row 2 of a 2-row layer
  };
  for (const auto& c : cases) {
    PixelLayer l = layer_of(4, 2);
    fill_layer_span(l, c.y, c.x0, c.x1, c.colour);
    std::string row;
    const int shown = c.y >= 0 && c.y < 2 ? c.y : 0;
    for (int x = 0; x < 4; ++x) row += l.pixels[shown * 4 + x] == 0 ? '.' : 'B';
    EXPECT_EQ(row, c.row) << c.y << " " << c.x0 << ".." << c.x1;
  }
  PixelLayer l = layer_of(2, 4, 0xFF000000u);
  fill_layer_column(l, 1, -2, 1, 0x80FF0000u);
  EXPECT_EQ(l.pixels[1], 0xFF800000u);
  EXPECT_EQ(l.pixels[3], 0xFF800000u);
  EXPECT_EQ(l.pixels[5], 0xFF000000u);
  fill_layer_column(l, 2, 0, 3, 0xFFFFFFFFu);  // beyond the width
  fill_layer_column(l, 0, 0, 3, 0x00FFFFFFu);  // alpha 0
  EXPECT_EQ(l.pixels[0], 0xFF000000u);
  PixelLayer empty;
  fill_layer_span(empty, 0, 0, 10, 0xFFFFFFFFu);
  fill_layer_column(empty, 0, 0, 10, 0xFFFFFFFFu);
}

// A layer may hold fewer words than its width and height say: a span is
// painted over the words it reaches and skips only the ones that are not
// there, like every other writer.
TEST(PixelLayerFill, SpansEndAtTheLastWordTheLayerHolds) {
  struct Case {
    int y, x0, x1;
    std::uint32_t colour;
    const char* words;  // the 6 words of a 4 x 2 layer cut after row 1's second word; B opaque blue
  } cases[] = {
      {1, 0, 3, 0xFF0000FFu, "....BB"},
      {1, 1, 9, 0xFF0000FFu, ".....B"},
      {1, 2, 3, 0xFF0000FFu, "......"},
      {0, -2, 9, 0xFF0000FFu, "BBBB.."},
      {1, -4, 2, 0xFF0000FFu, "....BB"},
      {1, 0, 3, 0x800000FFu, "....hh"},  // translucent: blended over the grey words it reaches
  };
  for (const auto& c : cases) {
    PixelLayer l = layer_of(4, 2, 0xFF808080u);
    l.pixels.resize(6);
    fill_layer_span(l, c.y, c.x0, c.x1, c.colour);
    std::string words;
    for (const std::uint32_t p : l.pixels) {
      words += p == 0xFF808080u ? '.' : p == 0xFF0000FFu ? 'B' : p == blend_over(0xFF808080u, 0x800000FFu) ? 'h' : '?';
    }
    EXPECT_EQ(words, c.words) << c.y << " " << c.x0 << ".." << c.x1;
  }
}

TEST(PixelLayerFill, LerpArgb) {
  EXPECT_EQ(lerp_argb(0xFF000000u, 0xFF0000FFu, 0.5f), 0xFF000080u);
  EXPECT_EQ(lerp_argb(0x10203040u, 0x50607080u, -1.0f), 0x10203040u);
  EXPECT_EQ(lerp_argb(0x10203040u, 0x50607080u, 2.0f), 0x50607080u);
  EXPECT_EQ(lerp_argb(0x10203040u, 0x50607080u, std::nanf("")), 0x10203040u);
  EXPECT_EQ(lerp_argb(0xFF00FF00u, 0x00FF00FFu, 0.25f), 0xBF40BF40u);
}

TEST(PixelLayerSplat, SizeLimitsDitherAndDepthTolerance) {
  const ViewportRect vp{10, 20, 16, 16};
  auto count = [&](int x, int y, int size, float depth, float stored) {
    PixelLayer l = layer_of(16, 16);
    std::vector<float> d(256, stored);
    splat_particle(l, vp, x, y, depth, size, size, 0xFF00FF00u, d);
    int n = 0;
    for (auto p : l.pixels) n += p != 0;
    return n;
  };
  EXPECT_EQ(count(18, 28, 1, 2000, 2000), 0);   // limit 0
  EXPECT_EQ(count(18, 28, 2, 2000, 2000), 1);   // centre only, local 8 + 8 even
  EXPECT_EQ(count(19, 28, 3, 2000, 2000), 0);   // centre has odd parity
  EXPECT_EQ(count(18, 28, 8, 2000, 2000), 25);  // 9 x 9 box, diamond < 6, every other pixel
  EXPECT_EQ(count(18, 28, 2, 2064, 2000), 1);
  EXPECT_EQ(count(18, 28, 2, 2064.1f, 2000), 0);
  EXPECT_EQ(count(18, 28, 2, std::nanf(""), 2000), 0);
  // Near the corner the box is cut to the viewport; a short buffer skips pixels.
  PixelLayer l = layer_of(16, 16);
  std::vector<float> shortd(3, std::numeric_limits<float>::infinity());
  splat_particle(l, vp, 10, 20, 1, 8, 8, 0xFFFFFFFFu, shortd);
  EXPECT_EQ(l.pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(l.pixels[2], 0xFFFFFFFFu);
  EXPECT_EQ(l.pixels[16], 0u);
  PixelLayer in(layer_of(16, 16, 0xFF123456u));
  splat_particle(in, vp, 18, 28, 1000, 8, 8, 0x00FFFFFFu, std::vector<float>(256, INFINITY));
  EXPECT_EQ(in.pixels, layer_of(16, 16, 0xFF123456u).pixels);
}

TEST(PixelLayerSpanRule, TenThousandSharedEdgePairsCoverEachPixelOnce) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> coord(-8.0f, 40.0f);
  const ViewportRect vp{0, 0, 32, 32};
  int drawn_pairs = 0;
  for (int i = 0; i < 10000; ++i) {
    // Quad a-b-c-d split along the diagonal a-c, in both orientations of the edge.
    const ScreenVertex a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)}, c{coord(rng), coord(rng)};
    // d mirrored across a-c so the quad is convex-ish; any d works for the rule.
    const ScreenVertex d{a.x + c.x - b.x, a.y + c.y - b.y};
    const ScreenVertex t1[3] = {a, b, c};
    const ScreenVertex t2[3] = {c, d, a};
    PixelLayer l = layer_of(32, 32);
    fill_polygon_spans(l, vp, t1, 0x80000001u);
    fill_polygon_spans(l, vp, t2, 0x80000001u);
    // Blending the same translucent colour twice would raise the alpha.
    for (std::uint32_t p : l.pixels) ASSERT_TRUE(p == 0 || p == 0x80010000u) << i;
    for (std::uint32_t p : l.pixels) {
      if (p != 0) {
        ++drawn_pairs;
        break;
      }
    }
  }
  EXPECT_GT(drawn_pairs, 5000);
  // Three points on one line draw nothing.
  PixelLayer l = layer_of(32, 32);
  const ScreenVertex line[3] = {{1, 1}, {10, 10}, {20, 20}};
  fill_polygon_spans(l, vp, line, 0xFFFFFFFFu);
  EXPECT_EQ(std::count(l.pixels.begin(), l.pixels.end(), 0u), 32 * 32);
}

TEST(PixelLayerStamp, GenerationsAndResets) {
  StampBuffer b;
  reset_stamp_buffer(b, 3, 2);
  EXPECT_EQ(b.generation, 1u);
  EXPECT_EQ(b.cells.size(), 6u);
  b.cells[4] = {1, {7, 8, 9}};
  b.hits = 5;
  reset_stamp_buffer(b, 3, 2);
  EXPECT_EQ(b.generation, 2u);
  EXPECT_EQ(b.cells[4].stamp, 1u);
  EXPECT_EQ(b.hits, 0u);
  b.generation = 0xFFFFFFFFu;
  b.cells[4].stamp = 0xFFFFFFFFu;
  reset_stamp_buffer(b, 3, 2);
  EXPECT_EQ(b.generation, 1u);
  EXPECT_EQ(b.cells[4].stamp, 0u);
  EXPECT_EQ(b.cells[4].payload[2], 9u);  // the payload stays
  reset_stamp_buffer(b, 2, 2);
  EXPECT_EQ(b.generation, 1u);
  EXPECT_EQ(b.cells.size(), 4u);
  EXPECT_EQ(b.cells[1].payload[0], 0u);
  reset_stamp_buffer(b, std::numeric_limits<std::size_t>::max(), 3);  // cannot be held: no cells
  EXPECT_TRUE(b.cells.empty());
  EXPECT_EQ(b.generation, 1u);
}

}  // namespace
}  // namespace tavu::view3d
