#include "client/view3d/passes/aircraft_silhouette.h"

#include "client/view3d/passes/scratch_buffers.h"

namespace tavu::view3d {

PresentResult with_aircraft_draw_list(std::vector<ScreenTriangle> triangles, const ViewProjection& view,
                                      std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                      std::span<const PointMark> points, const PassTarget& target) {
  auto hold = target.renderer.hold_exclusive(ScratchBuffer::AircraftSilhouetteMask);
  if (!hold) return std::unexpected(hold.error());
  CoverageSet& mask = target.renderer.silhouette_mask();
  const std::size_t pixels = std::size_t{view.viewport_width} * view.viewport_height;
  if (mask.flags.size() == pixels) {
    // Every byte set to 1 is in the covered list, so clearing those clears
    // the whole array without touching every pixel of a large view.
    for (const std::size_t i : mask.touched) {
      if (i < pixels) mask.flags[i] = 0;
    }
    mask.touched.clear();
  } else {
    mask.reset(pixels);
  }
  sort_far_first(triangles);
  if (triangles.empty() && segments.empty() && lines.empty() && points.empty()) return {};
  return with_depth_scratch_sorted_mesh_pass(view, std::move(triangles), segments, lines, points, mask, target);
}

}  // namespace tavu::view3d
