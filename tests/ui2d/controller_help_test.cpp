/*
 * Checks the controller help panel by drawing it onto recording canvases and reading back the
 * calls. Expected positions are pixel numbers for one screen, repeated at a larger preset, and a
 * separate test does the column arithmetic at four presets. Picture bytes can be passed in place
 * of the built-in ones, which is how broken and odd-sized PNGs reach the decoder. The last test
 * uses a good run as a list of call indices and fails them one after another to see that the
 * texture is released.
 */
#include "client/ui2d/controller_help.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::ui2d {
namespace {

using testing_screen::screen;

// Makes a valid PNG with all bytes of its pixels equal. The first write has no buffer and yields
// the size to allocate; the second fills the buffer and sets `size` to the bytes used, so the
// result is trimmed to that.
std::vector<std::uint8_t> encode(std::uint32_t width, std::uint32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0x7f);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}

TEST(ControllerHelp, BuiltInPictureAndLabelPositions) {
  const auto picture = decode_picture_rgba(builtin_controller_picture(), "controller base");
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 300u);
  EXPECT_EQ(picture->height, 150u);

  RecordingCanvas canvas;
  ASSERT_TRUE(draw_controller_help_panel(canvas, screen));
  const CanvasCall* line = nullptr;
  const CanvasCall* copy = nullptr;
  // Keeps the first line but the last texture copy. The pointers refer into the canvas's record,
  // so `canvas` must not be drawn on again while they are in use.
  for (const CanvasCall& c : canvas.calls()) {
    if (c.kind == CanvasCallKind::Line && line == nullptr) line = &c;
    if (c.kind == CanvasCallKind::CopyTexture) copy = &c;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->rect.x, 16);
  EXPECT_EQ(line->rect.y, 305);
  // A recorded line holds its end point in w and h, so 624 is the x where the line ends, not its
  // length.
  EXPECT_EQ(line->rect.w, 624);
  EXPECT_EQ(line->color, color_from_word(palette::kBoxFrame));
  ASSERT_NE(copy, nullptr);
  const SDL_Rect where{170, 318, 300, 150};
  EXPECT_TRUE(SDL_RectEquals(&copy->rect, &where));
  EXPECT_TRUE(testing::has_text(canvas, 18, 326, "DROP BOMBS", palette::kLightText, 1));
  // Button names in this column end at x 166: "LT" is 11 pixels wide at scale 1, so it starts at
  // 155.
  EXPECT_TRUE(testing::has_text(canvas, 166 - 11, 326, "LT", palette::kAmber, 1));
  EXPECT_TRUE(testing::has_text(canvas, 468, 435, "A", palette::kAmber, 1));
  EXPECT_TRUE(testing::has_text(canvas, 490, 435, "SPAWN / CONFIRM", palette::kLightText, 1));
  EXPECT_EQ(canvas.live_textures(), 0u);

  // Hides the outer `screen` from here on. The positions below are three times those above, such
  // as 3 * 468 = 1404 and 3 * 435 = 1305.
  const ui2d::Screen screen(3);
  RecordingCanvas big;
  ASSERT_TRUE(draw_controller_help_panel(big, screen));
  const std::int32_t t = controller_help_text_scale(screen);
  EXPECT_TRUE(testing::has_text(big, 54, 978, "DROP BOMBS", palette::kLightText, t));
  EXPECT_TRUE(testing::has_text(big, 1404, 945 + 6 * 60, "A", palette::kAmber, t));
}

// At every preset the labels keep to their columns: the help tables' own
// scale would run "LOOK / SELECT" into "D-PAD" and "BACK / READY ROOM" off
// the screen at the two largest.
TEST(ControllerHelp, LabelsFitTheirColumnsAtEveryPreset) {
  const std::int32_t expected_scale[] = {1, 2, 2, 3};
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    const ui2d::Screen screen(preset);
    const std::int32_t t = controller_help_text_scale(screen);
    EXPECT_EQ(t, expected_scale[preset]) << int{preset};
    const std::int32_t gap = bitmap_text_width(" ", t);
    EXPECT_LE(screen.at({18, 29, 36, 54}) + bitmap_text_width("LOOK / SELECT", t) + gap,
              screen.at({166, 266, 332, 498}) - bitmap_text_width("D-PAD", t))
        << int{preset};
    // The right column must end before the margin. At the first preset 17 characters take 101
    // pixels, so 490 + 101 = 591 against 640 - 16 = 624.
    EXPECT_LE(screen.at({490, 784, 980, 1470}) + bitmap_text_width("BACK / READY ROOM", t),
              screen.width() - screen.at({16, 26, 32, 48}))
        << int{preset};
  }
}

TEST(ControllerHelp, BrokenPictureBytes) {
  const auto good = encode(10, 5);
  // The image data cut short: the header reads, the rows do not.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 20);
  // Just the start of the error is compared, since the text after the colon is the decoder's own.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string prefix;
  };
  const Case cases[] = {
      {{}, "controller base png header failed: "},
      {{'n', 'o', 't', ' ', 'p', 'n', 'g'}, "controller base png header failed: "},
      {truncated, "controller base png decode failed: "},
      {encode(5000, 1), "controller base png size 5000x1 is outside 1 to 4096 per side"},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    const auto r = draw_controller_help_panel(canvas, screen, c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.prefix.size()), c.prefix) << r.error();
    // Decoding comes before texture creation, so a bad picture leaves nothing to release.
    EXPECT_EQ(canvas.count(CanvasCallKind::CreateTexture), 0u);
  }
  // Another size is still stretched into the picture rectangle.
  RecordingCanvas canvas;
  ASSERT_TRUE(draw_controller_help_panel(canvas, screen, good));
  for (const CanvasCall& c : canvas.calls()) {
    if (c.kind == CanvasCallKind::CreateTexture) { EXPECT_EQ(c.rect.w, 10); }
    if (c.kind == CanvasCallKind::CopyTexture) { EXPECT_EQ(c.rect.w, 300); }
  }
}

TEST(ControllerHelp, TextureDestroyedOnEveryPath) {
  RecordingCanvas ok;
  ASSERT_TRUE(draw_controller_help_panel(ok, screen));
  for (std::size_t i = 0; i < ok.call_count(); ++i) {
    RecordingCanvas canvas;
    canvas.fail_at(i, "broken");
    const auto r = draw_controller_help_panel(canvas, screen);
    // Indices match because both runs make the same calls up to the failure. The injected error
    // has no effect on a destroy call, so the draw's result is not checked there.
    if (ok.calls()[i].kind == CanvasCallKind::DestroyTexture) continue;  // cannot fail
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), "broken");
    EXPECT_EQ(canvas.live_textures(), 0u) << i;
  }
}

}  // namespace
}  // namespace tavu::ui2d
