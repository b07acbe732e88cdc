// Ground height and material queries on a grid the size of the built-in world
// (641 x 481 samples, 150 m cells, centred on the origin) with ten airfield
// flattening zones built the way the loader builds them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/flatten_zones.h"
#include "assets/terrain_queries.h"

namespace {

using namespace tavu::assets;

CanonicalWorld make_world() {
  CanonicalWorld w;
  WorldTerrainDefinition& t = w.definition.terrain;
  t.width = 641;
  t.height = 481;
  t.cell_size_mm = 150000;
  t.world_x_bias_mm = 48000000;
  t.world_y_bias_mm = 36000000;
  w.terrain_grid = terrain_grid_of(t);
  TerrainGrid& g = w.terrain_grid;
  const std::size_t n = std::size_t{t.width} * t.height;
  g.height_samples.resize(n);
  g.tri_byte_a.resize(n);
  g.tri_byte_b.resize(n);
  g.diagonal_selector.resize(n);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double col = static_cast<double>(i % t.width), row = static_cast<double>(i / t.width);
    g.height_samples[i] = static_cast<std::int32_t>(400000.0 * std::sin(col / 37.0) * std::cos(row / 23.0)) +
                          static_cast<std::int32_t>(seed % 20000);
    g.tri_byte_a[i] = static_cast<std::uint8_t>(177 + seed % 11);
    g.tri_byte_b[i] = static_cast<std::uint8_t>(seed >> 24 < 40 ? 121 : 187);
    g.diagonal_selector[i] = static_cast<std::uint8_t>((seed >> 8) & 1);
  }
  const std::int32_t centres[10][2] = {
      {-2400000, -3150000}, {-4500000, 4050000}, {-6450000, -9150000}, {-10500000, -450000}, {-10200000, 7950000},
      {3600000, -3750000},  {3300000, 4050000},  {9600000, -7950000},  {9900000, 150000},    {9900000, 7950000}};
  for (int f = 0; f < 10; ++f) {
    WorldFieldDefinition field;
    field.field_id = "field/" + std::to_string(f);
    field.center_mm = {centres[f][0], centres[f][1]};
    field.rectangle_size_mm = Int32Pair{600000, 300000};
    field.rectangle_min_mm = Int32Pair{centres[f][0] - 300000, centres[f][1] - 150000};
    field.detail_half_extents_mm = Int32Pair{300000, 153000};
    w.definition.fields.push_back(field);
  }
  rebuild_flatten_zones(w, nullptr);
  return w;
}

// Query points spread over the grid and a little beyond it, with a share near
// the airfields, generated once so the loop measures the query alone.
std::vector<std::pair<float, float>> make_points(const CanonicalWorld& w) {
  std::vector<std::pair<float, float>> points;
  std::uint32_t seed = 99;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float u = static_cast<float>(seed >> 8) / 16777216.0f;
    seed = seed * 1664525u + 1013904223u;
    const float v = static_cast<float>(seed >> 8) / 16777216.0f;
    if (i % 4 == 0) {
      const FlattenZone& z = w.flatten_zones[static_cast<std::size_t>(i / 4) % w.flatten_zones.size()];
      points.emplace_back(static_cast<float>(z.center_x_mm) + (u - 0.5f) * 1500000.0f,
                          static_cast<float>(z.center_y_mm) + (v - 0.5f) * 1000000.0f);
    } else {
      points.emplace_back((u - 0.5f) * 100000000.0f, (v - 0.5f) * 76000000.0f);
    }
  }
  return points;
}

// A renderer's walk: rows of points 40 m apart sweeping across the world,
// so neighbouring queries share cache lines as they do when terrain patches
// are drawn.
std::vector<std::pair<float, float>> make_sweep() {
  std::vector<std::pair<float, float>> points;
  for (int row = 0; row < 64; ++row)
    for (int col = 0; col < 2048; ++col)
      points.emplace_back(-49000000.0f + static_cast<float>(col) * 48000.0f,
                          -36500000.0f + static_cast<float>(row) * 1150000.0f);
  return points;
}

template <class Query>
void run(benchmark::State& state, const std::vector<std::pair<float, float>>& points, Query query) {
  const std::size_t mask = points.size() - 1;  // sizes are powers of two
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[i++ & mask];
    benchmark::DoNotOptimize(query(x, y));
  }
  state.SetItemsProcessed(state.iterations());
}

const CanonicalWorld& world() {
  static const CanonicalWorld w = make_world();
  return w;
}

void BM_HeightFlattened_Random(benchmark::State& state) {
  run(state, make_points(world()), [](float x, float y) { return terrain_height_flattened(world(), x, y); });
}
void BM_HeightFlattened_Sweep(benchmark::State& state) {
  run(state, make_sweep(), [](float x, float y) { return terrain_height_flattened(world(), x, y); });
}
void BM_HeightAt_Random(benchmark::State& state) {
  run(state, make_points(world()), [](float x, float y) { return terrain_height_at(world(), x, y); });
}
void BM_MaterialAt_Random(benchmark::State& state) {
  run(state, make_points(world()), [](float x, float y) { return terrain_material_at(world(), x, y); });
}
void BM_MaterialAt_Sweep(benchmark::State& state) {
  run(state, make_sweep(), [](float x, float y) { return terrain_material_at(world(), x, y); });
}
BENCHMARK(BM_HeightFlattened_Random);
BENCHMARK(BM_HeightFlattened_Sweep);
BENCHMARK(BM_HeightAt_Random);
BENCHMARK(BM_MaterialAt_Random);
BENCHMARK(BM_MaterialAt_Sweep);

}  // namespace
