#pragma once
// Aircraft shadows: the union of the shadow triangles' screen areas,
// darkened once however many triangles overlap a pixel.

#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/pixel_layer.h"
#include "client/view3d/screen_triangle.h"

namespace tavu::view3d {

// The aircraft shadow colour in ARGB.
inline constexpr std::uint32_t kAircraftShadowArgb = 0x6E0A0C10u;

// Marks every covered pixel in `mask` (sized to the viewport and cleared),
// then blends the shadow colour over each marked pixel once. Only the
// triangles' screen vertices are read.
void draw_shadow_coverage(PixelLayer& layer, const ViewportRect& viewport, std::span<const ScreenTriangle> triangles,
                          std::vector<std::uint8_t>& mask);

}  // namespace tavu::view3d
