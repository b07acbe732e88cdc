#pragma once
// The short-span path of the depth rasteriser (internal to
// fill_polygon_rows): a flat triangle of a few rows, its short spans filled
// pixel by pixel with the one-pixel-at-a-time rules and its long ones
// through the span loops. Distant meshes are made of such triangles, and
// for a span of a few pixels the set-up of the span loops (step caches, lane
// masks, counters kept in lanes) costs far more than its pixels do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "client/view3d/raster/polygon_rows.h"

namespace tavu::view3d::detail {

// The most rows a triangle of the path has within the viewport (taller ones
// keep the span loops' batched row set-up and read-ahead), and the longest
// span it fills pixel by pixel.
inline constexpr std::int64_t kShortPathRows = 32;
inline constexpr std::int64_t kShortSpanPixels = 12;

// plane_from_triangle past its checks of finite values and a shape that is
// not flat, for callers that have made them.
std::optional<PlaneCoefficients> plane_set_up(const ScreenVertex (&v)[3], const float (&u)[3], bool precise);

// Fills a flat triangle without horizon clip or terrain mode when it has
// few rows, with the same pixels, depths, coverage order and counters as
// the span loops; false (nothing touched) when it has more.
bool fill_short_flat_triangle(RowFillStats& out, PixelLayer& layer, const ViewportRect& viewport,
                              const ScreenVertex (&vertices)[3], const float (&depths)[3], std::uint32_t colour,
                              bool precise, std::size_t depth_stride, std::span<float> depth_buffer,
                              CoverageSet* coverage);

}  // namespace tavu::view3d::detail
