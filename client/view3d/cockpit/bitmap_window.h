#pragma once
// The part of a cell that an RGBA bitmap really holds. A bitmap states its
// width and height, but its data may hold fewer pixels than that (glyph
// sheets and overlays are content): a loop over a cell walks this window,
// so its count comes from the pixels held, never from a stated size.

#include <cstdint>

#include "client/assets/png_decode.h"

namespace tavu::view3d {

// Bitmap rows [first_row, end_row) and columns [first_column, end_column);
// the last row the data reaches may end early (`end_column_of`).
struct HeldWindow {
  std::int64_t first_row = 0, end_row = 0;
  std::int64_t first_column = 0, end_column = 0;
  std::uint64_t row_length = 0;  // the bitmap's stated width
  std::uint64_t stored = 0;      // whole pixels its data holds
  bool empty() const { return end_row <= first_row || end_column <= first_column; }
  // The end of the held columns of `row`, a row of the window.
  std::int64_t end_column_of(std::int64_t row) const;
  bool operator==(const HeldWindow&) const = default;
};

// The window of the cell at (x, y), `width` x `height` pixels, inside the
// bitmap's stated size and its data. Empty for a cell of no size, a bitmap
// of width 0 or one without data.
HeldWindow held_window(const client_assets::RgbaImage& bitmap, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height);

}  // namespace tavu::view3d
