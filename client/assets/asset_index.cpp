/*
 * Maps asset ids to manifest entries through one normalised key. Building and finding both go
 * through asset_key, so "assets/x" and "x" reach the same entry.
 */
#include "client/assets/asset_index.h"

namespace tavu::client_assets {

std::string asset_key(std::string_view asset_id) {
  if (asset_id.starts_with(kAssetKeyPrefix)) return std::string(asset_id);
  std::string key;
  key.reserve(kAssetKeyPrefix.size() + asset_id.size());
  key.append(kAssetKeyPrefix);
  key.append(asset_id);
  return key;
}

AssetIndex build_asset_index(const assets::AssetBundleManifest& manifest) {
  AssetIndex index;
  // The map stores addresses of elements in manifest.assets, so that container must not be changed
  // or moved from while the index is used.
  for (const auto& asset : manifest.assets) index.insert_or_assign(asset_key(asset.asset_id), &asset);
  return index;
}

const assets::AssetEntry* find_indexed_asset(const AssetIndex& index, std::string_view asset_id) {
  const auto it = index.find(asset_key(asset_id));
  return it == index.end() ? nullptr : it->second;
}

const assets::AssetFileEntry* first_file_with_role(const assets::AssetEntry& asset, std::string_view role) {
  for (const auto& file : asset.files)
    if (file.role == role) return &file;
  return nullptr;
}

}  // namespace tavu::client_assets
