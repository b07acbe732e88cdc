/*
 * Narrows a screen triangle to the viewport rows it can cover. Bad coordinates, an empty clamp and
 * a degenerate shape all return the same empty range.
 */
#include "client/view3d/raster/triangle_span_rule.h"

#include <cmath>

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

bool triangle_has_area(const ScreenVertex (&v)[3]) {
  const double x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
  const double p = (y2 - y0) * (x1 - x0);
  const double q = (x2 - x0) * (y1 - y0);
  const double d = p - q;
  const double s = std::fabs(p) + std::fabs(q);
  // The limit scales with the products, so the test judges shape rather than size.
  return std::isfinite(d) && d != 0.0 && std::isfinite(s) && std::fabs(d) > s * kAreaEpsilon;
}

TriangleRows triangle_rows(const ScreenVertex (&v)[3], const ViewportRect& viewport) {
  for (const auto& p : v) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
  }
  float ymin = v[0].y, ymax = v[0].y;
  for (const auto& p : v) {
    ymin = p.y < ymin ? p.y : ymin;
    ymax = p.y > ymax ? p.y : ymax;
  }
  TriangleRows rows;
  // For ymin 10.2 and ymax 12.5 the rows are 10 to 11, as row 12's centre is 12.5 itself.
  const std::int64_t f = span_first_index(ymin);
  const std::int64_t l = span_last_index(ymax);
  rows.first = f < viewport.y ? viewport.y : f;
  rows.last = l > viewport.last_row() ? viewport.last_row() : l;
  if (rows.empty()) return {};
  if (!triangle_has_area(v)) return {};
  return rows;
}

}  // namespace tavu::view3d
