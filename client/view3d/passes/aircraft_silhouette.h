#pragma once
// The aircraft draw-list wrapper: it resets the renderer's silhouette mask
// (one byte per view pixel and the covered list in first-marked order),
// sorts the aircraft triangles far first and draws them, marking every
// aircraft pixel that passes its depth test, for the edge blend that follows.

#include <span>
#include <vector>

#include "client/view3d/passes/pass_bodies.h"

namespace tavu::view3d {

// Nothing is drawn (and success returned) when all four lists are empty; the
// mask is reset in every case.
PresentResult with_aircraft_draw_list(std::vector<ScreenTriangle> triangles, const ViewProjection& view,
                                      std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                      std::span<const PointMark> points, const PassTarget& target);

}  // namespace tavu::view3d
