/*
 * Draws the cockpit glyph sheets and writes the JSON that locates each glyph in them. A list of
 * sheet layouts pairs glyph keys with painter functions; the build function gives each glyph a
 * cell by its position in the list, lets the painter fill it, and derives the glow picture from
 * the finished core picture. The same cell numbers go into the metrics, so pictures and metrics
 * agree. Painters hold their settings by value because they run after the functions that made them
 * have returned.
 */
#include "assets/builtin/content_glyphs.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/builtin/content_image.h"
#include "assets/bitmap_font_glyphs.h"

namespace tavu::assets::builtin {
namespace {

using OJson = nlohmann::ordered_json;

// The colour channels are also written to each sheet's metrics as color_rgb.
constexpr Rgba kCore{255, 184, 72, 255};
// Only the colour channels are used: glow_of supplies its own alpha, at most 200.
constexpr Rgba kGlow{255, 136, 32, 255};

// The multiplication sign has no row in the built-in font.
constexpr BitmapGlyphRows kTimesGlyph = {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00};

// Draws glyph `name` into the cell at (x, y, w, h).
using CellPainter = std::function<void(RgbaCanvas&, int x, int y, int w, int h)>;

// The key names the glyph in the metrics and must be unique within its sheet, since a repeated key
// would replace the earlier cell's entry.
struct Glyph {
  std::string key;
  CellPainter paint;
};

// The sizes are given by hand and must fit together: width is columns times cell_w, and height
// must leave enough rows for the glyph list. In avionics_medium 10 columns of 14 make 140, and 108
// / 18 gives 6 rows, so 60 cells.
struct SheetLayout {
  std::string sheet_id;
  int width, height, cell_w, cell_h, columns;
  int advance;
  std::optional<int> tracking;  // absent: the key is left out
  std::vector<Glyph> glyphs;
  std::string kind;  // "text" or "icons"
};

// Decodes UTF-8 text into code points (our own literals only).
std::vector<std::pair<std::string, char32_t>> split_chars(std::string_view text) {
  std::vector<std::pair<std::string, char32_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte and narrows as the sequence grows. The
    // multiplication sign is C3 97 in hex: length 2, C3 & 1F = 3, then (3 << 6) | 17 = D7.
    char32_t cp = len == 1 ? lead : lead & (0x3F >> (len - 1));
    // Continuation bytes are read without a length check, so the text must not end inside a
    // character.
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.emplace_back(std::string(text.substr(i, len)), cp);
    i += len;
  }
  return out;
}

// A font glyph scaled by whole pixels and centred in its cell.
CellPainter font_painter(char32_t cp) {
  // The rows are looked up once, when the layout is built, and copied into the painter.
  std::optional<BitmapGlyphRows> rows = cp == U'\u00D7' ? kTimesGlyph : bitmap_font_rows(cp);
  return [rows](RgbaCanvas& c, int x, int y, int w, int h) {
    // A character the font lacks leaves its cell blank but still keeps its index and its metrics
    // entry.
    if (!rows) return;
    // Two pixels are held back for a margin, and the scale never drops below 1. For a 5 by 7
    // glyph, a 24 by 32 cell gives min(22 / 5, 30 / 7) = 4 and an 8 by 10 cell gives 1.
    const int k = std::max(1, std::min((w - 2) / kBitmapGlyphColumns, (h - 2) / kBitmapGlyphRows));
    const int ox = x + (w - kBitmapGlyphColumns * k) / 2;
    const int oy = y + (h - kBitmapGlyphRows * k) / 2;
    // Bit 0x10 is the leftmost column of a row; each set bit becomes a block of k by k pixels.
    for (int r = 0; r < kBitmapGlyphRows; ++r)
      for (int col = 0; col < kBitmapGlyphColumns; ++col)
        if ((*rows)[static_cast<std::size_t>(r)] & (0x10 >> col)) c.fill_rect(ox + col * k, oy + r * k, k, k, kCore);
  };
}

// The key is the character itself in UTF-8, and its place in the text fixes its cell.
std::vector<Glyph> text_glyphs(std::string_view chars) {
  std::vector<Glyph> out;
  for (const auto& [key, cp] : split_chars(chars)) out.push_back({key, font_painter(cp)});
  return out;
}

// Upper-case letters, digits, space, punctuation and the three small signs.
constexpr std::string_view kTextChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-+/%()'\"!?#*=x\u00D7v";

// Turns fractions of a cell into canvas coordinates, with (0, 0) at the cell's top left, so that a
// shape follows the cell size.
Point2 at(int x, int y, double fx, double fy, int w, int h) { return {x + fx * w, y + fy * h}; }

std::vector<Glyph> icon_glyphs() {
  auto poly = [](std::vector<std::pair<double, double>> pts) -> CellPainter {
    return [pts](RgbaCanvas& c, int x, int y, int w, int h) {
      std::vector<Point2> p;
      for (const auto& [fx, fy] : pts) p.push_back(at(x, y, fx, fy, w, h));
      c.fill_polygon(p, kCore);
    };
  };
  // Drawn as a polygon so that corners may fall between whole pixels. In a 16-pixel cell
  // tick_short runs from x 7.04 to 8.96 and from y 8.8 to the bottom edge.
  auto rect = [](double x0, double y0, double x1, double y1) -> CellPainter {
    return [=](RgbaCanvas& c, int x, int y, int w, int h) {
      const Point2 p[] = {at(x, y, x0, y0, w, h), at(x, y, x1, y0, w, h), at(x, y, x1, y1, w, h),
                          at(x, y, x0, y1, w, h)};
      c.fill_polygon(p, kCore);
    };
  };
  // A bomb seen from the side: round body, pointed tail and fins.
  auto bomb = [](bool filled, bool crossed) -> CellPainter {
    return [=](RgbaCanvas& c, int x, int y, int w, int h) {
      // In a 16 by 16 cell the body has radius 3.52 around (6.72, 8), left of the middle to leave
      // room for the tail.
      const double cx = x + w * 0.42, cy = y + h * 0.5, r = h * 0.22;
      if (filled) {
        c.fill_circle(cx, cy, r, kCore);
      } else {
        // An empty bomb is a thin outline, and its tail is left out below; the fins are drawn
        // either way.
        c.fill_ring(cx, cy, r - 1.5, r, kCore);
      }
      const Point2 tail[] = {
          {cx, cy - r * 0.6}, {x + w * 0.82, cy - r * 0.25}, {x + w * 0.82, cy + r * 0.25}, {cx, cy + r * 0.6}};
      if (filled) c.fill_polygon(tail, kCore);
      c.fill_rect(static_cast<int>(x + w * 0.8), static_cast<int>(cy - r), 2, static_cast<int>(2 * r), kCore);
      if (crossed) c.fill_line(at(x, y, 0.15, 0.2, w, h), at(x, y, 0.85, 0.8, w, h), 1.6, kCore);
    };
  };
  // Mode 0 is level, 1 is climb and 2 is orbit, as the last three entries of the list pass them.
  auto autopilot = [](int mode) -> CellPainter {
    return [=](RgbaCanvas& c, int x, int y, int w, int h) {
      if (mode == 2) {
        c.fill_ring(x + w / 2.0, y + h / 2.0, w * 0.28, w * 0.38, kCore);
        c.fill_polygon(
            std::vector<Point2>{at(x, y, 0.7, 0.1, w, h), at(x, y, 0.95, 0.3, w, h), at(x, y, 0.68, 0.38, w, h)},
            kCore);
        return;
      }
      // y grows downwards, so the climb line goes from 0.80 of the height at the left to 0.30 at
      // the right.
      const double rise = mode == 1 ? 0.25 : 0.0;
      c.fill_line(at(x, y, 0.1, 0.55 + rise, w, h), at(x, y, 0.9, 0.55 - rise, w, h), 2.0, kCore);
      c.fill_rect(x + w / 2 - 1, static_cast<int>(y + h * 0.3), 2, static_cast<int>(h * 0.5), kCore);
    };
  };
  // The order sets each icon's index and cell: 15 icons in rows of six take two full rows and half
  // of a third.
  return {
      {"triangle_up", poly({{0.5, 0.15}, {0.85, 0.8}, {0.15, 0.8}})},
      {"triangle_down", poly({{0.15, 0.2}, {0.85, 0.2}, {0.5, 0.85}})},
      {"triangle_left", poly({{0.15, 0.5}, {0.8, 0.15}, {0.8, 0.85}})},
      {"triangle_right", poly({{0.2, 0.15}, {0.85, 0.5}, {0.2, 0.85}})},
      {"tick_short", rect(0.44, 0.55, 0.56, 1.0)},
      {"tick_long", rect(0.44, 0.1, 0.56, 1.0)},
      {"bar_horizontal", rect(0.05, 0.4, 0.95, 0.6)},
      {"bar_vertical", rect(0.4, 0.05, 0.6, 0.95)},
      {"bomb_ready", bomb(true, false)},
      {"bomb_selected",
       [b = bomb(true, false)](RgbaCanvas& c, int x, int y, int w, int h) {
         // Reuses the ready bomb and adds a ring whose outer radius is half the cell width, so it
         // just reaches the cell edge.
         b(c, x, y, w, h);
         c.fill_ring(x + w / 2.0, y + h / 2.0, w * 0.45, w * 0.5, kCore);
       }},
      {"bomb_empty", bomb(false, false)},
      {"bomb_disabled", bomb(false, true)},
      {"autopilot_level", autopilot(0)},
      {"autopilot_climb", autopilot(1)},
      {"autopilot_orbit", autopilot(2)},
  };
}

// A skull, 48 x 56: cranium, eye sockets, nose, and a jaw that hangs open on
// the second glyph.
CellPainter skull(bool open) {
  // The cell size is ignored: the offsets are fixed pixels made for a 48 by 56 cell.
  return [open](RgbaCanvas& c, int x, int y, int, int) {
    const Rgba clear{0, 0, 0, 0};
    c.fill_circle(x + 24.0, y + 22.0, 18.0, kCore);
    c.fill_rect(x + 12, y + 28, 24, 12, kCore);
    // Sockets, nose and tooth gaps are cut by painting transparent pixels. They must follow the
    // shapes they cut into, and the fills must replace pixels rather than blend with them.
    c.fill_circle(x + 17.0, y + 23.0, 5.0, clear);
    c.fill_circle(x + 31.0, y + 23.0, 5.0, clear);
    const Point2 nose[] = {{x + 24.0, y + 28.0}, {x + 27.0, y + 34.0}, {x + 21.0, y + 34.0}};
    c.fill_polygon(nose, clear);
    // The block above ends at y + 40, so the gap to the jaw is 1 pixel closed and 6 open. The open
    // jaw ends at y + 54, still inside the cell.
    const int jaw = open ? 46 : 41;
    c.fill_rect(x + 14, y + jaw, 20, 8, kCore);
    for (int t = 0; t < 4; ++t) c.fill_rect(x + 16 + t * 5, y + jaw, 1, 4, clear);
  };
}

// The sheet ids form the file names, and the bundle manifest names the same files, so an id
// changed here must change there too. Sheets appear in the metrics in this order.
std::vector<SheetLayout> sheet_layouts() {
  std::vector<SheetLayout> layouts;
  // The numbers are width, height, cell width, cell height, columns, advance and tracking.
  layouts.push_back({"avionics_large_numeric", 216, 64, 24, 32, 9, 24, 0, text_glyphs(" %+-./0123456789:"), "text"});
  // kTextChars has 57 characters and each of the four sheets that use it has 60 cells, so a text
  // longer than 60 needs larger images.
  layouts.push_back({"avionics_medium", 140, 108, 14, 18, 10, 14, 1, text_glyphs(kTextChars), "text"});
  layouts.push_back({"avionics_micro", 96, 50, 8, 10, 12, 8, 1, text_glyphs(kTextChars), "text"});
  layouts.push_back({"avionics_small", 120, 60, 10, 12, 12, 10, 1, text_glyphs(kTextChars), "text"});
  // The 16 characters fill the 8 by 2 grid exactly.
  layouts.push_back({"compass_mechanical", 96, 24, 12, 12, 8, 12, 2, text_glyphs(" -0123456789ENSW"), "text"});
  layouts.push_back({"panel_stencil", 96, 55, 8, 11, 12, 8, 1, text_glyphs(kTextChars), "text"});
  layouts.push_back({"kill_skull",
                     96,
                     56,
                     48,
                     56,
                     2,
                     48,
                     std::nullopt,
                     {{"kill_skull_closed", skull(false)}, {"kill_skull_open", skull(true)}},
                     "icons"});
  layouts.push_back({"cockpit_icons", 96, 48, 16, 16, 6, 16, std::nullopt, icon_glyphs(), "icons"});
  auto loadout = [](bool filled) -> CellPainter {
    // Offsets are pixels from the cell centre, made for a 24 by 24 cell: the body spans y 5 to 22,
    // and the bar above it starts at y 2.
    return [filled](RgbaCanvas& c, int x, int y, int w, int h) {
      const double cx = x + w / 2.0, cy = y + h / 2.0;
      const Point2 body[] = {{cx - 4, cy - 7}, {cx + 4, cy - 7}, {cx + 5, cy + 3}, {cx, cy + 10}, {cx - 5, cy + 3}};
      c.fill_polygon(body, kCore);
      if (!filled) {
        const Point2 hollow[] = {
            {cx - 2.5, cy - 5}, {cx + 2.5, cy - 5}, {cx + 3, cy + 2}, {cx, cy + 7}, {cx - 3, cy + 2}};
        c.fill_polygon(hollow, Rgba{0, 0, 0, 0});
      }
      c.fill_rect(static_cast<int>(cx) - 6, static_cast<int>(cy) - 10, 12, 2, kCore);
    };
  };
  layouts.push_back({"bomb_loadout_icons",
                     48,
                     24,
                     24,
                     24,
                     2,
                     24,
                     std::nullopt,
                     {{"bomb_filled", loadout(true)}, {"bomb_unfilled", loadout(false)}},
                     "icons"});
  return layouts;
}

// The halo: every lit pixel spreads into a soft disc of radius 2.
RgbaCanvas glow_of(const RgbaCanvas& core) {
  // The halo goes to a second canvas; written into the core, it would count as lit pixels and
  // spread further.
  RgbaCanvas glow(core.width(), core.height());
  for (int y = 0; y < core.height(); ++y) {
    for (int x = 0; x < core.width(); ++x) {
      int best = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          // Near the border the neighbours lie up to 2 pixels outside the image, so this relies on
          // at() accepting such coordinates.
          if (core.at(x + dx, y + dy).a == 0) continue;
          const int d2 = dx * dx + dy * dy;
          // Alpha falls with the squared distance: 200 on the pixel itself, 140 for 1 and 2, 80
          // for 4 and 5. The corners of the 5 by 5 window have 8 and give nothing, which rounds
          // the disc.
          const int a = d2 == 0 ? 200 : d2 <= 2 ? 140 : d2 <= 5 ? 80 : 0;
          // Taking the strongest neighbour instead of a sum keeps dense shapes from growing
          // brighter than 200.
          best = std::max(best, a);
        }
      }
      if (best > 0) glow.set(x, y, Rgba{kGlow.r, kGlow.g, kGlow.b, static_cast<std::uint8_t>(best)});
    }
  }
  return glow;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_glyph_files() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  OJson sheets = OJson::object();
  // These two sheets get top-level keys of their own in the metrics; kill_skull stays under sheets
  // although its kind is icons.
  OJson icons, loadout;
  for (const SheetLayout& layout : sheet_layouts()) {
    RgbaCanvas core(layout.width, layout.height);
    OJson glyphs = OJson::object();
    OJson characters = OJson::array();
    for (std::size_t k = 0; k < layout.glyphs.size(); ++k) {
      // Cells fill row by row. In avionics_medium the letter N has index 13, so x = (13 % 10) * 14
      // = 42 and y = (13 / 10) * 18 = 18.
      const int x = static_cast<int>(k % static_cast<std::size_t>(layout.columns)) * layout.cell_w;
      const int y = static_cast<int>(k / static_cast<std::size_t>(layout.columns)) * layout.cell_h;
      layout.glyphs[k].paint(core, x, y, layout.cell_w, layout.cell_h);
      glyphs[layout.glyphs[k].key] = {
          {"cell_px", {x, y, layout.cell_w, layout.cell_h}}, {"advance_px", layout.advance}, {"index", k}};
      characters.push_back(layout.glyphs[k].key);
    }
    const std::string base = "assets/ui/cockpit_glyphs/" + layout.sheet_id;
    // Both pictures are encoded after the glyph loop, because the glow is computed from the whole
    // core picture.
    out.emplace_back(base + "_core.png", encode_png(core));
    out.emplace_back(base + "_glow.png", encode_png(glow_of(core)));
    OJson sheet = {{"sheet_id", layout.sheet_id},
                   {"core_path", base + "_core.png"},
                   {"glow_path", base + "_glow.png"},
                   {"image_size_px", {layout.width, layout.height}},
                   {"cell_size_px", {layout.cell_w, layout.cell_h}},
                   {"columns", layout.columns},
                   {"kind", layout.kind},
                   {layout.kind == "text" ? "characters" : "names", std::move(characters)},
                   {"color_rgb", {kCore.r, kCore.g, kCore.b}}};
    // A tracking of 0, as in avionics_large_numeric, is still written; only an absent value drops
    // the key.
    if (layout.tracking) sheet["recommended_tracking_px"] = *layout.tracking;
    sheet["glyphs"] = std::move(glyphs);
    if (layout.sheet_id == "cockpit_icons") {
      icons = std::move(sheet);
    } else if (layout.sheet_id == "bomb_loadout_icons") {
      loadout = std::move(sheet);
    } else {
      sheets[layout.sheet_id] = std::move(sheet);
    }
  }
  const OJson manifest = {
      {"schema_version", "cockpit_ui_glyph_set_v1"},
      {"generated_at_utc", "2026-08-06T18:11:25Z"},
      {"canvas_size_px", {640, 480}},
      {"rendering_notes", "Draw the glow sheet additively under the core sheet; both share one layout."},
      {"glow_color_rgb", {kGlow.r, kGlow.g, kGlow.b}},
      {"sheets", std::move(sheets)},
      {"icons", std::move(icons)},
      {"bomb_loadout_icons", std::move(loadout)}};
  const std::string text = manifest.dump(2) + "\n";
  // The bundle manifest lists this path as its metrics_json file, so the two must stay equal.
  out.emplace_back("assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json",
                   std::vector<std::uint8_t>(text.begin(), text.end()));
  return out;
}

}  // namespace tavu::assets::builtin
