/*
 * Clips a requested cell to the pixels a bitmap's data holds. The window is computed once per
 * cell, and a caller then asks for the end of each row, since the last held row may be short.
 */
#include "client/view3d/cockpit/bitmap_window.h"

#include <algorithm>
#include <climits>

namespace tavu::view3d {

namespace {

std::int64_t end_of(std::int64_t start, std::int64_t length) {
  std::int64_t end = 0;
  // A sum past the 64-bit range becomes the largest value, which the callers' min then cuts to the
  // bitmap.
  return __builtin_add_overflow(start, length, &end) ? INT64_MAX : end;
}

}  // namespace

std::int64_t HeldWindow::end_column_of(std::int64_t row) const {
  // Rows of the window start inside the data, so this does not wrap.
  const std::uint64_t left_in_data = stored - static_cast<std::uint64_t>(row) * row_length;
  // With a row length of 10 and 25 pixels stored, row 2 has 5 left, so its columns end at 5.
  return left_in_data < static_cast<std::uint64_t>(end_column) ? static_cast<std::int64_t>(left_in_data) : end_column;
}

HeldWindow held_window(const client_assets::RgbaImage& bitmap, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height) {
  HeldWindow out;
  out.row_length = bitmap.width;
  out.stored = bitmap.pixels.size() / 4;
  if (out.row_length == 0 || out.stored == 0 || width <= 0 || height <= 0) return out;
  // The rows the data reaches, the last one possibly in part.
  const std::uint64_t rows_held = (out.stored - 1) / out.row_length + 1;
  const std::int64_t rows = static_cast<std::int64_t>(std::min<std::uint64_t>(rows_held, bitmap.height));
  out.first_row = std::max<std::int64_t>(y, 0);
  // A cell wholly outside gets an end equal to its start, hence an empty window.
  out.end_row = std::max(std::min(end_of(y, height), rows), out.first_row);
  out.first_column = std::max<std::int64_t>(x, 0);
  out.end_column = std::max(std::min<std::int64_t>(end_of(x, width), bitmap.width), out.first_column);
  return out;
}

}  // namespace tavu::view3d
