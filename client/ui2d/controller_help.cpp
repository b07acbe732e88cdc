/*
 * Draws a help panel for a game controller: a separator line, a picture decoded from PNG bytes,
 * and button names with their actions on either side. The picture passes through
 * decode_picture_rgba into a texture that lives for a single copy, so each draw decodes it again.
 * One text scale serves all labels, found by measuring the same tables that are then drawn. The
 * first failing step ends the panel with its error, and what was already drawn stays.
 */
#include "client/ui2d/controller_help.h"

#include <png.h>

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/panels.h"
#include "client/ui2d/screen.h"
#include "support/try.h"

namespace tavu::assets::generated {
// Declared without a length, so sizeof cannot measure it here; the size has to come from the
// constant beside it.
extern const unsigned char kControllerBasePng[];
extern const std::size_t kControllerBasePngSize;
}  // namespace tavu::assets::generated

namespace tavu::ui2d {

namespace {

constexpr std::string_view kPictureName = "controller base";

struct ButtonLabel {
  std::string_view button;
  std::string_view action;
};

// Table order is row order, top to bottom. With the first value of each position list the rows
// start at y 326, 359, 392 and 425.
constexpr std::array<ButtonLabel, 4> kLeftButtons{{
    {"LT", "DROP BOMBS"},
    {"LB", "YAW LEFT"},
    {"LS", "PITCH / ROLL"},
    {"D-PAD", "LOOK / SELECT"},
}};

// Rows are closer together than on the left: with the first value of each list they run from y 315
// in steps of 20 to 435.
constexpr std::array<ButtonLabel, 7> kRightButtons{{
    {"RT", "FIRE GUNS"},
    {"RB", "YAW RIGHT"},
    {"RS", "THROTTLE"},
    {"Y", "LOAD BOMBS"},
    {"X", "IGNITION"},
    {"B", "BACK / READY ROOM"},
    {"A", "SPAWN / CONFIRM"},
}};

// Destroys the texture when the panel leaves, whatever the path.
class TextureGuard {
 public:
  TextureGuard(Canvas2D& canvas, TextureHandle texture) : canvas_(canvas), texture_(texture) {}
  // A copy would destroy the same handle a second time.
  TextureGuard(const TextureGuard&) = delete;
  TextureGuard& operator=(const TextureGuard&) = delete;
  ~TextureGuard() { canvas_.destroy_texture(texture_); }

 private:
  Canvas2D& canvas_;
  TextureHandle texture_;
};

// Stretches the picture to the destination whatever its own proportions.
DrawResult draw_picture(Canvas2D& canvas, std::span<const std::uint8_t> png, const SDL_Rect& destination) {
  auto picture = decode_picture_rgba(png, kPictureName);
  if (!picture) return support::forward_error(picture);
  const auto width = static_cast<int>(picture->width);
  const auto height = static_cast<int>(picture->height);
  std::vector<std::uint8_t> argb(picture->rgba.size());
  for (std::size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
    // Reorders R, G, B, A bytes into one ARGB8888 word: 11 22 33 80 (hex) becomes 0x80112233. The
    // memcpy stores it in the machine's byte order, which is how the format is defined, without
    // needing aligned bytes.
    const std::uint32_t word = std::uint32_t{picture->rgba[i + 3]} << 24 | std::uint32_t{picture->rgba[i]} << 16 |
                               std::uint32_t{picture->rgba[i + 1]} << 8 | picture->rgba[i + 2];
    std::memcpy(&argb[i], &word, 4);
  }
  auto texture = canvas.create_texture(width, height, TextureAccess::Static);
  if (!texture) return support::forward_error(texture);
  // Made only once the handle is known to be good. Every return below, including the last,
  // finishes its canvas call before the guard destroys the texture.
  const TextureGuard guard(canvas, *texture);
  if (auto r = canvas.set_texture_blend_mode(*texture, SDL_BLENDMODE_BLEND); !r) return r;
  // Rows are packed without padding, so the pitch is four bytes per pixel times the width.
  if (auto r = canvas.update_texture(*texture, argb, width * 4); !r) return r;
  return canvas.copy_texture(*texture, destination);
}

}  // namespace

std::span<const std::uint8_t> builtin_controller_picture() {
  return {assets::generated::kControllerBasePng, assets::generated::kControllerBasePngSize};
}

// Uses libpng's simplified API, which reports failure by returning 0 and leaving its text in
// image.message. Each path out releases the read state, and the name prefixes every error.
std::expected<DecodedPicture, std::string> decode_picture_rgba(std::span<const std::uint8_t> png,
                                                               std::string_view name) {
  png_image image;
  // libpng expects the structure zeroed with only the version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(fmt::format("{} png header failed: {}", name, message));
  }
  // Checked from the header alone, before any pixel memory is allocated, so a huge declared size
  // costs nothing.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return std::unexpected(
        fmt::format("{} png size {}x{} is outside 1 to {} per side", name, image.width, image.height, kMaxPictureSide));
  }
  // Palette images are expanded, grey is spread to three channels and
  // 16-bit samples are reduced, all by asking for 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  DecodedPicture out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  // PNG_IMAGE_SIZE depends on the format set above. png_image_finish_read is given no buffer
  // length, so this equality is what guarantees that its output fits; a 300 x 150 picture needs
  // 180000 bytes.
  if (PNG_IMAGE_SIZE(image) != expected) {
    const std::size_t got = PNG_IMAGE_SIZE(image);
    png_image_free(&image);
    return std::unexpected(fmt::format("{} png decoded {} rgba bytes, expected {}", name, got, expected));
  }
  out.rgba.resize(expected);
  // A row stride of 0 means tightly packed rows. No background colour is needed because the output
  // keeps its alpha.
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(fmt::format("{} png decode failed: {}", name, message));
  }
  png_image_free(&image);
  return out;
}

namespace {

// Whether every button label fits its place at text scale t: a left action
// ends before its right-aligned button name, a right button name before its
// action, and a right action inside the screen's margin.
bool controller_labels_fit(ui2d::Screen screen, std::int32_t t) {
  // The column positions here repeat those in draw_controller_help_panel; moving a column there
  // without changing it here makes this check measure the wrong layout.
  const std::int32_t gap = bitmap_text_width(" ", t);
  for (const ButtonLabel& b : kLeftButtons) {
    const std::int32_t name_x = screen.at({166, 266, 332, 498}) - bitmap_text_width(b.button, t);
    // Supposing 7 pixels per character, LOOK / SELECT with its gap ends at 18 + 91 + 7 = 116,
    // before D-PAD at 166 - 35 = 131. At 8 it would end at 130, past 126, and fail.
    if (screen.at({18, 29, 36, 54}) + bitmap_text_width(b.action, t) + gap > name_x) return false;
  }
  for (const ButtonLabel& b : kRightButtons) {
    // Names may touch the action column but not enter it; no gap is demanded here, unlike on the
    // left.
    if (screen.at({468, 749, 936, 1404}) + bitmap_text_width(b.button, t) > screen.at({490, 784, 980, 1470}))
      return false;
    if (screen.at({490, 784, 980, 1470}) + bitmap_text_width(b.action, t) >
        screen.width() - screen.at({16, 26, 32, 48}))
      return false;
  }
  return true;
}

}  // namespace

// Scale 1 is the floor and is returned even if the labels still do not fit.
std::int32_t controller_help_text_scale(ui2d::Screen screen) {
  // The help tables' scale grows faster than this panel's columns at the
  // larger presets, where the labels would run into the button names and off
  // the screen: step down until they fit.
  std::int32_t t = fitting_help_scale(screen, screen.large_text_scale());
  while (t > 1 && !controller_labels_fit(screen, t)) --t;
  return t;
}

DrawResult draw_controller_help_panel(Canvas2D& canvas, ui2d::Screen screen,
                                      std::span<const std::uint8_t> picture_png) {
  const std::int32_t margin = screen.at({16, 26, 32, 48});
  const std::int32_t separator_y = screen.at({305, 488, 610, 915});
  if (auto r = canvas.set_draw_color(color_from_word(palette::kBoxFrame)); !r) return r;
  if (auto r = canvas.line(margin, separator_y, screen.width() - margin, separator_y); !r) return r;

  const SDL_Rect picture{screen.at({170, 272, 340, 510}), screen.at({318, 509, 636, 954}),
                         screen.at({300, 480, 600, 900}), screen.at({150, 240, 300, 450})};
  // Drawn before the labels because the two overlap slightly: with the first values the picture
  // covers x 170 to 469 while the right-hand names start at 468, so the text must land on top.
  if (auto r = draw_picture(canvas, picture_png, picture); !r) return r;

  const std::int32_t t = controller_help_text_scale(screen);
  for (std::size_t i = 0; i < kLeftButtons.size(); ++i) {
    const std::int32_t y = screen.at({326, 522, 652, 978}) + static_cast<std::int32_t>(i) * screen.at({33, 53, 66, 99});
    if (auto r = draw_bitmap_text(canvas, screen.at({18, 29, 36, 54}), y, kLeftButtons[i].action, palette::kLightText,
                                  t, true);
        !r) {
      return r;
    }
    // The names share a right edge, so each start is found by subtracting the name's own width at
    // this scale.
    const std::int32_t end = screen.at({166, 266, 332, 498});
    if (auto r = draw_bitmap_text(canvas, end - bitmap_text_width(kLeftButtons[i].button, t), y, kLeftButtons[i].button,
                                  palette::kAmber, t, true);
        !r) {
      return r;
    }
  }
  for (std::size_t i = 0; i < kRightButtons.size(); ++i) {
    const std::int32_t y = screen.at({315, 504, 630, 945}) + static_cast<std::int32_t>(i) * screen.at({20, 32, 40, 60});
    if (auto r = draw_bitmap_text(canvas, screen.at({468, 749, 936, 1404}), y, kRightButtons[i].button, palette::kAmber,
                                  t, true);
        !r) {
      return r;
    }
    if (auto r = draw_bitmap_text(canvas, screen.at({490, 784, 980, 1470}), y, kRightButtons[i].action,
                                  palette::kLightText, t, true);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace tavu::ui2d
