// Airfield flattening zones: one grid-snapped rectangle per airfield inside
// which the ground takes the terrain height at the field's centre. Built once
// after the world loads; the flattened-height query applies them.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "assets/canonical_world.h"
#include "assets/world_definition.h"
#include "assets/world_scale_contract.h"

namespace tavu::assets {

// The zone of one field, or none when nothing gives it an extent.
std::optional<FlattenZone> flatten_zone_for_field(const CanonicalWorldDefinition& definition,
                                                  const WorldScaleContractDefinition* contract,
                                                  const WorldFieldDefinition& field);

// The zones of the fields, in field order, skipping fields without a zone.
std::vector<FlattenZone> collect_flatten_zones(std::span<const WorldFieldDefinition> fields,
                                               const CanonicalWorldDefinition& definition,
                                               const WorldScaleContractDefinition* contract);

// Replaces the world's zones with those of its fields.
void rebuild_flatten_zones(CanonicalWorld& world, const WorldScaleContractDefinition* contract);

}  // namespace tavu::assets
