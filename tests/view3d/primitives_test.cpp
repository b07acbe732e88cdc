// Thin primitives as ASCII masks at each UI scale, depth tolerance, the
// structure bars and the canonical near-plane point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/ui2d/screen.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/shadow_coverage.h"

namespace tavu::view3d {
namespace {

constexpr float kPrimitivesInf = std::numeric_limits<float>::infinity();

struct Canvas {
  PixelLayer layer;
  std::vector<float> depth;
  ViewportRect vp;
  Canvas(std::uint32_t w, std::uint32_t h, float d = kPrimitivesInf, ui2d::Screen screen = {})
      : depth(std::size_t{w} * h, d), vp{100, 50, w, h, screen} {
    size_layer(layer, w, h);
  }
  std::string mask() const {
    std::string out;
    for (std::size_t r = 0; r < layer.height; ++r) {
      for (std::size_t c = 0; c < layer.width; ++c) out += layer.pixels[r * layer.width + c] == 0 ? '.' : '#';
      out += '\n';
    }
    return out;
  }
};

TEST(PrimitivesMasks, LinesAtEachUiScale) {
  struct Case {
    std::uint8_t scale;
    const char* mask;
  } cases[] = {
      {0,
       "........\n"
       ".#......\n"
       "..##....\n"
       "....##..\n"
       "......#.\n"
       "........\n"},
      {1,
       "........\n"
       ".##.....\n"
       ".####...\n"
       "..#####.\n"
       "....####\n"
       "......##\n"},
      {2,  // the same brush as scale 1
       "........\n"
       ".##.....\n"
       ".####...\n"
       "..#####.\n"
       "....####\n"
       "......##\n"},
      {3,
       "###.....\n"
       "#####...\n"
       "#######.\n"
       ".#######\n"
       "...#####\n"
       ".....###\n"},
      {7,  // counts as 0
       "........\n"
       ".#......\n"
       "..##....\n"
       "....##..\n"
       "......#.\n"
       "........\n"},
  };
  for (const auto& c : cases) {
    Canvas cv(8, 6, kPrimitivesInf, ui2d::Screen(c.scale));
    clip_line_to_rect(cv.layer, cv.vp, 101, 51, 106, 54, 0xFF0000FFu);
    EXPECT_EQ(cv.mask(), c.mask) << int(c.scale);
  }
}

TEST(PrimitivesMasks, ClippingRejectionAndRepeatedBlends) {
  Canvas cv(12, 3);
  clip_line_to_rect(cv.layer, cv.vp, 90, 51, 90, 52, 0xFFFFFFFFu);   // wholly left, vertical
  clip_line_to_rect(cv.layer, cv.vp, 50, 52, 200, 52, 0xFFFFFFFFu);  // clipped at both ends
  EXPECT_EQ(cv.mask(), "............\n............\n############\n");
  Canvas z(4, 4);
  clip_line_to_rect(z.layer, z.vp, 101, 51, 101, 51, 0x80000000u);  // zero length: stamped twice
  EXPECT_EQ(z.layer.pixels[5], blend_over(0x80000000u, 0x80000000u));
  Canvas w(14, 3, kPrimitivesInf, ui2d::Screen(1));
  clip_line_to_rect(w.layer, w.vp, 100, 50, 110, 50, 0xFFFFFFFFu);
  EXPECT_EQ(w.mask(), "############..\n############..\n..............\n");
}

// The rows a band may skip a line by: every row the line writes, at every
// brush size, lies inside them, for lines steep and flat, up and down, off
// the viewport and with ends too far apart for floats to hold exactly.
TEST(PrimitivesDepth, LineRowsHoldEveryRowTheLineWrites) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> column(60, 180), row(20, 110), far(-40000000, 40000000);
  for (std::uint8_t scale = 0; scale < 4; ++scale) {
    for (int i = 0; i < 400; ++i) {
      const bool wide = i % 10 == 0;
      const int x0 = column(rng), y0 = row(rng), x1 = column(rng), y1 = wide ? far(rng) : row(rng);
      Canvas cv(80, 40, 1000.0f, ui2d::Screen(scale));
      draw_depth_line(cv.layer, cv.vp, x0, y0, 500.0f, x1, y1, 500.0f, 0xFFFFFFFFu, cv.depth);
      const DepthLinePlan plan = plan_depth_line(cv.vp, x0, y0, 500.0f, x1, y1, 500.0f, 0xFFFFFFFFu);
      for (std::size_t r = 0; r < cv.layer.height; ++r) {
        for (std::size_t c = 0; c < cv.layer.width; ++c) {
          if (cv.layer.pixels[r * cv.layer.width + c] == 0) continue;
          EXPECT_TRUE(plan.first_row <= static_cast<std::int64_t>(r) && static_cast<std::int64_t>(r) <= plan.last_row)
              << "scale " << +scale << " line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") row " << r;
        }
      }
    }
  }
}

// A line drawn band by band, at each brush size and over several ways of
// cutting the rows, gives the bits of the line drawn whole: each band starts
// the line at the first sample that reaches it and stops after the last.
TEST(PrimitivesDepth, LinesDrawnInBandsMatchTheWholeLine) {
  struct Line {
    const char* what;
    std::int32_t x0, y0, x1, y1;
  };
  // The viewport is 40 x 31 at (100, 50).
  const Line lines[] = {
      {"steep down", 110, 51, 117, 79},
      {"steep up", 117, 79, 110, 51},
      {"shallow down", 101, 60, 138, 66},
      {"shallow up", 138, 66, 101, 60},
      {"diagonal", 100, 50, 130, 80},
      {"flat", 102, 64, 137, 64},
      {"upright", 120, 40, 120, 95},
      {"one point", 121, 70, 121, 70},
      {"both ends off, crossing", 60, 20, 190, 110},
      {"off above, reaching in", 130, -400, 105, 70},
      {"off below, reaching in", 104, 900, 136, 52},
      {"ends far apart", 90, -30000000, 131, 30000000},
      {"beside the viewport", 50, 55, 98, 75},
      {"under the viewport, within a brush", 105, 81, 135, 82},
  };
  // Band edges from the first row: one-row bands, a few heights, uneven cuts.
  const std::vector<std::int64_t> cuts[] = {
      {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
      {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 31},
      {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 31},
      {0, 1, 11, 12, 13, 29, 31},
      {0, 15, 16, 31},
  };
  for (std::uint8_t scale = 0; scale < 4; ++scale) {
    for (const Line& l : lines) {
      // Depths that let most samples through but not all, so the depth
      // along the line shows too.
      Canvas whole(40, 31, 1000.0f, ui2d::Screen(scale));
      for (std::size_t i = 0; i < whole.depth.size(); i += 7) whole.depth[i] = 300.0f;
      for (std::size_t i = 0; i < whole.layer.pixels.size(); ++i)
        whole.layer.pixels[i] = i % 3 == 0 ? 0u : 0x80402010u + static_cast<std::uint32_t>(i);
      Canvas start = whole;
      draw_depth_line(whole.layer, whole.vp, l.x0, l.y0, 200.0f, l.x1, l.y1, 900.0f, 0xC03060F0u, whole.depth);
      const DepthLinePlan plan = plan_depth_line(whole.vp, l.x0, l.y0, 200.0f, l.x1, l.y1, 900.0f, 0xC03060F0u);
      for (const std::vector<std::int64_t>& edges : cuts) {
        Canvas banded = start;
        for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
          const std::int64_t y0 = edges[b], y1 = edges[b + 1] - 1;
          if (y1 < plan.first_row || y0 > plan.last_row) continue;  // as a pass's lists skip the line
          draw_depth_line_plan(banded.layer, banded.vp, plan, banded.depth, y0, y1);
        }
        EXPECT_EQ(banded.layer.pixels, whole.layer.pixels)
            << l.what << " at scale " << +scale << " in " << edges.size() - 1 << " bands";
      }
    }
  }
}

TEST(PrimitivesDepth, LinesAndPointsTestWithATolerance) {
  struct Case {
    float z;
    bool drawn;
  } cases[] = {{2064.0f, true}, {2064.1f, false}, {500.0f, true}, {NAN, false}};
  for (const auto& c : cases) {
    Canvas cv(6, 1, 2000.0f);
    draw_depth_line(cv.layer, cv.vp, 100, 50, c.z, 105, 50, c.z, 0xFF00FF00u, cv.depth);
    EXPECT_EQ(cv.mask(), c.drawn ? "######\n" : "......\n") << c.z;
    EXPECT_EQ(cv.depth, std::vector<float>(6, 2000.0f));
  }
  // A line with one NaN end draws nothing; a very far sample draws only over empty depth.
  Canvas n(6, 1);
  draw_depth_line(n.layer, n.vp, 100, 50, 2000, 105, 50, NAN, 0xFF00FF00u, n.depth);
  EXPECT_EQ(n.mask(), "......\n");
  Canvas far(6, 1, 5000.0f);
  far.depth[5] = kPrimitivesInf;
  draw_depth_line(far.layer, far.vp, 100, 50, kPrimitivesInf, 105, 50, kPrimitivesInf, 0xFF00FF00u, far.depth);
  EXPECT_EQ(far.mask(), ".....#\n");
  Canvas p(3, 3, 2000.0f);
  draw_depth_point(p.layer, p.vp, 101, 51, 2010, 0x00FFFFFFu, p.depth);  // alpha 0
  draw_depth_point(p.layer, p.vp, 102, 52, 1000, 0xFFFFFFFFu, std::span<const float>(p.depth).first(7));
  EXPECT_EQ(p.mask(), "...\n...\n...\n");  // the second point lies past the short buffer
  draw_depth_point(p.layer, p.vp, 101, 51, 2010, 0xFF0000FFu, p.depth);
  EXPECT_EQ(p.layer.pixels[4], 0xFFFF0000u);
}

TEST(PrimitivesLists, ListsDrawLinesSegmentsAndPoints) {
  ViewProjection view;
  view.viewport_x = 100;
  view.viewport_y = 50;
  view.viewport_width = 8;
  view.viewport_height = 4;
  view.right = {1, 0, 0};
  view.up = {0, 1, 0};
  view.forward = {0, 0, 1};
  view.focal_x = view.focal_y = 1000;
  Canvas cv(8, 4);
  const WorldSegment seg{{-3000, -1000, 2000}, {3000, -1000, 2000}, 0xFF00FF00u};  // row 552: below the view
  const WorldSegment mid{{-2000, 0, 4000}, {2000, 0, 4000}, 0xFF00FF00u};          // row 52, clipped to the width
  const ScreenLine line{100, 50, 107, 50, 1000, 1000, 0xFFFF0000u};
  const PointMark point{107, 53, 1000, 0xFF0000FFu};
  draw_primitive_lists(cv.layer, view, cv.vp, std::vector<WorldSegment>{seg, mid}, std::vector<ScreenLine>{line},
                       std::vector<PointMark>{point}, cv.depth);
  EXPECT_EQ(cv.mask(), "########\n........\n########\n.......#\n");
}

TEST(PrimitivesStructures, BarsOutlinesAndColours) {
  EXPECT_EQ(damaged_structure_colour(0), kStructureBarColour);
  EXPECT_EQ(damaged_structure_colour(700), 0xFF424547u);
  EXPECT_EQ(damaged_structure_colour(65535), 0xFF424547u);
  StructureCommand bar;
  bar.x0 = 110;
  bar.y0 = 70;
  bar.x1 = 110;
  bar.y1 = 50;
  bar.z0 = bar.z1 = 5000;
  bar.size = 4;
  Canvas sky(20, 22);
  draw_structure_bar(sky.layer, sky.vp, bar, kStructureBarColour, sky.depth);
  EXPECT_EQ(std::count(sky.layer.pixels.begin(), sky.layer.pixels.end(), 0u), 20 * 22);  // over sky: nothing
  Canvas ground(20, 22, 3000.0f);
  draw_structure_bar(ground.layer, ground.vp, bar, kStructureBarColour, ground.depth);
  // hw 2, n 8: nine rows, five wide, the last three wide.
  int rows = 0;
  for (std::size_t r = 0; r < 22; ++r) {
    int n = 0;
    for (std::size_t c = 0; c < 20; ++c) n += ground.layer.pixels[r * 20 + c] != 0;
    if (n != 0) {
      ++rows;
      EXPECT_EQ(n, r == 12 ? 3 : 5) << r;
    }
  }
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(ground.layer.pixels[20 * 20 + 10], 0xFF969691u);
  Canvas outline(20, 22, 3000.0f);
  draw_structure_bar_outline(outline.layer, outline.vp, bar, outline.depth);
  EXPECT_EQ(outline.layer.pixels[20 * 20 + 8], 0xFF040404u);
  EXPECT_EQ(outline.layer.pixels[20 * 20 + 10], 0xFF040404u);  // the base row is whole
  EXPECT_EQ(outline.layer.pixels[16 * 20 + 10], 0u);           // the sides are two pixels
  EXPECT_EQ(outline.layer.pixels[16 * 20 + 12], 0xFF040404u);
  Canvas shortbuf(20, 22, 3000.0f);
  shortbuf.depth.pop_back();
  draw_structure_bar(shortbuf.layer, shortbuf.vp, bar, kStructureBarColour, shortbuf.depth);
  EXPECT_EQ(std::count(shortbuf.layer.pixels.begin(), shortbuf.layer.pixels.end(), 0u), 20 * 22);
}

TEST(PrimitivesNearPlane, CanonicalPointIsOrderFree) {
  const ClipVertex p{10, 20, 500, 0xFF000000u}, q{30, -20, 1500, 0xFF0000FFu};
  const ClipVertex a = near_plane_edge_point(p, q), b = near_plane_edge_point(q, p);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.z, 1000.0f);
  EXPECT_EQ(a.x, 20.0f);
  EXPECT_EQ(a.colour, 0xFF000080u);
  const ClipVertex flat = near_plane_edge_point({0, 0, 2000, 1}, {5, 0, 2000, 2});
  EXPECT_EQ(flat.x, 5.0f);  // parallel to the plane: t = 1
  // Two ends at one place differ only in colour: still the same result either way.
  const ClipVertex c{1, 2, 900, 0x11u}, d{1, 2, 900, 0x22u};
  EXPECT_EQ(near_plane_edge_point(c, d), near_plane_edge_point(d, c));
}

TEST(PrimitivesShadow, OverlappingShadowsDarkenOnce) {
  Canvas cv(8, 4);
  cv.layer.pixels[0] = 0xFF808080u;
  ScreenTriangle a, b;
  const ScreenVertex va[3] = {{100, 50}, {108, 50}, {100, 54}};
  const ScreenVertex vb[3] = {{100, 50}, {106, 50}, {100, 53}};
  std::copy(std::begin(va), std::end(va), a.vertices);
  std::copy(std::begin(vb), std::end(vb), b.vertices);
  a.colour = b.colour = 0xFFFFFFFFu;  // ignored
  std::vector<std::uint8_t> mask(3, 9);
  draw_shadow_coverage(cv.layer, cv.vp, std::vector<ScreenTriangle>{a, b}, mask);
  EXPECT_EQ(mask.size(), 32u);
  EXPECT_EQ(cv.layer.pixels[0], blend_over(0xFF808080u, kAircraftShadowArgb));
  EXPECT_EQ(cv.layer.pixels[1], kAircraftShadowArgb);  // an empty pixel takes the colour itself
  EXPECT_EQ(cv.mask(), "#######.\n#####...\n###.....\n#.......\n");
  Canvas empty(0, 0);
  draw_shadow_coverage(empty.layer, empty.vp, std::vector<ScreenTriangle>{a}, mask);
  EXPECT_TRUE(mask.empty());
}

}  // namespace
}  // namespace tavu::view3d

namespace tavu::view3d {
namespace {

// Seeded soups of shadow triangles against the rule read pixel by pixel:
// the mask holds every covered viewport pixel, and each covered pixel that
// lies inside the layer is darkened exactly once, whatever the layer's size.
TEST(PrimitivesShadow, SoupsMatchThePerPixelRule) {
  struct Case {
    std::uint32_t layer_width, layer_height;
  } cases[] = {{37, 23}, {20, 23}, {50, 30}, {37, 10}, {0, 0}};
  const ViewportRect vp{-3, 4, 37, 23};
  std::mt19937 rng(1234);
  std::vector<std::uint8_t> kept_mask(9, 5);  // not yet clear: the first use clears it
  bool kept_clear = false;
  std::uniform_real_distribution<float> x(-20.0f, 50.0f), y(-10.0f, 40.0f);
  for (const Case& c : cases) {
    for (int round = 0; round < 40; ++round) {
      PixelLayer layer;
      size_layer(layer, c.layer_width, c.layer_height);
      for (std::size_t i = 0; i < layer.pixels.size(); ++i)
        layer.pixels[i] = i % 3 == 0 ? 0u : 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
      std::vector<ScreenTriangle> soup(static_cast<std::size_t>(1 + round % 6));
      for (ScreenTriangle& t : soup) {
        for (auto& v : t.vertices) v = {x(rng), y(rng)};
      }
      std::vector<std::uint8_t> expected_mask(std::size_t{vp.width} * vp.height, 0);
      for (const ScreenTriangle& t : soup) {
        for (std::int64_t r = vp.y; r <= vp.last_row(); ++r) {
          std::int64_t first = 0, last = -1;
          if (!triangle_row_span(t.vertices, r, vp.x, vp.last_column(), first, last)) continue;
          for (std::int64_t col = first; col <= last; ++col)
            expected_mask[static_cast<std::size_t>((r - vp.y) * vp.width + (col - vp.x))] = 1;
        }
      }
      PixelLayer expected = layer;
      for (std::size_t i = 0; i < expected_mask.size(); ++i) {
        const std::size_t col = i % vp.width, row = i / vp.width;
        if (expected_mask[i] != 0 && col < layer.width && row < layer.height) {
          std::uint32_t& p = expected.pixels[row * layer.width + col];
          p = blend_over(p, kAircraftShadowArgb);
        }
      }
      std::vector<std::uint8_t> mask(5, 7);
      PixelLayer kept = layer;
      draw_shadow_coverage(layer, vp, soup, mask);
      ASSERT_EQ(mask, expected_mask) << c.layer_width << "x" << c.layer_height << " round " << round;
      ASSERT_EQ(layer.pixels, expected.pixels) << c.layer_width << "x" << c.layer_height << " round " << round;
      // The form that keeps its own mask clear: the same pixels, and the
      // mask all 0 afterwards, ready for the next round without a clear.
      draw_shadow_coverage_keeping_clear(kept, vp, soup, kept_mask, kept_clear);
      ASSERT_EQ(kept.pixels, expected.pixels) << c.layer_width << "x" << c.layer_height << " round " << round;
      ASSERT_TRUE(kept_clear);
      ASSERT_EQ(kept_mask, std::vector<std::uint8_t>(expected_mask.size(), 0)) << round;
    }
  }
}

}  // namespace
}  // namespace tavu::view3d
