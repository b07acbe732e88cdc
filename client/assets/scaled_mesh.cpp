/*
 * Joins a loaded mesh with the scale its contract entry gives. The table keeps pointers into the
 * contract's own entry list, so the contract must outlive the table and that list must stay
 * unchanged meanwhile. Loading takes the mesh first and looks up the entry second, so the mesh
 * error is the one reported when both would fail.
 */
#include "client/assets/scaled_mesh.h"

#include <fmt/format.h>

#include "support/try.h"

namespace tavu::client_assets {

ContractEntryTable build_contract_entry_table(const assets::WorldScaleContractDefinition* contract) {
  ContractEntryTable table;
  // Without a contract the table is empty, and every later lookup fails with the missing-entry
  // error.
  if (contract == nullptr) return table;
  for (const auto& entry : contract->mesh_entries) table.insert_or_assign(entry.asset_id, &entry);
  return table;
}

ClientAssetResult<const assets::WorldScaleMeshEntry*> find_scale_contract_entry(const ContractEntryTable& table,
                                                                                std::string_view key,
                                                                                std::string_view label) {
  // Cut before the lookup and the error text, so the message shows the shortened key.
  if (key.starts_with(kAssetKeyPrefix)) key.remove_prefix(kAssetKeyPrefix.size());
  const auto it = table.find(key);
  if (it == table.end())
    return std::unexpected(ClientAssetError::parse(std::string(kScaleContractPath),
                                                   fmt::format("missing scale ledger entry for {} {}", label, key)));
  return it->second;
}

float entry_scale(const assets::WorldScaleMeshEntry& entry) {
  // An entry of 2500 gives 2.5; an entry of 0 gives 0.001, not 1.
  const std::uint32_t milli = entry.resolved_scale_milli == 0 ? 1 : entry.resolved_scale_milli;
  return static_cast<float>(milli) / 1000.0f;
}

ClientAssetResult<ScaledMesh> load_scaled_aircraft_mesh(const assets::AssetBundleSource& source,
                                                        const AssetIndex& index, MeshCache& cache,
                                                        const ContractEntryTable& table, std::string_view asset_id) {
  auto mesh = load_obj_mesh(source, index, cache, asset_id);
  if (!mesh) return support::forward_error(mesh);
  auto entry = find_scale_contract_entry(table, asset_id, "aircraft asset");
  if (!entry) return support::forward_error(entry);
  return ScaledMesh{std::move(*mesh), entry_scale(**entry)};
}

}  // namespace tavu::client_assets
