#pragma once
// Lists of projected triangles through the depth rasteriser. On a layer
// larger than the caches a run of triangles that overdraws the layer is
// walked in bands of rows, each band through every triangle of the run in
// list order, so the band's pixels and depths stay cached while the run
// draws over them. Pixels of one band never depend on another's, and each
// triangle still meets its rows in ascending order, so the result is what
// the triangles give one by one, counters included.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/polygon_row_spans.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/row_fill_stats.h"
#include "client/view3d/raster/screen_triangle.h"

namespace tavu::view3d {

// fill_triangle_list's working lists, kept by the caller from call to call
// for their capacity; one per list being filled at a time.
struct TriangleListScratch {
  // What one chunk of a run's triangles hands to the bands: its walking rows,
  // its triangles band by band (in list order within each band), and the
  // counts of its triangles' later bands, triangle by triangle and each
  // triangle's bands in row order.
  struct ChunkRecord {
    std::int64_t top = INT64_MAX, bottom = INT64_MIN;
    std::vector<std::uint32_t> band_starts;  // bands + 1 offsets into members
    std::vector<std::uint32_t> members;      // run indices
    std::vector<detail::FillProgress> parts;
    std::vector<float> band_work;  // per band: an estimate of what its triangles draw there
  };
  std::vector<detail::TriangleFill> fills;  // only grows: a fill is set up in place, never built anew
  std::vector<std::uint32_t> first_part;    // per triangle: its first later band's slot in its chunk's parts
  std::vector<ChunkRecord> chunks;          // as many as a run may be cut into
  std::vector<CoveredList> touched;         // one list of first marks per band
  std::vector<std::size_t> joined_at;       // where each band's list goes in the coverage set's
  std::vector<float> band_work;             // per band: its chunks' estimates summed
  std::vector<std::uint32_t> band_order;    // the bands, the most work first
};

// Fills triangles[i] (vertex depths depths[1..3], its flat or per-vertex
// colour, precise when `subpixel`) with clip `clips[i]` (none when `clips` is
// empty) exactly as fill_polygon_rows does with `coverage`, in list order;
// stats[i] gets its counters. Stops at the shorter of the lists.
// With a pool of more than one thread the bands are drawn by its threads,
// each band still through its triangles in list order; the pixels, depths,
// coverage flags and counters are the same bits (but for the occlusion gap
// sum of a triangle split between bands, which may round differently). The
// covered list then holds the same pixels, each band's first marks in list
// order and the bands in row order, rather than all in list order.
void fill_triangle_list(TriangleListScratch& scratch, PixelLayer& layer, const ViewportRect& viewport,
                        std::span<const ScreenTriangle> triangles,
                        std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                        std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats,
                        RenderPool* pool = nullptr, CoverageSet* coverage = nullptr);

}  // namespace tavu::view3d
