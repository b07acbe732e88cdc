#pragma once
// The aircraft silhouette mask (one byte per view pixel and the covered list
// in first-marked order) and the aircraft draw-list wrapper that resets it,
// sorts the aircraft triangles far first and draws them, marking every
// aircraft pixel that passes its depth test, for the edge blend that follows.

#include <span>
#include <vector>

#include "client/view3d/pass_bodies.h"

namespace tavu::view3d {

// The calling thread's mask; the draw-list wrapper and the edge blend hold it.
CoverageSet& aircraft_silhouette_mask();

// Nothing is drawn (and success returned) when all four lists are empty; the
// mask is reset in every case.
PresentResult with_aircraft_draw_list(std::vector<ScreenTriangle> triangles, const ViewProjection& view,
                                      std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                      std::span<const PointMark> points, const PassTarget& target);

}  // namespace tavu::view3d
