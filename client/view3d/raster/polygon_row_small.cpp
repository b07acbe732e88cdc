/*
 * Draws a small single-colour triangle: two checks on its height come first, then narrow triangles
 * have their cache lines asked for, and one inverse-depth plane serves the rows that follow. Each
 * row's edge crossings become a span of columns. A span of at most twelve pixels inside the layer,
 * in fully opaque or fully transparent paint, is drawn here pixel by pixel; other spans go to
 * walk_flat_span. Both ways share one SpanRow, updated row by row, and one SpanCounters, stored
 * into the caller's statistics after the last row.
 */
#include "client/view3d/raster/polygon_row_small.h"

#include <cmath>
#include <optional>

#include "client/view3d/raster/polygon_row_spans.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d::detail {

namespace {

// A short span straight into its layer row (px null: transparent paint),
// pixel by pixel in the order and with the counting of the span loops.
void short_span(const SpanRow& row, std::uint32_t* px, std::int64_t c0, std::int64_t c1, float w, SpanCounters& n) {
  float* const depth = row.depth_row;
  const float dw = row.dw, mean_z = row.mean_z;
  const std::uint32_t colour = row.flat_argb;
  CoverageSet* const coverage = row.coverage;
  // True while the previous pixel passed the depth test, so depth_spans counts runs rather than
  // pixels: passes at columns 3, 4 and 6 add two.
  bool prev = false;
  for (std::int64_t c = c0; c <= c1; ++c) {
    const float z = depth_of_inverse(w, mean_z);
    const float stored = depth[c];
    // Strictly nearer wins. An equal depth keeps the stored pixel and counts as occluded with a
    // gap of 0, and a NaN on either side also takes the other branch.
    if (stored > z) {
      depth[c] = z;
      ++n.writes;
      ++n.below;
      const std::size_t i = row.coverage_base + static_cast<std::size_t>(c);
      if (coverage != nullptr && i < coverage->flags.size() && coverage->flags[i] == 0) {
        // The flag is set together with the push, so a pixel drawn over again is not listed twice.
        coverage->flags[i] = 1;
        coverage->touched.push_back(i);
      }
      n.depth_spans += prev ? 0 : 1;
      prev = true;
      if (px != nullptr) px[c] = colour;
    } else {
      const float gap = z - stored;
      // Empty depths may be infinite, so all three values must be finite or one pixel would spoil
      // the gap sum.
      if (std::isfinite(z) && std::isfinite(stored) && std::isfinite(gap)) {
        // With occluded still 0 the old minimum and maximum mean nothing and are replaced, so the
        // increment has to follow both lines.
        n.gap_min = n.occluded == 0 || gap < n.gap_min ? gap : n.gap_min;
        n.gap_max = n.occluded == 0 || gap > n.gap_max ? gap : n.gap_max;
        ++n.occluded;
        n.gap_sum += static_cast<double>(gap);
      }
      prev = false;
    }
    // Stepped on every pixel, passed or not. Repeated addition rounds at each step, so working w
    // out afresh per column could change the low bits of the depths.
    w += dw;
  }
  n.tests += static_cast<std::uint64_t>(c1 - c0 + 1);
}

}  // namespace

// True means the triangle is dealt with, even if it drew nothing; false leaves it to the caller,
// and both false returns come before out is written.
bool fill_short_flat_triangle(RowFillStats& out, PixelLayer& layer, const ViewportRect& viewport,
                              const ScreenVertex (&v)[3], const float (&depths)[3], std::uint32_t colour, bool precise,
                              std::size_t depth_stride, std::span<float> depth_buffer, CoverageSet* coverage) {
  // Tall triangles leave at once, before any set-up is repeated (with a
  // coordinate that is not a number either way is right: no rows).
  const float y_low = v[0].y < v[1].y ? v[0].y : v[1].y, y_high = v[0].y < v[1].y ? v[1].y : v[0].y;
  const float y_extent = (v[2].y > y_high ? v[2].y : y_high) - (v[2].y < y_low ? v[2].y : y_low);
  // Measures the whole triangle, not its part in the viewport. The extra row is slack: heights up
  // to 33 go on to the exact count below.
  if (y_extent > static_cast<float>(kShortPathRows + 1)) return false;
  const TriangleRows rows = triangle_rows(v, viewport);
  if (rows.empty()) {
    out = RowFillStats{};
    return true;
  }
  // Both ends are inclusive: rows 10 to 41 are 32 and stay, rows 10 to 42 are 33 and leave.
  if (rows.last - rows.first >= kShortPathRows) return false;
  const std::int64_t view_left = viewport.x, view_right = viewport.last_column();

  // The rows' depths and pixels are asked for before the plane set-up, so
  // their loads overlap it.
  if (depth_stride != 0 && layer.width != 0) {
    float xmin = v[0].x, xmax = v[0].x;
    for (const auto& p : v) {
      xmin = p.x < xmin ? p.x : xmin;
      xmax = p.x > xmax ? p.x : xmax;
    }
    const std::int64_t c0 = std::max<std::int64_t>(span_first_index(xmin), view_left) - view_left;
    const std::int64_t c1 = std::min<std::int64_t>(span_last_index(xmax), view_right) - view_left;
    if (c0 <= c1 && c1 - c0 < 64) {
      const auto width = static_cast<std::size_t>(c1 - c0);
      const std::size_t depth_rows = depth_buffer.size() / depth_stride, layer_rows = layer.pixels.size() / layer.width;
      for (std::int64_t r = rows.first; r <= rows.last; ++r) {
        const auto local = static_cast<std::size_t>(r - viewport.y);
        const std::size_t d = local * depth_stride + static_cast<std::size_t>(c0);
        // A row above the viewport wraps to a huge unsigned number and fails this test. Prefetches
        // are hints, so skipping one changes no result.
        if (local < depth_rows && d + width < depth_buffer.size()) {
          __builtin_prefetch(depth_buffer.data() + d, 1);
          __builtin_prefetch(depth_buffer.data() + d + width, 1);
        }
        const std::size_t i = local * layer.width + static_cast<std::size_t>(c0);
        if (local < layer_rows && i + width < layer.pixels.size()) {
          __builtin_prefetch(layer.pixels.data() + i, 1);
          __builtin_prefetch(layer.pixels.data() + i + width, 1);
        }
      }
    }
  }

  out = RowFillStats{};
  out.first_row = out.first_drawn_row = core::clamp_i32(rows.first);
  out.last_row = out.last_drawn_row = core::clamp_i32(rows.last);
  float inv[3];
  for (int i = 0; i < 3; ++i) inv[i] = 1.0f / fmax_ign(depths[i], kMinDepth);
  // triangle_rows has found the vertices finite and the shape not flat,
  // which is all plane_from_triangle checks before its set-up beyond the values.
  bool finite_inverses = true;
  for (const float u : inv) finite_inverses = finite_inverses && std::isfinite(u);
  const auto plane = finite_inverses ? plane_set_up(v, inv, precise) : std::nullopt;
  // The row range already in out stays reported, with no pixels counted.
  if (!plane) return true;

  SpanRow row;
  row.layer = &layer;
  row.coverage = coverage;
  row.touched = coverage != nullptr ? &coverage->touched : nullptr;
  row.viewport_x = viewport.x;
  row.dw = plane->a;
  row.inv_z = *plane;
  // The order of the additions is part of the result, since float sums round differently when
  // regrouped.
  row.mean_z = fmax_ign(((depths[1] + depths[0]) + depths[2]) / 3.0f, kMinDepth);
  row.flat_argb = swap_red_blue(colour);
  // Opaque paint replaces a pixel and transparent paint leaves it: a short
  // span of either goes straight into its row. Other alphas blend run by run
  // in the span loops.
  const std::uint32_t alpha = row.flat_argb >> 24;
  const bool replaces = alpha == 0 || alpha == 0xFFu;
  std::optional<InverseStepCache> steps;  // set up by the first long span
  SpanCounters n;
  const TriangleEdgeLanes crossings(v);
  for (std::int64_t r = rows.first; r <= rows.last; ++r) {
    std::int64_t first = 0, last = -1;
    if (!crossings.span(static_cast<float>(r) + 0.5f, view_left, view_right, first, last)) continue;
    const std::int64_t local_row = r - viewport.y;
    const std::int64_t c0 = first - viewport.x, c1 = last - viewport.x;
    // A negative c1 turns into a huge unsigned number, so the same comparison skips it.
    if (local_row < 0 || local_row >= std::int64_t{viewport.height} || c0 < 0 ||
        static_cast<std::uint64_t>(c1) >= depth_stride) {
      continue;
    }
    std::uint64_t row_end = 0;
    // The row's full stride must fit in the buffer, not just its span: with a stride of 100, local
    // row 4 needs 500 floats.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(local_row) + 1, std::uint64_t{depth_stride}, &row_end) ||
        row_end > depth_buffer.size()) {
      continue;
    }
    const std::size_t row_base = static_cast<std::size_t>(local_row) * depth_stride;
    row.local_row = static_cast<std::int32_t>(local_row < INT32_MAX ? local_row : INT32_MAX);
    row.depth_row = depth_buffer.data() + row_base;
    row.depth_room = static_cast<std::int64_t>(depth_buffer.size() - row_base);
    row.coverage_base = row_base;
    row.row_centre = static_cast<float>(r) + 0.5f;
    const float w = std::fma(plane->a, static_cast<float>(row.viewport_x + c0) + 0.5f,
                             std::fma(plane->b, row.row_centre, plane->c));
    const std::size_t pixel_base = static_cast<std::size_t>(local_row) * layer.width;
    // The difference is one less than the pixel count, so columns 5 to 16 still count as short. A
    // row outside the layer goes on to the span loops instead of being written directly.
    if (c1 - c0 < kShortSpanPixels && replaces && static_cast<std::size_t>(local_row) < layer.height &&
        static_cast<std::uint64_t>(c1) < layer.width &&
        pixel_base + static_cast<std::size_t>(c1) < layer.pixels.size()) {
      short_span(row, alpha != 0 ? layer.pixels.data() + pixel_base : nullptr, c0, c1, w, n);
      continue;
    }
    // Built at most once and then shared by the triangle's later long spans; a triangle with short
    // spans alone never pays for it.
    if (!steps) steps.emplace();
    row.steps = &*steps;
    walk_flat_span(row, c0, c1, w, n);
  }
  store_depth_counters(n, out);
  return true;
}

}  // namespace tavu::view3d::detail
