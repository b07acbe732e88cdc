#include "client/ui2d/canvas.h"

#include <gtest/gtest.h>

#include "client/ui2d/controller_help.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/common/first_screen.h"

namespace tavu::ui2d {
namespace {

using testing_screen::screen;

// A recorded frame (fills, lines and a texture) replayed onto SDL gives the
// same pixels as drawing it there directly.
TEST(ControllerHelp, RecordedFrameReplaysToTheSamePixels) {
  testing_canvas::SoftwareCanvas direct(640, 480);
  testing_canvas::SoftwareCanvas replayed(640, 480);
  direct.clear_black();
  replayed.clear_black();
  ASSERT_TRUE(draw_controller_help_panel(direct.canvas(), screen));
  RecordingCanvas record;
  ASSERT_TRUE(draw_controller_help_panel(record, screen));
  ASSERT_TRUE(record.replay_onto(replayed.canvas()));
  EXPECT_TRUE(direct.pixels() == replayed.pixels());

  // A failing target ends the replay with its error.
  RecordingCanvas failing;
  failing.fail_at(5, "target broke");
  EXPECT_EQ(record.replay_onto(failing).error(), "target broke");
  EXPECT_EQ(failing.live_textures(), 0u);
}

// The clip in force reads back the same from SDL and from a recording, and
// a texture's alpha modulation scales what a copy adds.
TEST(CanvasState, ClipReadBackAndTextureAlphaModulation) {
  testing_canvas::SoftwareCanvas sdl(8, 8);
  RecordingCanvas record;
  for (Canvas2D* canvas : {static_cast<Canvas2D*>(&sdl.canvas()), static_cast<Canvas2D*>(&record)}) {
    EXPECT_EQ(canvas->clip().value(), std::nullopt);
    ASSERT_TRUE(canvas->set_clip(SDL_Rect{1, 2, 3, 4}));
    const auto clip = canvas->clip().value();
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->x, 1);
    EXPECT_EQ(clip->h, 4);
    ASSERT_TRUE(canvas->set_clip(std::nullopt));
    EXPECT_EQ(canvas->clip().value(), std::nullopt);
  }

  sdl.clear_black();
  const std::vector<std::uint32_t> white(4, 0xFFFFFFFFu);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(white.data()), white.size() * 4);
  for (Canvas2D* canvas : {static_cast<Canvas2D*>(&sdl.canvas()), static_cast<Canvas2D*>(&record)}) {
    const auto texture = canvas->create_texture(2, 2, TextureAccess::Static).value();
    ASSERT_TRUE(canvas->update_texture(texture, bytes, 8));
    ASSERT_TRUE(canvas->set_texture_blend_mode(texture, SDL_BLENDMODE_ADD));
    ASSERT_TRUE(canvas->set_texture_alpha_mod(texture, 115));
    ASSERT_TRUE(canvas->copy_texture(texture, SDL_Rect{0, 0, 2, 2}));
    canvas->destroy_texture(texture);
  }
  EXPECT_EQ(sdl.at(0, 0) & 0xFFu, 115u);
  EXPECT_EQ(record.count(CanvasCallKind::SetTextureAlphaMod), 1u);
  testing_canvas::SoftwareCanvas replayed(8, 8);
  replayed.clear_black();
  ASSERT_TRUE(record.replay_onto(replayed.canvas()));
  EXPECT_EQ(replayed.at(1, 1), sdl.at(1, 1));
}

// Batched points and fills give the pixels of one call each, for every
// blend mode and with overlapping and off-target items; SDL and the record
// (replayed) agree.
TEST(CanvasBatches, SamePixelsAsOneCallEach) {
  const std::vector<SDL_Point> points{{1, 1}, {1, 1}, {5, 2}, {15, 15}, {-3, 4}, {16, 0}, {0, 15}, {7, 7}};
  const std::vector<SDL_Rect> rects{{0, 0, 4, 4},   {2, 2, 4, 4}, {3, 3, 4, 4}, {-2, 10, 5, 9},
                                    {14, 14, 6, 6}, {6, 1, 0, 3}, {9, 9, 1, 1}};
  for (const SDL_BlendMode mode : {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_MOD}) {
    const auto draw = [&](Canvas2D& canvas, bool batched) {
      ASSERT_TRUE(canvas.set_blend_mode(mode));
      ASSERT_TRUE(canvas.set_draw_color({200, 90, 40, 100}));
      if (batched) {
        ASSERT_TRUE(canvas.fill_rects(rects));
      } else {
        for (const SDL_Rect& r : rects) ASSERT_TRUE(canvas.fill_rect(r));
      }
      ASSERT_TRUE(canvas.set_draw_color({30, 250, 120, 160}));
      if (batched) {
        ASSERT_TRUE(canvas.points(points));
      } else {
        for (const SDL_Point& p : points) ASSERT_TRUE(canvas.point(p.x, p.y));
      }
    };
    testing_canvas::SoftwareCanvas single(16, 16);
    testing_canvas::SoftwareCanvas batch(16, 16);
    testing_canvas::SoftwareCanvas replayed(16, 16);
    for (auto* c : {&single, &batch, &replayed}) c->clear_black();
    draw(single.canvas(), false);
    draw(batch.canvas(), true);
    RecordingCanvas record;
    draw(record, true);
    ASSERT_TRUE(record.replay_onto(replayed.canvas()));
    EXPECT_TRUE(single.pixels() == batch.pixels()) << mode;
    EXPECT_TRUE(single.pixels() == replayed.pixels()) << mode;
    if (mode != SDL_BLENDMODE_MOD) { EXPECT_NE(single.at(3, 3), 0xFF000000u) << mode; }  // MOD keeps black black
  }
}

// A batch is one recorded call holding its items in order, with the colour
// and blend mode in force; it fails as one call, and an empty batch draws
// nothing on SDL.
TEST(CanvasBatches, RecordedAsOneCallAndFailAsOne) {
  const std::vector<SDL_Point> points{{4, 5}, {1, 2}, {4, 5}};
  const std::vector<SDL_Rect> rects{{1, 2, 3, 4}, {0, 0, 1, 1}};
  RecordingCanvas record(SDL_BLENDMODE_ADD);
  ASSERT_TRUE(record.set_draw_color({1, 2, 3, 4}));
  ASSERT_TRUE(record.points(points));
  ASSERT_TRUE(record.fill_rects(rects));
  ASSERT_EQ(record.calls().size(), 3u);
  const CanvasCall& p = record.calls()[1];
  EXPECT_EQ(p.kind, CanvasCallKind::Points);
  EXPECT_EQ(p.color, (CanvasColor{1, 2, 3, 4}));
  EXPECT_EQ(p.blend, SDL_BLENDMODE_ADD);
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[1].x, 1);
  EXPECT_EQ(p.points[2].y, 5);
  const CanvasCall& f = record.calls()[2];
  EXPECT_EQ(f.kind, CanvasCallKind::FillRects);
  ASSERT_EQ(f.rects.size(), 2u);
  EXPECT_TRUE(SDL_RectEquals(&f.rects[0], &rects[0]));

  RecordingCanvas failing;
  failing.fail_at(1, "Renderer lost");
  ASSERT_TRUE(failing.points(points));
  EXPECT_EQ(failing.fill_rects(rects).error(), "Renderer lost");
  EXPECT_EQ(failing.call_count(), 2u);
  EXPECT_EQ(failing.calls().size(), 1u);

  testing_canvas::SoftwareCanvas sdl(4, 4);
  sdl.clear_black();
  EXPECT_TRUE(sdl.canvas().points({}));
  EXPECT_TRUE(sdl.canvas().fill_rects({}));
  EXPECT_TRUE(sdl.pixels() == std::vector<std::uint32_t>(16, 0xFF000000u));
}

// Layers record as each layer's colour and then its fills (none for an empty
// layer), so recorded sequences read as before; a failure at any call ends
// the layers with its text and makes no later call.
TEST(CanvasBatches, LayersRecordAsColourThenFills) {
  const std::vector<SDL_Rect> first{{1, 2, 3, 4}, {0, 0, 1, 1}};
  const std::vector<SDL_Rect> last{{5, 5, 2, 2}};
  const RectLayer layers[] = {{{1, 2, 3, 4}, first}, {{9, 9, 9, 9}, {}}, {{5, 6, 7, 8}, last}};
  RecordingCanvas record(SDL_BLENDMODE_ADD);
  ASSERT_TRUE(record.fill_rect_layers(layers));
  const struct {
    CanvasCallKind kind;
    CanvasColor color;
    std::size_t rects;
  } want[] = {{CanvasCallKind::SetDrawColor, {1, 2, 3, 4}, 0},
              {CanvasCallKind::FillRects, {1, 2, 3, 4}, 2},
              {CanvasCallKind::SetDrawColor, {9, 9, 9, 9}, 0},
              {CanvasCallKind::SetDrawColor, {5, 6, 7, 8}, 0},
              {CanvasCallKind::FillRects, {5, 6, 7, 8}, 1}};
  ASSERT_EQ(record.calls().size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(record.calls()[i].kind, want[i].kind) << i;
    EXPECT_EQ(record.calls()[i].color, want[i].color) << i;
    EXPECT_EQ(record.calls()[i].rects.size(), want[i].rects) << i;
  }
  EXPECT_EQ(record.current_color(), (CanvasColor{5, 6, 7, 8}));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    RecordingCanvas failing;
    failing.fail_at(i, "Renderer lost");
    EXPECT_EQ(failing.fill_rect_layers(layers).error(), "Renderer lost") << i;
    EXPECT_EQ(failing.call_count(), i + 1) << i;
  }
}

}  // namespace
}  // namespace tavu::ui2d
