#pragma once
// Small drawing steps shared by the frame's 2D elements: set the colour
// word, then one fill, outline or line; the first error is passed up.

#include <cstdint>
#include <string_view>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/canvas.h"

namespace tavu::hud {

inline ui2d::DrawResult fill_with(ui2d::Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(colour)); !r) return r;
  return canvas.fill_rect(rect);
}

inline ui2d::DrawResult outline_with(ui2d::Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(colour)); !r) return r;
  return canvas.outline_rect(rect);
}

inline ui2d::DrawResult line_with(ui2d::Canvas2D& canvas, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(colour)); !r) return r;
  return canvas.line(x1, y1, x2, y2);
}

// The HUD's labels: bitmap text, upper-cased.
inline ui2d::DrawResult upper_text(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view t,
                                   std::uint32_t colour, std::int32_t scale) {
  return ui2d::draw_bitmap_text(canvas, x, y, t, colour, scale, true);
}

}  // namespace tavu::hud
