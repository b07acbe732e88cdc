// The part of a cell a bitmap's data really holds: stated sizes beyond the
// data, data ending inside a row, cells partly or wholly outside, and the
// cost bound every loop over a cell relies on.

#include "client/view3d/cockpit/bitmap_window.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace tavu::view3d {
namespace {

client_assets::RgbaImage claimed(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  client_assets::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(bytes, 255);
  return image;
}

TEST(BitmapWindow, CellsWalkOnlyThePixelsTheDataHolds) {
  struct Case {
    const char* name;
    client_assets::RgbaImage bitmap;
    std::int64_t x, y, w, h;
    std::int64_t first_row, end_row, first_column;
    std::vector<std::int64_t> row_ends;  // end_column_of, row by row; none for an empty window
  };
  const std::vector<Case> cases = {
      {"whole sheet held", claimed(4, 3, 48), 1, 1, 2, 2, 1, 3, 1, {3, 3}},
      {"data ends inside a row", claimed(4, 3, 24), 0, 0, 4, 3, 0, 2, 0, {4, 2}},
      {"trailing bytes of a pixel are not a pixel", claimed(4, 3, 23), 0, 0, 4, 3, 0, 2, 0, {4, 1}},
      {"data ends before the cell's columns", claimed(4, 3, 20), 2, 1, 2, 2, 1, 2, 2, {1}},
      {"cell reaching over the top left", claimed(4, 3, 48), -2, -1, 4, 3, 0, 2, 0, {2, 2}},
      // The glyph sheet a fuzz run hung on: width 0, about four billion
      // rows, 54 pixels of data, a cell 2^31 - 1 rows tall.
      {"width 0, four billion rows", claimed(0, 0xF0000000u, 216), 0, 0, 1, INT32_MAX, 0, 0, 0, {}},
      {"one column, four billion rows", claimed(1, 0xF0000000u, 216), 0, 0, 1, INT32_MAX, 0, 54, 0,
       std::vector<std::int64_t>(54, 1)},
      {"huge claims, one pixel", claimed(INT32_MAX, INT32_MAX, 4), 0, 0, INT32_MAX, INT32_MAX, 0, 1, 0, {1}},
      {"cell below the data", claimed(4, 3, 48), 0, 5, 2, 2, 5, 5, 0, {}},
      {"cell right of the sheet", claimed(4, 3, 48), 4, 0, 2, 2, 0, 2, 4, {}},
      {"no data", claimed(4, 3, 0), 0, 0, 4, 3, 0, 0, 0, {}},
      {"cell of no size", claimed(4, 3, 48), 0, 0, 0, 3, 0, 0, 0, {}},
      {"cell of negative size", claimed(4, 3, 48), 0, 0, 4, -3, 0, 0, 0, {}},
      {"cell ends past the 64-bit range",
       claimed(4, 3, 48),
       INT64_MAX,
       INT64_MAX,
       INT64_MAX,
       INT64_MAX,
       INT64_MAX,
       INT64_MAX,
       INT64_MAX,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldWindow held = held_window(c.bitmap, c.x, c.y, c.w, c.h);
    EXPECT_EQ(held.first_row, c.first_row);
    EXPECT_EQ(held.end_row, c.end_row);
    EXPECT_EQ(held.first_column, c.first_column);
    std::vector<std::int64_t> row_ends;
    std::uint64_t visits = 0;
    for (std::int64_t r = held.first_row; !held.empty() && r < held.end_row; ++r) {
      row_ends.push_back(held.end_column_of(r));
      if (row_ends.back() > held.first_column)
        visits += static_cast<std::uint64_t>(row_ends.back() - held.first_column);
    }
    EXPECT_EQ(held.empty(), c.row_ends.empty());
    if (!held.empty()) { EXPECT_EQ(row_ends, c.row_ends); }
    // A walk over the window reads only stored pixels, and never more rows
    // than pixels: its cost is bounded by the data.
    EXPECT_LE(visits, c.bitmap.pixels.size() / 4);
    EXPECT_LE(static_cast<std::uint64_t>(held.end_row - held.first_row), c.bitmap.pixels.size() / 4);
  }
}

}  // namespace
}  // namespace tavu::view3d
