#include "client/view3d/objects/ground_shadows.h"

#include <cmath>

#include "client/assets/client_asset_set.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

using client_assets::WorldObjectPlacement;

double distance_sq(const Vec3& a, const Vec3& b) {
  const double dx = static_cast<double>(a[0]) - b[0], dy = static_cast<double>(a[1]) - b[1],
               dz = static_cast<double>(a[2]) - b[2];
  return dx * dx + dy * dy + dz * dz;
}

void submit_shadow(RenderStats& stats, std::vector<ScreenTriangle>& out, const ViewProjection& view,
                   const std::vector<Triangle3>& tris, std::uint32_t colour) {
  for (const Triangle3& t : tris) draw_clipped_triangle(stats, out, view, view, t, colour, out.size(), false, false);
}

}  // namespace

std::vector<const WorldObjectPlacement*> collect_shadow_casters(std::span<const WorldObjectPlacement> placements,
                                                                const StructureScene& scene) {
  std::vector<const WorldObjectPlacement*> out;
  for (const auto& p : placements) {
    if (is_airfield_building(p) && placement_visible(scene, p)) out.push_back(&p);
  }
  return out;
}

std::vector<Triangle3> place_building_shadow(const StructureScene& scene, const WorldObjectPlacement& p,
                                             const client_assets::ScaledMesh& shadow) {
  const float s = shadow.scale;
  const float c = std::cos(p.yaw), sn = std::sin(p.yaw);
  const float base =
      p.z + structure_ground_height(scene, p.position.x, p.position.y) + fmax_ign(-shadow.mesh.min_z, 0.0f) * s + 40.0f;
  const auto place = [&](const client_assets::ModelPosition& m) {
    const float x = m.x * s, y = m.y * s;
    return Vec3{p.position.x + (x * c - y * sn), p.position.y + (x * sn + y * c), base + m.z * s};
  };
  std::vector<Triangle3> out;
  out.reserve(shadow.mesh.triangles.size());
  for (const auto& t : shadow.mesh.triangles) out.push_back({place(t.a), place(t.b), place(t.c)});
  return out;
}

std::vector<Triangle3> place_aircraft_shadow(const StructureScene& scene, const AircraftFrame& f,
                                             const client_assets::ScaledMesh& shadow) {
  const MeshInstance instance{f.position, f.forward, f.right, f.up, shadow.scale};
  const auto place = [&](const client_assets::ModelPosition& m) {
    const Vec3 q = place_model_point(instance, m);
    return Vec3{q[0], q[1], structure_ground_height(scene, q[0], q[1])};
  };
  std::vector<Triangle3> out;
  out.reserve(shadow.mesh.triangles.size());
  for (const auto& t : shadow.mesh.triangles) out.push_back({place(t.a), place(t.b), place(t.c)});
  return out;
}

OutlinePoints lay_outline_on_ground(const StructureScene& scene, const OutlinePoints& points, const AircraftFrame& f) {
  OutlinePoints out = place_builtin_wireframe(points, f);
  for (Vec3& q : out) q[2] = structure_ground_height(scene, q[0], q[1]);
  return out;
}

PresentResult draw_ground_shadows(const StructureScene& scene, std::span<const FrameAircraftEntry> aircraft,
                                  const PassTarget& target) {
  std::vector<ScreenTriangle> building_shadows;
  if (scene.world != nullptr && scene.assets != nullptr && scene.runtime != nullptr) {
    std::vector<KeyedPlacement> keyed;
    for (const auto* p : collect_shadow_casters(scene.assets->world_objects, scene)) {
      keyed.emplace_back(distance_sq(placed_object_anchor(scene, *p), scene.view.eye), p);
    }
    sort_keyed_far_first(keyed);
    for (const auto& [dsq, p] : keyed) {
      if (structure_slot_state(*scene.runtime, *p) == 2 || !p->shadow) continue;
      const float depth = to_camera_space(scene.view, placed_object_anchor(scene, *p))[2];
      const float size = structure_projected_size(scene, *p, depth).value_or(0.0f);
      // Only buildings drawn with their full mesh cast a shadow.
      if (structure_lod_class(*p, size) != 3) continue;
      submit_shadow(target.renderer.stats(), building_shadows, scene.view, place_building_shadow(scene, *p, *p->shadow),
                    kBuildingShadowColour);
    }
  }

  std::vector<ScreenTriangle> aircraft_shadows;
  std::vector<WorldSegment> outlines;
  for (const FrameAircraftEntry& entry : aircraft) {
    if (entry.aircraft == nullptr) continue;
    const AircraftFrame frame = aircraft_frame(*entry.aircraft);
    const client_assets::AircraftAssetSet* set =
        scene.assets != nullptr
            ? client_assets::find_aircraft_assets(*scene.assets, entry.aircraft->aircraft_profile_id)
            : nullptr;
    if (set != nullptr && !set->mesh_shadow.mesh.triangles.empty()) {
      submit_shadow(target.renderer.stats(), aircraft_shadows, scene.view,
                    place_aircraft_shadow(scene, frame, set->mesh_shadow), kAircraftShadowColour);
    } else {
      append_wireframe_edges(outlines, kBuiltinOutlineEdges, lay_outline_on_ground(scene, kBuiltinOutline, frame),
                             kAircraftShadowColour);
    }
  }

  const ViewportRect viewport = scene.view.viewport();
  if (!building_shadows.empty()) {
    if (auto r = with_layer_scratch_span_pass(viewport, std::move(building_shadows), target); !r) return r;
  }
  if (!aircraft_shadows.empty()) {
    if (auto r = with_scratch_structure_overlay_pass(viewport, aircraft_shadows, target); !r) return r;
  }
  if (!outlines.empty()) return with_layer_scratch_segment_pass(scene.view, viewport, std::move(outlines), target);
  return {};
}

PresentResult ground_shadows_phase(ViewFrameContext& frame) {
  return draw_ground_shadows(frame_structure_scene(frame), frame.aircraft, frame.pass_target());
}

}  // namespace tavu::view3d
