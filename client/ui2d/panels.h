#pragma once
// Shared 2D pieces placed on the logical screen of a layout:
// gauge bars, the centred dialog panel, label and value, the 3D view's text
// panel, the three-letter indicator box and the help overlay's text scale.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::ui2d {

struct PanelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PanelRect&) const = default;
};

// Framed gauges; the fill takes the word's colour at full alpha. A fraction
// that is not a number fills nothing.
DrawResult draw_horizontal_bar(Canvas2D& canvas, PanelRect rect, float fraction, std::uint32_t colour);
DrawResult draw_vertical_bar(Canvas2D& canvas, PanelRect rect, float fraction, std::uint32_t colour);

// The dialog panel of a 640x480 reference size scaled to the screen, at
// least `minimum_width` wide, centred; returns its rectangle.
std::expected<PanelRect, std::string> draw_centered_panel(Canvas2D& canvas, ui2d::Screen screen,
                                                          std::uint32_t reference_width, std::uint32_t reference_height,
                                                          std::int32_t minimum_width);

// Label in grey, then the value one cell after it; returns the x just right
// of the value.
std::expected<std::int32_t, std::string> draw_label_value(Canvas2D& canvas, std::int32_t x, std::int32_t y,
                                                          std::string_view label, std::string_view value,
                                                          std::uint32_t value_colour, std::int32_t scale);

// The 3D view's title panel at the top left.
DrawResult draw_view_text_panel(Canvas2D& canvas, ui2d::Screen screen, std::string_view title, std::string_view hint,
                                std::optional<std::string_view> third_line);

// A three-letter indicator box, lit in the colour when active.
DrawResult draw_framed_panel(Canvas2D& canvas, ui2d::Screen screen, PanelRect rect, std::string_view label, bool active,
                             std::uint32_t colour);

// Widest key and description texts of both help tables at a scale.
std::int32_t max_bitmap_text_width(std::int32_t scale);
std::int32_t max_help_description_width(std::int32_t scale);
// Whether both help tables fit one help column at the scale.
bool overlay_text_fits(ui2d::Screen screen, std::int32_t scale);
// The largest scale from `largest` down to 2 that fits, else 1.
std::int32_t fitting_help_scale(ui2d::Screen screen, std::int32_t largest);

}  // namespace tavu::ui2d
