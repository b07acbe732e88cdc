/*
 * Turns a world-space triangle into projected ScreenTriangle items appended to a list.
 * draw_clipped_triangle moves the vertices to camera space, drops back faces on request and
 * classifies the triangle against the near plane and four side planes. A triangle wholly inside
 * goes straight to emit_screen_triangle, while a straddling one is clipped plane by plane and cut
 * into a fan of pieces first. emit_screen_triangle projects a piece and appends it only if it
 * passes the viewport and pixel coverage tests, so a triangle counted as inside may still add no
 * item.
 */
#include "client/view3d/raster/triangle_clip.h"

#include <emmintrin.h>

#include <cmath>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::view3d {

namespace {

// A clipped convex polygon. Exact arithmetic adds at most one point per
// plane; rounding can in principle add more on slivers, so the list keeps
// room and drops points beyond it rather than overflow.
struct Polygon {
  static constexpr std::size_t kCapacity = 32;
  std::array<Vec3, kCapacity> points;
  std::size_t size = 0;
  void push(const Vec3& p) {
    if (size < kCapacity) points[size++] = p;
  }
};

// One Sutherland-Hodgman pass; distance(p) >= 0 is inside.
template <typename Distance>
void clip_pass(const Polygon& in, Polygon& out, Distance distance) {
  out.size = 0;
  // The index in.size - 1 below would wrap around for an empty polygon.
  if (in.size == 0) return;
  // Starting from the last point handles the closing edge first. With only A of A, B, C inside,
  // edge C-A yields a crossing and A, edge A-B yields a crossing and B-C nothing: three points
  // again.
  Vec3 prev = in.points[in.size - 1];
  float dprev = distance(prev);
  for (std::size_t i = 0; i < in.size; ++i) {
    const Vec3& cur = in.points[i];
    const float dcur = distance(cur);
    // A NaN distance fails the comparison, so such a point counts as outside.
    const bool prev_in = dprev >= 0.0f, cur_in = dcur >= 0.0f;
    if (prev_in && cur_in) {
      out.push(cur);
    } else if (prev_in) {
      out.push(canonical_crossing({prev, dprev, cur, dcur}));
    } else if (cur_in) {
      out.push(canonical_crossing({prev, dprev, cur, dcur}));
      out.push(cur);
    }
    prev = cur;
    dprev = dcur;
  }
}

bool finite(float v) { return std::isfinite(v); }

// Pixel index range [first, last] of [lo, hi) centres within [min_edge, max_edge].
void pixel_range(float lo, float hi, std::int64_t min_edge, std::int64_t max_edge, std::int64_t& first,
                 std::int64_t& last) {
  const std::int64_t f = span_first_index(lo);
  const std::int64_t l = span_last_index(hi);
  // Limits are clamped one side each, so a range off the viewport comes back empty, with last
  // below first: indices 50 to 60 against edges 0 to 39 give 50 and 39.
  first = f < min_edge ? min_edge : f;
  last = l > max_edge ? max_edge : l;
}

// The point is inside when the three edge products share a sign, whichever way the triangle winds;
// a point on an edge gives 0 and counts as inside. A triangle collapsed to one point gives 0
// throughout and passes for any finite corner, which the area test in emit_screen_triangle later
// rejects.
bool corner_inside(const ScreenVertex (&v)[3], double px, double py) {
  bool all_ge = true, all_le = true;
  for (int e = 0; e < 3; ++e) {
    const ScreenVertex& a = v[e];
    const ScreenVertex& b = v[(e + 1) % 3];
    const double f = (double{b.x} - a.x) * (py - a.y) - (double{b.y} - a.y) * (px - a.x);
    all_ge = all_ge && f >= 0.0;
    all_le = all_le && f <= 0.0;
  }
  return all_ge || all_le;
}

// The triangle's camera-space vertices side by side (a fourth lane repeats
// the first), each with the steps of to_camera_space.
struct CameraLanes {
  __m128 x, y, z;
};

// Hands the same results out in two forms: lanes for classify_triangle, and cam for the back-face
// test, the clipping and the projection.
CameraLanes camera_lanes(const ViewProjection& view, const Triangle3& world, Triangle3& cam) {
  const auto lane = [&](int k) { return _mm_setr_ps(world[0][k], world[1][k], world[2][k], world[0][k]); };
  const __m128 d0 = _mm_sub_ps(lane(0), _mm_set1_ps(view.eye[0]));
  const __m128 d1 = _mm_sub_ps(lane(1), _mm_set1_ps(view.eye[1]));
  const __m128 d2 = _mm_sub_ps(lane(2), _mm_set1_ps(view.eye[2]));
  const auto dot = [&](const Vec3& a) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[0]), d0), _mm_mul_ps(_mm_set1_ps(a[1]), d1)),
                      _mm_mul_ps(_mm_set1_ps(a[2]), d2));
  };
  const CameraLanes out{dot(view.right), dot(view.up), dot(view.forward)};
  alignas(16) float xs[4], ys[4], zs[4];
  _mm_store_ps(xs, out.x);
  _mm_store_ps(ys, out.y);
  _mm_store_ps(zs, out.z);
  for (int i = 0; i < 3; ++i) cam[i] = {xs[i], ys[i], zs[i]};
  return out;
}

// classify_polygon_frustum of a triangle, its side planes applied to the
// three vertices at once with the same steps.
FrustumClass classify_triangle(const ViewProjection& view, const ViewProjection& target, const CameraLanes& c) {
  constexpr int kThree = 7;
  // The mask drops the repeated fourth lane. With vertices 0 and 2 ahead of the near plane the raw
  // bits are 13, and 13 & 7 leaves 5: neither 0 nor 7, so the triangle is at best a straddler.
  const int ahead = _mm_movemask_ps(_mm_cmpge_ps(c.z, _mm_set1_ps(kNearDepth))) & kThree;
  if (ahead == 0) return FrustumClass::Outside;
  const __m128 tx = _mm_set1_ps(frustum_half_slope(target.viewport_width, view.focal_x));
  const __m128 ty = _mm_set1_ps(frustum_half_slope(target.viewport_height, view.focal_y));
  const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f), zero = _mm_setzero_ps();
  // The products with 0 and 1 follow the plane expression of the clip passes in
  // draw_clipped_triangle, so both judge a vertex alike. They are not idle: an infinite coordinate
  // times 0 gives NaN, which counts as outside.
  const __m128 values[4] = {
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(one, c.x), _mm_mul_ps(zero, c.y)), _mm_mul_ps(tx, c.z)),
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(minus_one, c.x), _mm_mul_ps(zero, c.y)), _mm_mul_ps(tx, c.z)),
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(zero, c.x), _mm_mul_ps(one, c.y)), _mm_mul_ps(ty, c.z)),
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(zero, c.x), _mm_mul_ps(minus_one, c.y)), _mm_mul_ps(ty, c.z))};
  bool any_outside = ahead != kThree;
  for (const __m128 v : values) {
    const int inside = _mm_movemask_ps(_mm_cmpge_ps(v, zero)) & kThree;
    // Outside needs a single plane with all three vertices beyond it. A triangle that misses the
    // frustum without such a plane is reported as Straddle and left to the clipping.
    if (inside == 0) return FrustumClass::Outside;
    any_outside = any_outside || inside != kThree;
  }
  return any_outside ? FrustumClass::Straddle : FrustumClass::Inside;
}

}  // namespace

// Orders points by the bits of their coordinates rather than by value, which tells 0 from -0 and
// gives even NaN a fixed place. The order has no geometric meaning; it only has to be the same
// each time.
bool canonical_less(const Vec3& a, const Vec3& b) {
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t x = float_bits(a[i]), y = float_bits(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

// Two triangles sharing an edge may walk it in opposite directions. Putting the ends in canonical
// order first makes both compute the crossing with the same roundings, so no crack opens between
// them. With distances 3 at f and -1 at s, t is 3 / 4, three quarters of the way from f to s.
Vec3 canonical_crossing(const PlaneCrossingInput& edge) {
  const bool p_first = !canonical_less(edge.q, edge.p);
  const Vec3& f = p_first ? edge.p : edge.q;
  const Vec3& s = p_first ? edge.q : edge.p;
  const float df = p_first ? edge.dp : edge.dq;
  const float ds = p_first ? edge.dq : edge.dp;
  const float diff = df - ds;
  // Nearly equal distances would make the quotient meaningless, so the crossing is then put at s;
  // the clamp keeps it on the edge otherwise.
  const float t = std::fabs(diff) <= kEpsilon23 ? 1.0f : fclamp(df / diff, 0.0f, 1.0f);
  return {f[0] + t * (s[0] - f[0]), f[1] + t * (s[1] - f[1]), f[2] + t * (s[2] - f[2])};
}

// The centre and focal lengths come from view, while the viewport that the result is tested
// against comes from target.
void emit_screen_triangle(std::vector<ScreenTriangle>& out, const ViewProjection& view, const ViewProjection& target,
                          const Triangle3& camera, const std::optional<std::array<std::uint32_t, 3>>& vertex_colours,
                          std::uint64_t piece, std::uint32_t colour, std::uint64_t sequence, bool subpixel) {
  for (const Vec3& p : camera) {
    // The projection below divides by depth and relies on this check.
    if (p[2] < kNearDepth) return;
  }
  const float cx = view.centre_x(), cy = view.centre_y();
  ScreenVertex v[3];
  const std::int64_t x0 = target.viewport_x, y0 = target.viewport_y;
  const std::int64_t w = target.viewport_width, h = target.viewport_height;
  bool overlap = false;
  bool box_done = false;  // the lanes found every coordinate finite and the box
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  // The three vertices side by side (a fourth lane repeats the first): the
  // same f32 steps per vertex, and the overlap bounds compared in f32 where
  // they are whole numbers f32 holds exactly, as they are below 2^24.
  constexpr std::int64_t kExactBound = 16777216 - 64;
  // Rounding to whole pixels is done only in the other branch, so the lanes serve subpixel items
  // alone. The 64 taken off 2^24 leaves room for the margin of 24 added to the bounds.
  if (subpixel && x0 > -kExactBound && y0 > -kExactBound && x0 + w < kExactBound && y0 + h < kExactBound) {
    const __m128 px = _mm_setr_ps(camera[0][0], camera[1][0], camera[2][0], camera[0][0]);
    const __m128 py = _mm_setr_ps(camera[0][1], camera[1][1], camera[2][1], camera[0][1]);
    const __m128 pz = _mm_setr_ps(camera[0][2], camera[1][2], camera[2][2], camera[0][2]);
    const __m128 sx = _mm_add_ps(_mm_set1_ps(cx), _mm_div_ps(_mm_mul_ps(px, _mm_set1_ps(view.focal_x)), pz));
    const __m128 sy = _mm_sub_ps(_mm_set1_ps(cy), _mm_div_ps(_mm_mul_ps(py, _mm_set1_ps(view.focal_y)), pz));
    alignas(16) float xs[4], ys[4];
    _mm_store_ps(xs, sx);
    _mm_store_ps(ys, sy);
    for (int i = 0; i < 3; ++i) v[i] = {xs[i], ys[i]};
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_set1_ps(static_cast<float>(x0 - 24)), sx),
                                            _mm_cmple_ps(sx, _mm_set1_ps(static_cast<float>(x0 + w + 24)))),
                                 _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(static_cast<float>(y0 - 24)), sy),
                                            _mm_cmple_ps(sy, _mm_set1_ps(static_cast<float>(y0 + h + 24)))));
    // One vertex within the margin is enough. No mask is needed, as the fourth lane can only
    // repeat the first vertex's answer.
    overlap = _mm_movemask_ps(in) != 0;
    // With every coordinate finite the box needs no care for not-a-number
    // (a zero's sign does not change the pixel ranges).
    const __m128 zero = _mm_setzero_ps();
    // A finite value minus itself is 0, while an infinity or NaN gives NaN, which fails the
    // comparison.
    if ((_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(sx, sx), zero), _mm_cmpeq_ps(_mm_sub_ps(sy, sy), zero))) &
         7) == 7) {
      // Folds the upper two lanes onto the lower two, then lane 1 onto lane 0: for 5, 2, 9, 5 the
      // minimum goes through 5, 2 to 2 and the maximum through 9, 5 to 9.
      __m128 lo = _mm_min_ps(sx, _mm_movehl_ps(sx, sx)), hi = _mm_max_ps(sx, _mm_movehl_ps(sx, sx));
      min_x = _mm_cvtss_f32(_mm_min_ss(lo, _mm_shuffle_ps(lo, lo, 1)));
      max_x = _mm_cvtss_f32(_mm_max_ss(hi, _mm_shuffle_ps(hi, hi, 1)));
      lo = _mm_min_ps(sy, _mm_movehl_ps(sy, sy));
      hi = _mm_max_ps(sy, _mm_movehl_ps(sy, sy));
      min_y = _mm_cvtss_f32(_mm_min_ss(lo, _mm_shuffle_ps(lo, lo, 1)));
      max_y = _mm_cvtss_f32(_mm_max_ss(hi, _mm_shuffle_ps(hi, hi, 1)));
      box_done = true;
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const Vec3& p = camera[i];
      float sx = cx + p[0] * view.focal_x / p[2];
      float sy = cy - p[1] * view.focal_y / p[2];
      if (!subpixel) {
        sx = round_half_away(sx);
        sy = round_half_away(sy);
      }
      v[i] = {sx, sy};
    }
    for (const auto& p : v) {
      if (double(x0 - 24) <= p.x && p.x <= double(x0 + w + 24) && double(y0 - 24) <= p.y &&
          p.y <= double(y0 + h + 24)) {
        overlap = true;
      }
    }
  }
  // A large triangle can cover the viewport with all its vertices beyond the margin, so the corner
  // pixels are tried against it. For x0 = 0 and w = 640 the columns tried are 0 and 639.
  if (!overlap) {
    const double cxs[2] = {double(x0), double(x0 + w - 1)};
    const double cys[2] = {double(y0), double(y0 + h - 1)};
    for (double py : cys) {
      for (double px : cxs) overlap = overlap || corner_inside(v, px, py);
    }
  }
  if (!overlap) return;

  const ViewportRect rect = target.viewport();
  const std::int64_t xmax = rect.last_column(), ymax = rect.last_row();
  if (!box_done) {
    min_x = max_x = v[0].x;
    min_y = max_y = v[0].y;
    for (const auto& p : v) {
      min_x = fmin_ign(min_x, p.x);
      max_x = fmax_ign(max_x, p.x);
      min_y = fmin_ign(min_y, p.y);
      max_y = fmax_ign(max_y, p.y);
    }
  }
  std::int64_t c_first = 0, c_last = -1, r_first = 0, r_last = -1;
  pixel_range(min_x, max_x, x0, xmax, c_first, c_last);
  pixel_range(min_y, max_y, y0, ymax, r_first, r_last);
  bool accept = false;
  // A range of at least three columns and three rows, such as 10 to 12, is accepted without
  // looking for a covered pixel. Smaller or thinner ones go through the exact row test below.
  if (finite(min_x) && finite(max_x) && finite(min_y) && finite(max_y) && c_last >= c_first && c_last - c_first >= 2 &&
      r_last - r_first >= 2) {
    accept = true;
  } else if (finite(min_y) && finite(max_y) && r_last >= r_first) {
    bool all_finite = true;
    for (const auto& p : v) all_finite = all_finite && finite(p.x) && finite(p.y);
    if (all_finite) {
      const double p = (double{v[1].x} - v[0].x) * (double{v[2].y} - v[0].y);
      const double q = (double{v[2].x} - v[0].x) * (double{v[1].y} - v[0].y);
      const double area = p - q;
      const double sum = std::fabs(p) + std::fabs(q);
      // p - q is twice the signed area. It is measured against the size of the products, since the
      // difference of two nearly equal ones is mostly rounding error: p = 6 and q = 2 give 4
      // against a sum of 8.
      if (std::isfinite(area) && std::isfinite(sum) && area != 0.0 && std::fabs(area) > sum * kAreaEpsilon) {
        const TriangleEdgeLanes edges(v);
        // Rows are sampled at their centres, row 7 at 7.5, and the search ends at the first row
        // with a span.
        for (std::int64_t py = r_first; py <= r_last && !accept; ++py) {
          std::int64_t f = 0, g = -1;
          accept = edges.span(static_cast<float>(py) + 0.5f, x0, xmax, f, g);
        }
      }
    }
  }
  if (!accept) return;

  // Built in place: the item is large, and copying it into the list was a
  // measurable part of every triangle.
  ScreenTriangle& item = out.emplace_back();
  for (int i = 0; i < 3; ++i) item.vertices[i] = v[i];
  item.order_key = (sequence << 2) | piece;
  item.colour = colour;
  const float za = camera[0][2], zb = camera[1][2], zc = camera[2][2];
  item.depths[0] = fmax_ign(((za + zb) + zc) / 3.0f, kMinDepth);
  item.depths[1] = fmax_ign(za, kMinDepth);
  item.depths[2] = fmax_ign(zb, kMinDepth);
  item.depths[3] = fmax_ign(zc, kMinDepth);
  item.vertex_colours = vertex_colours;
  item.subpixel = subpixel;
}

void draw_clipped_triangle(RenderStats& stats, std::vector<ScreenTriangle>& out, const ViewProjection& view,
                           const ViewProjection& target, const Triangle3& world, std::uint32_t colour,
                           std::uint64_t sequence, bool cull_back_faces, bool subpixel) {
  Triangle3 cam;
  const CameraLanes lanes = camera_lanes(view, world, cam);
  // Counted ahead of the tests; the triangle then adds to exactly one of backface_culled, outside,
  // inside and straddle.
  add_count(stats, &RenderStats::submitted, 1);
  if (cull_back_faces) {
    const Vec3 n = vcross(vsub(cam[1], cam[0]), vsub(cam[2], cam[0]));
    // The eye is the origin of camera space, so the sign tells which side of the triangle's plane
    // it is on. Negating the test also culls edge-on triangles, which give 0, and those whose
    // product is NaN.
    if (!(vdot(n, cam[0]) > 0.0f)) {
      add_count(stats, &RenderStats::backface_culled, 1);
      return;
    }
  }
  switch (classify_triangle(view, target, lanes)) {
    case FrustumClass::Outside: add_count(stats, &RenderStats::outside, 1); return;
    case FrustumClass::Inside:
      add_count(stats, &RenderStats::inside, 1);
      emit_screen_triangle(out, view, target, cam, std::nullopt, 0, colour, sequence, subpixel);
      return;
    case FrustumClass::Straddle: add_count(stats, &RenderStats::straddle, 1); break;
  }
  Polygon a, b;
  a.push(cam[0]);
  a.push(cam[1]);
  a.push(cam[2]);
  clip_pass(a, b, [](const Vec3& p) { return p[2] - kNearDepth; });
  if (b.size < 3) return;
  const float tx = frustum_half_slope(target.viewport_width, view.focal_x);
  const float ty = frustum_half_slope(target.viewport_height, view.focal_y);
  // Each row is a side plane through the eye, with the inside at 0 or more. With tx = 0.5, a point
  // at depth 10 is kept for x from -5 to 5.
  const float planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  Polygon* in = &b;
  Polygon* next = &a;
  for (const auto& pl : planes) {
    clip_pass(*in, *next, [&pl](const Vec3& p) { return (pl[0] * p[0] + pl[1] * p[1]) + pl[2] * p[2]; });
    if (next->size < 3) return;
    // The two polygons take turns as source and target. They must stay distinct, because clip_pass
    // empties its output before it reads its input.
    std::swap(in, next);
  }
  // Clipping a triangle by planes leaves it convex, so a fan from point 0 covers it: five points
  // give 0-1-2, 0-2-3 and 0-3-4. Pieces are numbered from 1, while an unclipped triangle passes 0.
  for (std::size_t j = 1; j + 1 < in->size; ++j) {
    const Triangle3 piece{in->points[0], in->points[j], in->points[j + 1]};
    emit_screen_triangle(out, view, target, piece, std::nullopt, j, colour, sequence, subpixel);
  }
}

}  // namespace tavu::view3d
