/*
 * Turns the camera position and the terrain settings into the records the drawers share.
 * terrain_view_window works in cell indices clipped to the grid, and ring_frame_from_settings
 * works in distances; neither keeps any state.
 */
#include "client/view3d/terrain/terrain_frame.h"

#include <cmath>

#include "assets/canonical_world.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

namespace {

// floor(v) raised to 0 and lowered to `high`, as an index; NaN gives 0.
std::uint64_t clamped_index(float v, std::uint32_t high) {
  const double f = std::floor(static_cast<double>(v));
  if (!(f > 0.0)) return 0;
  return f >= static_cast<double>(high) ? high : static_cast<std::uint64_t>(f);
}

}  // namespace

std::optional<TerrainViewWindow> terrain_view_window(const assets::CanonicalWorld& world, float x, float y,
                                                     float radius, const TerrainSettings& terrain) {
  const assets::TerrainGrid& g = world.terrain_grid;
  if (g.width < 2 || g.height < 2 || g.cell_size_mm <= 0) return std::nullopt;
  const float c = static_cast<float>(g.cell_size_mm);
  TerrainViewWindow w;
  const float cells = std::ceil(radius / c);
  // Rounded up so a partly reached cell counts: radius 2500 over cells of 1000 gives 3. A radius
  // that is not finite leaves only the centre cell.
  w.radius = std::isfinite(radius) ? std::max(sat_i32(cells), 0) : 0;
  if (w.radius >= 1) {
    const float f = terrain.solid_radius_fraction;
    const std::int32_t rounded = sat_i32(std::round(f * static_cast<float>(w.radius)));
    w.solid_radius = std::min(w.radius, std::max(0, rounded));
  }
  // Cells lie between samples, so the last cell index is width - 2.
  w.centre_column = clamped_index((x + static_cast<float>(g.world_x_bias_mm)) / c, g.width - 2);
  w.centre_row = clamped_index((y + static_cast<float>(g.world_y_bias_mm)) / c, g.height - 2);
  const std::uint64_t r = static_cast<std::uint64_t>(w.radius);
  // Compared before subtracting, because the indices are unsigned and would wrap below 0.
  w.first_column = w.centre_column > r ? w.centre_column - r : 0;
  w.last_column = std::min<std::uint64_t>(w.centre_column + r, g.width - 2);
  w.first_row = w.centre_row > r ? w.centre_row - r : 0;
  w.last_row = std::min<std::uint64_t>(w.centre_row + r, g.height - 2);
  w.wide_radius = static_cast<std::int32_t>(std::int64_t{w.radius} * 3 / 2);
  w.wide_solid_radius = static_cast<std::int32_t>(std::int64_t{w.solid_radius} * 3 / 2);
  return w;
}

TerrainRingFrame ring_frame_from_settings(const TerrainRingSettings& s, std::int32_t cell_size_mm) {
  const float c = static_cast<float>(std::max(cell_size_mm, 1));
  TerrainRingFrame f;
  f.stride = s.stride;
  f.block_size = static_cast<float>(s.stride) * c;
  f.ring0_radius = s.ring0_radius;
  f.ring1_radius = s.ring1_radius;
  f.hysteresis = s.hysteresis * f.block_size;
  // Each later distance builds on the ones above it, so the order matters. Half a block's
  // diagonal, the hysteresis and a fixed 50000 come off the ring-0 radius: radius 300000, block
  // 32000 and hysteresis 8000 leave about 219373. The result is at least one cell.
  f.inner_radius = fmax_ign(c, ((s.ring0_radius - f.hysteresis) - 0.70710677f * f.block_size) - 50000.0f);
  f.outer_radius = fmax_ign(c, fmin_ign(s.ring1_radius - 1.4142135f * f.block_size, s.fog_end));
  // Held at least 1 below the inner radius, so the morph band keeps some width.
  f.morph_start = fmin_ign(f.inner_radius - 1.0f, fmax_ign(0.0f, f.inner_radius - s.morph_band));
  f.fog_start = fmin_ign(f.outer_radius - 1.0f, s.fog_start);
  f.fog_max = s.fog_max;
  f.water_fraction_min = s.water_fraction_min;
  return f;
}

}  // namespace tavu::view3d
