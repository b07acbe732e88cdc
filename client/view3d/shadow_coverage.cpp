/*
 * Draws shadows in two steps, first collecting the triangles' pixels in a mask and then blending
 * the layer once per marked pixel, since blending per triangle would darken overlaps twice.
 */
#include "client/view3d/shadow_coverage.h"

namespace tavu::view3d {

void draw_shadow_coverage(PixelLayer& layer, const ViewportRect& viewport, std::span<const ScreenTriangle> triangles,
                          std::vector<std::uint8_t>& mask) {
  std::size_t count = 0;
  // A viewport too large to hold a mask for has nothing we could draw into.
  if (__builtin_mul_overflow(std::size_t{viewport.width}, std::size_t{viewport.height}, &count) ||
      count > (std::size_t{1} << 28)) {
    mask.clear();
    return;
  }
  mask.assign(count, 0);
  if (count == 0) return;
  const std::int64_t left = viewport.x, right = viewport.last_column();
  for (const ScreenTriangle& t : triangles) {
    const TriangleRows rows = triangle_rows(t.vertices, viewport);
    if (rows.empty()) continue;
    for (std::int64_t r = rows.first; r <= rows.last; ++r) {
      std::int64_t first = 0, last = -1;
      if (!triangle_row_span(t.vertices, r, left, right, first, last)) continue;
      // Mask positions count from the viewport's corner, while r and c are window coordinates, so
      // both origins are subtracted.
      const std::size_t base = static_cast<std::size_t>(r - viewport.y) * viewport.width;
      for (std::int64_t c = first; c <= last; ++c) mask[base + static_cast<std::size_t>(c - viewport.x)] = 1;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (mask[i] == 0) continue;
    // The viewport's corner is the layer's pixel 0, but the widths may differ: with a viewport 4
    // wide and a layer 8 wide, i = 6 is column 2, row 1 and lands on p = 10.
    const std::size_t column = i % viewport.width, row = i / viewport.width;
    if (column >= layer.width || row >= layer.height) continue;
    const std::size_t p = row * layer.width + column;
    if (p < layer.pixels.size()) layer.pixels[p] = blend_over(layer.pixels[p], kAircraftShadowArgb);
  }
}

}  // namespace tavu::view3d
