// Scale-contract selectors: a rule's selector text and axis turned into a
// measure in millimetres from the contract's tables.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "assets/world_scale_contract.h"

namespace tavu::client_assets {

// A composition group's summed extents: x, y, z and longest, mm.
struct CompositionGroupExtents {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t longest = 0;
  bool operator==(const CompositionGroupExtents&) const = default;
};

using ContractEntryTable = std::map<std::string, const assets::WorldScaleMeshEntry*, std::less<>>;
using LayoutTable = std::map<std::string, const assets::WorldFieldLayoutDefinition*, std::less<>>;
using CompositionGroupTable = std::map<std::string, CompositionGroupExtents, std::less<>>;

// The measure a selector names along an axis, or none for anything malformed
// or unknown.
std::optional<float> resolve_scale_selector(std::string_view selector, std::string_view axis,
                                            const ContractEntryTable& assets, const LayoutTable& layouts,
                                            const CompositionGroupTable& groups);

}  // namespace tavu::client_assets
