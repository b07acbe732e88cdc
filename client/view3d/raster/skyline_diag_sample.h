#pragma once
// The terrain diagnostics a terrain triangle carries, and one classified
// terrain triangle of the frame's clip offender list.

#include <cstdint>

namespace tavu::view3d {

struct TerrainTriangleDiag {
  std::uint64_t patch_column = 0;
  std::uint64_t patch_row = 0;
  std::uint64_t triangle_index = 0;  // 0 or 1
  std::uint8_t patch_kind = 0;       // the band
  std::uint64_t tag = 0;             // the patch's triangle id
  std::uint8_t authored_class = 0;
  std::uint8_t base_class = 0;
  bool above_horizon = false;
  bool straddle = false;
  bool operator==(const TerrainTriangleDiag&) const = default;
};

struct SkylineDiagSample {
  TerrainTriangleDiag diag;
  std::int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  std::int32_t first_row = 0, last_row = 0, first_drawn_row = 0, last_drawn_row = 0;
  std::uint32_t rows_skipped = 0;
  std::uint32_t spans_skipped = 0;
  std::uint32_t spans_clipped = 0;
  std::uint32_t pixel_writes = 0;
  std::uint8_t skyline_class = 0;
  bool terrain_flag = false;
  bool operator==(const SkylineDiagSample&) const = default;
};

// rows x 1000 + spans skipped x 100 + spans clipped x 10 + (no writes ? 1 : 0), saturating.
std::uint32_t skyline_sample_score(const SkylineDiagSample& sample);

}  // namespace tavu::view3d
