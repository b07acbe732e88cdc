#pragma once
// Airfield structures and the other placed world objects: distance
// visibility (fields by their size, free objects by their kind), one of four
// levels of detail from the projected size (hidden, point, upright bar, full
// mesh), the runtime state of an object's service slot (a damaged slot
// darkens the mesh, a disabled one leaves only its bar) and the drawing of
// the collected triangles, commands and segments against the frame depth.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/assets/world_placement.h"
#include "client/protocol/world_runtime_snapshot.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/scene/view_frame_context.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/triangle_clip.h"

namespace tavu::assets {
struct CanonicalWorld;
}
namespace tavu::client_assets {
struct ClientAssetSet;
}

namespace tavu::view3d {

inline constexpr std::uint32_t kStructurePointFallback = 0xb49acec4u;

// What every structure step reads: the world (none: ground height 0), the
// terrain's visual height scale, the view, the assets and the runtime state.
class StructureCache;
struct StructureScene {
  const assets::CanonicalWorld* world = nullptr;
  float height_scale = 1.0f;
  ViewProjection view;
  const client_assets::ClientAssetSet* assets = nullptr;
  const protocol::WorldRuntimeSnapshot* runtime = nullptr;
  StructureCache* cache = nullptr;  // kept from pass to pass; none: worked out afresh
};

// g(x, y): the flattened terrain height times max(scale, 0); 0 without a world.
float structure_ground_height(const StructureScene& scene, float x, float y);

// Tied to one of the three airfield structure keys, or free of kind 0.
bool is_airfield_building(const client_assets::WorldObjectPlacement& placement);

// 0 free or unmatched, 1 damaged (current above 0), 2 disabled.
std::uint8_t structure_slot_state(const protocol::WorldRuntimeSnapshot& runtime,
                                  const client_assets::WorldObjectPlacement& placement);
// The slot's `current` (0 when free or unmatched).
std::uint16_t structure_slot_current(const protocol::WorldRuntimeSnapshot& runtime,
                                     const client_assets::WorldObjectPlacement& placement);

// Tied: the field (and slot) must be listed and the eye within the field's
// half size plus 240 m of its centre on the ground; free: kinds 0..2 of
// tiers 0..1 within 3050, 520 or 360 m of their foot on the ground.
bool placement_visible(const StructureScene& scene, const client_assets::WorldObjectPlacement& placement);
std::vector<const client_assets::WorldObjectPlacement*> collect_visible_placements(
    std::span<const client_assets::WorldObjectPlacement> placements, const StructureScene& scene);

// Height of the mesh's lowest point: z0 + g(x, y) + max(-z_low, 0) s.
float placement_base_height(const StructureScene& scene, const client_assets::WorldObjectPlacement& placement);
Vec3 placed_object_anchor(const StructureScene& scene, const client_assets::WorldObjectPlacement& placement);
// |max(e s fx / d, e s fy / d)| for a depth above 1000 mm, else none.
std::optional<float> structure_projected_size(const StructureScene& scene,
                                              const client_assets::WorldObjectPlacement& placement, float depth);
// 0 hidden, 1 point, 2 bar, 3 mesh.
std::uint8_t structure_lod_class(const client_assets::WorldObjectPlacement& placement, float projected_size);

struct SphereCull {
  bool culled = false;
  float radius = 0;
};
SphereCull structure_sphere_culled(const StructureScene& scene, const client_assets::WorldObjectPlacement& placement);

// The upright bar (kind and value left for the caller); none when either end is nearer than 1000 mm.
std::optional<StructureCommand> structure_bar_command(const StructureScene& scene,
                                                      const client_assets::WorldObjectPlacement& placement,
                                                      float projected_size);

// A placement's model point in the world (turned by yaw, standing on its base).
Vec3 place_structure_point(const StructureScene& scene, const client_assets::WorldObjectPlacement& placement,
                           const client_assets::ModelPosition& p);
void place_structure_segments(std::vector<WorldSegment>& segments, const StructureScene& scene,
                              const client_assets::WorldObjectPlacement& placement);

// The triangle colour after the building grey and the damage darkening.
std::uint32_t structure_triangle_colour(std::uint32_t colour, bool building, std::uint8_t slot_state,
                                        std::uint16_t current);

// Sorts by squared distance, far first; stable, a not-a-number key last.
using KeyedPlacement = std::pair<double, const client_assets::WorldObjectPlacement*>;
void sort_keyed_far_first(std::vector<KeyedPlacement>& keyed);

// What a placement's drawing needs that neither the view nor the runtime
// state changes: the ground under it and at its field's centre, and, for the
// mesh it was worked out from, its base height, anchor, bar ends and (once
// drawn as a mesh) its triangles and segments placed in the world.
struct PlacedStructure {
  bool known = false;
  std::array<std::uint32_t, 5> place{};  // x, y, z, yaw, scale (bits) it was worked out for
  std::optional<float> ground;           // g at the placement's position
  // The field's centre (as bits) and g there, for tied placements.
  std::optional<std::array<std::uint32_t, 2>> field_centre;
  float field_ground = 0;
  std::optional<client_assets::MeshAsset> mesh;  // what the values below were worked out from
  float base = 0;
  Vec3 anchor{};
  std::optional<std::array<Vec3, 2>> bar;  // bottom and top
  bool mesh_placed = false;
  std::vector<Triangle3> triangles;  // in the mesh's order
  std::vector<WorldSegment> segments;
};

// The placed structures of one world and placement list, kept by the view's
// owner from frame to frame (main thread only). A different world, terrain,
// height scale or list starts every entry over; a placement moved, turned,
// scaled or given another mesh, its own.
class StructureCache {
 public:
  // One entry per placement of the scene's asset set.
  std::span<PlacedStructure> begin_pass(const StructureScene& scene);

 private:
  struct Key {
    const assets::CanonicalWorld* world = nullptr;
    const void* heights = nullptr;
    std::size_t height_count = 0;
    const void* zones = nullptr;
    std::size_t zone_count = 0;
    std::uint32_t scale_bits = 0;
    const void* placements = nullptr;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  std::vector<PlacedStructure> entries_;
};

// The entries of the pass's placements: the scene's cache's, or `fresh`'s without one.
std::span<PlacedStructure> begin_structure_pass(const StructureScene& scene, StructureCache& fresh);
// placement_visible over the ground heights kept in the placement's entry
// (started over first when the placement moved, turned or was rescaled).
bool kept_placement_visible(PlacedStructure& entry, const StructureScene& scene,
                            const client_assets::WorldObjectPlacement& placement);
// The entry with its base, anchor (placed_object_anchor) and bar worked out
// for the placement's mesh, again only when that mesh differs from the kept one.
PlacedStructure& placed_structure(PlacedStructure& entry, const StructureScene& scene,
                                  const client_assets::WorldObjectPlacement& placement);

// The whole pass; without a world nothing is drawn.
PresentResult draw_airfield_structures(const StructureScene& scene, const PassTarget& target);

// The structure scene of a frame.
StructureScene frame_structure_scene(const ViewFrameContext& frame);
// The frame's world phase.
PresentResult airfield_structures_phase(ViewFrameContext& frame);

}  // namespace tavu::view3d
