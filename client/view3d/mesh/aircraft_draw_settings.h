#pragma once
// What the aircraft and mesh passes read besides their meshes: the flat
// shading light (ambient and directional weight, read once per process) and
// the scaled bounding box of a mesh.

#include <optional>

#include "client/assets/obj_mesh.h"
#include "client/view3d/raster/view_projection.h"
#include "support/env.h"

namespace tavu::view3d {

struct FlatShadeSettings {
  float ambient = 0.62f;
  float diffuse = 0.45f;
  bool operator==(const FlatShadeSettings&) const = default;
};

// TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT and _DIFFUSE: untrimmed decimal text,
// default when absent, unparsable or non-finite, else clamped to 0..1.
FlatShadeSettings read_aircraft_flat_shade_settings(const support::EnvLookup& lookup);

struct MeshBounds {
  Vec3 min{};
  Vec3 max{};
  bool operator==(const MeshBounds&) const = default;
};
// Over every triangle vertex and edge end, times `scale`; NaN coordinates are
// ignored. Nothing for a mesh with neither triangles nor edges.
std::optional<MeshBounds> mesh_bounds_scaled(const client_assets::MeshAsset& mesh, float scale);

}  // namespace tavu::view3d
