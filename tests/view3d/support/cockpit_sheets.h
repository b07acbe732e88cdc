#pragma once
// Small glyph sheets for cockpit tests. Text sheets hold every printable
// ASCII character as a one-pixel cell whose core colour names it (red = the
// character code, green 1, blue 2) and whose glow image is transparent, so
// a recorded frame's core fills spell out the texts that were drawn. Icon
// sheets mark each icon by its own core colour.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/assets/glyph_sheets.h"
#include "client/ui2d/canvas.h"
#include "tests/common/recording_canvas.h"

namespace tavu::view3d::testing {

inline constexpr std::uint8_t kTextGreen = 1, kTextBlue = 2;

inline client_assets::RgbaImage rgba_image(std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::uint8_t>& bytes) {
  client_assets::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(bytes.begin(), bytes.end());
  return image;
}

// Every printable ASCII character, one pixel each, advance `advance`.
inline client_assets::CockpitGlyphSheet text_sheet(std::int32_t advance = 1, std::int32_t tracking = 0) {
  client_assets::CockpitGlyphSheet sheet;
  std::vector<std::uint8_t> core, glow;
  for (int code = 32; code < 127; ++code) {
    core.insert(core.end(), {static_cast<std::uint8_t>(code), kTextGreen, kTextBlue, 255});
    glow.insert(glow.end(), {0, 0, 0, 0});
    sheet.glyphs[std::string(1, static_cast<char>(code))] = {{code - 32, 0, 1, 1}, advance};
  }
  sheet.core = rgba_image(95, 1, core);
  sheet.glow = rgba_image(95, 1, glow);
  sheet.recommended_tracking_px = tracking;
  return sheet;
}

// An icon sheet: each named icon a one-pixel cell of core colour (red, 3, 3)
// and a transparent glow.
inline client_assets::CockpitGlyphSheet icon_sheet(const std::vector<std::pair<std::string, std::uint8_t>>& icons) {
  client_assets::CockpitGlyphSheet sheet;
  std::vector<std::uint8_t> core, glow;
  std::int32_t x = 0;
  for (const auto& [name, red] : icons) {
    core.insert(core.end(), {red, 3, 3, 255});
    glow.insert(glow.end(), {0, 0, 0, 0});
    sheet.glyphs[name] = {{x++, 0, 1, 1}, 1};
  }
  sheet.core = rgba_image(static_cast<std::uint32_t>(x), 1, core);
  sheet.glow = rgba_image(static_cast<std::uint32_t>(x), 1, glow);
  return sheet;
}

// The skull sheet: the closed skull a 2 x 2 opaque cell, the open one the
// same cell with only its top-left pixel set.
inline client_assets::CockpitGlyphSheet skull_sheet() {
  client_assets::CockpitGlyphSheet sheet;
  const std::vector<std::uint8_t> on{255, 255, 255, 255}, off{0, 0, 0, 0};
  std::vector<std::uint8_t> bytes;
  for (const auto* px : {&on, &on, &on, &off, &on, &on, &off, &off}) bytes.insert(bytes.end(), px->begin(), px->end());
  sheet.core = rgba_image(4, 2, bytes);
  sheet.glow = sheet.core;
  sheet.glyphs["kill_skull_closed"] = {{0, 0, 2, 2}, 2};
  sheet.glyphs["kill_skull_open"] = {{2, 0, 2, 2}, 2};
  return sheet;
}

// All sheets the panel uses, text sheets under every text id.
inline client_assets::CockpitGlyphSheetMap cockpit_test_sheets() {
  client_assets::CockpitGlyphSheetMap sheets;
  for (const char* id :
       {"avionics_small", "avionics_large_numeric", "avionics_medium", "panel_stencil", "compass_mechanical"}) {
    sheets[id] = text_sheet();
  }
  sheets["cockpit_icons"] = icon_sheet({{"autopilot_level", 200}, {"autopilot_climb", 201}, {"autopilot_orbit", 202}});
  sheets["bomb_loadout_icons"] = icon_sheet({{"bomb_filled", 210}, {"bomb_unfilled", 211}});
  sheets["kill_skull"] = skull_sheet();
  return sheets;
}

// The texts a recording spelled with text sheets: one string per panel
// text (each starts by reading the blend mode), from its core fills.
inline std::vector<std::string> drawn_texts(const std::vector<ui2d::CanvasCall>& calls) {
  std::vector<std::string> texts;
  bool open = false;
  for (const auto& call : calls) {
    if (call.kind == ui2d::CanvasCallKind::GetBlendMode) {
      if (open && texts.back().empty()) texts.pop_back();
      texts.emplace_back();
      open = true;
    } else if (call.kind == ui2d::CanvasCallKind::FillRect && open && call.color.g == kTextGreen &&
               call.color.b == kTextBlue) {
      texts.back().push_back(static_cast<char>(call.color.r));
    }
  }
  if (open && texts.back().empty()) texts.pop_back();
  return texts;
}

// Fills drawn in one colour (alpha ignored).
inline std::size_t fills_of(const std::vector<ui2d::CanvasCall>& calls, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
  std::size_t n = 0;
  for (const auto& call : calls) {
    if (call.kind == ui2d::CanvasCallKind::FillRect && call.color.r == r && call.color.g == g && call.color.b == b) {
      ++n;
    }
  }
  return n;
}

}  // namespace tavu::view3d::testing
