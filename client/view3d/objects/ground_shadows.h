#pragma once
// Ground shadows, painted over the terrain before any object: the flat
// shadow meshes of airfield buildings drawn with their full mesh, the shadow
// meshes of aircraft turned with their attitude and laid vertex by vertex on
// the ground, and the built-in outline laid on the ground for an aircraft
// without one. No depth test; the objects cover them later.

#include <span>
#include <vector>

#include "client/view3d/objects/aircraft_pass.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/raster/triangle_clip.h"

namespace tavu::view3d {

inline constexpr std::uint32_t kBuildingShadowColour = 0x48100c0au;
inline constexpr std::uint32_t kAircraftShadowColour = 0x6e100c0au;

// The shadow mesh placed like its building, 40 mm above the building's base.
std::vector<Triangle3> place_building_shadow(const StructureScene& scene,
                                             const client_assets::WorldObjectPlacement& placement,
                                             const client_assets::ScaledMesh& shadow);
// The shadow mesh turned with the aircraft; each vertex dropped to the ground under it.
std::vector<Triangle3> place_aircraft_shadow(const StructureScene& scene, const AircraftFrame& frame,
                                             const client_assets::ScaledMesh& shadow);
OutlinePoints lay_outline_on_ground(const StructureScene& scene, const OutlinePoints& points,
                                    const AircraftFrame& frame);

// Buildings only with a world; aircraft shadows lie at height 0 without one.
PresentResult draw_ground_shadows(const StructureScene& scene, std::span<const FrameAircraftEntry> aircraft,
                                  const PassTarget& target);
// The frame's shadow phase.
PresentResult ground_shadows_phase(ViewFrameContext& frame);

}  // namespace tavu::view3d
