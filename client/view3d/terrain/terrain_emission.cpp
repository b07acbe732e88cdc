/*
 * Takes a triangle to camera space, gives its points bit codes against the view's planes, and
 * derives from those codes whether to drop it, pass it whole or clip it. Clipping runs the near
 * plane first and then the four side planes, swapping two caller-owned buffers, and the result is
 * emitted as a fan around its first vertex. The plane tests exist in a scalar, a four-lane and a
 * clipping form, which must keep the same arithmetic order so that their verdicts agree bit for
 * bit.
 */
#include "client/view3d/terrain/terrain_emission.h"

#include <emmintrin.h>

#include <cmath>
#include <limits>

#include "client/view3d/raster/byte_lanes.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"

namespace tavu::view3d {

namespace {

// The x and y terms are summed before z is added, as in the point codes. Float addition depends on
// order, so another grouping could put a point near the plane on different sides in the two tests.
float clip_plane_value(const Vec3& plane, const ClipVertex& v) {
  return (plane[0] * v.x + plane[1] * v.y) + plane[2] * v.z;
}

using Polygon = std::vector<ClipVertex>;

// One clipping pass: the four rules over each edge (previous, current).
template <typename Inside, typename Crossing>
void clip_polygon(const Polygon& in, Polygon& out, Inside inside, Crossing crossing) {
  // The output is cleared before the input is read, so the two must be different polygons.
  out.clear();
  if (in.empty()) return;
  // Starting from the last vertex makes the closing edge the first one handled. With A and B
  // inside and C outside, the edges CA, AB and BC yield crossing, A, B, crossing: four points from
  // three.
  const ClipVertex* previous = &in.back();
  for (const ClipVertex& current : in) {
    const bool p_in = inside(*previous), c_in = inside(current);
    if (p_in && c_in) {
      out.push_back(current);
    } else if (p_in) {
      // Leaving the inside adds just the crossing; coming back in adds the crossing and then the
      // current vertex, which keeps the outline in order.
      out.push_back(crossing(*previous, current));
    } else if (c_in) {
      out.push_back(crossing(*previous, current));
      out.push_back(current);
    }
    previous = &current;
  }
}

}  // namespace

ClipVertex side_plane_edge_point(const ClipVertex& a, const ClipVertex& b, const Vec3& plane) {
  const Vec3 pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
  // Equal points are ordered by colour, so the argument order never shows.
  const bool a_first = canonical_less(pa, pb) || (!canonical_less(pb, pa) && a.colour <= b.colour);
  const ClipVertex& p = a_first ? a : b;
  const ClipVertex& q = a_first ? b : a;
  const float vp = clip_plane_value(plane, p), vq = clip_plane_value(plane, q);
  const float diff = vp - vq;
  // Endpoints at nearly equal plane values would make the division blow up, so the crossing falls
  // on q. Otherwise values 2 and -6 give t = 2 / 8 = 0.25, a quarter of the way from p to q.
  const float t = std::fabs(diff) <= kEpsilon23 ? 1.0f : fclamp(vp / diff, 0.0f, 1.0f);
  ClipVertex out{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, 0};
  // After the clamp, just a NaN t can fail this test; it goes on to the channel-by-channel path.
  if (t >= 0.0f && t <= 1.0f) {
    out.colour = lerp_bytes_unit(p.colour, q.colour, t);
    return out;
  }
  // Channel k sits at bit 8k. A channel that comes out as NaN is written as 0, so the conversion
  // to an integer never sees a NaN.
  for (int k = 0; k < 4; ++k) {
    const float pk = static_cast<float>((p.colour >> (8 * k)) & 0xFF);
    const float qk = static_cast<float>((q.colour >> (8 * k)) & 0xFF);
    const float v = fclamp(round_half_away(pk + (qk - pk) * t), 0.0f, 255.0f);
    out.colour |= static_cast<std::uint32_t>(sat_i32(std::isnan(v) ? 0.0f : v)) << (8 * k);
  }
  return out;
}

namespace {

// The clip into `b` (empty when it clips away), `a` its scratch; both keep
// their room from call to call.
void clip_terrain_polygon_into(const std::array<ClipVertex, 3>& camera, float tx, float ty, Polygon& a, Polygon& b) {
  // The planes bound x to -tx z .. tx z and y to -ty z .. ty z. At depth 10 with tx = 1, x must
  // lie from -10 to 10.
  const std::array<Vec3, 4> planes = {Vec3{1, 0, tx}, Vec3{-1, 0, tx}, Vec3{0, 1, ty}, Vec3{0, -1, ty}};
  a.assign(camera.begin(), camera.end());
  clip_polygon(
      a, b, [](const ClipVertex& v) { return v.z >= kNearDepth; },
      [](const ClipVertex& u, const ClipVertex& v) { return near_plane_edge_point(u, v); });
  // Fewer than three points enclose no area; clearing b tells the caller that nothing is left.
  if (b.size() < 3) {
    b.clear();
    return;
  }
  // Before each pass b holds the current polygon and a receives the next, and the swap puts the
  // result back into b. A convex polygon gains at most one vertex per plane, so a triangle ends
  // with at most eight.
  for (const Vec3& plane : planes) {
    clip_polygon(
        b, a, [&](const ClipVertex& v) { return clip_plane_value(plane, v) >= 0.0f; },
        [&](const ClipVertex& u, const ClipVertex& v) { return side_plane_edge_point(u, v, plane); });
    if (a.size() <= 2) {
      b.clear();
      return;
    }
    std::swap(a, b);
  }
}

}  // namespace

// Uses buffers of its own, so it allocates on each call; the emission path passes in kept buffers
// instead.
std::vector<ClipVertex> clip_terrain_polygon(const std::array<ClipVertex, 3>& camera, float tx, float ty) {
  Polygon a, b;
  clip_terrain_polygon_into(camera, tx, ty, a, b);
  return b;
}

TerrainTriangleClass classify_terrain_triangle(const ViewProjection& view, const ViewProjection& target,
                                               const std::array<Vec3, 3>& world) {
  return classify_terrain_camera_triangle(
      view, target,
      {to_camera_space(view, world[0]), to_camera_space(view, world[1]), to_camera_space(view, world[2])});
}

std::uint8_t terrain_point_code(const Vec3& v, float tx, float ty) {
  const std::array<Vec3, 4> planes = {Vec3{1, 0, tx}, Vec3{-1, 0, tx}, Vec3{0, 1, ty}, Vec3{0, -1, ty}};
  // Behind and in front are separate bits: a NaN depth is neither.
  std::uint8_t code = (v[2] < kNearDepth ? kCodeBehind : 0) | (v[2] >= kNearDepth ? kCodeInFront : 0);
  for (std::size_t p = 0; p < 4; ++p) {
    const Vec3& plane = planes[p];
    const float value = (plane[0] * v[0] + plane[1] * v[1]) + plane[2] * v[2];
    // Written as a negated test so that a NaN value counts as outside, just as it fails the clip's
    // inside test.
    if (!(value >= 0.0f)) code |= static_cast<std::uint8_t>(kCodeOutsidePlane << p);
  }
  return code;
}

FrustumClass terrain_triangle_class(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  // The four plane bits together: 0xF x 4 = 0x3C.
  constexpr std::uint8_t kPlanes = 0xF * kCodeOutsidePlane;
  const std::uint8_t all = a & b & c, any = a | b | c;
  // Dropping needs all three points beyond the same plane. Codes 6, 6 and 6 share bit 4 and are
  // outside; codes 6, 10 and 2 share no plane bit, so they straddle. Points outside different
  // planes also straddle, and the clip may still leave nothing of them.
  if ((all & kCodeBehind) != 0 || (all & kPlanes) != 0) return FrustumClass::Outside;
  // Inside needs the in-front bit on all three points, so a NaN depth can't pass as inside.
  return (all & kCodeInFront) != 0 && (any & kPlanes) == 0 ? FrustumClass::Inside : FrustumClass::Straddle;
}

TerrainTriangleClass classify_terrain_camera_triangle(const ViewProjection& view, const ViewProjection& target,
                                                      const std::array<Vec3, 3>& camera) {
  TerrainTriangleClass out;
  out.camera = camera;
  // The slopes pair the target's viewport size with the view's focal lengths, so the planes follow
  // the area drawn into.
  out.tx = frustum_half_slope(target.viewport_width, view.focal_x);
  out.ty = frustum_half_slope(target.viewport_height, view.focal_y);
  out.kind = terrain_triangle_class(terrain_point_code(camera[0], out.tx, out.ty),
                                    terrain_point_code(camera[1], out.tx, out.ty),
                                    terrain_point_code(camera[2], out.tx, out.ty));
  return out;
}

void count_terrain_triangle(RenderStats& stats, const TerrainTriangleClass& c) {
  // Each call steps the submitted count and one class count, so the three classes add up to the
  // submitted total as far as this function counts.
  step_count(stats, &RenderStats::submitted);
  switch (c.kind) {
    case FrustumClass::Outside: step_count(stats, &RenderStats::outside); break;
    case FrustumClass::Inside: step_count(stats, &RenderStats::inside); break;
    case FrustumClass::Straddle: step_count(stats, &RenderStats::straddle); break;
  }
}

float terrain_screen_row(const ViewProjection& view, const Vec3& camera) {
  // Emission's own steps for a screen row: the same division and rounding,
  // so the same bits.
  if (!(camera[2] >= kNearDepth)) return std::numeric_limits<float>::quiet_NaN();
  // Camera y points up while rows run down, hence the subtraction. Centre 360, focal length 600, y
  // 100 and depth 1000 give 360 - 60 = 300.
  return round_half_away(view.centre_y() - camera[1] * view.focal_y / camera[2]);
}

// Checking a alone for a finite value is enough, because b and c must then equal it. NaN rows from
// points behind the near plane fail here.
bool terrain_rows_on_one_row(float a, float b, float c) { return std::isfinite(a) && a == b && b == c; }

namespace {

// round_half_away on each lane: below 2^23 the truncated whole number plus
// a step of one away from zero when the fraction reaches one half, the sign
// kept; from 2^23 up (and NaN) the value itself.
__m128 round_half_away_lanes(__m128 v) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 magnitude = _mm_andnot_ps(sign, v);
  // From 2^23 up a float has no fraction, and larger values may not fit the integer conversion
  // below, so those lanes are passed through at the end.
  const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  // The fraction is taken by subtraction, not by adding 0.5 first, since that sum can round up for
  // a value just under one half. For -2.5 the whole is -2, the fraction 0.5 and the signed step
  // -1, giving -3.
  const __m128 fraction = _mm_andnot_ps(sign, _mm_sub_ps(v, whole));
  const __m128 step = _mm_and_ps(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f));
  const __m128 signed_step = _mm_or_ps(step, _mm_and_ps(sign, v));
  const __m128 sum = _mm_add_ps(whole, signed_step);
  // Puts the sign back for results of zero: -0.3 must give -0, but 0 plus -0 in the sum is +0.
  const __m128 rounded = _mm_or_ps(_mm_andnot_ps(sign, sum), _mm_and_ps(sign, v));
  return _mm_or_ps(_mm_and_ps(small, rounded), _mm_andnot_ps(small, v));
}

}  // namespace

TerrainCornerMarks terrain_corner_marks(const ViewProjection& view, const std::array<Vec3, 4>& camera, float tx,
                                        float ty) {
  // Lane k holds corner k throughout, and bit k of each movemask belongs to the same corner.
  const __m128 x = _mm_setr_ps(camera[0][0], camera[1][0], camera[2][0], camera[3][0]);
  const __m128 y = _mm_setr_ps(camera[0][1], camera[1][1], camera[2][1], camera[3][1]);
  const __m128 z = _mm_setr_ps(camera[0][2], camera[1][2], camera[2][2], camera[3][2]);
  const __m128 near = _mm_set1_ps(kNearDepth);
  const int behind = _mm_movemask_ps(_mm_cmplt_ps(z, near));
  const int in_front = _mm_movemask_ps(_mm_cmpge_ps(z, near));
  const float planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  int outside[4];
  for (std::size_t p = 0; p < 4; ++p) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(planes[p][0]), x), _mm_mul_ps(_mm_set1_ps(planes[p][1]), y));
    const __m128 value = _mm_add_ps(xy, _mm_mul_ps(_mm_set1_ps(planes[p][2]), z));
    // Inverting the inside mask marks NaN lanes as outside, which a plain less-than compare would
    // miss.
    outside[p] = _mm_movemask_ps(_mm_cmpge_ps(value, _mm_setzero_ps())) ^ 0xF;
  }
  TerrainCornerMarks out;
  // Turns the masks, held per plane, into one code per corner: corner 2 outside plane 1 has bit 2
  // set in outside[1] and gets code bit 4 << 1 = 8.
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint8_t code = ((behind >> k) & 1) != 0 ? kCodeBehind : 0;
    if (((in_front >> k) & 1) != 0) code |= kCodeInFront;
    for (std::size_t p = 0; p < 4; ++p) {
      if (((outside[p] >> k) & 1) != 0) code |= static_cast<std::uint8_t>(kCodeOutsidePlane << p);
    }
    out.codes[k] = code;
  }
  // Rows: centre - y f / z, rounded; NaN for a point behind the near plane.
  const __m128 projected = _mm_div_ps(_mm_mul_ps(y, _mm_set1_ps(view.focal_y)), z);
  const __m128 rows = round_half_away_lanes(_mm_sub_ps(_mm_set1_ps(view.centre_y()), projected));
  const __m128 front = _mm_cmpge_ps(z, near);
  const __m128 nan = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
  _mm_storeu_ps(out.rows.data(), _mm_or_ps(_mm_and_ps(front, rows), _mm_andnot_ps(front, nan)));
  return out;
}

bool terrain_triangle_on_one_row(const ViewProjection& view, const std::array<Vec3, 3>& camera) {
  return terrain_rows_on_one_row(terrain_screen_row(view, camera[0]), terrain_screen_row(view, camera[1]),
                                 terrain_screen_row(view, camera[2]));
}

// The caller counts the triangle separately, so one dropped here for lying on a single row is
// still counted as inside.
void emit_classified_terrain_triangle(std::vector<ScreenTriangle>& list, const ViewProjection& view,
                                      const ViewProjection& target, const TerrainTriangleClass& c,
                                      const std::array<std::uint32_t, 3>& colours, std::uint32_t flat_colour,
                                      std::uint64_t sequence, TerrainClipBuffers& clip) {
  if (c.kind == FrustumClass::Outside) return;
  if (c.kind == FrustumClass::Inside) {
    // Most far triangles lie flat on one screen row and cover no pixel
    // centre: the item test would drop them after projecting all of them.
    if (terrain_triangle_on_one_row(view, c.camera)) return;
    // A whole triangle passes 0 as its piece index, while fan pieces count from 1 under the same
    // sequence.
    emit_screen_triangle(list, view, target, {c.camera[0], c.camera[1], c.camera[2]}, colours, 0, flat_colour, sequence,
                         false);
    return;
  }
  std::array<ClipVertex, 3> p;
  for (std::size_t i = 0; i < 3; ++i) p[i] = {c.camera[i][0], c.camera[i][1], c.camera[i][2], colours[i]};
  const auto camera_of = [](const ClipVertex& v) { return Vec3{v.x, v.y, v.z}; };
  Polygon& b = clip.b;
  clip_terrain_polygon_into(p, c.tx, c.ty, clip.a, b);
  // Five points make three triangles: 0-1-2, 0-2-3 and 0-3-4. Comparing i + 1 with the size,
  // rather than i with size - 2, keeps an empty polygon from wrapping the unsigned count.
  for (std::size_t i = 1; i + 1 < b.size(); ++i) {
    emit_screen_triangle(list, view, target, {camera_of(b[0]), camera_of(b[i]), camera_of(b[i + 1])},
                         std::array<std::uint32_t, 3>{b[0].colour, b[i].colour, b[i + 1].colour}, i, flat_colour,
                         sequence, false);
  }
}

void emit_terrain_triangle(RenderStats& stats, std::vector<ScreenTriangle>& list, const ViewProjection& view,
                           const ViewProjection& target, const std::array<Vec3, 3>& world,
                           const std::array<std::uint32_t, 3>& colours, std::uint32_t flat_colour,
                           std::uint64_t sequence) {
  const TerrainTriangleClass c = classify_terrain_triangle(view, target, world);
  count_terrain_triangle(stats, c);
  // These buffers live for one call, so a clipped triangle allocates; loops over many triangles do
  // better with kept buffers and the separate steps.
  TerrainClipBuffers clip;
  emit_classified_terrain_triangle(list, view, target, c, colours, flat_colour, sequence, clip);
}

}  // namespace tavu::view3d
