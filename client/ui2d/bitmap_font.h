#pragma once
// The built-in 5x7 bitmap font: every 2D screen writes its text with it, one
// fill per lit square (or one batched fill per text), the draw colour set
// once per text. Text is UTF-8;
// each ill-formed byte counts as one U+FFFD (the fallback glyph), so every
// width, cut and drawing agrees on where characters start.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/ui2d/canvas.h"

namespace tavu::ui2d {

// One character of a text: its code point (U+FFFD for an ill-formed byte)
// and the bytes it spans.
struct TextCharacter {
  char32_t code_point;
  std::size_t length;
};
TextCharacter next_text_character(std::string_view text);

// The number of characters as the font counts them.
std::size_t bitmap_character_count(std::string_view text);

// How the lit squares reach the canvas: one fill each, or all of one text in
// a single batched fill (the same pixels, far fewer renderer calls), or that
// batch with the squares of each glyph joined into rectangles, runs of a row
// and the same run of the rows below (the same pixels, each filled once, in
// a third of the rectangles; the overlays drawn every 3D frame use it).
enum class TextFills : std::uint8_t { OnePerSquare, Batched, Joined };

// Draws `text` with its top-left corner at (x, y) in the colour word
// 0xAABBGGRR at max(scale, 1); `uppercase` turns a-z into A-Z.
DrawResult draw_bitmap_text(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                            std::uint32_t colour, std::int32_t scale, bool uppercase,
                            TextFills fills = TextFills::OnePerSquare);

// The ink width: characters * 6 * scale - scale, with the scale unchanged
// (an empty text measures -scale), saturated to the 32-bit range.
std::int32_t bitmap_text_width(std::string_view text, std::int32_t scale);

// Letter-spaced, upper-cased: each character advances 6 * max(scale, 1) +
// spacing.
DrawResult draw_bitmap_text_spaced(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                                   std::uint32_t colour, std::int32_t scale, std::int32_t spacing);

struct GlowOffset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Upper-cased text under additive blending: the glow copies at each offset,
// then the core; the blend mode in force before is restored on every path.
DrawResult draw_glow_text(Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                          std::uint32_t core_colour, std::int32_t scale, std::span<const GlowOffset> offsets,
                          std::uint32_t glow_colour, TextFills fills = TextFills::OnePerSquare);

// The text with a-z upper-cased, cut to the longest prefix of whole
// characters whose width fits `max_width`; no ellipsis. For a line about to
// be shown: a cut one is reported in full once (`report_cut_text`).
std::string fit_uppercase_text(std::string_view text, std::int32_t max_width, std::int32_t scale);
// The same prefix, reported nowhere: for measuring texts that may not be shown.
std::string uppercase_prefix_within(std::string_view text, std::int32_t max_width, std::int32_t scale);

}  // namespace tavu::ui2d
