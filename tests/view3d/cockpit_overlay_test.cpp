// Cockpit overlay textures: which muzzle flash lights the cockpit, the
// overlay and glow pixels, the texture cache across frames, odd overlay
// sizes, failures, and the real overlay and panel drawn through SDL.

#include "client/view3d/cockpit/cockpit_overlay_textures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/view3d/cockpit/instrument_panel.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/cockpit_sheets.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using client_assets::OverlayBitmap;
using client_assets::OverlaySpan;
using client_assets::OverlaySpans;
using testing::rgba_image;
using ui2d::CanvasCallKind;
using ui2d::RecordingCanvas;

constexpr ViewportRect kView{0, 0, 640, 480};

MuzzleFlashMark mark(std::int32_t x, std::uint32_t age, std::uint8_t right = 0) {
  MuzzleFlashMark m;
  m.x = x;
  m.y = 279;
  m.age = age;
  m.right_side = right;
  return m;
}

TEST(CockpitOverlayReaction, EarliestOfTheFreshestMarksLeads) {
  struct Case {
    std::vector<MuzzleFlashMark> marks;
    std::optional<std::int32_t> x;
    std::uint8_t alpha;
  };
  const std::vector<Case> cases = {
      {{mark(1, 3), mark(2, 1)}, 2, 255},
      {{mark(1, 4), mark(2, 5)}, std::nullopt, 0},
      {{mark(1, 2), mark(2, 2)}, 1, 115},
      {{}, std::nullopt, 0},
      {{mark(1, 5), mark(2, 0), mark(3, 0)}, 2, 255},
      {{mark(1, 3), mark(2, 2), mark(3, 1), mark(4, 1)}, 3, 255},
      {{mark(1, 3)}, 1, 115},
  };
  for (const Case& c : cases) {
    const auto source = choose_reaction_source(c.marks);
    ASSERT_EQ(source.has_value(), c.x.has_value());
    if (!source) continue;
    EXPECT_EQ(source->x, *c.x);
    EXPECT_EQ(source->alpha, c.alpha);
    EXPECT_EQ(source->y_offset, 0);
    EXPECT_EQ(source->point(), (ReactionPoint{*c.x, 279, 0}));
  }
  const MuzzleFlashMark right = mark(7, 0, 1);
  EXPECT_EQ(choose_reaction_source(std::span(&right, 1))->point().right_side, 1);
}

TEST(CockpitOverlayPixels, BitmapsAndSpansBecomeArgbWords) {
  // A 2 x 2 bitmap holding one whole pixel and part of a second.
  const OverlayBitmap short_bitmap = rgba_image(2, 2, {1, 2, 3, 4, 9, 9});
  EXPECT_EQ(overlay_pixels(short_bitmap), (std::vector<std::uint32_t>{0x04010203u, 0, 0, 0}));

  OverlaySpans spans;
  spans.width = 4;
  spans.height = 2;
  spans.spans = {
      {static_cast<std::uint32_t>(-5), 9, 0, {10, 20, 30, 255}},  // clamped to the whole row
      {0, 3, 2, {1, 1, 1, 255}},                                  // the row below the overlay
      {2, 1, 1, {1, 1, 1, 255}},                                  // empty
      {3, 7, 1, {40, 50, 60, 255}},
  };
  const std::uint32_t a = 0xFF0A141Eu, b = 0xFF28323Cu;
  EXPECT_EQ(overlay_pixels(OverlayBitmap(spans)), (std::vector<std::uint32_t>{a, a, a, a, 0, 0, 0, b}));

  // Width 0 gives one transparent column.
  EXPECT_EQ(overlay_pixels(OverlayBitmap(rgba_image(0, 3, {}))), (std::vector<std::uint32_t>(3, 0u)));
}

// A 640 x 480 overlay over a 640 x 480 view: overlay pixels are design units.
TEST(CockpitOverlayPixels, GlowFollowsCoverageAndDistance) {
  struct Case {
    std::uint8_t mask;
    std::int32_t distance;  // pixels to the right of the flash
    std::uint8_t narrow, wide;
  };
  const std::vector<Case> cases = {
      {255, 0, 37, 0}, {128, 0, 19, 0}, {127, 0, 18, 15}, {13, 0, 2, 15},  {12, 0, 2, 0},
      {0, 0, 0, 0},    {255, 32, 9, 0}, {255, 64, 0, 0},  {100, 95, 0, 4}, {100, 190, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.mask) << " at " << c.distance);
    std::vector<std::uint8_t> bytes(640 * 480 * 4, 0);
    bytes[(200 * 640 + 300 + c.distance) * 4 + 3] = c.mask;
    const OverlayBitmap overlay = rgba_image(640, 480, bytes);
    // The same design point through an offset, doubled view.
    const ViewportRect view{100, 50, 1280, 960};
    const ReactionPoint point{100 + 600, 50 + 400, 0};
    const std::size_t at = 200 * 640 + 300 + static_cast<std::size_t>(c.distance);
    const auto narrow = reaction_glow_pixels(overlay, view, point, ReactionPass::Narrow);
    const auto wide = reaction_glow_pixels(overlay, view, point, ReactionPass::Wide);
    EXPECT_EQ(narrow[at] >> 24, c.narrow);
    EXPECT_EQ(wide[at] >> 24, c.wide);
    if (c.narrow != 0) { EXPECT_EQ(narrow[at] & 0xFFFFFFu, 0xFF7C1Eu); }
    if (c.wide != 0) { EXPECT_EQ(wide[at] & 0xFFFFFFu, 0xFF963Cu); }
    EXPECT_EQ(std::count_if(narrow.begin(), narrow.end(), [](std::uint32_t w) { return w != 0; }), c.narrow ? 1 : 0);
  }

  // Spans count as full coverage wherever they lie, even partly outside.
  OverlaySpans spans;
  spans.width = 640;
  spans.height = 480;
  spans.spans = {{static_cast<std::uint32_t>(-20), 300, 200, {0, 0, 0, 255}}};
  const auto glow = reaction_glow_pixels(OverlayBitmap(spans), kView, {300, 200, 0}, ReactionPass::Narrow);
  EXPECT_EQ(glow[200 * 640 + 300] >> 24, 37u);
  EXPECT_EQ(glow[200 * 640 + 301], 0u);
  EXPECT_EQ(glow[201 * 640 + 300], 0u);
}

std::size_t creates(const RecordingCanvas& canvas) { return canvas.count(CanvasCallKind::CreateTexture); }

TEST(CockpitOverlayCache, OneTexturePerKeyAcrossFrames) {
  RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const OverlayBitmap overlay = rgba_image(4, 2, std::vector<std::uint8_t>(32, 200));
  const OverlayBitmap other = rgba_image(4, 2, std::vector<std::uint8_t>(32, 200));
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, overlay));
    ASSERT_TRUE(cockpit_reaction_texture(cache, canvas, kView, overlay, {248 + frame, 279, 0}, 255));
  }
  EXPECT_EQ(creates(canvas), 3u);  // the overlay, its narrow and its wide glow
  EXPECT_EQ(canvas.count(CanvasCallKind::CopyTexture), 9u);
  ASSERT_TRUE(cockpit_reaction_texture(cache, canvas, kView, overlay, {392, 279, 1}, 115));
  EXPECT_EQ(creates(canvas), 5u);  // the other gun has its own glow
  ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, other));
  EXPECT_EQ(creates(canvas), 6u);

  // The calls of one texture's life: static, blend mode, upload, then each
  // frame the alpha modulation and a copy over the view.
  std::vector<ui2d::CanvasCall> first;
  for (const auto& call : canvas.calls()) {
    if (call.texture == 1) first.push_back(call);
  }
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(first[0].kind, CanvasCallKind::CreateTexture);
  EXPECT_EQ(first[0].access, ui2d::TextureAccess::Static);
  EXPECT_EQ(first[0].rect.w, 4);
  EXPECT_EQ(first[1].mode, SDL_BLENDMODE_BLEND);
  EXPECT_EQ(first[2].pitch, 16);
  EXPECT_EQ(first[3].kind, CanvasCallKind::SetTextureAlphaMod);
  EXPECT_EQ(first[3].alpha, 255);
  EXPECT_EQ(first[4].rect.w, 640);
  std::vector<std::uint8_t> reaction_alphas;
  std::vector<SDL_BlendMode> reaction_modes;
  for (const auto& call : canvas.calls()) {
    if (call.texture < 2 || call.texture > 5) continue;  // the glow textures
    if (call.kind == CanvasCallKind::SetTextureAlphaMod) reaction_alphas.push_back(call.alpha);
    if (call.kind == CanvasCallKind::SetTextureBlendMode) reaction_modes.push_back(call.mode);
  }
  EXPECT_EQ(reaction_alphas, (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 115, 115}));
  EXPECT_EQ(reaction_modes.front(), SDL_BLENDMODE_ADD);

  reset_overlay_texture_cache(cache);
  EXPECT_EQ(canvas.live_textures(), 0u);
  ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, overlay));
  EXPECT_EQ(creates(canvas), 7u);
}

TEST(CockpitOverlayCache, OddSizes) {
  RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  // Width 0: a one-pixel-wide texture uploaded with its own pitch.
  const OverlayBitmap zero_width = rgba_image(0, 3, {});
  ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, zero_width));
  ASSERT_TRUE(cockpit_reaction_texture(cache, canvas, kView, zero_width, {0, 0, 0}, 255));
  for (const auto& call : canvas.calls()) {
    if (call.kind == CanvasCallKind::CreateTexture) {
      EXPECT_EQ(call.rect.w, 1);
      EXPECT_EQ(call.rect.h, 3);
    }
    if (call.kind == CanvasCallKind::UpdateTexture) {
      EXPECT_EQ(call.pitch, 4);
      EXPECT_EQ(call.pixels.size(), 12u);
    }
  }

  // Larger than 4096 on a side: not drawn, one line however often asked.
  canvas.clear_record();
  OverlaySpans huge;
  huge.width = 4097;
  huge.height = 2;
  const OverlayBitmap oversized(huge);
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, oversized));
    ASSERT_TRUE(cockpit_reaction_texture(cache, canvas, kView, oversized, {0, 0, 0}, 255));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_NE(err.find("width=4097"), std::string::npos);
  EXPECT_TRUE(canvas.calls().empty());
  reset_overlay_texture_cache(cache);  // the remembered key holds no texture to destroy
  EXPECT_EQ(canvas.count(CanvasCallKind::DestroyTexture), 3u);
}

TEST(CockpitOverlayCache, FailuresReturnTheirTextAndKeepNothingHalfMade) {
  const OverlayBitmap overlay = rgba_image(2, 2, std::vector<std::uint8_t>(16, 255));
  // Calls of a first frame: create, blend mode, upload, alpha, copy.
  for (std::size_t n = 0; n < 5; ++n) {
    RecordingCanvas canvas;
    OverlayTextureCache cache = new_overlay_texture_cache(canvas);
    canvas.fail_at(n, "no texture");
    const auto result = forward_overlay_texture(cache, canvas, kView, overlay);
    ASSERT_FALSE(result) << n;
    EXPECT_EQ(result.error(), "no texture");
    EXPECT_EQ(canvas.live_textures(), n < 3 ? 0u : 1u) << n;
    EXPECT_EQ(cache.overlay_textures.size(), n < 3 ? 0u : 1u) << n;
    ASSERT_TRUE(forward_overlay_texture(cache, canvas, kView, overlay));
    EXPECT_EQ(creates(canvas), n < 3 ? 1u + (n > 0) : 1u) << n;
  }
  // The wide pass failing after the narrow one was drawn.
  RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  canvas.fail_at(5, "wide failed");
  EXPECT_EQ(cockpit_reaction_texture(cache, canvas, kView, overlay, {0, 0, 0}, 255).error(), "wide failed");
  EXPECT_EQ(cache.reaction_textures.size(), 1u);
}

// The real forward overlay of the first type, its glow and a fully powered
// panel, drawn through SDL's software renderer and read back.
TEST(CockpitOverlayPicture, RealOverlayGlowAndPanelThroughSdl) {
  const auto& assets = testing::builtin_assets();
  const auto* aircraft = client_assets::find_aircraft_assets(assets, "aircraft/type_a");
  ASSERT_NE(aircraft, nullptr);
  ASSERT_TRUE(aircraft->overlay_forward.has_value());
  ASSERT_TRUE(assets.cockpit_glyph_sheets.has_value());
  const OverlayBitmap& overlay = *aircraft->overlay_forward;

  state::ClientState state = testing::scene_state();
  testing::add_flown_aircraft(state, {.id = "own", .yaw_mdeg = 30000, .vx = 60000, .vy = 20000});
  testing::make_local(state, "own");
  auto& own = state.fleet.aircraft.find("own")->second;
  own.height_above_ground_mm = 450000;
  own.fuel_remaining_milli = 72000;
  own.primary_ammo_remaining = 480;
  own.bombs_remaining = 3;
  state.fleet.ignition_on_since_tick = 100;
  state.session.tick = 400;

  auto draw = [&](testing_canvas::SoftwareCanvas& sdl, bool glow) {
    sdl.clear_black();
    SDL_SetRenderDrawColor(sdl.renderer(), 120, 160, 210, 255);
    SDL_RenderClear(sdl.renderer());
    OverlayTextureCache cache = new_overlay_texture_cache(sdl.canvas());
    const ViewportRect view{0, 0, static_cast<std::uint32_t>(sdl.width()), static_cast<std::uint32_t>(sdl.height())};
    ASSERT_TRUE(forward_overlay_texture(cache, sdl.canvas(), view, overlay));
    if (glow) {
      const ReactionPoint left{248 * sdl.width() / 640, 279 * sdl.height() / 480, 0};
      ASSERT_TRUE(cockpit_reaction_texture(cache, sdl.canvas(), view, overlay, left, 255));
    }
    ASSERT_TRUE(draw_instrument_panel(sdl.canvas(), view, testing::kept_scene(state), *assets.cockpit_glyph_sheets, 0));
  };
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}}) {
    testing_canvas::SoftwareCanvas plain(w, h), lit(w, h);
    draw(plain, false);
    draw(lit, true);
    const auto before = plain.pixels();
    const auto after = lit.pixels();
    // The glow only adds light, and only near the left muzzle.
    std::size_t brighter = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = before[static_cast<std::size_t>(y) * w + x];
        const std::uint32_t q = after[static_cast<std::size_t>(y) * w + x];
        if (p == q) continue;
        ++brighter;
        EXPECT_GE((q >> 16) & 0xFF, (p >> 16) & 0xFF);
        EXPECT_LT(std::abs(x * 640 / w - 248), 200) << x << "," << y;
      }
    }
    EXPECT_GT(brighter, 100u);
    // Something of the panel is drawn in its cyan over the lower part.
    std::size_t cyan = 0;
    for (std::size_t i = static_cast<std::size_t>(h) * 3 / 4 * w; i < after.size(); ++i) {
      if (((after[i] >> 8) & 0xFF) > 200 && ((after[i] >> 16) & 0xFF) < 150) ++cyan;
    }
    EXPECT_GT(cyan, 20u);
    if (const char* dir = std::getenv("TAVU_TEST_PICTURE_DIR")) {
      testing_golden::Picture picture{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), after};
      testing_golden::write_png(std::filesystem::path(dir) / ("cockpit_" + std::to_string(w) + ".png"), picture);
    }
  }
}

}  // namespace
}  // namespace tavu::view3d
