#pragma once
// Glyph-sheet drawing of the cockpit panel. Positions are panel units of a
// 640 x 480 design space laid over the view rectangle; every source pixel
// becomes one filled rectangle in the renderer's current blend mode, so no
// texture is made. A panel text element fades with the panel's power
// sequence and is drawn as two additive glow passes and one core pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/assets/glyph_sheets.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/raster/pixel_layer.h"

namespace tavu::view3d {

// Drawing results of the cockpit: SDL's error text on failure.
using CockpitResult = std::expected<void, std::string>;

// Window pixels of a panel-unit coordinate: round(u * w / 640 + x) and
// round(v * h / 480 + y) in f32, clamped to +-2^30 (NaN gives 0).
std::int32_t panel_x(const ViewportRect& view, float u);
std::int32_t panel_y(const ViewportRect& view, float v);
// Window pixels of a panel-unit width or height: max(1, round(s * w / 640)).
std::int32_t panel_width(const ViewportRect& view, float s);
std::int32_t panel_height(const ViewportRect& view, float t);
// A rectangle in panel units, sized by the rules above.
SDL_Rect panel_rect(const ViewportRect& view, float u, float v, float width, float height);
// A rectangle with its position clamped to +-2^30 and its size to 1..2^30-1.
SDL_Rect clamped_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// A static layout record of one text element of the panel.
struct CockpitTextElement {
  std::string_view sheet_id;
  float x = 0.0f;
  float y = 0.0f;  // the text is drawn 62 panel units lower
  float scale = 1.0f;
  std::uint32_t start_tick = 0;
  bool centred = false;
};

// The panel's power sequence: mode OFF after the ignition went off, else ON;
// `elapsed` counts ticks from the mode's start.
struct PanelPower {
  bool power_off = false;
  std::uint32_t elapsed = 0;
};

// How far an element with this start tick has faded in (ON) or out (OFF),
// in (0, 1]; nothing while it is not drawn.
std::optional<float> element_factor(std::uint32_t start_tick, const PanelPower& power);

// A colour that replaces a bitmap's colour; its alpha scales the output.
struct BitmapTint {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct BitmapCell {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Draws one cell of the bitmap at panel position (x, y), each source pixel
// `scale` panel units wide. Pixels outside the bitmap or its data are skipped.
CockpitResult blit_bitmap_region(ui2d::Canvas2D& canvas, const ViewportRect& view,
                                 const client_assets::RgbaImage& bitmap, const BitmapCell& cell, float x, float y,
                                 float scale, float alpha_factor, std::optional<BitmapTint> tint);

// The glyph cell drawn for one character: the glyph named by its text, else
// the space glyph, else none.
const client_assets::CockpitGlyphManifestEntry* find_glyph_or_space(const client_assets::CockpitGlyphSheet& sheet,
                                                                    std::string_view character);

// Draws `text` glyph by glyph from `bitmap` (the sheet's core or glow image).
CockpitResult draw_glyph_text(ui2d::Canvas2D& canvas, const ViewportRect& view,
                              const client_assets::CockpitGlyphSheet& sheet, const client_assets::RgbaImage& bitmap,
                              std::string_view text, float x, float y, float scale, float alpha_factor);

// Draws a panel text element: glow passes in additive mode, then the core in
// alpha blend; the caller's blend mode is restored on success.
CockpitResult draw_panel_text(ui2d::Canvas2D& canvas, const ViewportRect& view,
                              const client_assets::CockpitGlyphSheetMap& sheets, const CockpitTextElement& element,
                              std::string_view text, bool power_off, std::uint32_t elapsed);

}  // namespace tavu::view3d
