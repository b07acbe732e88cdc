#include "assets/terrain_queries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu::assets {
namespace {

// floor(v) as an unsigned index, saturating: NaN and negatives give 0, values
// beyond the range the largest index; never undefined behaviour. For v >= 0
// truncation is floor, and the conversion through i64 avoids a libm call.
std::uint64_t floor_index(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 9223372036854775808.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// A position placed in its cell: the index of the cell's first corner and the
// offsets inside the cell.
struct CellPosition {
  std::size_t index = 0;
  float lx = 0;
  float ly = 0;
  float cf = 0;
};

bool locate(const TerrainGrid& g, float x, float y, CellPosition& out) {
  const std::uint32_t w = g.width;
  const std::uint32_t h = g.height;
  if (w < 2 || h < 2 || g.cell_size_mm <= 0) return false;
  const float cf = static_cast<float>(g.cell_size_mm);
  const float px = x + static_cast<float>(g.world_x_bias_mm);
  const float py = y + static_cast<float>(g.world_y_bias_mm);
  if (py > static_cast<float>(h - 1) * cf || px > static_cast<float>(w - 1) * cf || px < 0.0f || py < 0.0f)
    return false;
  const std::uint64_t col = floor_index(px / cf);
  const std::uint64_t row = floor_index(py / cf);
  const std::uint64_t colc = std::min<std::uint64_t>(col, w - 2);
  const std::uint64_t rowc = std::min<std::uint64_t>(row, h - 2);
  out.index = static_cast<std::size_t>(rowc * w + colc);
  out.lx = col < w - 1 ? px - static_cast<float>(colc) * cf : cf;
  out.ly = row < h - 1 ? py - static_cast<float>(rowc) * cf : cf;
  out.cf = cf;
  return true;
}

std::uint64_t sample_count(const TerrainGrid& g) { return std::uint64_t{g.width} * g.height; }

bool selector_set(const TerrainGrid& g, std::size_t i) {
  return i < g.diagonal_selector.size() && g.diagonal_selector[i] != 0;
}

// The zone's weight at (x, y): 1 inside the rectangle (edges included),
// falling linearly to 0 across the blend band, 0 beyond it.
float zone_weight(const FlattenZone& z, float x, float y) {
  if (z.half_extent_x_mm <= 0 || z.half_extent_y_mm <= 0) return 0.0f;
#if defined(__SSE2__)
  // The same single-precision operations, two lanes at a time: the centre
  // and half extents are converted in one instruction (round to nearest, as
  // the scalar conversion), which keeps the ten-zone pass short.
  static_assert(offsetof(FlattenZone, half_extent_y_mm) == offsetof(FlattenZone, center_x_mm) + 12);
  const char* centre_and_half = reinterpret_cast<const char*>(&z) + offsetof(FlattenZone, center_x_mm);
  const __m128 cf = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre_and_half)));
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 diff =
      _mm_sub_ps(_mm_andnot_ps(sign, _mm_sub_ps(_mm_set_ps(0.0f, 0.0f, y, x), cf)), _mm_movehl_ps(cf, cf));
  const float dx = _mm_cvtss_f32(diff);
  const float dy = _mm_cvtss_f32(_mm_shuffle_ps(diff, diff, 1));
#else
  const float dx = std::fabs(x - static_cast<float>(z.center_x_mm)) - static_cast<float>(z.half_extent_x_mm);
  const float dy = std::fabs(y - static_cast<float>(z.center_y_mm)) - static_cast<float>(z.half_extent_y_mm);
#endif
  const float d = std::max(dx, dy);
  if (d <= 0.0f) return 1.0f;
  if (z.blend_mm <= 0 || d >= static_cast<float>(z.blend_mm)) return 0.0f;
  return 1.0f - d / static_cast<float>(z.blend_mm);
}

// One axis of the span: ((n - 1) * cell - bias), limited to i32, plus bias.
std::int32_t span_axis(std::uint32_t n, std::int32_t cell, std::int32_t bias) {
  const std::uint64_t m = n == 0 ? 0 : n - 1;
  const __int128 top128 = static_cast<__int128>(m) * cell - bias;
  const std::int32_t top =
      top128 >= std::numeric_limits<std::int32_t>::min() && top128 <= std::numeric_limits<std::int32_t>::max()
          ? static_cast<std::int32_t>(top128)
          : std::numeric_limits<std::int32_t>::max();
  // A 32-bit addition that wraps instead of overflowing; only grids beyond
  // the i32 range get there, and nothing relies on those.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(top) + static_cast<std::uint32_t>(bias));
}

}  // namespace

float terrain_height_at(const TerrainGrid& g, float x, float y) {
  CellPosition p;
  if (!locate(g, x, y, p)) return 0.0f;
  if (g.height_samples.size() < sample_count(g)) return 0.0f;
  const std::size_t i = p.index;
  const std::size_t w = g.width;
  const float h00 = static_cast<float>(g.height_samples[i]);
  const float h10 = static_cast<float>(g.height_samples[i + 1]);
  const float h01 = static_cast<float>(g.height_samples[i + w]);
  const float h11 = static_cast<float>(g.height_samples[i + w + 1]);
  const float inv = 1.0f / p.cf;
  const float lx = p.lx;
  const float ly = p.ly;
  const float cf = p.cf;
  // Each formula is the plane through the three corners of the triangle that
  // holds the point, evaluated exactly in this order.
  if (selector_set(g, i)) {
    if (cf >= lx + ly) return ly * ((h01 - h00) * inv) + (h00 + lx * ((h10 - h00) * inv));
    return (cf - ly) * ((h10 - h11) * inv) + (((h11 - h01) * inv) * lx + h01);
  }
  if (lx > ly) return ly * ((h11 - h10) * inv) + (h00 + lx * ((h10 - h00) * inv));
  return ly * ((h01 - h00) * inv) + (h00 + lx * ((h11 - h01) * inv));
}

std::optional<std::uint8_t> terrain_material_at(const TerrainGrid& g, float x, float y) {
  CellPosition p;
  if (!locate(g, x, y, p)) return std::nullopt;
  const std::uint64_t n = sample_count(g);
  if (g.tri_byte_a.size() < n || g.tri_byte_b.size() < n) return std::nullopt;
  const std::size_t i = p.index;
  if (selector_set(g, i)) return p.cf < p.lx + p.ly ? g.tri_byte_a[i] : g.tri_byte_b[i];
  return p.lx > p.ly ? g.tri_byte_b[i] : g.tri_byte_a[i];
}

float terrain_height_at(const CanonicalWorld& world, float x, float y) {
  return terrain_height_at(world.terrain_grid, x, y);
}

std::optional<std::uint8_t> terrain_material_at(const CanonicalWorld& world, float x, float y) {
  return terrain_material_at(world.terrain_grid, x, y);
}

FlattenedHeight terrain_height_flattened(const CanonicalWorld& world, float x, float y) {
  // A zone replaces the result only with a strictly larger weight, so among
  // equal weights the earlier zone wins and zones never add up. Each
  // replacement overwrites the previous one, so the result is that of the
  // first zone with the largest weight: finding it first keeps the zone pass
  // free of the grid reads, and the reference height is read at most once.
  const FlattenZone* best_zone = nullptr;
  float best = 0.0f;
  for (const FlattenZone& z : world.flatten_zones) {
    const float weight = zone_weight(z, x, y);
    if (weight > best) {
      best = weight;
      best_zone = &z;
    }
  }
  const float base = terrain_height_at(world.terrain_grid, x, y);
  if (best_zone == nullptr) return {base, 0.0f};
  const float reference = terrain_height_at(world.terrain_grid, static_cast<float>(best_zone->reference_x_mm),
                                            static_cast<float>(best_zone->reference_y_mm));
  return {(reference - base) * best + base, best};
}

WorldSpanMm terrain_world_span_mm(const CanonicalWorld& world) {
  const TerrainGrid& g = world.terrain_grid;
  return {span_axis(g.width, g.cell_size_mm, g.world_x_bias_mm),
          span_axis(g.height, g.cell_size_mm, g.world_y_bias_mm)};
}

TerrainGrid terrain_grid_of(const WorldTerrainDefinition& t) {
  TerrainGrid g;
  g.width = t.width;
  g.height = t.height;
  g.cell_size_mm = t.cell_size_mm;
  g.world_x_bias_mm = t.world_x_bias_mm;
  g.world_y_bias_mm = t.world_y_bias_mm;
  return g;
}

}  // namespace tavu::assets
