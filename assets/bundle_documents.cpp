// Look-ups in the bundle's documents; each document's reader has a file of
// its own.
#include "assets/bundle_manifest.h"
#include "assets/world_scale_contract.h"

namespace tavu::assets {

// Scans in list order. The pointer leads into `assets`, so it holds only while that vector lives
// and is not changed.
const AssetEntry* find_asset(const std::vector<AssetEntry>& assets, std::string_view asset_id) {
  for (const AssetEntry& a : assets)
    if (a.asset_id == asset_id) return &a;
  return nullptr;
}

const AssetFileEntry* find_file_with_role(const AssetEntry& asset, std::string_view role) {
  for (const AssetFileEntry& f : asset.files)
    if (f.role == role) return &f;
  return nullptr;
}

// Two passes over the assignments, ids first and prefixes second. Null means that neither pass
// matched.
const WorldFieldLayoutAssignment* find_field_layout_assignment(const WorldScaleContractDefinition& contract,
                                                               std::string_view field_id) {
  // An exact id anywhere beats a prefix in an earlier assignment.
  for (const WorldFieldLayoutAssignment& a : contract.field_layout_assignments)
    for (const std::string& id : a.field_ids)
      if (id == field_id) return &a;
  // Among prefixes list order decides, not length: with "wind_" listed before "wind_gust_", the
  // field "wind_gust_x" gets the "wind_" assignment. An empty prefix matches every field id.
  for (const WorldFieldLayoutAssignment& a : contract.field_layout_assignments)
    for (const std::string& prefix : a.field_id_prefixes)
      if (field_id.starts_with(prefix)) return &a;
  return nullptr;
}

// Compares the id byte for byte. An id that no family carries gives null, so test before use.
const WorldFieldLayoutDefinition* find_layout_family(const WorldScaleContractDefinition& contract,
                                                     std::string_view layout_id) {
  for (const WorldFieldLayoutDefinition& l : contract.layout_families)
    if (l.layout_id == layout_id) return &l;
  return nullptr;
}

}  // namespace tavu::assets
