/*
 * Turns placed meshes into shaded, clipped screen triangles and into world-space wireframe
 * segments, and hands sorted triangles to the polygon pass. A mesh that is certainly out of view
 * is dropped whole and counted; the triangles of other meshes are placed, lit and clipped one by
 * one. This happens at once in submit_flat_shaded_mesh, or in two steps: submit_aircraft_mesh
 * records runs and clip_flat_shaded_runs works through them later, on a pool if given. Runs point
 * to their meshes, so a mesh must stay alive and unchanged between the two steps.
 */
#include "client/view3d/mesh/mesh_instances.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "client/view3d/raster/byte_lanes.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/tuning/view_switches.h"
#include "support/text.h"

namespace tavu::view3d {

bool read_aircraft_subpixel(const support::EnvLookup& lookup) {
  const auto value = support::env_text(lookup, "TAVU_AIRCRAFT_SUBPIXEL");
  if (!value) return true;
  // Only the text 0, with white space around it ignored, turns this off; 00 or off leave it on.
  return support::trim_unicode_white_space(*value) != "0";
}

// Scales the coordinate first, then the axis, and adds x, y and z to the position in that order.
// InstanceLanes::place repeats these steps in the same order; changing one alone could round
// differently and shift wireframe lines against the faces.
Vec3 place_model_point(const MeshInstance& m, const client_assets::ModelPosition& p) {
  const Vec3 along_x = vscale(m.x_axis, p.x * m.scale);
  const Vec3 along_y = vscale(m.y_axis, p.y * m.scale);
  const Vec3 along_z = vscale(m.z_axis, p.z * m.scale);
  return vadd(vadd(vadd(m.position, along_x), along_y), along_z);
}

std::uint32_t shade_colour(std::uint32_t colour, const Vec3& normal, const FlatShadeSettings& light) {
  // A normal turned away from the light counts as 0, so such a face gets the ambient weight alone.
  const float lit = fmax_ign(vdot(normal, kFlatShadeLight), 0.0f);
  // With the default weights a dot product of 0.5 gives 0.5 * 0.45 + 0.62 = 0.845, so a channel of
  // 200 becomes 169. A dot product of 1 gives 1.07, which is clamped to 1.
  const float intensity = fclamp(lit * light.diffuse + light.ambient, 0.0f, 1.0f);
  // A NaN intensity fails both comparisons and goes to the channel-by-channel loop below. Both
  // ways keep the top byte unscaled.
  if (intensity >= 0.0f && intensity <= 1.0f) {
    return (scale_bytes_bounded(colour, intensity) & 0x00FFFFFFu) | (colour & 0xFF000000u);
  }
  std::uint32_t out = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float v = round_half_away(static_cast<float>((colour >> shift) & 0xFFu) * intensity);
    const std::int32_t byte = sat_i32(v);
    out |= static_cast<std::uint32_t>(byte < 0 ? 0 : (byte > 255 ? 255 : byte)) << shift;
  }
  return out;
}

namespace {

// Vectors as lanes x, y, z (a fourth lane is carried along and never read).
__m128 lanes_of(const Vec3& v) { return _mm_setr_ps(v[0], v[1], v[2], 0.0f); }
Vec3 vec_of(__m128 v) {
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  return {out[0], out[1], out[2]};
}

// A placed mesh's axes as lanes, for place_model_point three components at once.
struct InstanceLanes {
  __m128 position, x_axis, y_axis, z_axis;
  float scale;
  explicit InstanceLanes(const MeshInstance& m)
      : position(lanes_of(m.position)),
        x_axis(lanes_of(m.x_axis)),
        y_axis(lanes_of(m.y_axis)),
        z_axis(lanes_of(m.z_axis)),
        scale(m.scale) {}
  __m128 place(const client_assets::ModelPosition& p) const {
    const __m128 along_x = _mm_mul_ps(x_axis, _mm_set1_ps(p.x * scale));
    const __m128 along_y = _mm_mul_ps(y_axis, _mm_set1_ps(p.y * scale));
    const __m128 along_z = _mm_mul_ps(z_axis, _mm_set1_ps(p.z * scale));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(position, along_x), along_y), along_z);
  }
};

// vcross of lanes: (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
__m128 cross_lanes(__m128 a, __m128 b) {
  // _MM_SHUFFLE names lanes from the highest down, so (3, 0, 2, 1) yields y, z, x and (3, 1, 0, 2)
  // yields z, x, y, with the fourth lane left in place.
  const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 a_zxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx));
}

}  // namespace

bool mesh_instance_outside_view(const ViewProjection& view, const MeshInstance& instance,
                                const client_assets::MeshAsset& mesh) {
  // Worked in double with a wide margin: the instance is turned away only
  // when every vertex is certainly beyond one plane, whatever the rounding
  // of the single-precision steps each vertex goes through.
  const auto length = [](const Vec3& v) {
    return std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
  };
  const double lx = length(instance.x_axis), ly = length(instance.y_axis), lz = length(instance.z_axis);
  double reach = 0.0;
  for (const client_assets::MeshTriangle& t : mesh.triangles) {
    for (const client_assets::ModelPosition& p : {t.a, t.b, t.c}) {
      // The sum bounds how far a placed vertex can lie from the instance's position, even if the
      // axes are not perpendicular. With unit axes the point (3, -4, 0) gives 7, while its true
      // distance is 5. Only triangles are measured, so the answer says nothing about the mesh's
      // edges.
      reach = std::max(reach, std::fabs(double{p.x}) * lx + std::fabs(double{p.y}) * ly + std::fabs(double{p.z}) * lz);
    }
  }
  // Camera axes longer than 1 stretch distances in camera space, so the radius is scaled by the
  // longest of the three.
  const double basis = std::max({length(view.right), length(view.up), length(view.forward)});
  const double radius = reach * std::fabs(double{instance.scale}) * basis;
  double c[3];
  double size = radius;
  for (int k = 0; k < 3; ++k) {
    const double d0 = double{instance.position[0]} - view.eye[0], d1 = double{instance.position[1]} - view.eye[1],
                 d2 = double{instance.position[2]} - view.eye[2];
    const Vec3& axis = k == 0 ? view.right : (k == 1 ? view.up : view.forward);
    c[k] = axis[0] * d0 + axis[1] * d1 + axis[2] * d2;
    size += std::fabs(c[k]) + std::fabs(double{instance.position[k]}) + std::fabs(double{view.eye[k]});
  }
  // With an infinite or NaN size nothing can be proved, so the mesh is kept and its triangles are
  // clipped one by one.
  if (!std::isfinite(size)) return false;
  // The margin grows with the size of the numbers that went into the sums, as their rounding error
  // does: a size of 1000000 gives 10 + 16 = 26.
  const double margin = size * 1e-5 + 16.0;
  // Even the farthest point the mesh could reach lies in front of the near depth.
  if (c[2] + radius + margin < kNearDepth) return true;
  const double tx = frustum_half_slope(view.viewport_width, view.focal_x);
  const double ty = frustum_half_slope(view.viewport_height, view.focal_y);
  // Each row is a side plane through the eye that is zero or positive inside the view; the first
  // one means x >= -tx * z.
  const double planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  for (const auto& pl : planes) {
    const double value = pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2];
    const double norm = std::sqrt(1.0 + pl[2] * pl[2]);
    // The plane normals are not of unit length, so the radius is stretched to match: a half slope
    // of 1 gives a norm of about 1.414.
    if (value + (radius + margin) * norm < 0.0) return true;
  }
  return false;
}

namespace {

// One triangle placed, its normal and centre found a vector at a time with
// the steps of the one-component rules, shaded and clipped.
void shade_and_clip(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                    const InstanceLanes& placed, __m128 eye, const client_assets::MeshTriangle& t,
                    const MeshShade& shade, std::uint64_t sequence) {
  const __m128 a = placed.place(t.a), b = placed.place(t.b), c = placed.place(t.c);
  const Triangle3 world{vec_of(a), vec_of(b), vec_of(c)};
  std::uint32_t colour = t.colour.word();
  // The winding of a, b, c decides only the sign of this normal, and the flip towards the eye
  // below removes that difference.
  const __m128 n_lanes = cross_lanes(_mm_sub_ps(b, a), _mm_sub_ps(c, a));
  const Vec3 n = vec_of(n_lanes);
  const float len = vlength(n);
  // A degenerate (or not-a-number) normal keeps the stored colour.
  if (len > kEpsilon23) {
    Vec3 unit = vec_of(_mm_div_ps(n_lanes, _mm_set1_ps(len)));
    const __m128 centroid = _mm_div_ps(_mm_add_ps(_mm_add_ps(a, b), c), _mm_set1_ps(3.0f));
    // Both sides are lit alike: the normal always faces the eye.
    if (vdot(unit, vec_of(_mm_sub_ps(eye, centroid))) < 0.0f) unit = vscale(unit, -1.0f);
    colour = shade_colour(colour, unit, shade.light);
  }
  draw_clipped_triangle(stats, items, view, view, world, colour, sequence, false, shade.subpixel);
}

}  // namespace

bool count_mesh_outside_view(RenderStats& stats, const ViewProjection& view, const MeshInstance& instance,
                             const client_assets::MeshAsset& mesh) {
  // A mesh turned away here still adds its triangles to both counters, so the submitted count
  // includes those that never reach the clipper.
  if (!mesh_instance_outside_view(view, instance, mesh)) return false;
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(mesh.triangles.size(), 0xFFFFFFFFu));
  add_count(stats, &RenderStats::submitted, n);
  add_count(stats, &RenderStats::outside, n);
  return true;
}

void clip_flat_shaded_triangle(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                               const MeshInstance& instance, const client_assets::MeshTriangle& triangle,
                               const MeshShade& shade, std::uint64_t sequence) {
  // Builds the lanes for a single triangle and does not test the whole mesh against the view;
  // submit_aircraft_mesh does that before it adds a run.
  shade_and_clip(stats, items, view, InstanceLanes(instance), lanes_of(view.eye), triangle, shade, sequence);
}

void submit_flat_shaded_mesh(RenderStats& stats, std::vector<ScreenTriangle>& items, const ViewProjection& view,
                             const MeshInstance& instance, const client_assets::MeshAsset& mesh,
                             const MeshShade& shade) {
  if (count_mesh_outside_view(stats, view, instance, mesh)) return;
  const InstanceLanes placed(instance);
  const __m128 eye = lanes_of(view.eye);
  for (const client_assets::MeshTriangle& t : mesh.triangles) {
    // The list's length before the call serves as the sequence number, so numbering carries on
    // across meshes that share the list.
    shade_and_clip(stats, items, view, placed, eye, t, shade, items.size());
  }
}

void append_mesh_wireframe_segments(std::vector<WorldSegment>& segments, const MeshInstance& instance,
                                    const client_assets::MeshAsset& mesh, std::uint32_t rgb) {
  segments.reserve(segments.size() + mesh.edges.size());
  // The top byte becomes 220 whatever the caller passed: 0x00FF8000 turns into 0xDCFF8000.
  const std::uint32_t colour = (rgb & 0x00FFFFFFu) | (220u << 24);
  for (const client_assets::MeshEdge& e : mesh.edges) {
    segments.push_back({place_model_point(instance, e.a), place_model_point(instance, e.b), colour});
  }
}

void clip_flat_shaded_runs(ShadedMeshRuns& runs, RenderPool* pool, const ViewProjection& view, const MeshShade& shade,
                           std::vector<ScreenTriangle>& items, RenderStats& into) {
  runs.clip(pool, items, into,
            [&](RenderStats& stats, std::vector<ScreenTriangle>& out, std::uint64_t sequence, const ShadedMeshRun& run,
                std::size_t t) {
              // Writes only to the counters and list it is handed, not to items or into, because
              // it may run on the pool's threads.
              clip_flat_shaded_triangle(stats, out, view, run.instance, run.mesh->triangles[t], shade, sequence);
            });
}

void submit_aircraft_mesh(RenderStats& stats, ShadedMeshRuns& runs, std::vector<WorldSegment>& segments,
                          const ViewProjection& view, const MeshInstance& instance,
                          const client_assets::MeshAsset& mesh, bool wireframe_only, std::uint32_t rgb,
                          bool wireframe_overlay) {
  if (!wireframe_only) {
    // Adding a run only notes the work; nothing is shaded until clip_flat_shaded_runs. The run
    // keeps the mesh's address, not a copy.
    if (!count_mesh_outside_view(stats, view, instance, mesh)) runs.add({instance, &mesh}, mesh.triangles.size());
    if (!wireframe_overlay) return;
  }
  // Reached for wireframe alone or as an overlay, and also when the faces were turned away, since
  // the view test above does not cover edges.
  append_mesh_wireframe_segments(segments, instance, mesh, rgb);
}

PresentResult draw_sorted_triangle_items(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                         const PassTarget& target) {
  if (items.empty()) return {};
  // The list was taken by value, so it can be sorted and moved on without touching the caller's
  // copy.
  if (items.size() > 1) sort_far_first(items);
  return with_depth_scratch_polygon_pass(view.viewport(), std::move(items), target);
}

std::optional<ScreenPoint> project_view_point(const ViewProjection& view, const Vec3& p) {
  const Vec3 c = to_camera_space(view, p);
  // Written as a negated comparison so that a NaN depth is refused too, before anything is divided
  // by it.
  if (!(c[2] >= kNearDepth)) return std::nullopt;
  // Screen y grows downwards, so height is subtracted. With focal lengths of 500 and the centre at
  // (400, 300), the camera point (1, 2, 10) lands at (450, 200). The depth is returned unrounded.
  return ScreenPoint{round_screen(c[0] * view.focal_x / c[2] + view.centre_x()),
                     round_screen(view.centre_y() - c[1] * view.focal_y / c[2]), c[2]};
}

}  // namespace tavu::view3d
