#include "client/view3d/raster/shadow_coverage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavu::view3d {

namespace {

// The marks and the blend; `clean` says the mask is already all 0 at its
// size. The rows holding marks come back (first > last when none).
std::pair<std::size_t, std::size_t> cover(PixelLayer& layer, const ViewportRect& viewport,
                                          std::span<const ScreenTriangle> triangles, std::vector<std::uint8_t>& mask,
                                          bool clean) {
  std::size_t count = 0;
  // A viewport too large to hold a mask for has nothing we could draw into.
  if (__builtin_mul_overflow(std::size_t{viewport.width}, std::size_t{viewport.height}, &count) ||
      count > (std::size_t{1} << 28)) {
    mask.clear();
    return {1, 0};
  }
  if (!clean || mask.size() != count) mask.assign(count, 0);
  if (count == 0) return {1, 0};
  const std::int64_t left = viewport.x, right = viewport.last_column();
  // Rows with marks, so the blend below reads only those.
  std::size_t row_first = SIZE_MAX, row_last = 0;
  for (const ScreenTriangle& t : triangles) {
    const TriangleRows rows = triangle_rows(t.vertices, viewport);
    if (rows.empty()) continue;
    for (std::int64_t r = rows.first; r <= rows.last; ++r) {
      std::int64_t first = 0, last = -1;
      if (!triangle_row_span(t.vertices, r, left, right, first, last)) continue;
      const auto row = static_cast<std::size_t>(r - viewport.y);
      const std::size_t base = row * viewport.width;
      std::memset(mask.data() + base + static_cast<std::size_t>(first - viewport.x), 1,
                  static_cast<std::size_t>(last - first + 1));
      row_first = std::min(row_first, row);
      row_last = std::max(row_last, row);
    }
  }
  if (row_first == SIZE_MAX) return {1, 0};
  // Each marked pixel inside the layer is blended once; runs of unmarked
  // mask bytes are skipped a word at a time.
  const std::size_t columns = std::min<std::size_t>(viewport.width, layer.width);
  const std::size_t last_row = std::min<std::size_t>(row_last, layer.height - 1);
  for (std::size_t row = row_first; layer.height != 0 && row <= last_row; ++row) {
    const std::uint8_t* marks = mask.data() + row * viewport.width;
    const std::size_t base = row * layer.width;
    if (base >= layer.pixels.size()) break;
    const std::size_t end = std::min(columns, layer.pixels.size() - base);
    std::uint32_t* pixels = layer.pixels.data() + base;
    for (std::size_t c = 0; c < end;) {
      if (c + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, marks + c, 8);
        if (word == 0) {
          c += 8;
          continue;
        }
      }
      if (marks[c] != 0) pixels[c] = blend_over(pixels[c], kAircraftShadowArgb);
      ++c;
    }
  }
  return {row_first, row_last};
}

}  // namespace

void draw_shadow_coverage(PixelLayer& layer, const ViewportRect& viewport, std::span<const ScreenTriangle> triangles,
                          std::vector<std::uint8_t>& mask) {
  cover(layer, viewport, triangles, mask, false);
}

void draw_shadow_coverage_keeping_clear(PixelLayer& layer, const ViewportRect& viewport,
                                        std::span<const ScreenTriangle> triangles, std::vector<std::uint8_t>& mask,
                                        bool& clear) {
  const auto [first, last] = cover(layer, viewport, triangles, mask, clear);
  // Only the marked rows are wiped: the rest of a large mask stays 0.
  if (first <= last) {
    const std::size_t width = viewport.width;
    std::memset(mask.data() + first * width, 0, (last - first + 1) * width);
  }
  clear = true;
}

}  // namespace tavu::view3d
