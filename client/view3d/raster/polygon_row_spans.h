#pragma once
// The span loops of the depth rasteriser (internal to fill_polygon_rows).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d::detail {

// The span clip against the horizon line for one row: the part of [first,
// last] (screen columns) that may be drawn; empty when the span is skipped.
struct HorizonSpan {
  bool keep = false;
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool clipped = false;
};
HorizonSpan clip_span_to_horizon(const HorizonPlane& p, std::int64_t margin, std::int64_t left, std::int64_t right,
                                 std::int64_t row, std::int64_t first, std::int64_t last);

// The 1/z step of a triangle's spans depends on w only through its sign and
// exponent, and its rows meet the same few binades over and over: the last
// run worked out for each of eight neighbouring exponents is kept.
struct InverseStepCache {
  struct Entry {
    std::uint32_t key = 0xFFFFFFFFu;  // sign and exponent bits of w; none yet
    std::int32_t step = 0;
    std::int64_t low = 1, high = 0;
  };
  Entry entries[8];
};

// Counters of one triangle, summed wide and saturated once at the end.
struct SpanCounters {
  std::uint64_t depth_spans = 0, tests = 0, writes = 0, below = 0, above = 0, occluded = 0;
  double gap_sum = 0;
  float gap_min = 0, gap_max = 0;
  std::uint64_t fast_spans = 0, fast_pixels = 0, eligible_spans = 0, eligible_pixels = 0, existing_spans = 0,
                existing_pixels = 0, plane_spans = 0, plane_pixels = 0;
};

// Writes the depth and occlusion counters every fill path reports, saturated.
inline void store_depth_counters(const SpanCounters& n, RowFillStats& out) {
  out.occluded_gap_sum = n.gap_sum;
  out.depth_spans = core::clamp_u32(n.depth_spans);
  out.depth_pixel_tests = core::clamp_u32(n.tests);
  out.depth_pixel_writes = core::clamp_u32(n.writes);
  out.writes_below_horizon = core::clamp_u32(n.below);
  out.writes_above_horizon = core::clamp_u32(n.above);
  out.occluded_count = core::clamp_u32(n.occluded);
  out.occluded_gap_min = n.gap_min;
  out.occluded_gap_max = n.gap_max;
}

struct SpanRow {
  PixelLayer* layer = nullptr;
  std::int32_t local_row = 0;
  float* depth_row = nullptr;   // depth of local column 0 of this row
  std::int64_t depth_room = 0;  // floats from depth_row to the buffer's end (whole blocks may be read)
  std::size_t coverage_base = 0;
  CoverageSet* coverage = nullptr;
  CoveredList* touched = nullptr;      // where first marks go: the set's own list or a band's
  const HorizonPlane* clip = nullptr;  // per-pixel horizon side, when the clip is on
  std::int64_t viewport_x = 0;
  float row_centre = 0;  // screen row + 0.5
  float dw = 0;          // a of the 1/z plane
  PlaneCoefficients inv_z;
  float mean_z = 0;
  std::uint32_t flat_argb = 0;
  const PlaneCoefficients* colour_planes = nullptr;  // red, green, blue, alpha
  InverseStepCache* steps = nullptr;                 // the triangle's
};

// What walking rows of a triangle changes: its counters and its step cache.
// A walk of some rows may keep its own, so that bands of one triangle run
// on several threads at once; add_fill_progress then joins them.
struct FillProgress {
  SpanCounters n;
  std::uint64_t spans_skipped = 0, spans_clipped = 0;
  InverseStepCache steps;
  // Set where other threads draw the rows around: blocks of lanes then stay
  // within the row (the same bits, the span's end pixel by pixel).
  bool row_bounded = false;
  // Set where bands of a list keep their own first marks of a coverage set.
  CoveredList* touched = nullptr;
};
// Counts `part` into `into` (the step cache is left as it is). The gap sum
// is added as one value, so it may round differently from adding the same
// gaps one by one; the rest is exact.
void add_fill_progress(FillProgress& into, const FillProgress& part);

// One triangle's fill split in steps, so a list can walk its rows band by
// band: the set-up (no buffer is read or written), the rows of a range (in
// ascending order, ranges in ascending order), and the counters at the end.
// After the set-up a walk only reads the fill (and writes its progress).
struct TriangleFill {
  RowFillStats out;
  ScreenVertex vertices[3];  // a copy: a list's walk meets it with the rest of the state
  std::int64_t draw_first = 0, draw_last = -1;
  std::int64_t margin = 0;
  bool walking = false;  // false: the set-up decided everything and `out` holds it
  bool use_planes = false;
  bool terrain_mode = false;
  PlaneCoefficients colour_planes[4];
  SpanRow row;  // the row template; each walk works on a copy
  FillProgress progress;
};

// True when rows are left to walk. Reads only its arguments (and prefetches).
bool prepare_triangle_fill(TriangleFill& f, PixelLayer& layer, const ViewportRect& viewport,
                           const ScreenVertex (&vertices)[3], const float (&depths)[3], const TrianglePaint& paint,
                           bool precise, std::size_t depth_stride, std::span<float> depth_buffer,
                           const std::optional<TerrainHorizonClip>& clip, bool terrain_mode, CoverageSet* coverage,
                           bool prefetch);
// The triangle's drawn rows within [from, to], counted into `progress`.
void walk_triangle_rows(const TriangleFill& f, FillProgress& progress, const ViewportRect& viewport,
                        std::size_t depth_stride, std::span<float> depth_buffer, std::int64_t from, std::int64_t to);
inline void walk_triangle_rows(TriangleFill& f, const ViewportRect& viewport, std::size_t depth_stride,
                               std::span<float> depth_buffer, std::int64_t from, std::int64_t to) {
  walk_triangle_rows(f, f.progress, viewport, depth_stride, depth_buffer, from, to);
}
RowFillStats finish_triangle_fill(const TriangleFill& f);
// One tested flat span of local columns [c0, c1] with 1/z = w at c0 through
// the span loops, without a horizon clip; `row.steps` is the triangle's.
void walk_flat_span(const SpanRow& row, std::int64_t c0, std::int64_t c1, float w, SpanCounters& n);
// Asks for the state a walk of `f` reads (a list walks many in turn).
inline void prefetch_triangle_fill(const TriangleFill& f) {
  const char* p = reinterpret_cast<const char*>(&f);
  for (std::size_t i = 0; i < sizeof f; i += 64) __builtin_prefetch(p + i);
}

}  // namespace tavu::view3d::detail
