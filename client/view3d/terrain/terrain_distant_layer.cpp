/*
 * Walks the coarse patches under a window around the eye, skips those outside its octagon or
 * wholly within the inner limit, and hands the rest to the patch shader. A copy of a patch has its
 * heights pulled towards the exact ground by a weight that falls with distance, so the stored grid
 * stays untouched. The inner cut comes from the visible window and feeds both the skip limit and
 * the weight, which keeps the two in step.
 */
#include "client/view3d/terrain/terrain_distant_layer.h"

#include <cmath>

#include "assets/canonical_world.h"
#include "assets/view_settings.h"
#include "client/view3d/raster/raster_math.h"
#include "support/text.h"

namespace tavu::view3d {
namespace {

// 32-bit wrapping arithmetic, as the sample rule has it.
std::int32_t wrap_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// index x cell - bias + extra, each step wrapping in 32 bits.
std::int32_t sample_offset(std::uint64_t index, std::int64_t cell, std::int32_t bias, std::int64_t extra) {
  // The index is cut to 32 bits before the multiply, and the product is formed in 64 bits so that
  // it wraps instead of overflowing. Index 3, cell 1000, bias 5000 and extra 500 give 3000, then
  // -2000, then -1500.
  const std::int32_t scaled = wrap_i32(static_cast<std::int64_t>(static_cast<std::uint32_t>(index)) * cell);
  const std::int32_t moved = wrap_i32(std::int64_t{scaled} - bias);
  return wrap_i32(std::int64_t{moved} + extra);
}

}  // namespace

float distant_visual_inner_cut(const TerrainViewWindow& window, float cell) {
  // The window is an octagon: its straight sides lie radius cells out, its slanted sides
  // wide_radius / sqrt(2) cells out. Radius 10, wide radius 14 and cell 1000 give max(10, 9.9) x
  // 1000 = 10000.
  const float r = static_cast<float>(std::max(window.radius, 0));
  const float w = static_cast<float>(std::max(window.wide_radius, 0));
  return cell * fmax_ign(r, w / 1.4142135f);
}

float distant_visual_exact_weight(float distance, float cut, float overlap) {
  // A vanishing overlap would divide by about zero below, so the blend becomes a hard step at the
  // cut.
  if (overlap <= 1.1920929e-7f) return distance <= cut ? 1.0f : 0.0f;
  // This is the overlap as it survives rounding against the cut. With cut 1000, overlap 200 and
  // distance 1050, t is 0.25 and the weight 1 - 0.15625 = 0.84375.
  const float blend = (cut + overlap) - cut;
  const float t = fclamp((distance - cut) / blend, 0.0f, 1.0f);
  const float weight = 1.0f - t * t * (3.0f - 2.0f * t);
  return weight > 0.0f ? fclamp(weight, 0.0f, 1.0f) : 0.0f;  // NaN keeps the stored height
}

void draw_distant_visual_patches(RenderStats& stats, const TerrainShadeTarget& target, const TerrainViewWindow& visible,
                                 const StridedPatchGrid& grid, const DistantVisualSettings& settings) {
  const assets::CanonicalWorld& world = *target.world;
  const assets::TerrainGrid& g = world.terrain_grid;
  const Vec3& eye = target.view->eye;
  const float c = static_cast<float>(std::max(g.cell_size_mm, 1));
  const auto outer = terrain_view_window(world, eye[0], eye[1], settings.radius, target.terrain);
  if (!outer) return;
  const TerrainViewWindow& w = *outer;
  const std::uint64_t s = std::max<std::uint64_t>(settings.stride, 1);
  const std::uint64_t half = s / 2;
  const std::uint64_t columns = grid.key.columns, rows = grid.key.rows;
  const auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); };
  const std::uint64_t col_lo = w.first_column / s;
  // Rounding up may take in one patch past the window's last cell; the minimum then keeps it on
  // the grid. An empty grid gives 0 here, not a wrapped columns - 1, and the bounds test in the
  // loop rejects that patch.
  const std::uint64_t col_hi = columns == 0 ? 0 : std::min(columns - 1, ceil_div(w.last_column, s));
  const std::uint64_t row_lo = w.first_row / s;
  const std::uint64_t row_hi = rows == 0 ? 0 : std::min(rows - 1, ceil_div(w.last_row, s));
  if (col_lo > col_hi || row_lo > row_hi) return;

  const float cut = distant_visual_inner_cut(visible, c);
  const float limit = std::isnan(settings.start) ? cut : fmax_ign(cut, settings.start);
  // Half a patch's diagonal: stride 32 with cell 1000 gives about 22627 mm.
  const float half_diagonal = static_cast<float>(s) * c * 1.4142135f * 0.5f;
  const float scale = target.terrain.visual_height_scale;
  const std::int64_t cell = std::max(g.cell_size_mm, 1);
  const auto weight_at = [&](float x, float y) {
    const float dx = x - eye[0], dy = y - eye[1];
    return distant_visual_exact_weight(std::sqrt(dx * dx + dy * dy), cut, settings.overlap);
  };
  const auto exact = [&](float x, float y) { return scaled_ground_height(world, x, y, scale); };
  for (std::uint64_t pr = row_lo; pr <= row_hi; ++pr) {
    for (std::uint64_t pc = col_lo; pc <= col_hi; ++pc) {
      // The patch is judged by its middle cell, held to the window's last cell for patches that
      // overhang it.
      const std::uint64_t column = std::min(w.last_column, pc * s + half);
      const std::uint64_t row = std::min(w.last_row, pr * s + half);
      const std::int64_t ox =
          static_cast<std::int64_t>(column > w.centre_column ? column - w.centre_column : w.centre_column - column);
      const std::int64_t oy = static_cast<std::int64_t>(row > w.centre_row ? row - w.centre_row : w.centre_row - row);
      // The octagon test in whole cells: the two axis limits, then the limit on the slanted sides.
      if (ox > w.radius || oy > w.radius || ox + oy > w.wide_radius) continue;
      const std::int32_t sx = sample_offset(column, cell, g.world_x_bias_mm, cell / 2);
      const std::int32_t sy = sample_offset(row, cell, g.world_y_bias_mm, cell / 2);
      const float dx = static_cast<float>(sx) - eye[0], dy = static_cast<float>(sy) - eye[1];
      const float d = std::sqrt(dx * dx + dy * dy) + half_diagonal;
      // Adding the half diagonal estimates the patch's far side, so a patch straddling the limit
      // is still drawn whole.
      if (limit > d) continue;
      if (pc >= columns || pr >= rows) continue;
      const std::uint64_t index = pr * columns + pc;
      if (index >= grid.patches.size() || !grid.patches[index].valid) continue;
      TerrainPatch patch = grid.patches[index];
      for (std::size_t i = 0; i < 6; ++i) {
        Vec3& v = patch.vertices[i];
        const SampleIndex si = patch.samples[i];
        const float px = static_cast<float>(sample_offset(si.column, cell, g.world_x_bias_mm, 0));
        const float py = static_cast<float>(sample_offset(si.row, cell, g.world_y_bias_mm, 0));
        // The exact height is read at the vertex's grid sample, while the weight uses the vertex's
        // own position. Stored height 400, exact height 300 and weight 0.25 give 375.
        v[2] = v[2] + (exact(px, py) - v[2]) * fclamp(weight_at(v[0], v[1]), 0.0f, 1.0f);
      }
      // The corners take the same blend as the vertices, or the two sets of heights in the patch
      // would disagree.
      for (Vec3& v : patch.corners) {
        v[2] = v[2] + (exact(v[0], v[1]) - v[2]) * fclamp(weight_at(v[0], v[1]), 0.0f, 1.0f);
      }
      const std::uint8_t river_mode = target.terrain.river_mode;
      shade_terrain_patch(stats, target, patch,
                          {pc, pr, river_mode, settings.radius, 0.0f, kPatchDistantVisual, nullptr, nullptr});
    }
  }
}

}  // namespace tavu::view3d
