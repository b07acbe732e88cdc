/*
 * A plain record of one fill's counts, row ranges and gap figures, with no logic of its own beyond
 * comparison, so saturating is up to the code that adds to it.
 */
#pragma once
// What one depth-tested triangle fill did, counted for the render statistics
// and the skyline diagnostics. Counters saturate at 0xFFFFFFFF.

#include <cstdint>

namespace tavu::view3d {

struct RowFillStats {
  double occluded_gap_sum = 0;
  std::uint32_t depth_spans = 0;
  std::uint32_t depth_pixel_tests = 0;
  std::uint32_t depth_pixel_writes = 0;
  std::uint32_t writes_below_horizon = 0;
  std::uint32_t writes_above_horizon = 0;
  std::uint32_t occluded_count = 0;
  // Both limits start at 0, so a 0 here does not by itself tell that a gap was recorded.
  float occluded_gap_min = 0;
  float occluded_gap_max = 0;
  std::uint32_t horizon_rows_skipped = 0;
  std::uint32_t horizon_spans_skipped = 0;
  std::uint32_t horizon_spans_clipped = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
  std::int32_t first_drawn_row = 0;
  std::int32_t last_drawn_row = 0;
  std::uint32_t fast_spans = 0;
  std::uint32_t fast_pixels = 0;
  std::uint32_t fast_eligible_spans = 0;
  std::uint32_t fast_eligible_pixels = 0;
  std::uint32_t existing_depth_spans = 0;
  std::uint32_t existing_depth_pixels = 0;
  std::uint32_t color_plane_spans = 0;
  std::uint32_t color_plane_pixels = 0;
  // Compares the floating-point fields too, so a NaN gap makes a record unequal even to itself.
  bool operator==(const RowFillStats&) const = default;
};

}  // namespace tavu::view3d
