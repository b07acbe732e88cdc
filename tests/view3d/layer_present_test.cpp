// Presentation of pixel layers: read-back through SDL's software renderer,
// texture reuse, single-layer mode and each failing canvas call.
#include <gtest/gtest.h>

#include "client/view3d/passes/renderer.h"
#include "client/view3d/passes/layer_presentation.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"

namespace tavu::view3d {
namespace {

using ui2d::CanvasCallKind;
using ui2d::RecordingCanvas;

// The multiplier scatters the index over the colour bits, so neighbouring pixels differ and a
// shifted row or column shows up. The OR forces alpha to 0xFF whatever the product holds: index 0
// gives 0xFF000000 and index 1 gives 0xFF9E3779. Tests that need an opaque layer rely on this.
PixelLayer patterned(std::size_t w, std::size_t h) {
  PixelLayer l;
  size_layer(l, w, h);
  for (std::size_t i = 0; i < l.pixels.size(); ++i)
    l.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  return l;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own renderer and
// its own counters.
struct LayerPresent : ::testing::Test {
  Renderer renderer;
};

TEST_F(LayerPresent, PatternedLayerReadsBackExactly) {
  testing_canvas::SoftwareCanvas sw(40, 30);
  sw.clear_black();
  auto cache = new_overlay_texture_cache(sw.canvas());
  const PixelLayer layer = patterned(20, 10);
  ASSERT_TRUE(present_layer_texture(renderer, layer, cache, sw.canvas(), {5, 7, 20, 10}));
  const auto pixels = sw.pixels();
  // The window is 40 pixels wide and stored row by row, so layer pixel (0, 0) is found at 7 * 40 +
  // 5 = 285.
  for (std::size_t r = 0; r < 10; ++r) {
    for (std::size_t c = 0; c < 20; ++c)
      ASSERT_EQ(pixels[(r + 7) * 40 + c + 5], layer.pixels[r * 20 + c]) << r << "," << c;
  }
  EXPECT_EQ(pixels[0], 0xFF000000u);  // outside the destination
  // Transparent layer pixels let the window show through.
  PixelLayer clear;
  size_layer(clear, 20, 10);
  // The cache still holds the 20 x 10 texture of the first presentation, so this upload must
  // replace the old pixels completely.
  ASSERT_TRUE(present_layer_texture(renderer, clear, cache, sw.canvas(), {5, 7, 20, 10}));
  EXPECT_EQ(sw.at(5, 7), layer.pixels[0]);
}

TEST_F(LayerPresent, TexturesFollowTheLayerSize) {
  RecordingCanvas canvas;
  auto cache = new_overlay_texture_cache(canvas);
  PixelLayer small = patterned(640, 480), big = patterned(1024, 768);
  ASSERT_TRUE(present_layer_texture(renderer, small, cache, canvas, {0, 0, 640, 480}));
  // The second presentation has the same size and reuses the texture; the third is larger, so a
  // new one is made and the old one destroyed. That gives two creations, one destruction and three
  // uploads.
  ASSERT_TRUE(present_layer_texture(renderer, small, cache, canvas, {0, 0, 640, 480}));
  ASSERT_TRUE(present_layer_texture(renderer, big, cache, canvas, {0, 0, 1024, 768}));
  EXPECT_EQ(canvas.count(CanvasCallKind::CreateTexture), 2u);
  EXPECT_EQ(canvas.count(CanvasCallKind::DestroyTexture), 1u);
  EXPECT_EQ(canvas.count(CanvasCallKind::UpdateTexture), 3u);
  EXPECT_EQ(canvas.live_textures(), 1u);
  EXPECT_EQ(cache.layer_slot.width, 1024u);
  EXPECT_EQ(renderer.stats().framebuffer_blits, 3u);
  // Blits are booked under the renderer's current phase, which is Horizon until set_phase is
  // called.
  EXPECT_EQ(renderer.stats().blit(RenderPhase::Horizon), 3u);
  // After a reset the same size makes a new texture.
  reset_map_texture(cache);
  EXPECT_EQ(canvas.live_textures(), 0u);
  // The width must go back to 0 with the texture, or the next presentation of the same size would
  // take the slot as still usable.
  EXPECT_EQ(cache.layer_slot.width, 0u);
  ASSERT_TRUE(present_layer_texture(renderer, big, cache, canvas, {0, 0, 1024, 768}));
  EXPECT_EQ(canvas.count(CanvasCallKind::CreateTexture), 3u);
  const auto& create = canvas.calls()[0];
  // The first three calls of a new slot are create, blend mode and upload, which is why the
  // indices 0, 1 and 2 are read here. The pitch is in bytes, four for each pixel.
  EXPECT_EQ(create.access, ui2d::TextureAccess::Streaming);
  EXPECT_EQ(canvas.calls()[1].mode, SDL_BLENDMODE_BLEND);
  EXPECT_EQ(canvas.calls()[2].pitch, 640 * 4);
}

TEST_F(LayerPresent, SingleLayerModeUploadsNothingUntilTheFrameLayer) {
  RecordingCanvas canvas;
  auto cache = new_overlay_texture_cache(canvas);
  renderer.reset_frame_layer(64, 48);
  renderer.set_single_layer(true);
  renderer.frame_layer().pixels[0] = 0xFFFFFFFFu;
  // In single-layer mode this reports success but makes no canvas call and counts no blit.
  ASSERT_TRUE(present_layer_texture(renderer, patterned(64, 48), cache, canvas, {0, 0, 64, 48}));
  EXPECT_EQ(canvas.call_count(), 0u);
  EXPECT_EQ(renderer.stats().framebuffer_blits, 0u);
  renderer.set_phase(5);
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 64, 48}));
  // Presenting the frame layer ends single-layer mode, so the mode has to be set again for each
  // frame that wants it.
  EXPECT_FALSE(renderer.single_layer());
  EXPECT_EQ(canvas.count(CanvasCallKind::UpdateTexture), 1u);
  // Call 2 is the upload, recorded as bytes. The pixel is all ones, so its first byte is 0xFF in
  // either byte order.
  EXPECT_EQ(canvas.calls()[2].pixels[0], 0xFF);
  EXPECT_EQ(renderer.stats().blit(RenderPhase::Aircraft), 1u);
  // An empty layer succeeds without a texture.
  RecordingCanvas other;
  auto other_cache = new_overlay_texture_cache(other);
  EXPECT_TRUE(present_layer_texture(renderer, PixelLayer{}, other_cache, other, {0, 0, 1, 1}));
  EXPECT_EQ(other.call_count(), 0u);
  // The phase blit counter stops at the top.
  renderer.stats().phase_blits[5] = 0xFFFFFFFFu;
  ASSERT_TRUE(present_layer_texture(renderer, patterned(64, 48), cache, canvas, {0, 0, 64, 48}));
  EXPECT_EQ(renderer.stats().phase_blits[5], 0xFFFFFFFFu);
  renderer.set_phase(0);
}

TEST_F(LayerPresent, OpaqueFrameLayerShowsTheSamePixelsAsBlending) {
  // A window of varied colour and alpha under the layer.
  testing_canvas::SoftwareCanvas sw(24, 16);
  // With blending off the fills store their alpha as given. Blended fills would mix each column
  // with what the window held before.
  SDL_SetRenderDrawBlendMode(sw.renderer(), SDL_BLENDMODE_NONE);
  for (int x = 0; x < 24; ++x) {
    SDL_SetRenderDrawColor(sw.renderer(), static_cast<Uint8>(x * 10), static_cast<Uint8>(255 - x * 7),
                           static_cast<Uint8>(x * 3), static_cast<Uint8>(x * 11));
    const SDL_Rect column{x, 0, 1, 16};
    SDL_RenderFillRect(sw.renderer(), &column);
  }
  SDL_SetRenderDrawBlendMode(sw.renderer(), SDL_BLENDMODE_BLEND);
  auto cache = new_overlay_texture_cache(sw.canvas());
  renderer.reset_frame_layer(24, 16);
  renderer.frame_layer() = patterned(24, 16);
  ASSERT_TRUE(present_frame_layer(renderer, cache, sw.canvas(), {0, 0, 24, 16}));
  // An opaque layer shown at its own size is copied without blending; the slot remembers that so
  // the mode is not set again for each frame.
  EXPECT_TRUE(cache.layer_slot.copies_opaque);
  EXPECT_EQ(sw.pixels(), renderer.frame_layer().pixels);
  // One see-through pixel anywhere (in a whole block of the scan or its
  // tail) brings blending back: the window shows through at that pixel.
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{383}}) {
    // Taken before presenting, because the see-through pixel must keep what the window shows at
    // this moment.
    const std::vector<std::uint32_t> before = sw.pixels();
    renderer.frame_layer() = patterned(24, 16);
    // Alpha is 0 but the colour is not, so a copy without blending would leave 0x00123456 in the
    // window and fail the comparison. Index 383 is the last of the 24 * 16 pixels.
    renderer.frame_layer().pixels[at] = 0x00123456u;
    ASSERT_TRUE(present_frame_layer(renderer, cache, sw.canvas(), {0, 0, 24, 16}));
    EXPECT_FALSE(cache.layer_slot.copies_opaque) << at;
    std::vector<std::uint32_t> expected = renderer.frame_layer().pixels;
    expected[at] = before[at];
    EXPECT_EQ(sw.pixels(), expected) << at;
    // An opaque layer again must switch back to plain copying, so the opacity is judged anew for
    // each presentation.
    renderer.frame_layer() = patterned(24, 16);
    ASSERT_TRUE(present_frame_layer(renderer, cache, sw.canvas(), {0, 0, 24, 16}));
    EXPECT_TRUE(cache.layer_slot.copies_opaque) << at;
  }
}

TEST_F(LayerPresent, BlendModeChangesOnlyWhenTheFrameLayerOpacityDoes) {
  const auto modes = [](const RecordingCanvas& c) {
    std::vector<SDL_BlendMode> out;
    for (const auto& call : c.calls()) {
      if (call.kind == CanvasCallKind::SetTextureBlendMode) out.push_back(call.mode);
    }
    return out;
  };
  RecordingCanvas canvas;
  auto cache = new_overlay_texture_cache(canvas);
  renderer.reset_frame_layer(32, 8);
  renderer.frame_layer() = patterned(32, 8);
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 32, 8}));
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 32, 8}));
  // BLEND comes from creating the texture and NONE from finding the layer opaque. The second frame
  // adds no entry.
  EXPECT_EQ(modes(canvas), (std::vector<SDL_BlendMode>{SDL_BLENDMODE_BLEND, SDL_BLENDMODE_NONE}));
  // Shown at another size, or through the general entry, it blends.
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 64, 16}));
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 32, 8}));
  // The general entry blends even though this layer is opaque and shown at its own size. It also
  // leaves the slot in blend mode, which the failure below depends on.
  ASSERT_TRUE(present_layer_texture(renderer, renderer.frame_layer(), cache, canvas, {0, 0, 32, 8}));
  EXPECT_EQ(modes(canvas), (std::vector<SDL_BlendMode>{SDL_BLENDMODE_BLEND, SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND,
                                                       SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND}));
  // A failing switch reports, uploads nothing and is tried again next time.
  renderer.stats() = RenderStats{};
  // The texture fits and is in blend mode, so the next canvas call is the switch to NONE, and that
  // is the one made to fail.
  canvas.fail_at(canvas.call_count(), "lost");
  const auto failed = present_frame_layer(renderer, cache, canvas, {0, 0, 32, 8});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "SDL error: lost");
  EXPECT_EQ(renderer.stats().framebuffer_blits, 0u);
  // The flag may change only after the switch has succeeded; if it were set too early, the next
  // frame would skip the switch and go on blending.
  EXPECT_FALSE(cache.layer_slot.copies_opaque);
  ASSERT_TRUE(present_frame_layer(renderer, cache, canvas, {0, 0, 32, 8}));
  EXPECT_TRUE(cache.layer_slot.copies_opaque);
  EXPECT_EQ(renderer.stats().framebuffer_blits, 1u);
}

TEST_F(LayerPresent, EachFailingCallGivesItsTextCountersAndSlot) {
  struct Case {
    // Offsets count from the start of the second presentation, which needs a larger texture.
    // Offset 2, destroying the old texture, has no row.
    std::size_t fail_at;  // create, blend mode, (destroy old), update, copy
    const char* text;
    std::uint32_t blits;
    bool slot_kept_old;
  } cases[] = {
      {0, "SDL error: no memory", 0, true},
      {1, "SDL error: no memory", 0, true},
      {3, "SDL error: no memory", 0, false},
      {4, "no memory", 1, false},
  };
  for (const auto& c : cases) {
    renderer.stats() = RenderStats{};
    RecordingCanvas canvas;
    auto cache = new_overlay_texture_cache(canvas);
    ASSERT_TRUE(present_layer_texture(renderer, patterned(8, 8), cache, canvas, {0, 0, 8, 8}));
    const auto old = cache.layer_slot.texture;
    // Cleared again so that the blit of the successful first presentation is not counted.
    renderer.stats() = RenderStats{};
    canvas.fail_at(canvas.call_count() + c.fail_at, "no memory");
    const auto result = present_layer_texture(renderer, patterned(16, 8), cache, canvas, {0, 0, 16, 8});
    ASSERT_FALSE(result) << c.fail_at;
    EXPECT_EQ(result.error(), c.text);
    EXPECT_EQ(renderer.stats().framebuffer_blits, c.blits);
    EXPECT_EQ(cache.layer_slot.texture == old, c.slot_kept_old) << c.fail_at;
    EXPECT_EQ(cache.layer_slot.width, c.slot_kept_old ? 8u : 16u);
    // At offset 1 two textures exist for a moment, so the new one must be destroyed on the way
    // out; at 3 and 4 the old one is already gone.
    EXPECT_EQ(canvas.live_textures(), 1u);  // nothing leaks
  }
  // A failed frame presentation still clears the flag.
  RecordingCanvas canvas;
  auto cache = new_overlay_texture_cache(canvas);
  renderer.reset_frame_layer(4, 4);
  renderer.set_single_layer(true);
  // Call 0 is the creation of the texture, so the flag must be cleared even when nothing reached
  // the canvas.
  canvas.fail_at(0, "gone");
  EXPECT_FALSE(present_frame_layer(renderer, cache, canvas, {0, 0, 4, 4}));
  EXPECT_FALSE(renderer.single_layer());
}

TEST_F(LayerPresent, PhaseDurationOnlyOnSuccess) {
  const MonoInstant t0{};
  const PresentResult failed = std::unexpected(std::string("x"));
  // A failed result passes through with its text, and the two seconds are not added.
  EXPECT_EQ(add_phase_duration(renderer.stats(), failed, t0, t0 + std::chrono::seconds(2)).error(), "x");
  EXPECT_EQ(renderer.stats().scene_composite_ms, TimeSpan{});
  EXPECT_TRUE(add_phase_duration(renderer.stats(), {}, t0, t0 + std::chrono::microseconds(1500)));
  // The span is given as seconds and nanoseconds: 1500 microseconds are 1500000 ns.
  EXPECT_EQ(renderer.stats().scene_composite_ms, (TimeSpan{0, 1500000u}));
}

}  // namespace
}  // namespace tavu::view3d
