// A renderer's buffers: the depth scratch kept between passes, the nearest
// drawn depth, single-layer and separate-layer passes and the guard against
// a buffer taken twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "client/ui2d/canvas.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "tests/common/recording_canvas.h"

namespace tavu::view3d {
namespace {

// Infinity marks a pixel where nothing has been drawn: resets fill the buffer with it, and the
// nearest-depth search passes over it.
constexpr float kInf = std::numeric_limits<float>::infinity();

class ViewScratch : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for every test, so no buffer contents, layer mode or
  // hold carries over from one to the next.
  Renderer renderer;
};

TEST_F(ViewScratch, DepthScratchGrowsWithInfinityAndKeepsOldValues) {
  renderer.reset_frame_depth(640, 480);
  // A finite value marks the 307200 old entries, so they can be told from the infinity that
  // growing should append.
  std::fill(renderer.depth().begin(), renderer.depth().end(), 5000.0f);
  std::size_t kept = 0, appended = 0;
  const auto r =
      with_depth_scratch(renderer, 800, 600, [&](std::span<float> depths, PixelLayer& layer) -> PresentResult {
        EXPECT_EQ(depths.size(), 480000u);
        EXPECT_EQ(layer.pixels.size(), 480000u);
        // Old values keep their index, not their pixel: entry 640 began the second row at width
        // 640 and lies in the first row at width 800. The buffer grows by 480000 - 307200 = 172800
        // entries.
        kept = static_cast<std::size_t>(std::count(depths.begin(), depths.begin() + 307200, 5000.0f));
        appended = static_cast<std::size_t>(std::count(depths.begin() + 307200, depths.end(), kInf));
        return {};
      });
  ASSERT_TRUE(r);
  EXPECT_EQ(kept, 307200u);
  EXPECT_EQ(appended, 172800u);
  // Unlike the growing above, a frame reset must overwrite the kept 5000s as well.
  renderer.reset_frame_depth(800, 600);
  EXPECT_EQ(std::count(renderer.depth().begin(), renderer.depth().end(), kInf), 480000);
}

TEST_F(ViewScratch, FrameSizedResetsFillEveryValue) {
  // Sizes from a few values to beyond the caches (another fill path), each
  // reset twice: once growing, once over old values at the same size.
  for (const auto& [w, h] : {std::pair{3u, 3u}, std::pair{1021u, 1027u}, std::pair{1920u, 1440u}}) {
    for (int pass = 0; pass < 2; ++pass) {
      renderer.reset_frame_depth(w, h);
      // Widening one factor before the product keeps the multiplication in std::size_t.
      const std::size_t n = std::size_t{w} * h;
      ASSERT_EQ(renderer.depth().size(), n);
      EXPECT_EQ(static_cast<std::size_t>(std::count(renderer.depth().begin(), renderer.depth().end(), kInf)), n)
          << w << "x" << h << " pass " << pass;
      // Spoils every value, so the second reset at this size cannot pass on infinities left by the
      // first.
      std::fill(renderer.depth().begin(), renderer.depth().end(), -1.0f);
    }
  }
}

TEST_F(ViewScratch, NearestDrawnDepthScansRowsTopDown) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, float>> finite;  // index in a 5 x 5 buffer
    std::size_t length;
    std::int32_t radius;
    DepthSample expected;
  };
  // Centre (2, 2) = index 12; (+1, 0) = 13; (0, -1) = 7.
  const Case cases[] = {
      {"row -1 before column +1", {{13, 100.0f}, {7, 200.0f}}, 25, 2, {true, 200.0f}},
      {"centre wins", {{13, 100.0f}, {12, 50.0f}}, 25, 2, {true, 50.0f}},
      {"corner within the radius", {{0, 9.0f}}, 25, 2, {true, 9.0f}},
      {"beyond the radius", {{0, 9.0f}}, 25, 1, {}},
      {"only sky", {}, 25, 2, {}},
      {"length not width x height", {{12, 50.0f}}, 24, 2, {}},
      {"negative radius", {{12, 50.0f}}, 25, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<float> buffer(c.length, kInf);
    for (const auto& [i, v] : c.finite) buffer[i] = v;
    // Replacing the whole vector also sets its length, which lets a case disagree with the 5 x 5
    // size passed below.
    renderer.depth() = buffer;
    EXPECT_EQ(find_nearest_drawn_depth(renderer, 5, 5, c.radius, 2, 2), c.expected) << c.name;
  }
  // A huge radius costs no more than the buffer.
  renderer.depth().assign(25, kInf);
  renderer.depth()[24] = 3.0f;
  // The search starts at (0, 0) and must reach index 24, the opposite corner. Adding this radius
  // to a coordinate above zero would overflow 32 bits, so the range has to be limited to the
  // buffer.
  EXPECT_EQ(find_nearest_drawn_depth(renderer, 5, 5, std::numeric_limits<std::int32_t>::max(), 0, 0),
            (DepthSample{true, 3.0f}));
}

TEST_F(ViewScratch, NestedWrappersHitTheGuardAndTouchNothing) {
  renderer.reset_frame_depth(4, 4);
  std::string inner_error;
  // Starts as found, so that the later false can only come from the search itself.
  DepthSample inner_sample{true, 1.0f};
  const auto outer = with_depth_scratch(renderer, 4, 4, [&](std::span<float> depths, PixelLayer&) -> PresentResult {
    depths[0] = 7.0f;
    // The refusal has to come before any resizing: growing to 64 values could move the storage
    // under the span that the outer call still uses.
    const auto inner = with_depth_scratch(renderer, 8, 8, [&](std::span<float> d, PixelLayer&) -> PresentResult {
      d[0] = 99.0f;
      return {};
    });
    inner_error = inner ? "" : inner.error();
    // Pixel 0 holds a finite 7 at this moment, yet the search reports nothing because the buffer
    // is held.
    inner_sample = find_nearest_drawn_depth(renderer, 4, 4, 2, 0, 0);
    return {};
  });
  ASSERT_TRUE(outer);
  EXPECT_EQ(inner_error, "view3d buffer depth_scratch is already in use");
  EXPECT_FALSE(inner_sample.found);
  EXPECT_EQ(renderer.depth().size(), 16u);
  // Neither the inner body's 99 nor a larger size reached the buffer.
  EXPECT_EQ(renderer.depth()[0], 7.0f);

  // The layer wrappers alike, in either mode; the holds end with the calls.
  for (const bool single : {false, true}) {
    renderer.set_single_layer(single);
    // The outer body returns the inner result, so the inner refusal becomes the error of the whole
    // call.
    const auto r = with_pass_layer(renderer, 2, 2, false, [&](PixelLayer&) {
      return with_pass_layer(renderer, 2, 2, false, [](PixelLayer&) { return PresentResult{}; });
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              single ? "view3d buffer frame_layer is already in use" : "view3d buffer scratch_layer is already in use");
    // The same request works right after the failure, so a hold ends on an error return too.
    EXPECT_TRUE(with_pass_layer(renderer, 2, 2, false, [](PixelLayer&) { return PresentResult{}; }));
  }

  // Holds belong to one renderer: another draws meanwhile, into its own buffers.
  Renderer other;
  const auto held = with_depth_scratch(renderer, 4, 4, [&](std::span<float>, PixelLayer&) {
    return with_depth_scratch(other, 2, 2, [](std::span<float> d, PixelLayer&) -> PresentResult {
      d[0] = 1.0f;
      return {};
    });
  });
  ASSERT_TRUE(held);
  EXPECT_EQ(other.depth().size(), 4u);
  EXPECT_EQ(renderer.depth().size(), 16u);
}

TEST_F(ViewScratch, SingleLayerPassesShareTheFrameLayerAndUploadNothing) {
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const ViewportRect view{0, 0, 8, 8};
  const PassTarget target{renderer, &cache, &canvas, view};
  ScreenTriangle t;
  t.vertices[0] = {0, 0};
  t.vertices[1] = {2, 0};
  t.vertices[2] = {0, 2};
  // The lowest and third bytes trade places on the way into the layer: 0xFF0000FF here is read
  // back as 0xFFFF0000 below.
  t.colour = 0xFF0000FFu;
  const std::vector<ScreenTriangle> one{t};

  renderer.reset_frame_layer(8, 8);
  // An opaque backdrop shows whether the pass draws over the existing picture or clears it first.
  std::fill(renderer.frame_layer().pixels.begin(), renderer.frame_layer().pixels.end(), 0xFF336699u);
  renderer.set_single_layer(true);
  ASSERT_TRUE(with_layer_scratch_span_pass(view, one, target));
  // Pixel 0 lies at the triangle's corner, while pixel 63 is the far corner of the 8 x 8 layer,
  // well outside it.
  EXPECT_EQ(renderer.frame_layer().pixels[0], 0xFFFF0000u);
  EXPECT_EQ(renderer.frame_layer().pixels[63], 0xFF336699u);  // sky kept where nothing was drawn
  EXPECT_EQ(renderer.stats().framebuffer_blits, 0u);
  EXPECT_EQ(canvas.count(ui2d::CanvasCallKind::UpdateTexture), 0u);

  // Separate layers: the pass starts from transparent and shows at once.
  renderer.set_single_layer(false);
  ASSERT_TRUE(with_layer_scratch_span_pass(view, one, target));
  EXPECT_EQ(renderer.scratch_layer().pixels[0], 0xFFFF0000u);
  // The pixel outside the triangle is zero here, where the shared layer kept its backdrop.
  EXPECT_EQ(renderer.scratch_layer().pixels[63], 0u);
  EXPECT_EQ(renderer.stats().framebuffer_blits, 1u);
  EXPECT_EQ(canvas.count(ui2d::CanvasCallKind::CopyTexture), 1u);
}

TEST_F(ViewScratch, AFailedPresentReturnsItsTextAndReleasesEverything) {
  ui2d::RecordingCanvas canvas;
  canvas.fail_at(0, "texture refused");
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const ViewportRect view{0, 0, 8, 8};
  std::vector<ParticleSplat> splats(3, ParticleSplat{4, 4, 2000.0f, 2, 2, 0xFFFFFFFFu});
  const auto r = with_depth_scratch_particle_pass(view, std::move(splats), {renderer, &cache, &canvas, view});
  ASSERT_FALSE(r);
  // Searching for the text instead of comparing it leaves room for words added around the canvas's
  // message.
  EXPECT_NE(r.error().find("texture refused"), std::string::npos);
  // The vector is read after the move on purpose.
  EXPECT_TRUE(splats.empty());  // consumed by the wrapper
  // Nothing stays held: the next pass gets its buffers.
  EXPECT_TRUE(with_depth_scratch(renderer, 8, 8, [](std::span<float>, PixelLayer&) { return PresentResult{}; }));
}

}  // namespace
}  // namespace tavu::view3d
