// Pass bodies on small layers: depth allowances of the thin primitives,
// shadows darkening once, the doubled structure dot and where its stamps
// go, list order and the present step of an empty list.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "tests/common/recording_canvas.h"

namespace tavu::view3d {
namespace {

// Runs each pass body on a tiny grey layer with one known depth everywhere, then reads back which
// pixels changed and what the renderer counted. The shared target carries a renderer but no
// canvas, so those passes write into the given layer and show nothing. Only the last test supplies
// a canvas and texture cache, because it is about the present step itself. Render counters add up
// within a test, so expected totals cover every pass call made before the check.
constexpr std::uint32_t kGrey = 0xFF808080u;

// All three vertices get the same depth, which keeps the triangle flat to the viewer. The shadow
// test leaves colour, depth and key at their defaults.
ScreenTriangle triangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, std::uint32_t colour = 0, float depth = 0,
                        std::uint64_t key = 0) {
  ScreenTriangle t;
  t.vertices[0] = a;
  t.vertices[1] = b;
  t.vertices[2] = c;
  t.colour = colour;
  std::fill(std::begin(t.depths), std::end(t.depths), depth);
  t.order_key = key;
  return t;
}

ScreenTriangle sort_item(float mean_depth, std::uint64_t key) {
  ScreenTriangle t;
  // Only the first depth slot is set, and it alone decides the distance order that the sorting
  // test expects.
  t.depths[0] = mean_depth;
  t.order_key = key;
  return t;
}

StructureCommand dot(std::int32_t x, std::int32_t y, float z, std::uint32_t colour) {
  StructureCommand c;
  c.kind = 4;
  c.x0 = x;
  c.y0 = y;
  c.z0 = z;
  c.colour = colour;
  return c;
}

struct Small {
  PixelLayer layer;
  std::vector<float> depth;
  ViewportRect view;
  // The view starts at the origin with the layer's size, so screen and layer coordinates agree
  // until a test moves it.
  Small(std::uint32_t size, float depth_value) : view{0, 0, size, size} {
    size_layer(layer, size, size);
    std::fill(layer.pixels.begin(), layer.pixels.end(), kGrey);
    depth.assign(std::size_t{size} * size, depth_value);
  }
  // A primitive painted in exactly the background grey would go unnoticed, so the tests draw in
  // other colours.
  std::size_t changed() const {
    return static_cast<std::size_t>(
        std::count_if(layer.pixels.begin(), layer.pixels.end(), [](std::uint32_t p) { return p != kGrey; }));
  }
};

class PassBodies : public ::testing::Test {
 protected:
  // Must stay declared before the target below, which is built from it: members are initialised in
  // declaration order.
  Renderer renderer;
  // Bodies that draw into a given layer and show nothing.
  const PassTarget kNoPresent{renderer};
};

TEST_F(PassBodies, ThinPrimitivesPassWithin64MillimetresBehindATriangle) {
  enum Kind { Splat, Dot, Line };
  for (const Kind kind : {Splat, Dot, Line}) {
    // The allowance includes its limit: against a stored depth of 10000, a primitive at 10064 is
    // drawn and one at 10065 is hidden.
    for (const auto& [behind, drawn] : {std::pair{64.0f, true}, std::pair{65.0f, false}}) {
      Small s(8, 10000.0f);
      const float z = 10000.0f + behind;
      switch (kind) {
        case Splat:
          // The splat paints only pixels of even parity. Its centre at 4 + 4 = 8 is even, so a
          // missing mark can only come from the depth test.
          ASSERT_TRUE(draw_particle_pass(s.layer, s.depth, s.view,
                                         std::vector{ParticleSplat{4, 4, z, 8, 8, 0xFFFFFFFFu}}, kNoPresent));
          break;
        case Dot:
          ASSERT_TRUE(
              draw_depth_primitive_pass(s.layer, s.depth, s.view, std::vector{dot(3, 3, z, 0xFFFFFFFFu)}, kNoPresent));
          break;
        case Line: {
          ViewProjection vp;
          // The line pass takes its size from the projection rather than from a viewport
          // rectangle, so the size must be set to match the layer.
          vp.viewport_width = vp.viewport_height = 8;
          ASSERT_TRUE(draw_line_list_pass(s.layer, s.depth, vp, {},
                                          std::vector{ScreenLine{0, 4, 7, 4, z, z, 0xFFFFFFFFu}}, {}, kNoPresent));
          break;
        }
      }
      // The three primitives cover different numbers of pixels, so the check asks only whether
      // anything was drawn.
      EXPECT_EQ(s.changed() > 0, drawn) << "kind " << kind << " behind " << behind;
    }
  }
}

TEST_F(PassBodies, OverlappingShadowsDarkenOnce) {
  Small s(16, std::numeric_limits<float>::infinity());
  const ScreenTriangle a = triangle({0, 0}, {16, 0}, {0, 16});
  const ScreenTriangle b = triangle({0, 0}, {8, 0}, {0, 8});
  std::vector<std::uint8_t> coverage;
  ASSERT_TRUE(draw_structure_shadow_pass(s.layer, s.view, std::vector{a, b}, coverage, kNoPresent));
  // Pixel (1, 1) lies in both triangles, while (12, 1) lies only in the larger one, as 12 + 1 is
  // below 16 but far beyond the smaller one's 8. Equal colours mean that the second triangle did
  // not darken the pixel again.
  const std::uint32_t twice_covered = s.layer.pixels[1 * 16 + 1];
  const std::uint32_t once_covered = s.layer.pixels[1 * 16 + 12];
  EXPECT_NE(once_covered, kGrey);
  EXPECT_EQ(twice_covered, once_covered);
  EXPECT_EQ(s.layer.pixels[15 * 16 + 15], kGrey);
  // Both triangles count as rasterized, even though the second one adds no newly darkened pixel.
  EXPECT_EQ(renderer.stats().rasterized, 2u);
}

TEST_F(PassBodies, AStructureDotCoversAnExtraColumn) {
  struct Case {
    std::uint8_t scale;
    std::size_t pixels;
    std::int32_t first_column, last_column;
  };
  // The dot is stamped at x and again at x + 1. At scale 0 each stamp is one pixel, giving columns
  // 3 and 4. At scale 3 a stamp is 3 by 3 around its point, so columns 2 to 4 and 3 to 5 join into
  // 4 columns by 3 rows, 12 pixels.
  for (const Case& c : {Case{0, 2, 3, 4}, Case{3, 12, 2, 5}}) {
    Small s(8, std::numeric_limits<float>::infinity());
    s.view.screen = ui2d::Screen(c.scale);
    ASSERT_TRUE(
        draw_depth_primitive_pass(s.layer, s.depth, s.view, std::vector{dot(3, 3, 2000.0f, 0xFF0000FFu)}, kNoPresent));
    EXPECT_EQ(s.changed(), c.pixels) << int{c.scale};
    // Red and blue swap places between the command's colour and the layer's word, so 0xFF0000FF is
    // stored as 0xFFFF0000.
    EXPECT_EQ(s.layer.pixels[3 * 8 + c.first_column], 0xFFFF0000u);
    EXPECT_EQ(s.layer.pixels[3 * 8 + c.last_column], 0xFFFF0000u);
  }
}

// The first stamp of a structure dot goes where the command says; only the
// second one's column (x + 1) and its row are held to +-2^30. Viewports far
// out show the difference.
TEST_F(PassBodies, AStructureDotsFirstStampIsNotClamped) {
  constexpr std::int32_t kFar = 1 << 30;
  struct Case {
    const char* name;
    std::int32_t view_x, view_y, x, y;
    std::vector<std::pair<int, int>> pixels;  // (column, row) in the layer
  };
  // The upper limit is 2^30 - 1. At x = kFar - 1 the second stamp is pulled back from kFar onto
  // the first, leaving one pixel. At kFar + 3 the first stamp lands in column 3, while the second
  // goes to kFar - 1, column -1 of that view, and is cut off. The y-only case loses its second
  // stamp the same way, through row -1. At INT32_MAX, x + 1 would not even fit in 32 bits.
  const std::vector<Case> cases = {
      {"inside the range", kFar - 4, kFar - 4, kFar - 2, kFar - 2, {{2, 2}, {3, 2}}},
      {"second stamp clamped back onto the first", kFar - 4, kFar - 4, kFar - 1, kFar - 3, {{3, 1}}},
      {"beyond the range on both axes", kFar, kFar, kFar + 3, kFar + 1, {{3, 1}}},
      {"beyond the range in x only", kFar, 0, kFar + 5, 2, {{5, 2}}},
      {"at the largest column", INT32_MAX - 7, 0, INT32_MAX, 1, {{7, 1}}},
      {"beyond the range in y only", 0, kFar, 2, kFar + 2, {{2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Small s(8, std::numeric_limits<float>::infinity());
    s.view.x = c.view_x;
    s.view.y = c.view_y;
    ASSERT_TRUE(draw_depth_primitive_pass(s.layer, s.depth, s.view, std::vector{dot(c.x, c.y, 2000.0f, 0xFF0000FFu)},
                                          kNoPresent));
    // The exact count rules out stray pixels, which the position checks below would miss.
    EXPECT_EQ(s.changed(), c.pixels.size());
    for (const auto& [column, row] : c.pixels) EXPECT_EQ(s.layer.pixels[row * 8 + column], 0xFFFF0000u);
  }
}

TEST_F(PassBodies, PolygonsAreDrawnInListOrder) {
  // Two coplanar triangles at one depth: the strict depth test keeps the first.
  const ScreenTriangle red = triangle({0, 0}, {8, 0}, {0, 8}, 0xFF0000FFu, 5000.0f);
  ScreenTriangle blue = red;
  blue.colour = 0xFFFF0000u;
  // Trying both orders shows that the list position decides, not the colour.
  for (const bool red_first : {true, false}) {
    Small s(8, std::numeric_limits<float>::infinity());
    const std::vector list = red_first ? std::vector{red, blue} : std::vector{blue, red};
    ASSERT_TRUE(draw_depth_polygon_pass(s.layer, s.depth, s.view, list, nullptr, kNoPresent));
    EXPECT_EQ(s.layer.pixels[1], red_first ? 0xFFFF0000u : 0xFF0000FFu);
    EXPECT_FLOAT_EQ(s.depth[1], 5000.0f);
  }
  // Two triangles in each of two orders: the hidden one is counted as well.
  EXPECT_EQ(renderer.stats().rasterized, 4u);
}

TEST_F(PassBodies, SortingPutsFarFirstByWholeMillimetresThenKey) {
  std::vector<ScreenTriangle> list(4);
  // By raw depth this item would precede the next one, since 2000.4 is farther than 2000.2. In
  // whole millimetres both are 2000, and the smaller key goes first.
  list[0] = sort_item(2000.4f, 1);
  list[1] = sort_item(2000.2f, 0);  // the same millimetre: the key decides
  // NaN has to get a fixed place, here last, because comparing it directly would break the
  // consistent ordering that a sort relies on.
  list[2] = sort_item(std::numeric_limits<float>::quiet_NaN(), 7);
  list[3] = sort_item(9000.0f, 9);
  sort_far_first(list);
  EXPECT_EQ(list[0].order_key, 9u);
  EXPECT_EQ(list[1].order_key, 0u);
  EXPECT_EQ(list[2].order_key, 1u);
  EXPECT_EQ(list[3].order_key, 7u);
}

TEST_F(PassBodies, AnEmptyListStillPresentsOnce) {
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const ViewportRect view{0, 0, 8, 8};
  ASSERT_TRUE(with_depth_scratch_particle_pass(view, {}, {renderer, &cache, &canvas, view}));
  EXPECT_EQ(renderer.stats().framebuffer_blits, 1u);
  renderer.set_single_layer(true);
  ASSERT_TRUE(with_depth_scratch_particle_pass(view, {}, {renderer, &cache, &canvas, view}));
  // The counter is cumulative, so an unchanged 1 means that in single-layer mode the second call
  // presented nothing itself.
  EXPECT_EQ(renderer.stats().framebuffer_blits, 1u);
}

}  // namespace
}  // namespace tavu::view3d
