#include "client/ui2d/canvas.h"

#include <gtest/gtest.h>

#include "client/ui2d/controller_help.h"
#include "client/ui2d/ui_scale.h"
#include "tests/common/software_canvas.h"

namespace tavu::ui2d {
namespace {

// A recorded frame (fills, lines and a texture) replayed onto SDL gives the
// same pixels as drawing it there directly.
TEST(ControllerHelp, RecordedFrameReplaysToTheSamePixels) {
  set_ui_scale(0);
  testing_canvas::SoftwareCanvas direct(640, 480);
  testing_canvas::SoftwareCanvas replayed(640, 480);
  direct.clear_black();
  replayed.clear_black();
  ASSERT_TRUE(draw_controller_help_panel(direct.canvas()));
  RecordingCanvas record;
  ASSERT_TRUE(draw_controller_help_panel(record));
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

}  // namespace
}  // namespace tavu::ui2d
