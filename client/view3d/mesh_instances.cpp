/*
 * Places a mesh in the world and turns it into work for later drawing: shaded, clipped triangle
 * items in one list, coloured world segments in another. Submission first tests the whole instance
 * against the view and, when it can't be seen, only books the statistics; otherwise each triangle
 * is placed, lit and handed to the clipper. Nothing reaches the target until
 * draw_sorted_triangle_items gets the finished list, so callers submit all their meshes before
 * that call. The mesh and the instance are only read; the lists grow at their end, and the item
 * count doubles as the submission order.
 */
#include "client/view3d/mesh_instances.h"

#include <algorithm>
#include <cmath>

#include "client/view3d/byte_lanes.h"
#include "client/view3d/raster_math.h"
#include "client/view3d/render_stats.h"
#include "client/view3d/round_half_away.h"
#include "client/view3d/triangle_clip.h"
#include "client/view3d/vec3_ops.h"
#include "client/view3d/view_switches.h"
#include "support/text.h"

namespace tavu::view3d {

bool read_aircraft_subpixel(const support::EnvLookup& lookup) {
  const auto value = support::env_text(lookup, "TAVU_AIRCRAFT_SUBPIXEL");
  if (!value) return true;
  return support::trim_unicode_white_space(*value) != "0";
}

// The subpixel switch is read once per thread, at the first call there; a later call with another
// lookup still gets that first answer. The light settings are asked for again on each call.
MeshShade kept_mesh_shade(const support::EnvLookup& lookup) {
  thread_local const bool subpixel = read_aircraft_subpixel(lookup);
  return {aircraft_flat_shade_settings(lookup), subpixel};
}

// The scale multiplies the coordinates and not the axes or the position: with scale 2 and p.x = 3,
// the point moves 6 along x_axis from the instance's position.
Vec3 place_model_point(const MeshInstance& m, const client_assets::ModelPosition& p) {
  const Vec3 along_x = vscale(m.x_axis, p.x * m.scale);
  const Vec3 along_y = vscale(m.y_axis, p.y * m.scale);
  const Vec3 along_z = vscale(m.z_axis, p.z * m.scale);
  return vadd(vadd(vadd(m.position, along_x), along_y), along_z);
}

std::uint32_t shade_colour(std::uint32_t colour, const Vec3& normal, const FlatShadeSettings& light) {
  const float lit = fmax_ign(vdot(normal, kFlatShadeLight), 0.0f);
  const float intensity = fclamp(lit * light.diffuse + light.ambient, 0.0f, 1.0f);
  // With lit 0.5, diffuse 0.6 and ambient 0.3 the intensity is 0.6, and a channel of 200 becomes
  // 120. An intensity that is not a number fails both comparisons and goes through the channel
  // loop below instead. The masks put the original alpha back, since the scaling works on the
  // whole word.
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

// Bounds the mesh by a sphere around the instance's position and tests that sphere against the
// near plane and the four side planes. A false answer promises nothing: the mesh may still be
// invisible, and the clipper then finds out triangle by triangle.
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
      // By the triangle inequality a vertex lies no further from the position than the sum of its
      // steps along the three axes, so this bound holds for axes that are neither unit length nor
      // perpendicular.
      reach = std::max(reach, std::fabs(double{p.x}) * lx + std::fabs(double{p.y}) * ly + std::fabs(double{p.z}) * lz);
    }
  }
  const double basis = std::max({length(view.right), length(view.up), length(view.forward)});
  const double radius = reach * std::fabs(double{instance.scale}) * basis;
  double c[3];
  double size = radius;
  for (int k = 0; k < 3; ++k) {
    const double d0 = double{instance.position[0]} - view.eye[0], d1 = double{instance.position[1]} - view.eye[1],
                 d2 = double{instance.position[2]} - view.eye[2];
    const Vec3& axis = k == 0 ? view.right : (k == 1 ? view.up : view.forward);
    c[k] = axis[0] * d0 + axis[1] * d1 + axis[2] * d2;
    // The margin follows the size of the numbers involved, because single-precision error grows
    // with them: a size of 1,000,000 gives 10 + 16 = 26.
    size += std::fabs(c[k]) + std::fabs(double{instance.position[k]}) + std::fabs(double{view.eye[k]});
  }
  // An infinite or not-a-number size would make the comparisons below meaningless, so such an
  // instance is left to the clipper.
  if (!std::isfinite(size)) return false;
  const double margin = size * 1e-5 + 16.0;
  if (c[2] + radius + margin < kNearDepth) return true;
  const double tx = frustum_half_slope(view.viewport_width, view.focal_x);
  const double ty = frustum_half_slope(view.viewport_height, view.focal_y);
  // The plane normals point into the view, so a negative value means outside. They are not unit
  // length, so the radius is stretched by their length instead: with tx = 0.75 the length is 1.25,
  // and a radius plus margin of 100 turns the instance away only below -125.
  const double planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  for (const auto& pl : planes) {
    const double value = pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2];
    const double norm = std::sqrt(1.0 + pl[2] * pl[2]);
    if (value + (radius + margin) * norm < 0.0) return true;
  }
  return false;
}

void submit_flat_shaded_mesh(std::vector<ScreenTriangle>& items, const ViewProjection& view,
                             const MeshInstance& instance, const client_assets::MeshAsset& mesh,
                             const MeshShade& shade) {
  if (mesh_instance_outside_view(view, instance, mesh)) {
    // Each triangle would be counted as submitted and outside, and nothing more.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(mesh.triangles.size(), 0xFFFFFFFFu));
    RenderStats& stats = thread_render_stats();
    stats.submitted = sat_add_u32(stats.submitted, n);
    stats.outside = sat_add_u32(stats.outside, n);
    return;
  }
  for (const client_assets::MeshTriangle& t : mesh.triangles) {
    const Triangle3 world{place_model_point(instance, t.a), place_model_point(instance, t.b),
                          place_model_point(instance, t.c)};
    std::uint32_t colour = t.colour.word();
    // The winding only decides the sign of this normal, and the flip towards the eye below removes
    // that difference.
    const Vec3 n = vcross(vsub(world[1], world[0]), vsub(world[2], world[0]));
    const float len = vlength(n);
    // A degenerate (or not-a-number) normal keeps the stored colour.
    if (len > kEpsilon23) {
      Vec3 unit{n[0] / len, n[1] / len, n[2] / len};
      const Vec3 centroid{(world[0][0] + world[1][0] + world[2][0]) / 3.0f,
                          (world[0][1] + world[1][1] + world[2][1]) / 3.0f,
                          (world[0][2] + world[1][2] + world[2][2]) / 3.0f};
      // Both sides are lit alike: the normal always faces the eye.
      if (vdot(unit, vsub(view.eye, centroid)) < 0.0f) unit = vscale(unit, -1.0f);
      colour = shade_colour(colour, unit, shade.light);
    }
    // The item count is taken before this triangle's pieces are added, so it rises with submission
    // order and can settle ties in the far-first sort.
    draw_clipped_triangle(items, view, view, world, colour, items.size(), false, shade.subpixel);
  }
}

void append_mesh_wireframe_segments(std::vector<WorldSegment>& segments, const MeshInstance& instance,
                                    const client_assets::MeshAsset& mesh, std::uint32_t rgb) {
  segments.reserve(segments.size() + mesh.edges.size());
  // The top byte of rgb is dropped and replaced by 220: 0x12345678 becomes 0xDC345678.
  const std::uint32_t colour = (rgb & 0x00FFFFFFu) | (220u << 24);
  for (const client_assets::MeshEdge& e : mesh.edges) {
    segments.push_back({place_model_point(instance, e.a), place_model_point(instance, e.b), colour});
  }
}

void submit_aircraft_mesh(std::vector<ScreenTriangle>& items, std::vector<WorldSegment>& segments,
                          const ViewProjection& view, const MeshInstance& instance,
                          const client_assets::MeshAsset& mesh, bool wireframe_only, std::uint32_t rgb,
                          const MeshShade& shade, const support::EnvLookup& lookup) {
  if (!wireframe_only) {
    submit_flat_shaded_mesh(items, view, instance, mesh, shade);
    // The switch matters only after shading; with wireframe_only the segments are added without
    // asking it.
    if (!env_value_is_on(lookup, "TAVU_AIRCRAFT_WIREFRAME")) return;
  }
  append_mesh_wireframe_segments(segments, instance, mesh, rgb);
}

PresentResult draw_sorted_triangle_items(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                         const PassTarget& target) {
  if (items.empty()) return {};
  if (items.size() > 1) sort_far_first(items);
  return with_depth_scratch_polygon_pass(view.viewport(), std::move(items), target);
}

std::optional<ScreenPoint> project_view_point(const ViewProjection& view, const Vec3& p) {
  const Vec3 c = to_camera_space(view, p);
  // Written as a negated >= so that a depth that is not a number is refused too. Past this line
  // the divisor is at least kNearDepth.
  if (!(c[2] >= kNearDepth)) return std::nullopt;
  // Camera x = 500 at depth 2000 with focal_x 800 and centre 640 lands on 640 + 200 = 840. The
  // vertical term is subtracted because camera y grows upwards and screen y downwards.
  return ScreenPoint{round_screen(c[0] * view.focal_x / c[2] + view.centre_x()),
                     round_screen(view.centre_y() - c[1] * view.focal_y / c[2]), c[2]};
}

}  // namespace tavu::view3d
