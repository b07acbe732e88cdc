/*
 * Turns shadow meshes into world triangles near or on the ground and paints them in two flat
 * colours. Two small placer structs position one triangle at a time, so the same code serves the
 * functions that return whole lists and the pooled clipping of a frame. draw_ground_shadows
 * gathers, sorts and clips the buildings, then gathers the aircraft, using an outline where there
 * is no shadow mesh. Painting comes last, buildings before aircraft meshes before outlines, and
 * the first failing pass ends the work.
 */
#include "client/view3d/objects/ground_shadows.h"

#include <cmath>

#include "client/assets/client_asset_set.h"
#include "client/view3d/mesh/triangle_runs.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

using client_assets::WorldObjectPlacement;

// Subtracts and squares in double because squared millimetre distances outgrow the precision of a
// float. The result is only a sort key, so no root is taken.
double distance_sq(const Vec3& a, const Vec3& b) {
  const double dx = static_cast<double>(a[0]) - b[0], dy = static_cast<double>(a[1]) - b[1],
               dz = static_cast<double>(a[2]) - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// A building's shadow mesh turned with the building's yaw, 40 mm above its base.
struct BuildingShadowPlacer {
  // Not owned: triangles are read through this pointer while clipping, so the asset must outlive
  // the placer's use in a run.
  const client_assets::MeshAsset* mesh = nullptr;
  float x = 0, y = 0, scale = 1, c = 1, sn = 0, base = 0;
  // The mesh is lifted only when it reaches below its own origin. With min_z -50 and scale 2 the
  // lift is 100, which puts the lowest vertex exactly 40 above p.z plus ground height; with min_z
  // 10 the lift is 0 and that vertex ends 60 above. The ground is sampled once, at the building's
  // position, so the shadow keeps its shape on a slope.
  BuildingShadowPlacer(const StructureScene& scene, const WorldObjectPlacement& p,
                       const client_assets::ScaledMesh& shadow)
      : mesh(&shadow.mesh),
        x(p.position.x),
        y(p.position.y),
        scale(shadow.scale),
        c(std::cos(p.yaw)),
        sn(std::sin(p.yaw)),
        base(p.z + structure_ground_height(scene, p.position.x, p.position.y) +
             fmax_ign(-shadow.mesh.min_z, 0.0f) * shadow.scale + 40.0f) {}
  // Scales, then turns about the vertical axis: at a quarter turn c is 0 and sn is 1, so model (1,
  // 0) lands at (0, 1). Yaw leaves the height alone.
  Vec3 place(const client_assets::ModelPosition& m) const {
    const float mx = m.x * scale, my = m.y * scale;
    return {x + (mx * c - my * sn), y + (mx * sn + my * c), base + m.z * scale};
  }
  Triangle3 triangle(std::size_t t) const {
    const auto& m = mesh->triangles[t];
    return {place(m.a), place(m.b), place(m.c)};
  }
};

// An aircraft's shadow mesh turned with the aircraft, each vertex dropped to the ground under it.
struct AircraftShadowPlacer {
  const StructureScene* scene = nullptr;
  const client_assets::MeshAsset* mesh = nullptr;
  MeshInstance instance;
  AircraftShadowPlacer(const StructureScene& scene, const AircraftFrame& f, const client_assets::ScaledMesh& shadow)
      : scene(&scene), mesh(&shadow.mesh), instance{f.position, f.forward, f.right, f.up, shadow.scale} {}
  // The full attitude decides where x and y land; the turned vertex's own height is then
  // discarded.
  Vec3 place(const client_assets::ModelPosition& m) const {
    const Vec3 q = place_model_point(instance, m);
    return {q[0], q[1], structure_ground_height(*scene, q[0], q[1])};
  }
  Triangle3 triangle(std::size_t t) const {
    const auto& m = mesh->triangles[t];
    return {place(m.a), place(m.b), place(m.c)};
  }
};

template <class Placer>
std::vector<Triangle3> placed_triangles(const Placer& placer) {
  std::vector<Triangle3> out;
  out.reserve(placer.mesh->triangles.size());
  for (std::size_t t = 0; t < placer.mesh->triangles.size(); ++t) out.push_back(placer.triangle(t));
  return out;
}

// Every run's triangles placed and clipped in one colour, on the pool.
template <class Placer>
void clip_shadows(TriangleRuns<Placer>& runs, const ViewProjection& view, std::uint32_t colour, RenderPool* pool,
                  std::vector<ScreenTriangle>& out, RenderStats& stats) {
  // The callback writes to the counts and list handed to it rather than to stats and out, because
  // the work may be spread over the pool.
  runs.clip(pool, out, stats,
            [&](RenderStats& counts, std::vector<ScreenTriangle>& list, std::uint64_t sequence, const Placer& run,
                std::size_t t) {
              draw_clipped_triangle(counts, list, view, view, run.triangle(t), colour, sequence, false, false);
            });
}

}  // namespace

std::vector<Triangle3> place_building_shadow(const StructureScene& scene, const WorldObjectPlacement& p,
                                             const client_assets::ScaledMesh& shadow) {
  return placed_triangles(BuildingShadowPlacer(scene, p, shadow));
}

std::vector<Triangle3> place_aircraft_shadow(const StructureScene& scene, const AircraftFrame& f,
                                             const client_assets::ScaledMesh& shadow) {
  return placed_triangles(AircraftShadowPlacer(scene, f, shadow));
}

// The outline is turned with the aircraft first, so x and y carry its attitude before the heights
// are replaced.
OutlinePoints lay_outline_on_ground(const StructureScene& scene, const OutlinePoints& points, const AircraftFrame& f) {
  OutlinePoints out = place_builtin_wireframe(points, f);
  for (Vec3& q : out) q[2] = structure_ground_height(scene, q[0], q[1]);
  return out;
}

PresentResult draw_ground_shadows(const StructureScene& scene, std::span<const FrameAircraftEntry> aircraft,
                                  const PassTarget& target) {
  RenderStats& stats = target.renderer.stats();
  std::vector<ScreenTriangle> building_shadows;
  if (scene.world != nullptr && scene.assets != nullptr && scene.runtime != nullptr) {
    // The casters and their anchors from the entries the structure pass keeps.
    StructureCache fresh;
    // entries runs parallel to world_objects: entries[i] belongs to placements[i]. fresh must stay
    // alive as long as the span is used, since the span may refer to it.
    const std::span<PlacedStructure> entries = begin_structure_pass(scene, fresh);
    const std::span<const WorldObjectPlacement> placements = scene.assets->world_objects;
    std::vector<KeyedPlacement> keyed;
    for (std::size_t i = 0; i < placements.size(); ++i) {
      const WorldObjectPlacement& p = placements[i];
      if (!is_airfield_building(p) || !kept_placement_visible(entries[i], scene, p)) continue;
      keyed.emplace_back(distance_sq(placed_structure(entries[i], scene, p).anchor, scene.view.eye), &p);
    }
    // Without a depth test the painting order decides what ends on top, so the farthest building
    // goes first.
    sort_keyed_far_first(keyed);
    auto& runs = target.renderer.kept<TriangleRuns<BuildingShadowPlacer>>();
    // The run list is kept by the renderer between calls; clearing it drops placers whose pointers
    // belong to an earlier call.
    runs.clear();
    for (const auto& [dsq, p] : keyed) {
      if (structure_slot_state(*scene.runtime, *p) == 2 || !p->shadow) continue;
      // keyed points into the world_objects storage, so the pointer difference gives back the
      // index into entries.
      const Vec3& anchor = entries[static_cast<std::size_t>(p - placements.data())].anchor;
      const float depth = to_camera_space(scene.view, anchor)[2];
      // A building without a projected size is classed as size 0.
      const float size = structure_projected_size(scene, *p, depth).value_or(0.0f);
      // Only buildings drawn with their full mesh cast a shadow.
      if (structure_lod_class(*p, size) != 3) continue;
      runs.add(BuildingShadowPlacer(scene, *p, *p->shadow), p->shadow->mesh.triangles.size());
    }
    clip_shadows(runs, scene.view, kBuildingShadowColour, target.pool, building_shadows, stats);
  }

  std::vector<ScreenTriangle> aircraft_shadows;
  std::vector<WorldSegment> outlines;
  auto& runs = target.renderer.kept<TriangleRuns<AircraftShadowPlacer>>();
  runs.clear();
  for (const FrameAircraftEntry& entry : aircraft) {
    if (entry.aircraft == nullptr) continue;
    const AircraftFrame frame = aircraft_frame(*entry.aircraft);
    const client_assets::AircraftAssetSet* set =
        scene.assets != nullptr
            ? client_assets::find_aircraft_assets(*scene.assets, entry.aircraft->aircraft_profile_id)
            : nullptr;
    // A missing asset set, an unknown profile and an empty shadow mesh all lead to the outline, so
    // each listed aircraft with a snapshot gets some shadow.
    if (set != nullptr && !set->mesh_shadow.mesh.triangles.empty()) {
      runs.add(AircraftShadowPlacer(scene, frame, set->mesh_shadow), set->mesh_shadow.mesh.triangles.size());
    } else {
      append_wireframe_edges(outlines, kBuiltinOutlineEdges, lay_outline_on_ground(scene, kBuiltinOutline, frame),
                             kAircraftShadowColour);
    }
  }
  clip_shadows(runs, scene.view, kAircraftShadowColour, target.pool, aircraft_shadows, stats);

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
