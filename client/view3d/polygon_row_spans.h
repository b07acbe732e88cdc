#pragma once
// The span loops of the depth rasteriser (internal to fill_polygon_rows).

#include <cstddef>
#include <cstdint>

#include "client/view3d/pixel_layer.h"
#include "client/view3d/polygon_rows.h"

namespace tavu::view3d::detail {

// Counters of one triangle, summed wide and saturated once at the end.
struct SpanCounters {
  std::uint64_t depth_spans = 0, tests = 0, writes = 0, below = 0, above = 0, occluded = 0;
  double gap_sum = 0;
  float gap_min = 0, gap_max = 0;
  std::uint64_t fast_spans = 0, fast_pixels = 0, eligible_spans = 0, eligible_pixels = 0, existing_spans = 0,
                existing_pixels = 0, plane_spans = 0, plane_pixels = 0;
};

struct SpanRow {
  PixelLayer* layer = nullptr;
  std::int32_t local_row = 0;
  float* depth_row = nullptr;   // depth of local column 0 of this row
  std::int64_t depth_room = 0;  // floats from depth_row to the buffer's end (whole blocks may be read)
  std::size_t coverage_base = 0;
  CoverageSet* coverage = nullptr;
  const HorizonPlane* clip = nullptr;  // per-pixel horizon side, when the clip is on
  std::int64_t viewport_x = 0;
  float row_centre = 0;  // screen row + 0.5
  float dw = 0;          // a of the 1/z plane
  PlaneCoefficients inv_z;
  float mean_z = 0;
  std::uint32_t flat_argb = 0;
  const PlaneCoefficients* colour_planes = nullptr;  // red, green, blue, alpha
};

// Local columns [c0, c1] of the row.
void span_general_flat(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n);
void span_terrain_flat(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n);
void span_colour_planes(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n);

}  // namespace tavu::view3d::detail
