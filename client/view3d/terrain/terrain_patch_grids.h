#pragma once
// Ready-made terrain quads built from the world's height grid: one patch per
// cell at full resolution (exact heights, the cell's own split and palette
// bytes, per-corner water weights) and strided grids of one patch per block
// (box-filtered heights, an optional maximum envelope, a dominant palette
// class and a water fraction). Builders compare their key first and return
// at once when nothing changed; a strided grid also answers height queries
// on the coarse surface it draws.
//
// A grid of more than kMaxTerrainGridCells cells gets nothing built: the
// lists would cost a few hundred bytes per cell. Whoever keeps the grids
// reports the refusal.

#include <array>
#include <cstdint>
#include <vector>

#include "client/view3d/raster/view_projection.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

class RenderPool;

inline constexpr std::uint64_t kMaxTerrainGridCells = std::uint64_t{1} << 21;

// True when the world's grid is within the cap.
bool terrain_grid_allowed(const assets::CanonicalWorld& world);
// For a grid over the cap, writes "terrain_grid_refused width={} height={}"
// to stderr unless `reported` is already this world, and remembers it there.
void report_refused_terrain_grid(const assets::CanonicalWorld& world, const assets::CanonicalWorld*& reported);

struct SampleIndex {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  bool operator==(const SampleIndex&) const = default;
};

// One quad as two triangles; corners 00, 10, 01, 11; triangle A's vertices
// then triangle B's. Positions are (x, y, height) in mm.
struct TerrainPatch {
  bool valid = false;
  std::array<SampleIndex, 6> samples{};
  std::array<Vec3, 4> corners{};
  std::uint64_t id_a = 0;
  std::uint64_t id_b = 0;
  std::array<Vec3, 6> vertices{};
  std::array<float, 6> shade{};
  std::array<float, 6> water{};
  std::uint16_t colour = 0;  // two palette classes: high byte triangle B, low byte triangle A
  bool operator==(const TerrainPatch&) const = default;
};

struct StridedGridKey {
  const assets::CanonicalWorld* world = nullptr;
  std::uint32_t scale_bits = 0;
  std::uint64_t stride = 0;
  std::uint64_t filter_radius = 0;
  std::uint64_t envelope_radius = 0;
  bool envelope = false;
  float water_min = 0;  // 0 when the water test is off
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  bool operator==(const StridedGridKey&) const = default;
};

struct StridedPatchGrid {
  StridedGridKey key;
  std::uint64_t generation = 0;
  std::vector<float> vertex_heights;  // (columns + 1) x (rows + 1), row-major
  std::vector<float> vertex_shades;
  std::vector<TerrainPatch> patches;  // rows x columns, empty slots keep their place
  std::vector<float> water_fractions;
};

struct CellPatchesKey {
  const assets::CanonicalWorld* world = nullptr;
  std::uint32_t scale_bits = 0;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  bool operator==(const CellPatchesKey&) const = default;
};

// Cells are built a block at a time, only where a frame reaches: the whole
// grid is tens of megabytes and half a second of work, which would stall the
// first frame, while a frame reaches a few per cent of it.
inline constexpr std::uint64_t kCellPatchBlock = 32;

// An inclusive range of cells; parts outside the grid are ignored.
struct CellRange {
  std::uint64_t first_column = 0;
  std::uint64_t last_column = 0;
  std::uint64_t first_row = 0;
  std::uint64_t last_row = 0;
};

struct TerrainCellPatches {
  CellPatchesKey key;
  std::uint64_t block_columns = 0;
  std::uint64_t block_rows = 0;
  // block_rows x block_columns, row-major; a block is empty until built and
  // then holds its cells row-major.
  std::vector<std::vector<TerrainPatch>> blocks;
  std::uint64_t blocks_built = 0;

  // The cell's patch when its block is built and the cell has one.
  const TerrainPatch* find(std::uint64_t column, std::uint64_t row) const;
};

// The stride must be at least 1 (the settings guarantee 2 or more). With a
// pool the rows are shared out over its threads; the grid comes out the
// same bits either way.
void build_strided_patch_grid(StridedPatchGrid& grid, const assets::CanonicalWorld& world, std::uint64_t stride,
                              std::uint64_t filter_radius, std::uint64_t envelope_radius, bool envelope,
                              bool water_test, float water_min, float visual_height_scale, RenderPool* pool = nullptr);
// Sets the key for this world and height scale, dropping every block built
// under another; builds nothing.
void prepare_terrain_cell_patches(TerrainCellPatches& cells, const assets::CanonicalWorld& world,
                                  float visual_height_scale);
// Builds the blocks that cover the range and are not built yet, shared out
// over the pool's threads when one is given (the first view of a world
// builds a thousand). Each patch comes out the same whichever blocks are
// built first, and on whichever thread.
void build_terrain_cell_blocks(TerrainCellPatches& cells, const assets::CanonicalWorld& world, const CellRange& range,
                               RenderPool* pool = nullptr);
// Every cell's patch as built, row-major over the grid, empty slots
// included; empty when any block is unbuilt. For checks and benchmarks.
std::vector<TerrainPatch> flat_cell_patches(const TerrainCellPatches& cells);
// Prepares and builds every block.
void build_terrain_cell_patches(TerrainCellPatches& cells, const assets::CanonicalWorld& world,
                                float visual_height_scale);

struct StridedCell {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  float fx = 0;
  float fy = 0;
};
// Requires a grid with columns and rows.
StridedCell locate_strided_grid_cell(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x,
                                     float y);
// The height of the drawn coarse surface at (x, y); the world's own height
// (scaled) when the grid holds no surface.
float strided_grid_height_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x, float y,
                             float visual_height_scale);

// The world position of sample (column, row), computed exactly, then rounded to f32.
float sample_world_x(const assets::CanonicalWorld& world, std::uint64_t column);
float sample_world_y(const assets::CanonicalWorld& world, std::uint64_t row);
// terrain_height_flattened times max(scale, 0), kept finite.
float scaled_ground_height(const assets::CanonicalWorld& world, float x, float y, float scale);

}  // namespace tavu::view3d
