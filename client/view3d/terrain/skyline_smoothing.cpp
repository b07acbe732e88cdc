/*
 * Blends a vertex's height towards a local mean of the ground, weighted by its distance from the
 * eye, its place against the horizon plane and a configured maximum. A window is begun first,
 * which moves the cache to a new generation. Each vertex call then looks up its sample there and
 * does the work only on a miss. The window's origin must stay the same within a generation, since
 * cells are found relative to it.
 */
#include "client/view3d/terrain/skyline_smoothing.h"

#include <cmath>

#include "assets/canonical_world.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/terrain/terrain_frame.h"
#include "client/view3d/terrain/terrain_patch_grids.h"

namespace tavu::view3d {

namespace {

float from_bits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The lower bounds are tested before the subtraction, which would wrap in unsigned arithmetic.
// With first_column 10 and width 4, column 12 in the window's second row gives index 1 * 4 + 2 =
// 6.
StampCell* cache_cell(StampBuffer& cache, std::uint64_t column, std::uint64_t row, std::uint64_t first_column,
                      std::uint64_t first_row) {
  if (column < first_column || row < first_row) return nullptr;
  column -= first_column;
  row -= first_row;
  if (column >= cache.width || row >= cache.height) return nullptr;
  const std::uint64_t index = row * cache.width + column;
  return index < cache.cells.size() ? &cache.cells[index] : nullptr;
}

// The weight of the horizon: 0 well below it, 1 on or above it.
float horizon_weight(const ViewProjection& camera, const HorizonPlane& plane, const Vec3& vertex, float band) {
  const Vec3 c = to_camera_space(camera, vertex);
  // A vertex nearer than the near depth or behind the eye has no usable projection, so it keeps
  // its height.
  if (c[2] < kNearDepth) return 0.0f;
  const std::int32_t px = round_screen(camera.centre_x() + c[0] * camera.focal_x / c[2]);
  const std::int32_t py = round_screen(camera.centre_y() - c[1] * camera.focal_y / c[2]);
  const float v = plane.at(static_cast<float>(px), static_cast<float>(py));
  // Maps -band to 0, the plane itself to 0.5 and +band to 1.
  return smoothstep(fclamp((v + band) / (2.0f * band), 0.0f, 1.0f));
}

float target_height(const assets::CanonicalWorld& world, std::uint64_t column, std::uint64_t row, std::uint64_t radius,
                    float scale) {
  const assets::TerrainGrid& g = world.terrain_grid;
  const auto own = [&] {
    return scaled_ground_height(world, sample_world_x(world, column), sample_world_y(world, row), scale);
  };
  if (radius == 0) return own();
  const std::uint64_t last_col = g.width > 0 ? g.width - 1 : 0, last_row = g.height > 0 ? g.height - 1 : 0;
  const std::uint64_t c0 = column > radius ? column - radius : 0;
  const std::uint64_t r0 = row > radius ? row - radius : 0;
  std::uint64_t c1 = 0, r1 = 0;
  // A sum that overflows is pinned to the maximum, and the grid's edge then bounds it.
  if (__builtin_add_overflow(column, radius, &c1)) c1 = UINT64_MAX;
  if (__builtin_add_overflow(row, radius, &r1)) r1 = UINT64_MAX;
  c1 = std::min(c1, last_col);
  r1 = std::min(r1, last_row);
  // A sample beyond the grid can leave an empty box: column 12, radius 2 and last column 9 give 10
  // to 9, and the mean would divide by 0.
  if (c1 < c0 || r1 < r0) return own();
  float sum = 0.0f;
  for (std::uint64_t r = r0; r <= r1; ++r) {
    const float y = sample_world_y(world, r);
    for (std::uint64_t c = c0; c <= c1; ++c) sum += scaled_ground_height(world, sample_world_x(world, c), y, scale);
  }
  // Divides by the samples really taken: radius 1 at the grid's corner averages 4, not 9.
  return sum / static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1));
}

}  // namespace

Vec3 smooth_skyline_vertex(const assets::CanonicalWorld& world, const ViewProjection& camera, const Vec3& vertex,
                           std::uint64_t column, std::uint64_t row, float reach, std::uint8_t kind,
                           const SkylineSmoothSettings& settings, StampBuffer& cache, std::uint64_t first_column,
                           std::uint64_t first_row) {
  StampCell* cell = settings.cache ? cache_cell(cache, column, row, first_column, first_row) : nullptr;
  if (settings.cache) {
    if (cell != nullptr && cell->stamp == cache.generation) {
      cache.hits = sat_add_u32(cache.hits, 1);
      return {from_bits(cell->payload[0]), from_bits(cell->payload[1]), from_bits(cell->payload[2])};
    }
    // Samples outside the window count as misses too.
    cache.misses = sat_add_u32(cache.misses, 1);
  }
  Vec3 out = vertex;
  const bool fine = kind == kPatchFineInner || kind == kPatchFineBand || kind == kPatchFineEdge;
  if (fine && settings.enabled && reach > 0.0f && settings.maximum > 0.0f) {
    const float dx = vertex[0] - camera.eye[0], dy = vertex[1] - camera.eye[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    // The cap of 0.98 keeps s0 below reach, so the division below never meets 0. With reach 1000
    // and fraction 0.8, the blend starts at 800 and is half way at 900.
    const float s0 = fclamp(settings.start_fraction, 0.0f, 0.98f) * reach;
    const float distance_weight = d <= s0 ? 0.0f : smoothstep(fclamp((d - s0) / (reach - s0), 0.0f, 1.0f));
    if (distance_weight > 0.0f) {
      const float o = horizon_weight(camera, settings.horizon_plane, vertex, settings.horizon_band);
      const float w = fclamp(distance_weight * settings.maximum * o, 0.0f, settings.maximum);
      if (w > 0.0f) {
        const float target = target_height(world, column, row, settings.radius, settings.visual_height_scale);
        out[2] = vertex[2] + (target - vertex[2]) * w;
      }
    }
  }
  // Unchanged vertices are stored as well, so they also hit next time.
  if (cell != nullptr) {
    cell->stamp = cache.generation;
    cell->payload[0] = float_bits(out[0]);
    cell->payload[1] = float_bits(out[1]);
    cell->payload[2] = float_bits(out[2]);
  }
  return out;
}

void begin_skyline_window(StampBuffer& cache, std::uint64_t columns, std::uint64_t rows) {
  cache.hits = 0;
  cache.misses = 0;
  // After a wrap old stamps could match again, so they are cleared and 0 is never a live
  // generation.
  if (++cache.generation == 0) {
    for (StampCell& cell : cache.cells) cell.stamp = 0;
    cache.generation = 1;
  }
  // The window lies within a grid of at most kMaxTerrainGridCells cells.
  constexpr std::uint64_t kMaxSamples = 4 * kMaxTerrainGridCells;
  std::uint64_t count = 0;
  // Zero width and height make every lookup return null.
  if (__builtin_mul_overflow(columns, rows, &count) || count > kMaxSamples) columns = rows = count = 0;
  cache.width = columns;
  cache.height = rows;
  if (cache.cells.size() < count) cache.cells.resize(count);
}

}  // namespace tavu::view3d
