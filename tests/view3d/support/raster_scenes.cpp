/*
 * Prepares cameras, meshes and pixel targets for raster tests, which chain together. A view from
 * look_at and a mesh from builtin_mesh go into add_mesh_triangles, which places each triangle in
 * the world and lets the clipper append screen triangles to a shared list. fill_sorted then paints
 * that list into a RasterTarget, whose layer and depth buffer must keep the viewport's size, and
 * layer_picture converts the result for comparison.
 */
#include "tests/view3d/support/raster_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "assets/bundle_source.h"
#include "client/assets/asset_index.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::view3d::testing {

namespace {

// The vector must not have zero length: 0 / 0 would make the components NaN.
Vec3 normalised(Vec3 v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / len, v[1] / len, v[2] / len};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

ViewProjection look_at(Vec3 eye, Vec3 target, std::uint32_t width, std::uint32_t height) {
  ViewProjection v;
  v.viewport_width = width;
  v.viewport_height = height;
  v.eye = eye;
  v.forward = normalised({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
  // Looking along +x, forward (1, 0, 0) crossed with z up gives right (0, -1, 0). A view straight
  // up or down makes this product zero, which cannot be normalised, so eye and target must differ
  // in x or y.
  v.right = normalised(cross(v.forward, {0, 0, 1}));
  v.up = normalised(cross(v.right, v.forward));
  v.focal_x = static_cast<float>(width) / 640.0f * 350.0f;
  v.focal_y = static_cast<float>(height) / 480.0f * 317.0f;
  return v;
}

client_assets::MeshAsset builtin_mesh(const std::string& asset_id) {
  const auto source = assets::embedded_release_bundle_source();
  const auto manifest = assets::load_bundle_manifest(source);
  // EXPECT rather than ASSERT, because ASSERT can only return from a void function; the failure is
  // recorded and the caller goes on with an empty mesh.
  EXPECT_TRUE(manifest.has_value());
  if (!manifest) return {};
  const auto index = client_assets::build_asset_index(*manifest);
  client_assets::MeshCache cache;
  auto mesh = client_assets::load_obj_mesh(source, index, cache, asset_id);
  EXPECT_TRUE(mesh.has_value()) << asset_id;
  return mesh ? *mesh : client_assets::MeshAsset{};
}

Vec3 place(const Placement& p, const client_assets::ModelPosition& m) {
  const float c = std::cos(p.yaw), s = std::sin(p.yaw);
  // Scale comes first, then yaw, then the move, so `position` is never scaled or turned. With
  // scale 2 and a yaw of 90 degrees, model point (1, 0, 0) lands at position + (0, 2, 0).
  const float x = m.x * p.scale, y = m.y * p.scale;
  return {p.position[0] + (x * c - y * s), p.position[1] + (x * s + y * c), p.position[2] + m.z * p.scale};
}

void add_mesh_triangles(RenderStats& stats, std::vector<ScreenTriangle>& list, const ViewProjection& view,
                        const client_assets::MeshAsset& mesh, const Placement& placement) {
  for (const auto& t : mesh.triangles) {
    const Triangle3 world{place(placement, t.a), place(placement, t.b), place(placement, t.c)};
    draw_clipped_triangle(stats, list, view, view, world, t.colour.word(), list.size(), false, true);
  }
}

std::vector<WorldSegment> mesh_edges(const client_assets::MeshAsset& mesh, const Placement& placement,
                                     std::uint32_t colour) {
  std::vector<WorldSegment> out;
  for (const auto& e : mesh.edges) out.push_back({place(placement, e.a), place(placement, e.b), colour});
  return out;
}

RasterTarget::RasterTarget(const ViewportRect& vp, std::uint32_t background) : viewport(vp) {
  size_layer(layer, vp.width, vp.height);
  std::fill(layer.pixels.begin(), layer.pixels.end(), background);
  // Widening one factor first makes the product a size_t instead of a 32-bit value.
  depth.assign(std::size_t{vp.width} * vp.height, std::numeric_limits<float>::infinity());
}

void fill_sorted(RasterTarget& target, std::vector<ScreenTriangle> list) {
  // depths[0] is the sorting depth, while depths[1] to depths[3] belong to the three vertices.
  // Items equal in both depth and key keep their list order, so the picture is repeatable.
  std::stable_sort(list.begin(), list.end(), [](const ScreenTriangle& a, const ScreenTriangle& b) {
    if (a.depths[0] != b.depths[0]) return a.depths[0] > b.depths[0];
    return a.order_key < b.order_key;
  });
  for (const ScreenTriangle& t : list) {
    const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
    const TrianglePaint paint =
        t.vertex_colours ? TrianglePaint::vertex((*t.vertex_colours)[0], (*t.vertex_colours)[1], (*t.vertex_colours)[2])
                         : TrianglePaint::flat(t.colour);
    fill_polygon_rows(target.layer, target.viewport, t.vertices, depths, paint, t.subpixel, target.viewport.width,
                      target.depth, std::nullopt, false, nullptr);
  }
}

testing_golden::Picture layer_picture(const PixelLayer& layer) {
  testing_golden::Picture p{static_cast<std::uint32_t>(layer.width), static_cast<std::uint32_t>(layer.height), {}};
  p.argb.reserve(layer.pixels.size());
  for (std::uint32_t px : layer.pixels) p.argb.push_back(px | 0xFF000000u);
  return p;
}

}  // namespace tavu::view3d::testing
