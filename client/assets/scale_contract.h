// World scale contract resolution: the loaded world, aircraft and world
// structures checked against the contract, and the summary the asset status
// line shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/canonical_world.h"
#include "assets/world_scale_contract.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/scale_selector.h"
#include "client/assets/scaled_mesh.h"
#include "client/assets/world_placement.h"

namespace tavu::client_assets {

struct ScaleCheck {
  std::string label;
  bool measured = false;
  float ratio = 0;  // meaningful only when measured
  bool passed = false;
};

struct ScaleContractSummary {
  std::string scale_label;
  std::string layout_label;
  std::vector<ScaleCheck> checks;
  std::optional<float> worst_ratio;
  std::int32_t bounds_x_mm = 0;
  std::int32_t bounds_y_mm = 0;
  std::uint64_t failed_count = 0;
  float mesh_max_mm = 0;
};

struct AircraftMeshRef {
  std::string_view asset_id;
  const ScaledMesh* mesh = nullptr;
};

LayoutTable build_layout_table(const assets::WorldScaleContractDefinition& contract);
// Per group the summed extents of its members, in 64 bits, saturated.
CompositionGroupTable build_composition_group_table(const assets::WorldScaleContractDefinition& contract);

// "{id}@{scale}" and "[{status}]" when the family has one, per family.
std::vector<std::string> format_unit_reference_entries(std::span<const assets::WorldUnitFamilyDefinition> families);

// True when |1 - ratio| <= 0.1 in float arithmetic.
bool within_tolerance(float ratio);

ClientAssetResult<ScaleContractSummary> resolve_world_scale_contract(
    const assets::CanonicalWorld& world, const assets::WorldScaleContractDefinition& contract,
    std::span<const WorldObjectPlacement> objects, std::span<const AircraftMeshRef> aircraft_meshes);

// "bounds={}x{}km mesh_max={}m scale={} layout={} rules={}" and the worst
// ratio and first failed check when there are such.
std::string format_scale_summary(ScaleContractSummary summary);

}  // namespace tavu::client_assets
