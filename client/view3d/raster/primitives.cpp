/*
 * Draws brush lines, depth-tested points, flat triangles and small structure bars into a pixel
 * layer, and estimates the work per row for cutting a pass into bands. A line is clipped to a
 * parameter range, turned into evenly spaced samples, and walked so that each sample stamps a
 * square brush. Callers pass screen coordinates; the layer and the depth buffer are indexed by
 * rows and columns local to the viewport. Depths are read but not written here, so where
 * primitives overlap the order of calls decides. A depth line can be planned once and then drawn
 * for several row bands, while bars take a separate path that stores pixels instead of blending
 * them.
 */
#include "client/view3d/raster/primitives.h"

#include <algorithm>
#include <cmath>

#include "client/ui2d/screen.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/triangle_clip.h"

namespace tavu::view3d {

namespace {

// Liang-Barsky clip of the segment to the viewport's inclusive edges.
bool clip_parameters(const ViewportRect& vp, std::int32_t x0, std::int32_t y0, float dx, float dy, float& t0,
                     float& t1) {
  // Widened to 64 bits because the far edge may not fit in 32.
  const std::int64_t left = vp.x, right = std::int64_t{vp.x} + vp.width - 1;
  const std::int64_t top = vp.y, bottom = std::int64_t{vp.y} + vp.height - 1;
  // Each pair states one edge as p * t <= q: a negative p means the line enters through that edge
  // as t grows, a positive p that it leaves.
  const float pairs[4][2] = {{-dx, static_cast<float>(x0 - left)},
                             {dx, static_cast<float>(right - x0)},
                             {-dy, static_cast<float>(y0 - top)},
                             {dy, static_cast<float>(bottom - y0)}};
  t0 = 0.0f;
  t1 = 1.0f;
  for (const auto& [p, q] : pairs) {
    // Parallel to this edge: no t changes the side it is on, so the line is either rejected here
    // or left to the other edges. It also keeps the division below away from zero.
    if (std::fabs(p) <= kEpsilon23) {
      if (q < 0.0f) return false;
      continue;
    }
    // With the left edge at 10, x0 = 0 and dx = 200, p is -200 and q is -10, so the line enters at
    // t = 0.05.
    const float r = q / p;
    if (p < 0.0f) {
      // Entering after it has already left through another edge means the line misses the
      // viewport.
      if (r > t1) return false;
      t0 = fmax_ign(t0, r);
    } else {
      if (r < t0) return false;
      t1 = fmin_ign(t1, r);
    }
  }
  return true;
}

// The brush's reach around a sample (rows and columns py - lo to py + hi)
// and the viewport rows a call may write: all of them, or one band of a pass.
struct StampRows {
  // Rows and columns reached before (lo) and after (hi) the sample's own pixel.
  std::int64_t lo = 0, hi = 0;
  std::int64_t first = 0, last = -1;  // local rows, inside the viewport
  // Lets walk_samples skip the band search, and with it the need for row0 and row_last.
  bool whole = true;                  // every row of the viewport
};

StampRows stamp_rows(const ViewportRect& vp, std::int64_t first_row, std::int64_t last_row) {
  const std::int64_t j = brush_size(vp);
  StampRows r;
  // Sizes 1, 2 and 3 give lo 0, 0, 1 and hi 0, 1, 1: a 2-pixel brush covers the sample and the
  // next pixel right and down.
  r.lo = (j - 1) / 2;
  r.hi = j / 2;
  const std::int64_t bottom = std::int64_t{vp.height} - 1;
  // Judged on the requested range before it is clamped, so the INT64_MIN to INT64_MAX defaults
  // count as whole.
  r.whole = first_row <= 0 && last_row >= bottom;
  r.first = std::max<std::int64_t>(first_row, 0);
  // An empty viewport or a band outside it ends with first > last, which walk_samples and
  // brush_stamp treat as nothing to draw.
  r.last = std::min(last_row, bottom);
  return r;
}

// The samples of the line clipped to the viewport (LineSamples).
LineSamples line_samples(const ViewportRect& vp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  LineSamples s;
  // Subtracted in 64 bits, as the difference of two 32-bit coordinates can overflow 32.
  s.dx = static_cast<float>(std::int64_t{x1} - x0);
  s.dy = static_cast<float>(std::int64_t{y1} - y0);
  float t1 = 1;
  // A missed viewport leaves last at -1, the mark for no samples.
  if (!clip_parameters(vp, x0, y0, s.dx, s.dy, s.t0, t1)) return s;
  s.fx = static_cast<float>(x0);
  s.fy = static_cast<float>(y0);
  // The ends of the visible part are rounded to pixels first, so the number of steps follows the
  // pixels really covered rather than the whole line.
  const std::int64_t ax = round_screen(s.t0 * s.dx + s.fx), ay = round_screen(s.t0 * s.dy + s.fy);
  const std::int64_t bx = round_screen(t1 * s.dx + s.fx), by = round_screen(t1 * s.dy + s.fy);
  const std::int64_t ex = bx > ax ? bx - ax : ax - bx, ey = by > ay ? by - ay : ay - by;
  // One step per pixel of the longer axis leaves no gaps: (10, 5) to (14, 7) gives 4 steps, thus 5
  // samples.
  s.steps = ex > ey ? ex : ey;
  // A part that rounds to a single pixel still gets samples 0 and 1; sample_t puts both at t0, so
  // a translucent colour is blended there twice.
  s.last = s.steps == 0 ? 1 : s.steps;
  s.span = t1 - s.t0;
  return s;
}

// Maps a sample number to t on the unclipped line, so end values such as depths need no clipping
// of their own. With t0 = 0.25, span = 0.5 and 4 steps, sample 2 lies at t = 0.5. Zero steps would
// divide by zero, hence the fixed 0.
float sample_t(const LineSamples& s, std::int64_t k) {
  const float f = s.steps > 0 ? static_cast<float>(k) / static_cast<float>(s.steps) : 0.0f;
  return f * s.span + s.t0;
}

// Must stay the same arithmetic as the row in walk_samples: the band search relies on both
// rounding to the same row.
std::int64_t sample_row(const LineSamples& s, std::int64_t k) { return round_screen(sample_t(s, k) * s.dy + s.fy); }

// line_samples with the first and last samples' rows.
LineSamples line_samples_with_rows(const ViewportRect& vp, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) {
  LineSamples s = line_samples(vp, x0, y0, x1, y1);
  // Without samples the rows stay at their defaults, so callers test last before using them.
  if (s.last >= 0) {
    s.row0 = sample_row(s, 0);
    s.row_last = sample_row(s, s.last);
  }
  return s;
}

// Calls stamp(x, y, t) for every sample, t along the whole segment; for a
// band, only the samples whose stamps reach its rows (row0 and row_last set).
template <typename Stamp>
void walk_samples(const ViewportRect& vp, const LineSamples& s, const StampRows& rows, Stamp stamp) {
  if (rows.first > rows.last || s.last < 0) return;
  const std::int64_t n = s.last;
  // Takes every sample and does not read row0 or row_last, which is why clip_line_to_rect can pass
  // plain line_samples.
  if (rows.whole) {
    for (std::int64_t k = 0; k <= n; ++k) {
      const float t = sample_t(s, k);
      stamp(round_screen(t * s.dx + s.fx), round_screen(t * s.dy + s.fy), t);
    }
    return;
  }
  // Every rounding step is monotonic, so the sample row only ever moves one
  // way along the line (down when dy >= 0) and the samples that reach the
  // band are one run of k. Samples are spread evenly over the rows, so the
  // run's first is found by proportion, then settled a sample at a time.
  const std::int64_t top = std::int64_t{vp.y} + rows.first - rows.hi;
  // A sample reaches the band if its brush does, so the limits widen by the opposite reach. For
  // local rows 10 to 19 with viewport.y 0 and a 3-pixel brush, samples in rows 9 to 20 count; with
  // a 2-pixel brush, 9 to 19.
  const std::int64_t bottom = std::int64_t{vp.y} + rows.last + rows.lo;
  // A level line counts as down. Its first and last rows are equal, so the search below either
  // returns or is not entered.
  const bool down = s.dy >= 0.0f;
  const auto before = [&](std::int64_t py) { return down ? py < top : py > bottom; };
  const auto after = [&](std::int64_t py) { return down ? py > bottom : py < top; };
  std::int64_t k = 0;
  if (before(s.row0)) {
    // Both ends lie short of the band, so by monotonic rows everything between them does too.
    if (before(s.row_last)) return;
    // row0 lies before the band and row_last does not: the band's edge is
    // `edge` rows along the line's rows_along, 0 < edge <= rows_along.
    const std::int64_t edge = down ? top - s.row0 : s.row0 - bottom;
    // Above zero, since row0 is before the band and row_last is not; the division below depends on
    // it.
    const std::int64_t rows_along = down ? s.row_last - s.row0 : s.row0 - s.row_last;
    // For n = 100, rows 0 to 50 and a band edge at row 20, the guess is 100 * 20 / 50 = 40.
    // Rounding may put it a little off, so the two loops step back and then forward to the first
    // sample that reaches the band.
    k = n * edge / rows_along;
    while (k > 0 && !before(sample_row(s, k - 1))) --k;
    while (before(sample_row(s, k))) ++k;  // ends by n, whose row is not before
  }
  for (; k <= n; ++k) {
    const float t = sample_t(s, k);
    const std::int64_t py = round_screen(t * s.dy + s.fy);
    // Rows move one way, so no later sample can come back into the band. A line that starts past
    // the band stops here at once.
    if (after(py)) break;
    stamp(round_screen(t * s.dx + s.fx), py, t);
  }
}

// Calls pixel(local column, local row) for every brush pixel inside the
// viewport and the rows.
template <typename Pixel>
void brush_stamp(const ViewportRect& vp, const StampRows& rows, std::int64_t px, std::int64_t py, Pixel pixel) {
  // Screen rows become local and are cut to the allowed rows once, so the loop needs to test
  // columns alone. rows.first is at least 0, which makes the unsigned cast below valid.
  const std::int64_t first = std::max(py - rows.lo - vp.y, rows.first);
  const std::int64_t last = std::min(py + rows.hi - vp.y, rows.last);
  for (std::int64_t lr = first; lr <= last; ++lr) {
    for (std::int64_t x = px - rows.lo; x <= px + rows.hi; ++x) {
      const std::int64_t lc = x - vp.x;
      if (lc < 0 || lc >= std::int64_t{vp.width}) continue;
      pixel(static_cast<std::uint64_t>(lc), static_cast<std::uint64_t>(lr));
    }
  }
}

void blend_local(PixelLayer& layer, std::uint64_t lc, std::uint64_t lr, std::uint32_t argb) {
  // The layer has its own size, which may be smaller than the viewport, so it is checked apart
  // from the viewport limits.
  if (lc >= layer.width || lr >= layer.height) return;
  const std::uint64_t i = lr * layer.width + lc;
  if (i >= layer.pixels.size()) return;
  layer.pixels[i] = blend_over(layer.pixels[i], argb);
}

// Depth-tested brush pixel: the stored depth plus a tolerance must not be nearer.
void tested_stamp(PixelLayer& layer, const ViewportRect& vp, const StampRows& rows, std::int64_t px, std::int64_t py,
                  float z, std::uint32_t argb, std::span<const float> depths) {
  // The whole brush is tested with the depth of its centre sample, but against the stored depth of
  // each pixel.
  brush_stamp(vp, rows, px, py, [&](std::uint64_t lc, std::uint64_t lr) {
    // Depths are laid out with the viewport's width as stride, whereas blend_local uses the
    // layer's.
    const std::uint64_t d = lr * vp.width + lc;
    // Lets a line lying on a surface show despite rounding: over a stored 5000, a z of 5064 passes
    // and 5065 fails. The negated comparison also rejects a NaN on either side.
    if (d >= depths.size() || !(z <= depths[d] + 64.0f)) return;
    blend_local(layer, lc, lr, argb);
  });
}

// Far looser than the 64 used for lines, and shared by bar_visible and structure_pixel so that the
// check at the base and the check per pixel agree.
constexpr float kStructureTolerance = 16000.0f;

// Stores (not blends) a bar pixel that passes the structure depth test.
// Only the local rows [first, last] are written.
struct BarRows {
  std::int64_t first = INT64_MIN, last = INT64_MAX;
};

void structure_pixel(PixelLayer& layer, const ViewportRect& vp, const BarRows& rows, std::int64_t x, std::int64_t y,
                     float z, std::uint32_t argb, std::span<const float> depths) {
  // Bars walk plain screen positions with no clipping beforehand, so each pixel is checked here
  // against the viewport, the band, the depths and the layer.
  const std::int64_t lc = x - vp.x, lr = y - vp.y;
  if (lc < 0 || lr < 0 || lc >= std::int64_t{vp.width} || lr >= std::int64_t{vp.height}) return;
  if (lr < rows.first || lr > rows.last) return;
  const std::uint64_t d = static_cast<std::uint64_t>(lr) * vp.width + static_cast<std::uint64_t>(lc);
  if (d >= depths.size() || !(z <= depths[d] + kStructureTolerance)) return;
  if (static_cast<std::uint64_t>(lc) >= layer.width || static_cast<std::uint64_t>(lr) >= layer.height) return;
  const std::uint64_t i = static_cast<std::uint64_t>(lr) * layer.width + static_cast<std::uint64_t>(lc);
  // Storing makes repeated writes harmless: a pixel hit twice by one bar ends up the same.
  if (i < layer.pixels.size()) layer.pixels[i] = argb;
}

struct BarShape {
  // Columns on each side of the centre, so a full row is 2 * hw + 1 wide.
  std::int64_t hw = 0;
  // Steps from base to top; the bar covers n + 1 rows.
  std::int64_t n = 0;
  // 1 runs down the screen from the base, -1 runs up.
  std::int64_t dir = 1;
};

// Nothing when the viewport is empty, the buffer is short or the base is not
// near anything drawn (over sky).
bool bar_visible(const ViewportRect& vp, const StructureCommand& c, std::span<const float> depths) {
  if (vp.width == 0 || vp.height == 0) return false;
  // Dividing avoids an overflow of width * height; the width was found nonzero above.
  if (depths.size() / vp.width < vp.height) return false;
  const std::int64_t bx = std::int64_t{c.x0} - vp.x, by = std::int64_t{c.y0} - vp.y;
  // Looks at the 5 by 5 pixels around the base whatever band is being drawn, so all bands of a
  // pass decide alike.
  for (std::int64_t y = by - 2; y <= by + 2; ++y) {
    if (y < 0 || y >= std::int64_t{vp.height}) continue;
    for (std::int64_t x = bx - 2; x <= bx + 2; ++x) {
      if (x < 0 || x >= std::int64_t{vp.width}) continue;
      const float stored = depths[static_cast<std::size_t>(y) * vp.width + static_cast<std::size_t>(x)];
      // An infinite stored depth marks a pixel with nothing drawn and cannot support a bar.
      if (std::isfinite(stored) && c.z0 <= stored + kStructureTolerance) return true;
    }
  }
  return false;
}

BarShape bar_shape(const StructureCommand& c) {
  BarShape s;
  // Size 10 gives ceil(3.5) = 4, and size 20 gives 7, cut to 5.
  s.hw = sat_i32(fclamp(std::ceil(0.35f * c.size), 2.0f, 5.0f));
  const std::int64_t v = sat_i32(fclamp(std::ceil(0.25f * c.size), 1.0f, 4.0f));
  const std::int64_t dy = std::int64_t{c.y1} - c.y0;
  const std::int64_t len = dy < 0 ? -dy : dy;
  // The height follows the command but is held between 2 * v and 8 rows: at size 10, v is 3, so a
  // length of 3 becomes 6 and one of 20 becomes 8. The upper limit upholds the reach that
  // kStructureCommandRows promises.
  s.n = std::min<std::int64_t>(std::max<std::int64_t>(len, 2 * v), kStructureCommandRows);
  // Equal base and top rows count as pointing up.
  s.dir = c.y0 < c.y1 ? 1 : -1;
  return s;
}

float bar_fraction(std::int64_t i, std::int64_t n) {
  // If n is 0 (a NaN size with equal rows), 0 / 0 is NaN and fmin_ign turns it into 1.
  return fmin_ign(static_cast<float>(i) / static_cast<float>(n), 1.0f);
}

}  // namespace

std::int32_t brush_size(const ViewportRect& viewport) {
  static constexpr ui2d::PresetValues kSizes{1, 2, 2, 3};
  return viewport.screen.at(kSizes);
}

void RowWork::reset(const ViewportRect& viewport) {
  height_ = viewport.height;
  // One entry more than there are rows, so add_rows can end a span at the last row without a
  // special case.
  steps_.assign(std::size_t{height_} + 1, 0.0f);
}

// Records just the change at each end of the span, so the cost does not depend on its length. With
// 6 rows, an amount of 6 over rows 2 to 4 adds 2 at step 2 and takes 2 off at step 5, which rows()
// sums to 0, 0, 2, 2, 2, 0.
void RowWork::add_rows(std::int64_t first, std::int64_t last, float amount) {
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, std::int64_t{height_} - 1);
  if (first > last) return;
  // Divided by the rows left after clamping, so the full amount lands inside the viewport even
  // when the span sticks out.
  const float per_row = amount / static_cast<float>(last - first + 1);
  steps_[static_cast<std::size_t>(first)] += per_row;
  steps_[static_cast<std::size_t>(last) + 1] -= per_row;
}

std::span<const float> RowWork::rows() {
  float sum = 0;
  for (float& s : steps_) {
    // Float rounding can leave a sum slightly below zero after a span ends; weighted_band_edges
    // counts such values as none.
    sum += s;
    s = sum;
  }
  // Leaves out the extra end entry. The span points into steps_, so the next reset overwrites what
  // it shows.
  return std::span<const float>(steps_).first(height_);
}

void clip_line_to_rect(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
  const std::uint32_t argb = swap_red_blue(colour);
  const StampRows rows = stamp_rows(viewport, INT64_MIN, INT64_MAX);
  // With a 2- or 3-pixel brush neighbouring stamps overlap, so a translucent colour builds up
  // along the line.
  walk_samples(viewport, line_samples(viewport, x0, y0, x1, y1), rows, [&](std::int64_t px, std::int64_t py, float) {
    brush_stamp(viewport, rows, px, py, [&](std::uint64_t lc, std::uint64_t lr) { blend_local(layer, lc, lr, argb); });
  });
}

void draw_depth_line(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x0, std::int32_t y0, float z0,
                     std::int32_t x1, std::int32_t y1, float z1, std::uint32_t colour, std::span<const float> depths,
                     std::int64_t first_row, std::int64_t last_row) {
  draw_depth_line_plan(layer, viewport, plan_depth_line(viewport, x0, y0, z0, x1, y1, z1, colour), depths, first_row,
                       last_row);
}

DepthLinePlan plan_depth_line(const ViewportRect& viewport, std::int32_t x0, std::int32_t y0, float z0, std::int32_t x1,
                              std::int32_t y1, float z1, std::uint32_t colour) {
  DepthLinePlan line;
  // A NaN end has no place in depth: the line is dropped.
  if (std::isnan(z0) || std::isnan(z1)) return line;
  line.samples = line_samples_with_rows(viewport, x0, y0, x1, y1);
  if (line.samples.last < 0) return line;
  // Keeps both ends above zero so that the divisions in draw_depth_line_plan stay finite. An
  // infinite end is allowed and contributes an inverse of 0.
  line.za = fmax_ign(z0, kMinDepth);
  line.zb = fmax_ign(z1, kMinDepth);
  line.argb = swap_red_blue(colour);
  const StampRows reach = stamp_rows(viewport, INT64_MIN, INT64_MAX);
  // The line may run up or down the screen, so either end can be the top one.
  const std::int64_t top = std::min(line.samples.row0, line.samples.row_last);
  const std::int64_t bottom = std::max(line.samples.row0, line.samples.row_last);
  // Widened by the brush and cut to the viewport: sample rows 5 to 7 with a 3-pixel brush and
  // viewport.y 0 give local rows 4 to 8.
  line.first_row = std::max(top - reach.lo - viewport.y, reach.first);
  line.last_row = std::min(bottom + reach.hi - viewport.y, reach.last);
  return line;
}

void draw_depth_line_plan(PixelLayer& layer, const ViewportRect& viewport, const DepthLinePlan& line,
                          std::span<const float> depths, std::int64_t first_row, std::int64_t last_row) {
  if (line.empty()) return;
  const StampRows rows = stamp_rows(viewport, first_row, last_row);
  const float za = line.za, zb = line.zb;
  walk_samples(viewport, line.samples, rows, [&](std::int64_t px, std::int64_t py, float t) {
    // Inverse depth, not depth, changes evenly across the screen. Halfway between depths 2000 and
    // 6000 this gives 3000, not 4000.
    const float w = t / zb + (1.0f - t) / za;
    // A sample too far to invert draws only over empty depth.
    const float z = w <= kTinyInverse ? INFINITY : fmax_ign(1.0f / w, kMinDepth);
    tested_stamp(layer, viewport, rows, px, py, z, line.argb, depths);
  });
}

void draw_depth_point(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x, std::int32_t y, float z,
                      std::uint32_t colour, std::span<const float> depths, std::int64_t first_row,
                      std::int64_t last_row) {
  // A single stamp with no clipping step: brush_stamp drops whatever falls outside the viewport,
  // and a NaN depth fails the test at every pixel.
  tested_stamp(layer, viewport, stamp_rows(viewport, first_row, last_row), x, y, z, swap_red_blue(colour), depths);
}

void fill_polygon_spans(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                        std::uint32_t colour, std::int64_t first_row, std::int64_t last_row) {
  const std::uint32_t argb = swap_red_blue(colour);
  // Fully transparent, so the edge work is skipped.
  if ((argb >> 24) == 0) return;
  const TriangleRows rows = triangle_rows(vertices, viewport);
  if (rows.empty()) return;
  const std::int64_t left = viewport.x, right = viewport.last_column();
  // Here first_row and last_row are compared with screen rows, and viewport.y comes off just for
  // the write; the depth-tested primitives take local rows instead.
  const std::int64_t end_row = std::min(rows.last, last_row);
  for (std::int64_t r = std::max(rows.first, first_row); r <= end_row; ++r) {
    std::int64_t first = 0, last = -1;
    // A thin triangle can cross a row without covering any pixel in it.
    if (!triangle_row_span(vertices, r, left, right, first, last)) continue;
    const std::uint64_t lr = static_cast<std::uint64_t>(r - viewport.y);
    for (std::int64_t c = first; c <= last; ++c)
      blend_local(layer, static_cast<std::uint64_t>(c - viewport.x), lr, argb);
  }
}

void draw_primitive_lists(PixelLayer& layer, const ViewProjection& projection, const ViewportRect& viewport,
                          std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                          std::span<const PointMark> points, std::span<const float> depths) {
  // Lines come first, then segments, then points, and later ones blend over earlier ones, since
  // none of them leaves a depth behind to hide the next.
  for (const ScreenLine& l : lines) {
    draw_depth_line(layer, viewport, l.x0, l.y0, l.depth0, l.x1, l.y1, l.depth1, l.colour, depths);
  }
  for (const WorldSegment& s : segments) {
    const ProjectedSegment p = project_segment(projection, s.from, s.to);
    if (p.visible == 0) continue;
    draw_depth_line(layer, viewport, p.a.x, p.a.y, p.a.depth, p.b.x, p.b.y, p.b.depth, s.colour, depths);
  }
  for (const PointMark& m : points) draw_depth_point(layer, viewport, m.x, m.y, m.depth, m.colour, depths);
}

// Mixes from 150, 150, 145 at level 0, which equals kStructureBarColour, towards 28, 26, 24. The
// level is scaled so that 700 gives 650 parts in 1000 of the dark colour; the 500 rounds to
// nearest. At 700, red is (52500 + 18200 + 500) / 1000 = 71.
std::uint32_t damaged_structure_colour(std::uint16_t value) {
  const std::uint32_t s = std::uint32_t{value < 700 ? value : std::uint16_t{700}} * 650 / 700;
  const std::uint32_t r = (150 * (1000 - s) + 28 * s + 500) / 1000;
  const std::uint32_t g = (150 * (1000 - s) + 26 * s + 500) / 1000;
  const std::uint32_t b = (145 * (1000 - s) + 24 * s + 500) / 1000;
  return 0xFF000000u | b << 16 | g << 8 | r;
}

void draw_structure_bar(PixelLayer& layer, const ViewportRect& viewport, const StructureCommand& command,
                        std::uint32_t colour, std::span<const float> depths, std::int64_t first_row,
                        std::int64_t last_row) {
  if (!bar_visible(viewport, command, depths)) return;
  const BarRows rows{first_row, last_row};
  const BarShape s = bar_shape(command);
  const std::uint32_t argb = swap_red_blue(colour);
  const float fx0 = static_cast<float>(command.x0), fx1 = static_cast<float>(command.x1);
  for (std::int64_t i = 0; i <= s.n; ++i) {
    const float f = bar_fraction(i, s.n);
    const std::int64_t x = round_screen((fx1 - fx0) * f + fx0);
    // Counts rows from the base by dir, so a lengthened or shortened bar ends away from y1 while
    // its column still arrives at x1.
    const std::int64_t row = std::int64_t{command.y0} + s.dir * i;
    const float z = f * (command.z1 - command.z0) + command.z0;
    // The top row is one pixel narrower on each side: hw 4 gives 9 columns, then 7 at the top.
    const std::int64_t half = i == s.n ? s.hw - 1 : s.hw;
    for (std::int64_t c = x - half; c <= x + half; ++c) structure_pixel(layer, viewport, rows, c, row, z, argb, depths);
  }
}

void draw_structure_bar_outline(PixelLayer& layer, const ViewportRect& viewport, const StructureCommand& command,
                                std::span<const float> depths, std::int64_t first_row, std::int64_t last_row) {
  if (!bar_visible(viewport, command, depths)) return;
  const BarRows rows{first_row, last_row};
  // Red and blue are equal, so the colour needs no swap.
  constexpr std::uint32_t kOutline = 0xFF040404u;
  const BarShape s = bar_shape(command);
  for (std::int64_t c = std::int64_t{command.x0} - s.hw; c <= std::int64_t{command.x0} + s.hw; ++c) {
    structure_pixel(layer, viewport, rows, c, command.y0, command.z0, kOutline, depths);
  }
  // Derived from the shape rather than y1, so the outline closes on the last row of the bar as
  // draw_structure_bar fills it.
  const std::int64_t top = std::int64_t{command.y0} + s.dir * s.n;
  for (std::int64_t c = std::int64_t{command.x1} - s.hw; c <= std::int64_t{command.x1} + s.hw; ++c) {
    structure_pixel(layer, viewport, rows, c, top, command.z1, kOutline, depths);
  }
  const float fx0 = static_cast<float>(command.x0), fx1 = static_cast<float>(command.x1);
  // Rows 0 and n are already drawn in full above; the rows between get just their two side pixels.
  for (std::int64_t j = 1; j < s.n; ++j) {
    const float f = bar_fraction(j, s.n);
    const std::int64_t x = round_screen(fx0 + (fx1 - fx0) * f);
    const std::int64_t row = std::int64_t{command.y0} + s.dir * j;
    const float z = f * (command.z1 - command.z0) + command.z0;
    structure_pixel(layer, viewport, rows, x - s.hw, row, z, kOutline, depths);
    structure_pixel(layer, viewport, rows, x + s.hw, row, z, kOutline, depths);
  }
}

ClipVertex near_plane_edge_point(const ClipVertex& a, const ClipVertex& b) {
  // Endpoints at the same place are ordered by colour, so the arguments'
  // order never shows in the result.
  const Vec3 pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
  // With a fixed order, two triangles sharing an edge compute the same bits for the crossing, so
  // no crack opens between them.
  const bool a_first = canonical_less(pa, pb) || (!canonical_less(pb, pa) && a.colour <= b.colour);
  const ClipVertex& p = a_first ? a : b;
  const ClipVertex& q = a_first ? b : a;
  const float dp = p.z - kNearDepth, dq = q.z - kNearDepth;
  const float diff = dp - dq;
  // For depths 800 and 1800, dp is -200 and diff -1000, so t is 0.2. An edge level with the plane
  // has no single crossing and takes q; the clamp keeps the point on the edge.
  const float t = std::fabs(diff) <= kEpsilon23 ? 1.0f : fclamp(dp / diff, 0.0f, 1.0f);
  // The colour starts at 0 because the loop below ORs its bytes in.
  ClipVertex out{(q.x - p.x) * t + p.x, (q.y - p.y) * t + p.y, (q.z - p.z) * t + p.z, 0};
  // Each byte is interpolated alone so that no channel carries into the next: 100 to 200 at t =
  // 0.2 gives 120.
  for (int k = 0; k < 4; ++k) {
    const float pk = static_cast<float>((p.colour >> (8 * k)) & 0xFF);
    const float qk = static_cast<float>((q.colour >> (8 * k)) & 0xFF);
    const float v = fclamp(std::round((qk - pk) * t + pk), 0.0f, 255.0f);
    out.colour |= static_cast<std::uint32_t>(sat_i32(v)) << (8 * k);
  }
  return out;
}

}  // namespace tavu::view3d
