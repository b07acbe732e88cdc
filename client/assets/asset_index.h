// The working table of one asset load: every manifest asset under its asset
// key ("assets/" in front of the id unless it is there already).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "assets/bundle_manifest.h"

namespace tavu::client_assets {

inline constexpr std::string_view kAssetKeyPrefix = "assets/";

// The key of an asset id: the id itself when it begins with "assets/",
// otherwise "assets/" followed by the id.
std::string asset_key(std::string_view asset_id);

// Asset key -> the manifest's entry. Points into the manifest, which outlives
// the index (both live for one load). A later asset with the same key wins.
using AssetIndex = std::map<std::string, const assets::AssetEntry*, std::less<>>;

AssetIndex build_asset_index(const assets::AssetBundleManifest& manifest);

// The entry under the asset key of `asset_id`, or none.
const assets::AssetEntry* find_indexed_asset(const AssetIndex& index, std::string_view asset_id);

// The first file of the asset whose role is exactly `role`, or none.
const assets::AssetFileEntry* first_file_with_role(const assets::AssetEntry& asset, std::string_view role);

}  // namespace tavu::client_assets
