#include "client/ui2d/bitmap_font.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/bitmap_font_glyphs.h"
#include "client/ui2d/cut_text_log.h"
#include "client/ui2d/surface_fill.h"
#include "core/fixed_math.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::ui2d {

namespace {

constexpr std::int64_t kPositionMin = -(std::int64_t{1} << 30);
constexpr std::int64_t kPositionMax = (std::int64_t{1} << 30) - 1;

std::int32_t clamp_position(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kPositionMin, kPositionMax));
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
  std::uint8_t column, row, width, height;
};

// The lit cells of a glyph as rectangles: each row's runs, a run joined to
// the same run of the row above. Ordered by first row, then column. A blank
// code point has none.
struct GlyphBlocks {
  std::uint8_t count = 0;
  std::array<GlyphBlock, assets::kBitmapGlyphRows * assets::kBitmapGlyphColumns> blocks{};
};

GlyphBlocks glyph_blocks(char32_t c) {
  GlyphBlocks out;
  const auto rows = assets::bitmap_font_rows(c);
  if (!rows) return out;
  for (int r = 0; r < assets::kBitmapGlyphRows; ++r) {
    const std::uint8_t bits = (*rows)[static_cast<std::size_t>(r)];
    for (int j = 0; j < assets::kBitmapGlyphColumns;) {
      if ((bits & (0x10 >> j)) == 0) {
        ++j;
        continue;
      }
      const int start = j;
      while (j < assets::kBitmapGlyphColumns && (bits & (0x10 >> j)) != 0) ++j;
      bool joined = false;
      for (std::size_t b = 0; b < out.count && !joined; ++b) {
        GlyphBlock& block = out.blocks[b];
        if (block.column == start && block.width == j - start && block.row + block.height == r) {
          ++block.height;
          joined = true;
        }
      }
      if (!joined) {
        out.blocks[out.count++] = {static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(r),
                                   static_cast<std::uint8_t>(j - start), 1};
      }
    }
  }
  return out;
}

// ASCII, the usual text, looked up in a table made once.
const GlyphBlocks& blocks_of(char32_t c, GlyphBlocks& scratch) {
  static const std::array<GlyphBlocks, 128> kAscii = [] {
    std::array<GlyphBlocks, 128> table{};
    for (char32_t a = 0; a < 128; ++a) table[a] = glyph_blocks(a);
    return table;
  }();
  if (c < 128) return kAscii[c];
  scratch = glyph_blocks(c);
  return scratch;
}

// Whether every glyph of a text of `characters` characters at (x, y) gives
// its blocks, unclamped and within SDL's int sizes.
bool text_blocks_fit(std::int64_t x, std::int64_t y, std::size_t characters, std::int64_t k) {
  if (y < kPositionMin || y + (assets::kBitmapGlyphRows - 1) * k > kPositionMax) return false;
  if (assets::kBitmapGlyphRows * k > std::numeric_limits<int>::max() || x < kPositionMin) return false;
  if (characters == 0) return true;
  const __int128 last = x + static_cast<__int128>(characters - 1) * assets::kBitmapGlyphAdvance * k +
                        (assets::kBitmapGlyphColumns - 1) * k;
  return last <= kPositionMax;
}

// Calls fill(rect) for rectangles covering the lit squares of the text
// exactly once, glyph after glyph. A glyph that reaches past the position
// limits gives its squares one by one, clamped as they are when drawn alone.
template <class Fill>
void for_each_text_block(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t scale, bool uppercase,
                         Fill&& fill) {
  const std::int64_t k = std::max<std::int32_t>(scale, 1);
  const std::int32_t side = static_cast<std::int32_t>(std::min<std::int64_t>(k, kPositionMax));
  const bool rows_fit = text_blocks_fit(0, y, 0, k);
  std::int64_t pen = x;
  GlyphBlocks scratch;
  while (!text.empty()) {
    const TextCharacter ch = next_text_character(text);
    text.remove_prefix(ch.length);
    const char32_t c = uppercase ? upper_ascii(ch.code_point) : ch.code_point;
    if (rows_fit && pen >= kPositionMin && pen + (assets::kBitmapGlyphColumns - 1) * k <= kPositionMax) {
      const GlyphBlocks& blocks = blocks_of(c, scratch);
      for (std::size_t b = 0; b < blocks.count; ++b) {
        const GlyphBlock& block = blocks.blocks[b];
        fill(SDL_Rect{static_cast<int>(pen + block.column * k), static_cast<int>(y + block.row * k),
                      static_cast<int>(block.width * k), static_cast<int>(block.height * k)});
      }
    } else if (const auto rows = assets::bitmap_font_rows(c)) {
      for (int r = 0; r < assets::kBitmapGlyphRows; ++r) {
        const std::uint8_t bits = (*rows)[static_cast<std::size_t>(r)];
        const std::int32_t ry = clamp_position(y + r * k);
        for (int j = 0; j < assets::kBitmapGlyphColumns; ++j) {
          if ((bits & (0x10 >> j)) != 0) fill(SDL_Rect{clamp_position(pen + j * k), ry, side, side});
        }
      }
    }
    pen += assets::kBitmapGlyphAdvance * k;
    pen = std::min(pen, kPositionMax + 1);
  }
}

// What the text's glow copies and core add under ADD, summed (see
// `AddTile`), for the copies and colours it was made for; `box` is relative
// to the text's origin, empty when the text has no tile.
struct GlowTile {
  bool made = false;
  std::vector<GlowOffset> offsets;
  CanvasColor core{}, glow{};
  SDL_Rect box{};
  std::vector<std::uint32_t> amounts;
};

// The rectangles of a text at the origin, upper-cased, and its character
// count, for texts drawn every frame (labels): kept per text and scale on
// the drawing thread, so a label unchanged from the frame before costs one
// look-up. A text whose glyphs would clamp at the origin has no list
// (`whole` false) and is drawn the general way. A kept text also keeps the
// glow tile of the copies and colours it was last drawn with.
struct TextBlocks {
  std::size_t characters = 0;
  bool whole = false;
  bool kept = false;  // an entry of the cache, not worked out for one call
  std::vector<SDL_Rect> rects;
  GlowTile tile;
};

class TextBlockCache {
 public:
  // Texts longer than this are worked out every time rather than kept.
  static constexpr std::size_t kMaxKeptLength = 64;
  static constexpr std::size_t kMaxTexts = 256;
  // Glow tiles larger than this are not made; past the total, the cache
  // starts afresh with the next text.
  static constexpr std::size_t kMaxTileWords = std::size_t{1} << 16;
  static constexpr std::size_t kMaxTileWordsKept = std::size_t{1} << 20;

  TextBlocks& of(std::string_view text, std::int64_t k) {
    if (text.size() > kMaxKeptLength || k != scale_) {
      if (text.size() <= kMaxKeptLength) {
        forget();
        scale_ = k;
      } else {
        fill(scratch_, text, k);
        return scratch_;
      }
    }
    if (tile_words_ > kMaxTileWordsKept) forget();
    if (const auto it = texts_.find(text); it != texts_.end()) return it->second;
    if (texts_.size() >= kMaxTexts) forget();
    TextBlocks& blocks = texts_[std::string(text)];
    fill(blocks, text, k);
    blocks.kept = true;
    return blocks;
  }

  // The glow tile of a kept text for these copies and colours, made from
  // `layers` (the text's copies and core drawn at `origin`) unless the one
  // kept already is for them; null when the text has none.
  const GlowTile* glow_tile(TextBlocks& blocks, std::span<const RectLayer> layers, SDL_Point origin,
                            std::span<const GlowOffset> offsets, CanvasColor core, CanvasColor glow) {
    if (!blocks.kept) return nullptr;
    GlowTile& tile = blocks.tile;
    const bool same = tile.made && tile.core == core && tile.glow == glow &&
                      std::ranges::equal(tile.offsets, offsets, [](const GlowOffset& a, const GlowOffset& b) {
                        return a.dx == b.dx && a.dy == b.dy;
                      });
    if (!same) {
      tile_words_ -= tile.amounts.size();
      tile.made = true;
      tile.offsets.assign(offsets.begin(), offsets.end());
      tile.core = core;
      tile.glow = glow;
      tile.box = {};
      if (const auto box = sum_add_layers(layers, kMaxTileWords, tile.amounts)) {
        tile.box = {box->x - origin.x, box->y - origin.y, box->w, box->h};
      } else {
        tile.amounts.clear();
      }
      tile_words_ += tile.amounts.size();
    }
    return tile.box.w > 0 ? &tile : nullptr;
  }

 private:
  static void fill(TextBlocks& out, std::string_view text, std::int64_t k) {
    out.characters = bitmap_character_count(text);
    out.rects.clear();
    out.whole = text_blocks_fit(0, 0, out.characters, k);
    if (!out.whole) return;
    for_each_text_block(0, 0, text, static_cast<std::int32_t>(k), true,
                        [&](const SDL_Rect& r) { out.rects.push_back(r); });
  }
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  void forget() {
    texts_.clear();
    tile_words_ = 0;
  }
  std::unordered_map<std::string, TextBlocks, Hash, std::equal_to<>> texts_;
  std::int64_t scale_ = 0;
  std::size_t tile_words_ = 0;  // the amounts of every kept tile
  TextBlocks scratch_;
};

TextBlockCache& thread_text_blocks() {
  thread_local TextBlockCache cache;
  return cache;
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
  return core::clamp_i32(n * assets::kBitmapGlyphAdvance * scale - scale);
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
  if (!saved) return support::forward_error(saved);
  if (auto set = canvas.set_blend_mode(SDL_BLENDMODE_ADD); !set) {
    // The mode may be half-set on a broken renderer; put the old one back.
    (void)canvas.set_blend_mode(*saved);
    return set;
  }
  DrawResult result;
  const std::int64_t k = std::max<std::int32_t>(scale, 1);
  TextBlockCache& cache = thread_text_blocks();
  TextBlocks* blocks = fills == TextFills::Joined ? &cache.of(text, k) : nullptr;
  const std::size_t characters = blocks != nullptr ? blocks->characters : 0;
  const auto fits = [&](std::int64_t dx, std::int64_t dy) {
    return text_blocks_fit(std::int64_t{x} + dx, std::int64_t{y} + dy, characters, k);
  };
  if (blocks != nullptr && blocks->whole && fits(0, 0) &&
      std::ranges::all_of(offsets, [&](const GlowOffset& o) { return fits(o.dx, o.dy); })) {
    // No glyph clamps: the core is the text's rectangles at the origin
    // moved to (x, y), and every copy the core moved again; the copies and
    // then the core go to the canvas as one call of layers, with the kept
    // tile of what they add.
    thread_local std::vector<SDL_Rect> kept_rects;
    thread_local std::vector<RectLayer> kept_layers;
    std::vector<SDL_Rect>& rects = kept_rects;
    std::vector<RectLayer>& layers = kept_layers;
    const std::span<const SDL_Rect> from = blocks->rects;
    const std::size_t n = from.size();
    rects.resize(n * (offsets.size() + 1));
    // 64 bits: an empty text fits anywhere, so a copy's place may pass the
    // 32-bit range; with any rectangle it cannot.
    const auto place = [&](std::size_t layer, std::int64_t dx, std::int64_t dy) {
      SDL_Rect* out = rects.data() + layer * n;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = {static_cast<int>(from[i].x + dx), static_cast<int>(from[i].y + dy), from[i].w, from[i].h};
      }
      return std::span<const SDL_Rect>(out, n);
    };
    layers.clear();
    const CanvasColor glow = color_from_word(glow_colour);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      layers.push_back({glow, place(i, std::int64_t{x} + offsets[i].dx, std::int64_t{y} + offsets[i].dy)});
    }
    const CanvasColor core = color_from_word(core_colour);
    layers.push_back({core, place(offsets.size(), x, y)});
    AddTile placed;
    const GlowTile* tile = cache.glow_tile(*blocks, layers, {x, y}, offsets, core, glow);
    if (tile != nullptr) { placed = {{x + tile->box.x, y + tile->box.y}, tile->box.w, tile->box.h, tile->amounts}; }
    result = canvas.fill_rect_layers(layers, tile != nullptr ? &placed : nullptr);
    auto restored = canvas.set_blend_mode(*saved);
    if (!result) return result;
    return restored;
  }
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

namespace {

struct FittingPrefix {
  std::size_t bytes = 0;
  std::size_t characters = 0;
};

FittingPrefix fitting_prefix(std::string_view text, std::int32_t max_width, std::int32_t scale) {
  FittingPrefix fit;
  while (fit.bytes < text.size()) {
    const std::size_t length = next_text_character(text.substr(fit.bytes)).length;
    const __int128 width = static_cast<__int128>(fit.characters + 1) * assets::kBitmapGlyphAdvance * scale - scale;
    if (core::clamp_i32(width) > max_width) break;
    fit.bytes += length;
    ++fit.characters;
  }
  return fit;
}

}  // namespace

std::string fit_uppercase_text(std::string_view text, std::int32_t max_width, std::int32_t scale) {
  const FittingPrefix fit = fitting_prefix(text, max_width, scale);
  if (fit.bytes < text.size()) report_cut_text(text, fit.characters);
  return support::ascii_upper(text.substr(0, fit.bytes));
}

std::string uppercase_prefix_within(std::string_view text, std::int32_t max_width, std::int32_t scale) {
  return support::ascii_upper(text.substr(0, fitting_prefix(text, max_width, scale).bytes));
}

}  // namespace tavu::ui2d
