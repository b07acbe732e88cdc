// World loading: the world model and its scale contract, found through the
// manifest's world profile, with the payload reads that check each terrain
// plane and the palette against the grid. Every call reads the manifest and
// the files again; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_manifest.h"
#include "assets/bundle_source.h"
#include "assets/canonical_world.h"
#include "assets/world_scale_contract.h"

namespace tavu::assets {

struct WorldAssetError {
  enum class Kind : std::uint8_t {
    Manifest,                       // the manifest error's text alone
    ReadFile,                       // path, message
    ParseFile,                      // path, message
    ProfileWithoutWorldDefinition,  // id (the profile)
    MissingAsset,                   // id
    HeightSamplesFileMissing,       // id
    MaterialFileMissing,            // id, plane
    PaletteFileMissing,             // id
    UnsupportedSampleFormat,        // format (in message), path
    SamplePayloadSize,              // path, actual bytes, expected samples
    BytePlaneSize,                  // plane, path, actual, expected bytes
    PaletteSize,                    // path, actual, expected bytes
  };
  Kind kind = Kind::ReadFile;
  std::optional<AssetManifestError> manifest;
  std::filesystem::path path;
  std::string message;  // read or parse message, or the sample format
  std::string id;
  std::string plane;
  std::uint64_t actual = 0;
  std::uint64_t expected = 0;

  std::string display() const;
};

template <class T>
using WorldResult = std::expected<T, WorldAssetError>;

// The height samples of the file at the normalised bundle-relative `path`,
// checked against the terrain definition's format and size.
WorldResult<std::vector<std::int32_t>> load_terrain_height_samples(const AssetBundleSource& source,
                                                                   std::string_view path,
                                                                   const WorldTerrainDefinition& terrain);

// The bytes of a terrain byte plane ("tri_byte_a", "tri_byte_b" or
// "diagonal_selector"), or an empty list when no asset is named.
WorldResult<std::vector<std::uint8_t>> load_terrain_byte_plane(const AssetBundleSource& source,
                                                               const std::vector<AssetEntry>& assets,
                                                               const std::optional<std::string>& asset_id,
                                                               std::string_view plane, std::uint64_t expected_bytes);

// The 256 palette colours, or an empty list when no palette asset is named.
WorldResult<std::vector<PaletteEntry>> load_world_palette(const AssetBundleSource& source,
                                                          const std::vector<AssetEntry>& assets,
                                                          const std::optional<std::string>& asset_id);

// The world model with empty flattening zones, or none when the manifest has
// no world profile.
WorldResult<std::optional<CanonicalWorld>> load_canonical_world(const AssetBundleSource& source);

// The world's scale contract, or none when the manifest has no world profile
// or the profile's assets carry no contract file.
WorldResult<std::optional<WorldScaleContractDefinition>> load_world_scale_contract(const AssetBundleSource& source);

}  // namespace tavu::assets
