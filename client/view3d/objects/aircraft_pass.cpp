/*
 * Picks a level of detail for each aircraft in the frame's list and draws them all in one go.
 * aircraft_phase copies the frame's state into an input record, and draw_aircraft first settles
 * the details, then walks the list, sorting each aircraft into mesh runs, world segments or point
 * marks. The mesh runs are clipped into triangle items only after that walk, and the items,
 * segments and points then go together to a single draw list. Details and list entries share their
 * index, so the list must not change between the two steps.
 */
#include "client/view3d/objects/aircraft_pass.h"

#include <algorithm>

#include "client/assets/client_asset_set.h"
#include "client/view3d/passes/aircraft_silhouette.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/scene/view_settings.h"

namespace tavu::view3d {

namespace {

// Line segments alone are enough: a mesh without triangles can still be drawn as a wireframe.
bool mesh_present(const client_assets::ScaledMesh& m) { return !m.mesh.triangles.empty() || !m.mesh.edges.empty(); }

Vec3 aircraft_position(const FrameAircraftEntry& entry) {
  const auto& p = entry.aircraft->position;
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Reads entry.aircraft unchecked, so callers test it for null first. Without a local id no
// aircraft counts as local.
bool is_local(const FrameAircraftEntry& entry, std::optional<std::string_view> local_aircraft_id) {
  return local_aircraft_id && entry.aircraft->aircraft_id == *local_aircraft_id;
}

}  // namespace

// Left squared to spare a square root; the limits are squared millimetres to match, so 200 m is
// 200,000 squared, or 4.0e10.
float eye_distance_sq(const ViewProjection& view, const Vec3& p) {
  const Vec3 d = vsub(p, view.eye);
  return vdot(d, d);
}

std::vector<std::pair<std::size_t, float>> collect_near_aircraft(std::span<const FrameAircraftEntry> list,
                                                                 std::optional<std::string_view> local_aircraft_id,
                                                                 const ViewProjection& view) {
  std::vector<std::pair<std::size_t, float>> near;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].aircraft == nullptr || is_local(list[k], local_aircraft_id)) continue;
    const float d2 = eye_distance_sq(view, aircraft_position(list[k]));
    // The limit itself is excluded, and a distance that is not a number fails the comparison. That
    // keeps such values out of the sort below, whose ordering they would break.
    if (d2 < kNearDetailDistanceSq) near.emplace_back(k, d2);
  }
  // Kept distances are finite, so this is a total order; ties stay in list order.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (near.size() > kNearDetailLimit) near.resize(kNearDetailLimit);
  return near;
}

std::vector<AircraftDetail> choose_aircraft_details(std::span<const FrameAircraftEntry> list,
                                                    std::optional<std::string_view> local_aircraft_id,
                                                    CameraKind camera, const ViewProjection& view) {
  std::vector<std::size_t> near_positions;
  for (const auto& [k, d2] : collect_near_aircraft(list, local_aircraft_id, view)) near_positions.push_back(k);
  // The positions arrive nearest first, but the binary search below needs them in ascending list
  // order.
  std::sort(near_positions.begin(), near_positions.end());

  // Entries without an aircraft keep Hidden, which is what lets the drawing loop use the pointer
  // for the other details without a check.
  std::vector<AircraftDetail> details(list.size(), AircraftDetail::Hidden);
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].aircraft == nullptr) continue;
    // The own aircraft always gets near detail, except seen from its cockpit.
    if (camera != CameraKind::Pov && is_local(list[k], local_aircraft_id)) {
      details[k] = AircraftDetail::Near;
      continue;
    }
    const float d2 = eye_distance_sq(view, aircraft_position(list[k]));
    // Being close is not enough for near detail: a fifth aircraft at 150 m is missing from
    // near_positions and falls through to Mid. The own aircraft is missing from it as well, so in
    // the Pov view it gets Mid at best. A distance that is not a number fails every test and stays
    // Hidden.
    if (d2 < kNearDetailDistanceSq && std::binary_search(near_positions.begin(), near_positions.end(), k)) {
      details[k] = AircraftDetail::Near;
    } else if (d2 < kMidDetailDistanceSq) {
      details[k] = AircraftDetail::Mid;
    } else if (d2 < kPointMarkDistanceSq) {
      details[k] = AircraftDetail::Point;
    }
  }
  return details;
}

// Near prefers mesh_near and any other detail mesh_mid, each falling back to the other. The result
// points into `set`, so it is valid only as long as the set is.
const client_assets::ScaledMesh* aircraft_detail_mesh(const client_assets::AircraftAssetSet* set,
                                                      AircraftDetail detail) {
  if (set == nullptr) return nullptr;
  const client_assets::ScaledMesh& first = detail == AircraftDetail::Near ? set->mesh_near : set->mesh_mid;
  const client_assets::ScaledMesh& second = detail == AircraftDetail::Near ? set->mesh_mid : set->mesh_near;
  if (mesh_present(first)) return &first;
  if (mesh_present(second)) return &second;
  return nullptr;
}

OutlinePoints place_builtin_wireframe(const OutlinePoints& points, const AircraftFrame& f) {
  OutlinePoints out{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3& p = points[i];
    // The coordinates are used as millimetres along the frame's axes: the outline's first point,
    // (14000, 0, 0), lands 14000 times `forward` from the position.
    out[i] = vadd(vadd(vadd(f.position, vscale(f.forward, p[0])), vscale(f.right, p[1])), vscale(f.up, p[2]));
  }
  return out;
}

void append_wireframe_edges(std::vector<WorldSegment>& segments,
                            std::span<const std::pair<std::size_t, std::size_t>> edges, const OutlinePoints& points,
                            std::uint32_t colour) {
  for (const auto& [a, b] : edges) {
    // An edge naming a point beyond the array is skipped whole instead of reading past the end.
    if (a < points.size() && b < points.size()) segments.push_back({points[a], points[b], colour});
  }
}

PresentResult sort_and_draw_aircraft_list(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                          std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                          std::span<const PointMark> points, const PassTarget& target) {
  // The draw list sorts far first and resets the silhouette mask, also when empty.
  return with_aircraft_draw_list(std::move(items), view, segments, lines, points, target);
}

PresentResult draw_aircraft(const AircraftPassInput& in, const PassTarget& target) {
  RenderStats& stats = target.renderer.stats();
  ShadedMeshRuns& runs = target.renderer.kept<ShadedMeshRuns>();
  // The runs object is kept by the renderer between frames to reuse its memory, so without this
  // the previous frame's meshes would be clipped again.
  runs.clear();
  std::vector<ScreenTriangle> items;
  std::vector<WorldSegment> segments;
  std::vector<PointMark> points;
  const std::vector<AircraftDetail> details =
      choose_aircraft_details(in.list, in.local_aircraft_id, in.camera, in.view);
  const auto mesh_of = [&](std::size_t k) -> const client_assets::ScaledMesh* {
    // This test comes before the entry is touched, since a Hidden entry may have no aircraft. A
    // null result for Near or Mid means that no usable mesh was found, and the outline is drawn
    // instead.
    if (details[k] != AircraftDetail::Near && details[k] != AircraftDetail::Mid) return nullptr;
    const client_assets::AircraftAssetSet* set =
        in.assets != nullptr ? client_assets::find_aircraft_assets(*in.assets, in.list[k].aircraft->aircraft_profile_id)
                             : nullptr;
    return aircraft_detail_mesh(set, details[k]);
  };
  // Room for every mesh triangle up front (clipping adds a few pieces more):
  // the list holds large items, and growing it step by step copies them.
  if (!in.wireframe_only) {
    std::size_t room = 0;
    for (std::size_t k = 0; k < in.list.size(); ++k) {
      if (const client_assets::ScaledMesh* mesh = mesh_of(k)) room += mesh->mesh.triangles.size();
    }
    // An eighth is added for the extra pieces: 800 triangles reserve room for 900 items. This is
    // only a reservation, so a wrong estimate costs time or memory but never changes the picture.
    items.reserve(room + room / 8);
  }
  for (std::size_t k = 0; k < in.list.size(); ++k) {
    const FrameAircraftEntry& entry = in.list[k];
    switch (details[k]) {
      case AircraftDetail::Hidden: break;
      case AircraftDetail::Point:
        // A point that is behind the eye or too near for projection gives no mark.
        if (const auto p = project_view_point(in.view, aircraft_position(entry))) {
          points.push_back({p->x, p->y, p->depth, kDistantAircraftColour});
        }
        break;
      case AircraftDetail::Near:
      case AircraftDetail::Mid: {
        const AircraftFrame frame = aircraft_frame(*entry.aircraft);
        const client_assets::ScaledMesh* mesh = mesh_of(k);
        // Reached when there are no assets, no set for the profile, or two empty meshes. The
        // outline is made of segments, so it looks the same with or without wireframe_only.
        if (mesh == nullptr) {
          append_wireframe_edges(segments, kBuiltinOutlineEdges, place_builtin_wireframe(kBuiltinOutline, frame),
                                 entry.colour);
          break;
        }
        // The axes are passed in the order forward, right, up, so model x points ahead, y right
        // and z up, as in the built-in outline. Only the mesh carries a scale.
        const MeshInstance instance{frame.position, frame.forward, frame.right, frame.up, mesh->scale};
        submit_aircraft_mesh(stats, runs, segments, in.view, instance, mesh->mesh, in.wireframe_only, entry.colour,
                             in.wireframe_overlay);
        break;
      }
    }
  }
  // Has to follow the loop, when all runs are known, and precede the draw, because it is what
  // fills `items`. The runs hold pointers to the meshes, so the assets must stay in place until it
  // returns.
  clip_flat_shaded_runs(runs, target.pool, in.view, in.shade, items, stats);
  return sort_and_draw_aircraft_list(in.view, std::move(items), segments, {}, points, target);
}

// frame.settings is read without a null check and must be set, whereas frame.assets may be null,
// which leaves the aircraft as outlines.
PresentResult aircraft_phase(ViewFrameContext& frame) {
  AircraftPassInput in;
  in.assets = frame.assets;
  in.view = frame.projection;
  in.list = frame.aircraft;
  in.local_aircraft_id = frame.local_aircraft_id;
  in.camera = frame.effective_kind;
  in.wireframe_only = frame.pov_debug;
  in.shade = frame.settings->mesh_shade;
  in.wireframe_overlay = frame.settings->aircraft_wireframe;
  return draw_aircraft(in, frame.pass_target());
}

}  // namespace tavu::view3d
