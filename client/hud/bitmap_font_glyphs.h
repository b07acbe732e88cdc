// The glyph rows of the built-in 5x7 bitmap font, as plain data: every 2D
// screen draws its text from them, and the content generator renders the
// cockpit glyph sheets with them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tavu::hud {

inline constexpr int kBitmapGlyphColumns = 5;
inline constexpr int kBitmapGlyphRows = 7;
inline constexpr int kBitmapGlyphAdvance = 6;  // cell width plus one blank column

// Seven row bytes, row 0 at the top; bit 0x10 is the leftmost column and 0x01
// the rightmost.
using BitmapGlyphRows = std::array<std::uint8_t, kBitmapGlyphRows>;

struct BitmapGlyph {
  char32_t code_point = 0;
  BitmapGlyphRows rows{};
};

// The drawn glyphs, sorted by code point.
std::span<const BitmapGlyph> bitmap_font_glyphs();

// Drawn for every code point that has no row and does not only advance.
inline constexpr BitmapGlyphRows kBitmapFallbackGlyph = {0x1F, 0x11, 0x04, 0x04, 0x04, 0x11, 0x1F};

// True for the code points that advance without drawing: C0 and C1
// controls, space, DEL and the Unicode white-space characters.
bool bitmap_font_is_blank(char32_t code_point);

// The rows to draw for a code point: nothing for a blank one, its table row,
// or the fallback glyph.
std::optional<BitmapGlyphRows> bitmap_font_rows(char32_t code_point);

}  // namespace tavu::hud
