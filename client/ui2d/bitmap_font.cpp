#include "client/ui2d/bitmap_font.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "assets/bitmap_font_glyphs.h"
#include "support/text.h"

namespace tavu::ui2d {

namespace {

constexpr std::int64_t kPositionMin = -(std::int64_t{1} << 30);
constexpr std::int64_t kPositionMax = (std::int64_t{1} << 30) - 1;

std::int32_t clamp_position(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kPositionMin, kPositionMax));
}

std::int32_t saturate32(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<std::int32_t>::min();
  constexpr __int128 hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

constexpr char32_t upper_ascii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 0x20 : c; }

}  // namespace

TextCharacter next_text_character(std::string_view text) {
  if (const auto decoded = support::decode_utf8(text)) return {decoded->code_point, decoded->length};
  return {U'\uFFFD', 1};
}

std::size_t bitmap_character_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    // ASCII is the common case and needs no decoding.
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
    } else {
      text.remove_prefix(next_text_character(text).length);
    }
    ++n;
  }
  return n;
}

namespace {

// Calls fill(square) for every lit square of the text, row by row within
// each glyph, glyph after glyph; stops at the first failure.
template <class Fill>
DrawResult for_each_text_square(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t scale,
                                bool uppercase, Fill&& fill) {
  const std::int64_t k = std::max<std::int32_t>(scale, 1);
  const std::int32_t side = static_cast<std::int32_t>(std::min<std::int64_t>(k, kPositionMax));
  std::int64_t pen = x;
  while (!text.empty()) {
    const TextCharacter ch = next_text_character(text);
    text.remove_prefix(ch.length);
    const char32_t c = uppercase ? upper_ascii(ch.code_point) : ch.code_point;
    if (const auto rows = assets::bitmap_font_rows(c)) {
      for (int r = 0; r < assets::kBitmapGlyphRows; ++r) {
        const std::uint8_t bits = (*rows)[static_cast<std::size_t>(r)];
        if (bits == 0) continue;
        const std::int32_t ry = clamp_position(y + r * k);
        for (int j = 0; j < assets::kBitmapGlyphColumns; ++j) {
          if ((bits & (0x10 >> j)) == 0) continue;
          if (auto filled = fill(SDL_Rect{clamp_position(pen + j * k), ry, side, side}); !filled) return filled;
        }
      }
    }
    pen += assets::kBitmapGlyphAdvance * k;
    // Past the limit every further square lands on the same clamped spot.
    pen = std::min(pen, kPositionMax + 1);
  }
  return {};
}

// A rectangle of lit cells of one glyph, in cells.
struct GlyphBlock {
  int column, row, width, height;
};

// The lit cells of a glyph as rectangles: each row's runs, a run joined to
// the same run of the row above. Ordered by first row, then column.
int glyph_blocks(const assets::BitmapGlyphRows& rows, std::span<GlyphBlock> out) {
  int n = 0;
  for (int r = 0; r < assets::kBitmapGlyphRows; ++r) {
    const std::uint8_t bits = rows[static_cast<std::size_t>(r)];
    for (int j = 0; j < assets::kBitmapGlyphColumns;) {
      if ((bits & (0x10 >> j)) == 0) {
        ++j;
        continue;
      }
      const int start = j;
      while (j < assets::kBitmapGlyphColumns && (bits & (0x10 >> j)) != 0) ++j;
      bool joined = false;
      for (int b = 0; b < n && !joined; ++b) {
        GlyphBlock& block = out[static_cast<std::size_t>(b)];
        if (block.column == start && block.width == j - start && block.row + block.height == r) {
          ++block.height;
          joined = true;
        }
      }
      if (!joined) out[static_cast<std::size_t>(n++)] = {start, r, j - start, 1};
    }
  }
  return n;
}

// Calls fill(rect) for rectangles covering the lit squares of the text
// exactly once, glyph after glyph. A glyph that reaches past the position
// limits gives its squares one by one, clamped as they are when drawn alone.
template <class Fill>
void for_each_text_block(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t scale, bool uppercase,
                         Fill&& fill) {
  const std::int64_t k = std::max<std::int32_t>(scale, 1);
  const std::int32_t side = static_cast<std::int32_t>(std::min<std::int64_t>(k, kPositionMax));
  // Whole glyph blocks stay within the positions and SDL's int sizes.
  const bool rows_fit = std::int64_t{y} >= kPositionMin &&
                        std::int64_t{y} + (assets::kBitmapGlyphRows - 1) * k <= kPositionMax &&
                        assets::kBitmapGlyphRows * k <= std::numeric_limits<int>::max();
  std::int64_t pen = x;
  std::array<GlyphBlock, assets::kBitmapGlyphRows * assets::kBitmapGlyphColumns> blocks{};
  while (!text.empty()) {
    const TextCharacter ch = next_text_character(text);
    text.remove_prefix(ch.length);
    const char32_t c = uppercase ? upper_ascii(ch.code_point) : ch.code_point;
    if (const auto rows = assets::bitmap_font_rows(c)) {
      if (rows_fit && pen >= kPositionMin && pen + (assets::kBitmapGlyphColumns - 1) * k <= kPositionMax) {
        const int n = glyph_blocks(*rows, blocks);
        for (int b = 0; b < n; ++b) {
          const GlyphBlock& block = blocks[static_cast<std::size_t>(b)];
          fill(SDL_Rect{static_cast<int>(pen + block.column * k), static_cast<int>(y + block.row * k),
                        static_cast<int>(block.width * k), static_cast<int>(block.height * k)});
        }
      } else {
        for (int r = 0; r < assets::kBitmapGlyphRows; ++r) {
          const std::uint8_t bits = (*rows)[static_cast<std::size_t>(r)];
          const std::int32_t ry = clamp_position(y + r * k);
          for (int j = 0; j < assets::kBitmapGlyphColumns; ++j) {
            if ((bits & (0x10 >> j)) != 0) fill(SDL_Rect{clamp_position(pen + j * k), ry, side, side});
          }
        }
      }
    }
    pen += assets::kBitmapGlyphAdvance * k;
    pen = std::min(pen, kPositionMax + 1);
  }
}

}  // namespace

DrawResult draw_bitmap_text(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                            std::uint32_t colour, std::int32_t scale, bool uppercase, TextFills fills) {
  if (auto set = canvas.set_draw_color(color_from_word(colour)); !set) return set;
  if (fills == TextFills::OnePerSquare) {
    return for_each_text_square(x, y, text, scale, uppercase, [&](const SDL_Rect& r) { return canvas.fill_rect(r); });
  }
  // Kept per thread so a text drawn every frame allocates nothing.
  thread_local std::vector<SDL_Rect> squares;
  squares.clear();
  if (fills == TextFills::Joined) {
    for_each_text_block(x, y, text, scale, uppercase, [&](const SDL_Rect& r) { squares.push_back(r); });
    if (squares.empty()) return {};
    return canvas.fill_rects(squares);
  }
  (void)for_each_text_square(x, y, text, scale, uppercase, [&](const SDL_Rect& r) -> DrawResult {
    squares.push_back(r);
    return {};
  });
  if (squares.empty()) return {};
  return canvas.fill_rects(squares);
}

std::int32_t bitmap_text_width(std::string_view text, std::int32_t scale) {
  const __int128 n = static_cast<__int128>(bitmap_character_count(text));
  return saturate32(n * assets::kBitmapGlyphAdvance * scale - scale);
}

DrawResult draw_bitmap_text_spaced(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                                   std::uint32_t colour, std::int32_t scale, std::int32_t spacing) {
  const std::int64_t step = std::int64_t{assets::kBitmapGlyphAdvance} * std::max<std::int32_t>(scale, 1) + spacing;
  std::int64_t pen = x;
  while (!text.empty()) {
    const std::size_t length = next_text_character(text).length;
    if (auto drawn = draw_bitmap_text(canvas, clamp_position(pen), y, text.substr(0, length), colour, scale, true);
        !drawn) {
      return drawn;
    }
    text.remove_prefix(length);
    pen = std::clamp(pen + step, kPositionMin, kPositionMax);
  }
  return {};
}

DrawResult draw_glow_text(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                          std::uint32_t core_colour, std::int32_t scale, std::span<const GlowOffset> offsets,
                          std::uint32_t glow_colour, TextFills fills) {
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  if (auto set = canvas.set_blend_mode(SDL_BLENDMODE_ADD); !set) {
    // The mode may be half-set on a broken renderer; put the old one back.
    (void)canvas.set_blend_mode(*saved);
    return set;
  }
  DrawResult result;
  for (const GlowOffset& offset : offsets) {
    result = draw_bitmap_text(canvas, clamp_position(std::int64_t{x} + offset.dx),
                              clamp_position(std::int64_t{y} + offset.dy), text, glow_colour, scale, true, fills);
    if (!result) break;
  }
  if (result) result = draw_bitmap_text(canvas, x, y, text, core_colour, scale, true, fills);
  auto restored = canvas.set_blend_mode(*saved);
  if (!result) return result;
  return restored;
}

std::string fit_uppercase_text(std::string_view text, std::int32_t max_width, std::int32_t scale) {
  std::string result;
  std::size_t count = 0;
  std::size_t used = 0;
  while (used < text.size()) {
    const std::size_t length = next_text_character(text.substr(used)).length;
    const __int128 width = static_cast<__int128>(count + 1) * assets::kBitmapGlyphAdvance * scale - scale;
    if (saturate32(width) > max_width) break;
    used += length;
    ++count;
  }
  result.assign(text.substr(0, used));
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return result;
}

}  // namespace tavu::ui2d
