#pragma once
// The triangle span rule shared by every triangle writer: a pixel is covered
// when its centre lies in [L, R) on a row whose centre lies in [ymin, ymax),
// so triangles sharing an edge cover each pixel of it once. Rows and columns
// are intersected with the viewport (a span wholly outside covers nothing).

#include <emmintrin.h>

#include <cstdint>

#include "client/view3d/raster/pixel_layer.h"

namespace tavu::view3d {

struct ScreenVertex {
  float x = 0;
  float y = 0;
  bool operator==(const ScreenVertex&) const = default;
};

struct TriangleRows {
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool empty() const { return last < first; }
};

// Row range of the triangle within the viewport; empty when any coordinate
// is not finite, the range is empty or the triangle is degenerate.
TriangleRows triangle_rows(const ScreenVertex (&v)[3], const ViewportRect& viewport);

// The f64 degenerate-shape test of the rule (also the plane set-up's).
bool triangle_has_area(const ScreenVertex (&v)[3]);

// Columns of one row (screen coordinates); false when the row has none.
inline bool triangle_row_span(const ScreenVertex (&v)[3], std::int64_t row, std::int64_t left, std::int64_t right,
                              std::int64_t& first, std::int64_t& last);

// --- inline definition: the per-row step runs for every row of every triangle.

// ceil(v) saturated to i32 (NaN gives 0). Below 2^23 in magnitude by
// truncation and a correction (exact); above it every f32 is whole.
inline std::int64_t ceil_index(float v) {
  if (v > -8388608.0f && v < 8388608.0f) {
    const auto t = static_cast<std::int32_t>(v);
    return std::int64_t{t} + (static_cast<float>(t) < v ? 1 : 0);
  }
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int64_t>(v);
}
inline std::int64_t span_first_index(float lo) { return ceil_index(lo - 0.5f); }     // ceil(lo - 0.5), saturated
inline std::int64_t span_last_index(float hi) { return ceil_index(hi - 0.5f) - 1; }  // in 64 bits

inline bool triangle_row_span(const ScreenVertex (&v)[3], std::int64_t row, std::int64_t left, std::int64_t right,
                              std::int64_t& first, std::int64_t& last) {
  const float yc = static_cast<float>(row) + 0.5f;
  float xs[3];
  int n = 0;
  for (int e = 0; e < 3; ++e) {
    const ScreenVertex& a = v[e];
    const ScreenVertex& b = v[e == 2 ? 0 : e + 1];
    const float dy = b.y - a.y;
    if (!(dy > 1.1920929e-7f || dy < -1.1920929e-7f)) continue;
    const float lo = a.y < b.y ? a.y : b.y;
    const float hi = a.y < b.y ? b.y : a.y;
    if (!(lo <= yc && yc < hi)) continue;
    const float x = (yc - a.y) / dy * (b.x - a.x) + a.x;
    xs[n++] = x;
  }
  if (n < 2) return false;
  float l = xs[0], r = xs[0];
  for (int i = 0; i < n; ++i) {
    if (!(xs[i] - xs[i] == 0.0f)) return false;  // not finite
    if (xs[i] < l) l = xs[i];
    if (xs[i] > r) r = xs[i];
  }
  if (l > r) return false;
  const std::int64_t f = span_first_index(l);
  const std::int64_t g = span_last_index(r);
  first = f < left ? left : f;
  last = g > right ? right : g;
  return first <= last;
}

// The triangle's three edges side by side (a fourth lane never crosses), so
// one row's crossings take a handful of vector steps: each lane does the f32
// operations of the span rule for its edge, in the same order.
class TriangleEdgeLanes {
 public:
  explicit TriangleEdgeLanes(const ScreenVertex (&v)[3]) {
    // Edge e runs from vertex e to vertex e + 1 (the last back to the first).
    const __m128 ax = _mm_setr_ps(v[0].x, v[1].x, v[2].x, 0.0f), ay = _mm_setr_ps(v[0].y, v[1].y, v[2].y, 0.0f);
    const __m128 bx = _mm_setr_ps(v[1].x, v[2].x, v[0].x, 0.0f), by = _mm_setr_ps(v[1].y, v[2].y, v[0].y, 0.0f);
    const __m128 d = _mm_sub_ps(by, ay);
    // A flat edge (and the fourth lane) crosses no row: its lane gets the empty [0, 0).
    const __m128 steep =
        _mm_or_ps(_mm_cmpgt_ps(d, _mm_set1_ps(1.1920929e-7f)), _mm_cmplt_ps(d, _mm_set1_ps(-1.1920929e-7f)));
    const __m128 rising = _mm_cmplt_ps(ay, by);
    const auto pick = [](__m128 mask, __m128 a, __m128 b) {
      return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    lo_ = _mm_and_ps(steep, pick(rising, ay, by));
    hi_ = _mm_and_ps(steep, pick(rising, by, ay));
    ay_ = _mm_and_ps(steep, ay);
    dy_ = pick(steep, d, _mm_set1_ps(1.0f));
    dx_ = _mm_and_ps(steep, _mm_sub_ps(bx, ax));
    ax_ = _mm_and_ps(steep, ax);
  }
  // The columns of the row whose centre is yc, as triangle_row_span gives them.
  [[gnu::always_inline]] bool span(float yc, std::int64_t left, std::int64_t right, std::int64_t& first,
                                   std::int64_t& last) const {
    const __m128 y = _mm_set1_ps(yc);
    const __m128 in = _mm_and_ps(_mm_cmple_ps(lo_, y), _mm_cmplt_ps(y, hi_));
    const int crossed = _mm_movemask_ps(in);
    if (crossed == 0 || (crossed & (crossed - 1)) == 0) return false;  // fewer than two
    const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_div_ps(_mm_sub_ps(y, ay_), dy_), dx_), ax_);
    // Every crossing must be finite (x - x is 0 only then).
    if ((_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(x, x), _mm_setzero_ps())) & crossed) != crossed) return false;
    const __m128 inf = _mm_set1_ps(__builtin_inff());
    __m128 l = _mm_or_ps(_mm_and_ps(in, x), _mm_andnot_ps(in, inf));
    __m128 r = _mm_or_ps(_mm_and_ps(in, x), _mm_andnot_ps(in, _mm_set1_ps(-__builtin_inff())));
    l = _mm_min_ps(l, _mm_movehl_ps(l, l));
    r = _mm_max_ps(r, _mm_movehl_ps(r, r));
    const float lx = _mm_cvtss_f32(_mm_min_ss(l, _mm_shuffle_ps(l, l, 1)));
    const float rx = _mm_cvtss_f32(_mm_max_ss(r, _mm_shuffle_ps(r, r, 1)));
    if (lx > rx) return false;
    const std::int64_t f = span_first_index(lx);
    const std::int64_t g = span_last_index(rx);
    first = f < left ? left : f;
    last = g > right ? right : g;
    return first <= last;
  }

 private:
  __m128 lo_, hi_, ay_, dy_, dx_, ax_;
};

}  // namespace tavu::view3d
