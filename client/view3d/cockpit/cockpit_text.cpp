/*
 * Turns panel units of a 640 x 480 design space into window pixels and draws glyph bitmaps there
 * as filled rectangles. Text is split into UTF-8 characters, each one looked up in a glyph sheet,
 * and its cell is painted pixel by pixel through the canvas. A panel text element first gets its
 * fade factor from the power sequence, is measured for centring, and is then drawn in three
 * passes. Canvas errors are passed up at once, and a missing sheet or glyph simply draws nothing.
 */
#include "client/view3d/cockpit/cockpit_text.h"

#include <cmath>

#include "client/assets/client_asset_set.h"
#include "client/view3d/cockpit/bitmap_window.h"
#include "client/view3d/raster/raster_math.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// The drawn text sits this many panel units below the element's y.
constexpr float kTextDrop = 62.0f;
// A fade spans 18 ticks and moves by 1/18 per tick.
constexpr float kFadeTicks = 18.0f;

float view_w(const ViewportRect& view) { return static_cast<float>(view.width); }
float view_h(const ViewportRect& view) { return static_cast<float>(view.height); }

// Rounds to the nearest whole value and clamps to 0..255 before the cast, because casting an
// out-of-range float to an integer is undefined.
std::uint8_t to_channel(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;  // NaN too
  return r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
}

// The length of the character at the start of `text`; an ill-formed byte
// counts as a character of its own.
std::size_t character_length(std::string_view text) {
  const auto decoded = support::decode_utf8(text);
  // Taking one byte after a failed decode keeps the loops that strip characters off the front
  // moving, so bad text cannot stall them.
  return decoded ? decoded->length : 1;
}

}  // namespace

// For a view 1280 wide starting at x = 100, u = 320 gives 320 * 1280 / 640 + 100 = 740.
std::int32_t panel_x(const ViewportRect& view, float u) {
  return round_screen(u * view_w(view) / 640.0f + static_cast<float>(view.x));
}

std::int32_t panel_y(const ViewportRect& view, float v) {
  return round_screen(v * view_h(view) / 480.0f + static_cast<float>(view.y));
}

std::int32_t panel_width(const ViewportRect& view, float s) {
  const std::int32_t w = round_screen(s * view_w(view) / 640.0f);
  return w < 1 ? 1 : w;
}

std::int32_t panel_height(const ViewportRect& view, float t) {
  const std::int32_t h = round_screen(t * view_h(view) / 480.0f);
  return h < 1 ? 1 : h;
}

// The arguments are 64-bit because callers pass differences of two clamped edges, which can reach
// 2^31 and would overflow 32 bits. A zero or negative size becomes 1.
SDL_Rect clamped_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return SDL_Rect{clamp_screen(x), clamp_screen(y), static_cast<int>(core::clamp_range(w, 1, kScreenMax)),
                  static_cast<int>(core::clamp_range(h, 1, kScreenMax))};
}

SDL_Rect panel_rect(const ViewportRect& view, float u, float v, float width, float height) {
  return clamped_rect(panel_x(view, u), panel_y(view, v), panel_width(view, width), panel_height(view, height));
}

// Fading in, an element with start tick 20 is absent at elapsed 19, has 1/18 at 20 and reaches 1
// at 37. The sum is done in 64 bits so that the added 1 cannot wrap at the largest elapsed value.
std::optional<float> element_factor(std::uint32_t start_tick, const PanelPower& power) {
  if (!power.power_off) {
    if (power.elapsed < start_tick) return std::nullopt;
    const float f = static_cast<float>(std::uint64_t{power.elapsed} - start_tick + 1u) / kFadeTicks;
    return f < 1.0f ? f : 1.0f;
  }
  // Fading out, the element stays fully lit until its start tick. With start tick 20 it has 17/18
  // at elapsed 20, and at 37 the factor reaches 0, so it is no longer drawn.
  if (power.elapsed < start_tick) return 1.0f;
  const float f = 1.0f - static_cast<float>(std::uint64_t{power.elapsed} - start_tick + 1u) / kFadeTicks;
  if (!(f > 0.0f)) return std::nullopt;
  return f;
}

// `alpha_factor` acts twice: it scales the alpha and, clamped to 0..1, also darkens the colour. In
// additive mode the light added therefore falls with its square, so a factor of 0.5 adds about a
// quarter.
CockpitResult blit_bitmap_region(ui2d::Canvas2D& canvas, const ViewportRect& view,
                                 const client_assets::RgbaImage& bitmap, const BitmapCell& cell, float x, float y,
                                 float scale, float alpha_factor, std::optional<BitmapTint> tint) {
  if (cell.width <= 0 || cell.height <= 0) return {};
  const float tint_alpha = tint ? static_cast<float>(tint->a) / 255.0f : 1.0f;
  const float darken = fclamp(alpha_factor, 0.0f, 1.0f);
  // Only the cell's pixels that the bitmap's data holds can draw: a cell or
  // a sheet claiming far more than that costs no more than the data.
  const HeldWindow held = held_window(bitmap, cell.x, cell.y, cell.width, cell.height);
  if (held.empty()) return {};
  for (std::int64_t sy_px = held.first_row; sy_px < held.end_row; ++sy_px) {
    const std::int64_t end_col = held.end_column_of(sy_px);
    if (end_col <= held.first_column) break;  // only the last held row can end early
    const std::uint64_t row_start = static_cast<std::uint64_t>(sy_px) * held.row_length;
    // Rows and columns are counted from the cell's own corner, not from the first held pixel, so a
    // cell that is partly outside the bitmap keeps its remaining pixels in place.
    const float rf = static_cast<float>(sy_px - cell.y);
    // Both edges rounded, so neighbouring rows meet without gaps.
    const std::int32_t top = panel_y(view, rf * scale + y);
    const std::int32_t bottom = panel_y(view, (rf + 1.0f) * scale + y);
    // At small scales both edges can round to the same window pixel. The row is then still drawn
    // one pixel high, over its neighbour.
    const std::int64_t height = std::max<std::int64_t>(1, static_cast<std::int64_t>(bottom) - top);
    for (std::int64_t sx_px = held.first_column; sx_px < end_col; ++sx_px) {
      const std::uint64_t index = row_start + static_cast<std::uint64_t>(sx_px);
      const std::uint8_t* px = bitmap.pixels.data() + index * 4;
      if (px[3] == 0) continue;
      const std::uint8_t alpha = to_channel(static_cast<float>(px[3]) * alpha_factor * tint_alpha);
      if (alpha == 0) continue;
      // A tint discards the source colour, so only the bitmap's alpha gives the shape.
      const float red = tint ? tint->r : px[0];
      const float green = tint ? tint->g : px[1];
      const float blue = tint ? tint->b : px[2];
      const float cf = static_cast<float>(sx_px - cell.x);
      const std::int32_t left = panel_x(view, cf * scale + x);
      const std::int32_t right = panel_x(view, (cf + 1.0f) * scale + x);
      const std::int64_t width = std::max<std::int64_t>(1, static_cast<std::int64_t>(right) - left);
      if (auto set = canvas.set_draw_color(
              {to_channel(red * darken), to_channel(green * darken), to_channel(blue * darken), alpha});
          !set) {
        return set;
      }
      if (auto fill = canvas.fill_rect(clamped_rect(left, top, width, height)); !fill) return fill;
    }
  }
  return {};
}

// The returned pointer refers into the sheet's glyph map and is not owned by the caller. It is
// null only when the sheet has no space glyph either.
const client_assets::CockpitGlyphManifestEntry* find_glyph_or_space(const client_assets::CockpitGlyphSheet& sheet,
                                                                    std::string_view character) {
  if (auto it = sheet.glyphs.find(character); it != sheet.glyphs.end()) return &it->second;
  if (auto it = sheet.glyphs.find(std::string_view(" ")); it != sheet.glyphs.end()) return &it->second;
  return nullptr;
}

CockpitResult draw_glyph_text(ui2d::Canvas2D& canvas, const ViewportRect& view,
                              const client_assets::CockpitGlyphSheet& sheet, const client_assets::RgbaImage& bitmap,
                              std::string_view text, float x, float y, float scale, float alpha_factor) {
  float pen = x;
  const float tracking = static_cast<float>(sheet.recommended_tracking_px);
  while (!text.empty()) {
    const std::size_t length = character_length(text);
    const auto* glyph = find_glyph_or_space(sheet, text.substr(0, length));
    text.remove_prefix(length);
    // A character with neither a glyph nor a space to stand in takes no room. The measuring loop
    // in `draw_panel_text` skips it too, which keeps centred text centred.
    if (glyph == nullptr) continue;
    const BitmapCell cell{glyph->cell_px[0], glyph->cell_px[1], glyph->cell_px[2], glyph->cell_px[3]};
    if (auto drawn = blit_bitmap_region(canvas, view, bitmap, cell, pen, y, scale, alpha_factor, std::nullopt);
        !drawn) {
      return drawn;
    }
    // The advance and tracking are in source pixels, so both are scaled: advance 20, tracking 2
    // and scale 0.5 move the pen 11 panel units.
    pen += (static_cast<float>(glyph->advance_px) + tracking) * scale;
  }
  return {};
}

CockpitResult draw_panel_text(ui2d::Canvas2D& canvas, const ViewportRect& view,
                              const client_assets::CockpitGlyphSheetMap& sheets, const CockpitTextElement& element,
                              std::string_view text, bool power_off, std::uint32_t elapsed) {
  const auto factor = element_factor(element.start_tick, PanelPower{power_off, elapsed});
  if (!factor) return {};
  const float f = *factor;
  const auto* sheet = client_assets::find_cockpit_glyph_sheet(sheets, element.sheet_id);
  if (sheet == nullptr) return {};

  // The width is measured with the same character splitting and glyph fallback that
  // `draw_glyph_text` uses. If the two differ, centred text drifts off its centre.
  float advances = 0.0f;
  std::uint32_t drawn = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t length = character_length(rest);
    if (const auto* glyph = find_glyph_or_space(*sheet, rest.substr(0, length))) {
      advances += static_cast<float>(glyph->advance_px) * element.scale;
      ++drawn;
    }
    rest.remove_prefix(length);
  }
  const float tracking = static_cast<float>(sheet->recommended_tracking_px);
  // Tracking counts only between glyphs, not after the last one. Three glyphs of advance 20 with
  // tracking 2 at scale 0.5 give 30 + 2 * 2 * 0.5 = 32 units, so text centred on 309 starts at
  // 293.
  const float width = drawn == 0 ? 0.0f : advances + static_cast<float>(drawn - 1) * tracking * element.scale;
  const float x = element.centred ? element.x - width / 2.0f : element.x;
  const float y = element.y + kTextDrop;

  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  // Both glow passes add light: a fainter one shifted one unit left and down, then a stronger one
  // exactly under the core.
  if (auto set = canvas.set_blend_mode(SDL_BLENDMODE_ADD); !set) return set;
  // The element factor scales the glow too ("0.42f" is 0.42 times f).
  if (auto glow =
          draw_glyph_text(canvas, view, *sheet, sheet->glow, text, x - 1.0f, y + 1.0f, element.scale, 0.42f * f);
      !glow) {
    return glow;
  }
  if (auto glow = draw_glyph_text(canvas, view, *sheet, sheet->glow, text, x, y, element.scale, 0.75f * f); !glow) {
    return glow;
  }
  // The core goes last and in alpha blend, so it covers the glow instead of brightening it
  // further.
  if (auto set = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !set) return set;
  if (auto core = draw_glyph_text(canvas, view, *sheet, sheet->core, text, x, y, element.scale, f); !core) return core;
  return canvas.set_blend_mode(*saved);
}

}  // namespace tavu::view3d
