#pragma once
// The controller help panel under the keyboard help: the built-in controller
// picture with the action of each button beside it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::ui2d {

// The PNG bytes of the built-in controller picture.
std::span<const std::uint8_t> builtin_controller_picture();

struct DecodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row after row
};

// Largest side of a picture the panel decodes; checked before allocating.
inline constexpr std::uint32_t kMaxPictureSide = 4096;

// Decodes PNG bytes to 8-bit RGBA; errors name the picture by `name`.
std::expected<DecodedPicture, std::string> decode_picture_rgba(std::span<const std::uint8_t> png,
                                                               std::string_view name);

// The labels' text scale: the help tables' scale, lowered where the labels
// would not fit their columns.
std::int32_t controller_help_text_scale(ui2d::Screen screen);

// Draws the separator, the picture (decoded and uploaded on every call, the
// texture destroyed on every path) and the button labels.
DrawResult draw_controller_help_panel(Canvas2D& canvas, ui2d::Screen screen,
                                      std::span<const std::uint8_t> picture_png = builtin_controller_picture());

}  // namespace tavu::ui2d
