// Meshes: OBJ geometry and MTL diffuse colours of one mesh asset turned into
// coloured outline edges and triangles in model units, with the cache that
// makes an asset shared by several users parse once per load.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "client/assets/asset_index.h"
#include "client/assets/client_asset_error.h"

namespace tavu::client_assets {

// Red, green, blue, alpha in memory; 0xAABBGGRR as a little-endian word.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  constexpr std::uint32_t word() const {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
  }
  bool operator==(const Rgba8&) const = default;
};

inline constexpr Rgba8 kDefaultMeshColour{214, 220, 228, 255};

// Model position: x is the OBJ third value, y the first, z the second.
struct ModelPosition {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const ModelPosition&) const = default;
};

struct MeshEdge {
  ModelPosition a;
  ModelPosition b;
  Rgba8 colour;
  bool operator==(const MeshEdge&) const = default;
};

struct MeshTriangle {
  ModelPosition a;
  ModelPosition b;
  ModelPosition c;
  Rgba8 colour;
  bool operator==(const MeshTriangle&) const = default;
};

struct MeshAsset {
  std::vector<MeshEdge> edges;          // first appearance order
  std::vector<MeshTriangle> triangles;  // file order
  float extent = 1.0f;                  // largest side of the bounding box, at least 1
  float radius = 0.0f;                  // largest vertex distance from the origin
  float min_z = 0.0f;                   // lowest model z
  bool operator==(const MeshAsset&) const = default;
};

// Asset key -> parsed mesh, for one asset load.
using MeshCache = std::map<std::string, MeshAsset, std::less<>>;

// Material name -> diffuse colour.
using MaterialTable = std::map<std::string, Rgba8, std::less<>>;

// The "Kd" colours of an MTL text, or the failure message.
std::expected<MaterialTable, std::string> parse_mtl_text(std::string_view text);

// The mesh of an OBJ text coloured from `materials`, or the failure message.
std::expected<MeshAsset, std::string> parse_obj_text(std::string_view text, const MaterialTable& materials);

// One mesh asset by id (with or without "assets/"), from the cache when it
// holds the key; otherwise read, parsed and cached. Returns a copy.
ClientAssetResult<MeshAsset> load_obj_mesh(const assets::AssetBundleSource& source, const AssetIndex& index,
                                           MeshCache& cache, std::string_view asset_id);

}  // namespace tavu::client_assets
