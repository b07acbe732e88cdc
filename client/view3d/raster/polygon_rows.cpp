/*
 * Sets up the fill of one projected triangle and hands its rows to the span loops. The set-up
 * finds the rows in view, narrows them to those the horizon line leaves, fits a plane to 1/z and,
 * where the vertex colours differ, one to each colour byte. The result sits in a TriangleFill,
 * which the row walk then reads and whose counters are turned into statistics at the end. The
 * order is therefore prepare, walk if prepare returned true, then finish. Single-colour triangles
 * without clip or terrain mode are first offered to a shorter path.
 */
#include "client/view3d/raster/polygon_rows.h"

#include <cmath>

#include "client/view3d/raster/polygon_row_small.h"
#include "client/view3d/raster/polygon_row_spans.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

namespace {

// Rows are sampled at pixel centres: row 10 is tested at y = 10.5.
float row_centre(std::int64_t r) { return static_cast<float>(r) + 0.5f; }

using detail::HorizonSpan;

}  // namespace

// H is linear along a row, so its signs at the two end columns decide the case: both at or beyond
// the horizon drops the span, both before it allows all of [left, right], and mixed signs cut at
// the crossing. The margin only widens such a cut; it does not bring back a row dropped whole.
HorizonSpan detail::clip_span_to_horizon(const HorizonPlane& p, std::int64_t margin, std::int64_t left,
                                         std::int64_t right, std::int64_t row, std::int64_t first, std::int64_t last) {
  const float y = row_centre(row);
  const float hl = p.at(static_cast<float>(left), y);
  const float hr = p.at(static_cast<float>(right), y);
  std::int64_t lo = left, hi = right;
  // This test comes first, so a row with H exactly 0 at both ends counts as hidden although it
  // would also pass the next test.
  if (hl >= 0.0f && hr >= 0.0f) return {};
  if (!(hl <= 0.0f && hr <= 0.0f)) {
    const float line = (y - p.centre_y) * p.slope_y + p.forward_z;
    // With almost no slope in x the division below would blow up, while H barely changes along the
    // row; its value at centre_x then speaks for every column.
    if (std::fabs(p.slope_x) <= kEpsilon23) {
      if (!(line <= 0.0f)) return {};
    } else {
      // Solves H = 0 for x. With centre_x 100, slope_x 0.5 and line -10 the crossing is at 120; H
      // is negative at column 0, so the visible part is on the left and a margin of 2 lets it run
      // to column 122. When the left end is the hidden one, the lower bound moves instead.
      const float xc = p.centre_x - line / p.slope_x;
      if (hl < 0.0f) {
        // The margin is added in 64 bits, so a crossing near the 32-bit limits cannot wrap.
        hi = std::min<std::int64_t>(std::int64_t{sat_i32(std::floor(xc))} + margin, right);
      } else {
        lo = std::max<std::int64_t>(std::int64_t{sat_i32(std::ceil(xc))} - margin, left);
      }
      if (lo > hi) return {};
    }
  }
  HorizonSpan out;
  // Intersects the allowed columns with the span itself. `clipped` is set only if an end really
  // moved, so an untouched span is not counted as clipped.
  out.first = first > lo ? first : lo;
  out.last = last < hi ? last : hi;
  if (out.first > out.last) return {};
  out.keep = true;
  out.clipped = out.first != first || out.last != last;
  return out;
}

namespace {

// Small triangles spend most of their time waiting for their depth and
// pixel rows: asking for all of them before the plane set-up lets those
// loads overlap. Larger ones stream along their rows on their own.
void prefetch_rows(const PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&v)[3],
                   std::int64_t first, std::int64_t last, std::size_t depth_stride, std::span<float> depth) {
  constexpr std::int64_t kMaxRows = 48, kMaxColumns = 64;
  // The zero stride is turned away here because the loop divides by it.
  if (last - first >= kMaxRows || depth_stride == 0) return;
  float xmin = v[0].x, xmax = v[0].x;
  for (const auto& p : v) {
    xmin = p.x < xmin ? p.x : xmin;
    xmax = p.x > xmax ? p.x : xmax;
  }
  const std::int64_t c0 = std::max<std::int64_t>(span_first_index(xmin), viewport.x) - viewport.x;
  const std::int64_t c1 = std::min<std::int64_t>(span_last_index(xmax), viewport.last_column()) - viewport.x;
  if (c1 < c0 || c1 - c0 >= kMaxColumns || c0 < 0) return;
  // The distance from the first to the last column, not a count, so d + width is the last index
  // used and must lie below the size.
  const auto width = static_cast<std::size_t>(c1 - c0);
  for (std::int64_t r = first; r <= last; ++r) {
    const std::int64_t local = r - viewport.y;
    if (local < 0 || local >= std::int64_t{viewport.height}) continue;
    const auto row = static_cast<std::size_t>(local);
    if (row < depth.size() / depth_stride) {
      const std::size_t d = row * depth_stride + static_cast<std::size_t>(c0);
      if (d + width < depth.size()) {
        // Only the two ends of the row are requested. Up to 16 floats touch at most two 64-byte
        // cache lines, so the ends cover them; wider rows leave their middle to be loaded later.
        __builtin_prefetch(depth.data() + d, 1);
        __builtin_prefetch(depth.data() + d + width, 1);
      }
    }
    if (layer.width != 0 && row < layer.pixels.size() / layer.width) {
      const std::size_t i = row * layer.width + static_cast<std::size_t>(c0);
      if (i + width < layer.pixels.size()) {
        __builtin_prefetch(layer.pixels.data() + i, 1);
        __builtin_prefetch(layer.pixels.data() + i + width, 1);
      }
    }
  }
}

bool all_finite(const HorizonPlane& p) {
  return std::isfinite(p.centre_x) && std::isfinite(p.centre_y) && std::isfinite(p.slope_x) &&
         std::isfinite(p.slope_y) && std::isfinite(p.forward_z);
}

// k = 0 is the lowest byte, which is red in 0xAABBGGRR.
std::uint8_t byte_of(std::uint32_t c, int k) { return static_cast<std::uint8_t>(c >> (8 * k)); }

}  // namespace

// Checks what plane_set_up takes for granted: finite inputs and a triangle with area. A caller
// that goes to plane_set_up directly has to have settled both.
std::optional<PlaneCoefficients> plane_from_triangle(const ScreenVertex (&v)[3], const float (&u)[3], bool precise) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(u[i]) || !std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return std::nullopt;
  }
  if (!triangle_has_area(v)) return std::nullopt;
  return detail::plane_set_up(v, u, precise);
}

// Solves the three vertex equations by determinants. For (0,0), (4,0), (0,2) with values 1, 3, 2
// the determinant is 8, a = 4/8, b = 4/8 and c = 1, so (4,0) gives 3 again. The two branches round
// differently, so their planes need not match bit for bit.
std::optional<PlaneCoefficients> detail::plane_set_up(const ScreenVertex (&v)[3], const float (&u)[3], bool precise) {
  if (precise) {
    const double x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
    const double u0 = u[0], u1 = u[1], u2 = u[2];
    const double d = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    const double a = ((y2 - y0) * (u1 - u0) - (u2 - u0) * (y1 - y0)) / d;
    const double b = ((x1 - x0) * (u2 - u0) - (u1 - u0) * (x2 - x0)) / d;
    const double c = u0 - x0 * a - y0 * b;
    // A zero determinant shows up here as an infinity or NaN, as this branch has no threshold of
    // its own.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return std::nullopt;
    const PlaneCoefficients out{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
    // A finite double may lie outside the float range, so the narrowed values are tested again.
    if (!std::isfinite(out.a) || !std::isfinite(out.b) || !std::isfinite(out.c)) return std::nullopt;
    return out;
  }
  const float x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
  const float u0 = u[0], u1 = u[1], u2 = u[2];
  const float t = x2 * (y0 - y1) + (x1 * (y2 - y0) + x0 * (y1 - y2));
  // t is twice the signed area. Slivers close to zero are refused, since float rounding would
  // dominate the quotients.
  if (std::fabs(t) <= kEpsilon23) return std::nullopt;
  const float a = (u2 * (y0 - y1) + (u0 * (y1 - y2) + u1 * (y2 - y0))) / t;
  const float b = (u2 * (x1 - x0) + (u1 * (x0 - x2) + u0 * (x2 - x1))) / t;
  const float c = (u2 * (x0 * y1 - x1 * y0) + (u1 * (x2 * y0 - x0 * y2) + u0 * (x1 * y2 - x2 * y1))) / t;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return std::nullopt;
  return PlaneCoefficients{a, b, c};
}

// Finds where H crosses zero at the leftmost and rightmost columns and keeps the rows from the
// visible end of [r0, r1] to the farther crossing. The range is generous: it may hold rows whose
// spans the per-row clip still drops. No value means that no row is left.
std::optional<HorizonRows> horizon_row_range(const HorizonPlane& p, std::int32_t margin, std::int32_t viewport_x,
                                             std::uint32_t viewport_width, std::int32_t r0, std::int32_t r1,
                                             std::int32_t c0, std::int32_t c1) {
  if (r1 < r0 || c1 < c0) return std::nullopt;
  const std::int64_t m = margin > 0 ? margin : 0;
  std::int64_t a = 0, b = -1;
  bool none = false;
  if (all_finite(p)) {
    // The columns are widened by the margin, because pixels up to that far past the line may be
    // kept, and then held within the viewport.
    const std::int64_t left_i = std::max<std::int64_t>(std::int64_t{c0} - m, viewport_x);
    const std::int64_t right_i =
        std::min<std::int64_t>(std::int64_t{c1} + m, std::int64_t{viewport_x} + viewport_width - 1);
    const float left = static_cast<float>(left_i), right = static_cast<float>(right_i);
    if (left > right) return std::nullopt;
    const auto h_left = [&](std::int64_t r) { return p.at(left, row_centre(r)); };
    const auto h_right = [&](std::int64_t r) { return p.at(right, row_centre(r)); };
    // H hardly changes from row to row here, so r0 answers for all rows: either the whole range
    // stays or none of it.
    if (std::fabs(p.slope_y) <= kEpsilon23) {
      if (!(h_left(r0) <= 0.0f || h_right(r0) <= 0.0f)) return std::nullopt;
      a = r0;
      b = r1;
    } else {
      // The y at which H is zero in the left and right column. With a tiny slope this can
      // overflow, and such a column is then left out of the decision.
      const float yl = p.centre_y - (p.forward_z + (left - p.centre_x) * p.slope_x) / p.slope_y;
      const float yr = p.centre_y - (p.forward_z + (right - p.centre_x) * p.slope_x) / p.slope_y;
      const bool yl_ok = std::isfinite(yl), yr_ok = std::isfinite(yr);
      if (p.slope_y > 0.0f) {
        // H grows downwards in this branch, so rows are cut at the bottom. A crossing at 12.7
        // gives floor(12.2) + 1 = 13: row 12, centred at 12.5, is the last visible one and row 13
        // is kept as a spare.
        const std::int64_t kr = core::clamp_range(std::int64_t{sat_i32(std::floor(yr - 0.5f))} + 1, r0, r1);
        // As H rises with the row, a column already hidden at r0 has nothing to show further down.
        const bool hidden_r = h_right(kr) > 0.0f && h_right(r0) > 0.0f;
        std::int64_t kl = r0;
        bool hidden_l = true;
        if (yl_ok) {
          kl = core::clamp_range(std::int64_t{sat_i32(std::floor(yl - 0.5f))} + 1, r0, r1);
          hidden_l = h_left(r0) > 0.0f && h_left(kl) > 0.0f;
        }
        a = r0;
        // A hidden column leaves the other to set the end, and two hidden ones leave no rows. If
        // both show, the farther crossing wins: rows 13 and 15 give b = 15.
        if (hidden_l) {
          none = !yr_ok || hidden_r;
          b = kr;
        } else if (!yr_ok || hidden_r) {
          b = kl;
        } else {
          b = std::max(kl, kr);
        }
      } else {
        // The mirror case: H falls with the row, so r1 is the visible end and the first row moves.
        // A crossing at 12.7 gives ceil(12.2) - 1 = 12, again one spare row.
        const std::int64_t kr = core::clamp_range(std::int64_t{sat_i32(std::ceil(yr - 0.5f))} - 1, r0, r1);
        const bool hidden_r = h_right(kr) > 0.0f && h_right(r1) > 0.0f;
        std::int64_t kl = r1;
        bool hidden_l = true;
        if (yl_ok) {
          kl = core::clamp_range(std::int64_t{sat_i32(std::ceil(yl - 0.5f))} - 1, r0, r1);
          hidden_l = h_left(kl) > 0.0f && h_left(r1) > 0.0f;
        }
        b = r1;
        if (hidden_l) {
          none = !yr_ok || hidden_r;
          a = kr;
        } else if (!yr_ok || hidden_r) {
          a = kl;
        } else {
          a = std::min(kl, kr);
        }
      }
    }
  } else {
    // Without a usable line every row is tried with the span clip, between
    // the same viewport columns as the row walk (a zero-width viewport still
    // has its one column).
    const ViewportRect viewport{viewport_x, 0, viewport_width, 0};
    const std::int64_t left = viewport.x, right = viewport.last_column();
    for (std::int64_t r = r0; r <= r1; ++r) {
      if (detail::clip_span_to_horizon(p, m, left, right, r, c0, c1).keep) {
        // b < a holds only until the first kept row, so a is set once while b follows the last
        // one. Dropped rows in between stay in the range.
        if (b < a) a = r;
        b = r;
      }
    }
  }
  if (none || a > b) return std::nullopt;
  // For rows 10 to 20 with 10 to 15 kept, 11 - 6 = 5 are reported as skipped.
  const std::int64_t total = std::max<std::int64_t>(std::int64_t{r1} - r0 + 1, 0);
  const std::int64_t skipped = std::max<std::int64_t>(total - (b - a + 1), 0);
  return HorizonRows{core::clamp_i32(a), core::clamp_i32(b), core::clamp_u32(static_cast<std::uint64_t>(skipped))};
}

namespace detail {

// A false return means `f.out` is already final: no rows in view, no columns in view, all hidden
// by the horizon, or no usable 1/z plane. On true, `f` keeps pointers to the layer, the coverage
// set and the clip's plane, so these must outlive the walk.
bool prepare_triangle_fill(TriangleFill& f, PixelLayer& layer, const ViewportRect& viewport,
                           const ScreenVertex (&vertices)[3], const float (&depths)[3], const TrianglePaint& paint,
                           bool precise, std::size_t depth_stride, std::span<float> depth_buffer,
                           const std::optional<TerrainHorizonClip>& clip, bool terrain_mode, CoverageSet* coverage,
                           bool prefetch) {
  f = TriangleFill{};
  for (int i = 0; i < 3; ++i) f.vertices[i] = vertices[i];
  RowFillStats& out = f.out;
  const TriangleRows rows = triangle_rows(vertices, viewport);
  if (rows.empty()) return false;
  out.first_row = core::clamp_i32(rows.first);
  out.last_row = core::clamp_i32(rows.last);
  std::int64_t draw_first = rows.first, draw_last = rows.last;
  const std::int64_t view_left = viewport.x, view_right = viewport.last_column();
  const HorizonPlane* plane = nullptr;
  std::int64_t margin = 0;
  if (clip.has_value()) {
    const HorizonPlane& p = clip->plane;
    float xmin = vertices[0].x, xmax = vertices[0].x;
    for (const auto& v : vertices) {
      xmin = v.x < xmin ? v.x : xmin;
      xmax = v.x > xmax ? v.x : xmax;
    }
    const std::int64_t c_first = std::max<std::int64_t>(span_first_index(xmin), view_left);
    const std::int64_t c_last = std::min<std::int64_t>(span_last_index(xmax), view_right);
    // No column is in view, but the horizon removed nothing, so the full row range is reported and
    // no skipped rows.
    if (c_last < c_first) {
      out.first_drawn_row = out.first_row;
      out.last_drawn_row = out.last_row;
      return false;
    }
    // H is linear, so if the four corner centres of the bounding box are visible, all pixel
    // centres in it are, and the walk can do without the horizon test.
    const float xs[2] = {static_cast<float>(c_first) + 0.5f, static_cast<float>(c_last) + 0.5f};
    const float ys[2] = {row_centre(rows.first), row_centre(rows.last)};
    bool corners_visible = true;
    for (float x : xs) {
      for (float y : ys) corners_visible = corners_visible && p.at(x, y) <= 0.0f;
    }
    if (!corners_visible) {
      int beyond = 0;
      for (const auto& v : vertices) beyond += p.at(v.x, v.y) > 0.0f ? 1 : 0;
      // The clip applies only when all three vertices are on the same side of the line. A triangle
      // with one or two beyond it is drawn unclipped, with `plane` left null.
      if (beyond == 0 || beyond == 3) {
        const auto range = horizon_row_range(p, clip->margin, viewport.x, viewport.width, out.first_row, out.last_row,
                                             core::clamp_i32(c_first), core::clamp_i32(c_last));
        if (!range) {
          out.horizon_rows_skipped =
              core::clamp_u32(static_cast<std::uint64_t>(std::max<std::int64_t>(rows.last - rows.first + 1, 0)));
          // First above last marks an empty drawn range.
          out.first_drawn_row = 1;
          out.last_drawn_row = 0;
          return false;
        }
        draw_first = range->first;
        draw_last = range->last;
        out.horizon_rows_skipped = range->skipped;
        plane = &p;
        margin = clip->margin > 0 ? clip->margin : 0;
      }
    }
  }
  out.first_drawn_row = core::clamp_i32(draw_first);
  out.last_drawn_row = core::clamp_i32(draw_last);
  if (prefetch) prefetch_rows(layer, viewport, vertices, draw_first, draw_last, depth_stride, depth_buffer);

  float inv[3];
  // 1/z, unlike z, is linear on the screen: halfway between depths 2 and 4 it is 0.375, a depth of
  // about 2.67 and not 3. The minimum keeps the divisor away from zero and negative depths.
  for (int i = 0; i < 3; ++i) inv[i] = 1.0f / fmax_ign(depths[i], kMinDepth);
  const auto inv_plane = plane_from_triangle(vertices, inv, precise);
  if (!inv_plane) {
    // Nothing can be drawn without the plane, but the row range and the horizon's skipped rows are
    // still reported.
    const RowFillStats rows_only{.horizon_rows_skipped = out.horizon_rows_skipped,
                                 .first_row = out.first_row,
                                 .last_row = out.last_row,
                                 .first_drawn_row = out.first_drawn_row,
                                 .last_drawn_row = out.last_drawn_row};
    out = rows_only;
    return false;
  }
  // The fallback for pixels too far to invert. Raised to the minimum like
  // every stored depth: from raw depths far below the near plane the mean
  // could otherwise write a depth in front of the eye.
  const float mean_z = fmax_ign(((depths[1] + depths[0]) + depths[2]) / 3.0f, kMinDepth);

  std::uint32_t flat = paint.colours[0];
  if (paint.per_vertex) {
    const auto& c = paint.colours;
    // Three equal colours need no interpolation and go on as a flat paint.
    if (!(c[0] == c[1] && c[1] == c[2])) {
      f.use_planes = true;
      // The four colour planes are used together or not at all: the first failure ends the loop
      // and selects the mean colour below.
      for (int k = 0; k < 4 && f.use_planes; ++k) {
        const float values[3] = {static_cast<float>(byte_of(c[0], k)), static_cast<float>(byte_of(c[1], k)),
                                 static_cast<float>(byte_of(c[2], k))};
        const auto pl = plane_from_triangle(vertices, values, precise);
        if (pl) {
          f.colour_planes[k] = *pl;
        } else {
          f.use_planes = false;
        }
      }
      if (!f.use_planes) {
        flat = 0;
        for (int k = 0; k < 4; ++k) {
          // The added 1 rounds the mean to the nearest value: 10, 10, 12 give 33 / 3 = 11. The
          // largest sum, 766, still gives 255, so no byte spills into the next.
          const std::uint32_t sum = std::uint32_t{byte_of(c[0], k)} + byte_of(c[1], k) + byte_of(c[2], k) + 1;
          flat |= (sum / 3) << (8 * k);
        }
      }
    }
  }

  // The template holds no pointer into `f` itself, so a copied fill stays valid; the colour planes
  // and step cache are left null here.
  SpanRow& row = f.row;
  row.layer = &layer;
  row.coverage = coverage;
  row.touched = coverage != nullptr ? &coverage->touched : nullptr;
  row.clip = plane;
  row.viewport_x = viewport.x;
  row.dw = inv_plane->a;
  row.inv_z = *inv_plane;
  row.mean_z = mean_z;
  row.flat_argb = swap_red_blue(flat);
  f.margin = margin;
  f.terrain_mode = terrain_mode;
  f.draw_first = draw_first;
  f.draw_last = draw_last;
  f.walking = true;
  return true;
}

// Reads only `f.progress`, so bands walked with a progress of their own must be joined into it
// first. Without a walk the set-up's statistics are returned unchanged.
RowFillStats finish_triangle_fill(const TriangleFill& f) {
  if (!f.walking) return f.out;
  RowFillStats out = f.out;
  const SpanCounters& n = f.progress.n;
  store_depth_counters(n, out);
  out.horizon_spans_skipped = core::clamp_u32(f.progress.spans_skipped);
  out.horizon_spans_clipped = core::clamp_u32(f.progress.spans_clipped);
  out.fast_spans = core::clamp_u32(n.fast_spans);
  out.fast_pixels = core::clamp_u32(n.fast_pixels);
  out.fast_eligible_spans = core::clamp_u32(n.eligible_spans);
  out.fast_eligible_pixels = core::clamp_u32(n.eligible_pixels);
  out.existing_depth_spans = core::clamp_u32(n.existing_spans);
  out.existing_depth_pixels = core::clamp_u32(n.existing_pixels);
  out.color_plane_spans = core::clamp_u32(n.plane_spans);
  out.color_plane_pixels = core::clamp_u32(n.plane_pixels);
  return out;
}

}  // namespace detail

RowFillStats fill_polygon_rows(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                               const float (&depths)[3], const TrianglePaint& paint, bool precise,
                               std::size_t depth_stride, std::span<float> depth_buffer,
                               const std::optional<TerrainHorizonClip>& clip, bool terrain_mode,
                               CoverageSet* coverage) {
  // The short path is given neither a clip nor a terrain flag and takes a single colour, so it is
  // tried only when none of these matter.
  if (!clip.has_value() && !terrain_mode) {
    const auto& c = paint.colours;
    RowFillStats small;
    if ((!paint.per_vertex || (c[0] == c[1] && c[1] == c[2])) &&
        detail::fill_short_flat_triangle(small, layer, viewport, vertices, depths, c[0], precise, depth_stride,
                                         depth_buffer, coverage)) {
      return small;
    }
  }
  detail::TriangleFill f;
  if (detail::prepare_triangle_fill(f, layer, viewport, vertices, depths, paint, precise, depth_stride, depth_buffer,
                                    clip, terrain_mode, coverage, true)) {
    // The widest possible limits leave the row range to the set-up.
    detail::walk_triangle_rows(f, viewport, depth_stride, depth_buffer, INT64_MIN, INT64_MAX);
  }
  return detail::finish_triangle_fill(f);
}

}  // namespace tavu::view3d
