// Meshes with their world scale: the contract entry of a mesh asset and the
// millimetres per model unit it gives.
#pragma once

#include <string_view>

#include "assets/bundle_source.h"
#include "client/assets/asset_index.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/obj_mesh.h"
#include "client/assets/scale_selector.h"

namespace tavu::client_assets {

struct ScaledMesh {
  MeshAsset mesh;      // model units
  float scale = 1.0f;  // millimetres per model unit
  bool operator==(const ScaledMesh&) const = default;
};

// The contract's mesh entries by asset id; a later entry with the same id wins.
ContractEntryTable build_contract_entry_table(const assets::WorldScaleContractDefinition* contract);

// The entry of an asset id or bundle path ("assets/" dropped once), or
// `Parse` {"<world-scale-contract>", "missing scale ledger entry for {label} {key}"}.
ClientAssetResult<const assets::WorldScaleMeshEntry*> find_scale_contract_entry(const ContractEntryTable& table,
                                                                                std::string_view key,
                                                                                std::string_view label);

// Millimetres per model unit of an entry: its scale in milli-units (0 read as 1) / 1000.
float entry_scale(const assets::WorldScaleMeshEntry& entry);

// A mesh with the scale of its "aircraft asset" contract entry.
ClientAssetResult<ScaledMesh> load_scaled_aircraft_mesh(const assets::AssetBundleSource& source,
                                                        const AssetIndex& index, MeshCache& cache,
                                                        const ContractEntryTable& table, std::string_view asset_id);

}  // namespace tavu::client_assets
