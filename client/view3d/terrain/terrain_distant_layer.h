#pragma once
// Plain mode's distant-visual layer: one coarse patch per stride x stride
// cells from the enveloped distant-visual grid, drawn beyond the visible
// window out to the distant-visual radius, its heights blended back to the
// exact surface near the window so near and far terrain meet.

#include <cstdint>

#include "client/view3d/terrain/terrain_patch_shader.h"
#include "client/view3d/terrain/terrain_settings.h"

namespace tavu::view3d {

// The radius inside which the distant layer lies on the exact surface: the
// window's reach along the axes or the diagonals, whichever is larger.
float distant_visual_inner_cut(const TerrainViewWindow& window, float cell);

// How much of the exact surface a distant-layer vertex `distance` mm away
// takes: 1 at the inner cut, 0 from the cut plus the overlap outwards.
float distant_visual_exact_weight(float distance, float cut, float overlap);

// `target.list` is the distant-visual list.
void draw_distant_visual_patches(RenderStats& stats, const TerrainShadeTarget& target, const TerrainViewWindow& visible,
                                 const StridedPatchGrid& grid, const DistantVisualSettings& settings);

}  // namespace tavu::view3d
