// World object placement: the structures that the world's airfield service
// slots and constructs name, each with its scaled mesh, optional shadow,
// position and yaw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/bundle_source.h"
#include "assets/canonical_world.h"
#include "client/assets/asset_index.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/obj_mesh.h"
#include "client/assets/scaled_mesh.h"

namespace tavu::client_assets {

enum class WorldObjectGroup : std::uint8_t {
  airfield_hangar = 0,
  vegetation_cluster = 1,
  field_edge_vegetation = 2,
  unverified_structure_candidate = 3,
  other = 4,
};

enum class WorldObjectConfidence : std::uint8_t { high = 0, medium = 1, low = 2, unknown = 3 };

struct ServiceSlotSource {
  std::string field_id;
  std::string slot_id;
  std::string asset_id;
  bool operator==(const ServiceSlotSource&) const = default;
};

struct ConstructSource {
  std::string construct_id;
  std::string asset_id;
  std::optional<std::string> kind;
  WorldObjectConfidence confidence = WorldObjectConfidence::unknown;
  WorldObjectGroup group = WorldObjectGroup::other;
  bool operator==(const ConstructSource&) const = default;
};

using WorldObjectSource = std::variant<ServiceSlotSource, ConstructSource>;

// The asset id of a placement's source.
const std::string& source_asset_id(const WorldObjectSource& source);

struct WorldPosition {
  float x = 0;
  float y = 0;
  bool operator==(const WorldPosition&) const = default;
};

struct WorldObjectPlacement {
  ScaledMesh mesh;
  std::optional<ScaledMesh> shadow;
  WorldObjectSource source;
  WorldPosition position;  // world mm
  float z = 0;             // mm, from the world definition alone
  float yaw = 0;           // radians
};

// π/180 as the float every yaw is turned with.
inline constexpr float kRadiansPerDegree = 0.017453292f;

WorldObjectGroup construct_child_group(const std::optional<std::string>& semantic_category, std::string_view asset_id,
                                       const std::optional<std::string>& construct_kind);
WorldObjectConfidence construct_child_confidence(const std::optional<std::string>& semantic_confidence);

// The scaled "{asset id}_shadow" mesh when the bundle has that asset.
ClientAssetResult<std::optional<ScaledMesh>> load_shadow_mesh(const assets::AssetBundleSource& source,
                                                              const AssetIndex& index, MeshCache& cache,
                                                              const ContractEntryTable& table,
                                                              std::string_view asset_id);

// Service-slot structures, then construct children. A structure whose mesh
// fails is left out; a missing contract entry or a failing shadow is fatal.
ClientAssetResult<std::vector<WorldObjectPlacement>> place_world_objects(const assets::AssetBundleSource& source,
                                                                         const AssetIndex& index, MeshCache& cache,
                                                                         const ContractEntryTable& table,
                                                                         const assets::CanonicalWorld& world);

}  // namespace tavu::client_assets
