#pragma once
// Aircraft shadows: the union of the shadow triangles' screen areas,
// darkened once however many triangles overlap a pixel.

#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/screen_triangle.h"

namespace tavu::view3d {

// The aircraft shadow colour in ARGB.
inline constexpr std::uint32_t kAircraftShadowArgb = 0x6E0A0C10u;

// Marks every covered pixel in `mask` (sized to the viewport and cleared),
// then blends the shadow colour over each marked pixel once. Only the
// triangles' screen vertices are read.
void draw_shadow_coverage(PixelLayer& layer, const ViewportRect& viewport, std::span<const ScreenTriangle> triangles,
                          std::vector<std::uint8_t>& mask);
// The same blend for a caller that keeps one mask for this alone: `clear`
// says the mask is all 0 at the viewport's size (then it is not cleared
// again), and the mask is left all 0 (only its marked rows wiped), with
// `clear` set, so a large view is not cleared whole every frame.
void draw_shadow_coverage_keeping_clear(PixelLayer& layer, const ViewportRect& viewport,
                                        std::span<const ScreenTriangle> triangles, std::vector<std::uint8_t>& mask,
                                        bool& clear);

}  // namespace tavu::view3d
