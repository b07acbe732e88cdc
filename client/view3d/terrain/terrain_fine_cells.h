#pragma once
// The full-resolution cells around the camera. In ring mode exactly the
// cells of the ring-0 blocks, their heights morphed towards the coarse ring
// surface near ring 0's edge so they meet the coarse patches without
// cracks; in plain mode every cell of the view window, faded towards the
// window's outline.

#include <cstdint>
#include <vector>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/terrain/ring_block_set.h"
#include "client/view3d/terrain/terrain_patch_shader.h"

namespace tavu::view3d {

struct TerrainRingContext {
  const StridedPatchGrid* coarse = nullptr;
  const RingBlockSet* blocks = nullptr;
  const TerrainRingFrame* ring = nullptr;
};

// The coarse surface's vertex shade at (x, y), interpolated like its
// heights; 1.0 when the grid holds no usable shades.
float strided_grid_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x, float y);
// Both at once, the same values as strided_grid_height_at and
// strided_grid_shade_at; requires a grid with usable heights and shades.
void strided_grid_height_and_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x,
                                      float y, float& height, float& shade);

// A plain-mode cell at (dx, dy) cells from the window's centre.
struct FineCellFade {
  bool drawn = false;
  std::uint8_t kind = kPatchFineInner;
  float fade = 0;
  bool operator==(const FineCellFade&) const = default;
};
FineCellFade fine_cell_fade(const TerrainViewWindow& window, std::int64_t dx, std::int64_t dy);

// Ring mode: kind 1 when the cell's centre is at or beyond the morph start.
std::uint8_t ring_fine_cell_kind(const assets::CanonicalWorld& world, const Vec3& eye, const TerrainRingFrame& ring,
                                 std::uint64_t column, std::uint64_t row);
// Ring mode: the cell's vertices and corners moved towards the coarse
// surface, fully onto it at and beyond the inner radius.
TerrainPatch morph_fine_cell(const TerrainPatch& cell, const assets::CanonicalWorld& world, const Vec3& eye,
                             const TerrainRingFrame& ring, const StridedPatchGrid& coarse,
                             const TerrainSettings& terrain);

// The same in steps, for a drawer that works out each ground position once
// and shares it between the cells around it.
struct FineMorphInputs {
  const assets::CanonicalWorld* world = nullptr;
  Vec3 eye{};
  const TerrainRingFrame* ring = nullptr;
  const StridedPatchGrid* coarse = nullptr;
  const TerrainSettings* terrain = nullptr;
};
// The morph's weight at ground position (x, y) and, when it is above 0, the
// coarse surface's height and shade there (a pure function of the position).
struct FineMorph {
  float weight = 0;
  float height = 0;
  float shade = 1;
};
FineMorph fine_morph_at(const FineMorphInputs& in, float x, float y);
// A height or shade moved by the morph: unchanged for weight 0 (or NaN),
// the coarse value from weight 1.
float morphed_value(float own, float coarse, float weight);
// The cell moved with its corners' morphs given (corner k at corners[k]);
// a vertex off every corner position works out its own.
void morph_fine_cell_into(TerrainPatch& out, const TerrainPatch& cell, const FineMorphInputs& in,
                          const std::array<FineMorph, 4>& corners);

// Ring 0's grid points, each morphed and moved into camera space once per
// frame and shared by the four cells around it. A slot is found by the
// point's sample index and holds only while the point's bits match, so a
// cell whose corner differs from its neighbour's simply works its own out.
// Defined here so the cell loop can inline it.
class FineSampleCache {
 public:
  struct Point {
    std::uint32_t stamp = 0;
    std::uint32_t x = 0, y = 0, z = 0;  // the unmorphed corner's bits
    FineMorph morph;
    Vec3 camera{};  // the morphed corner
  };
  // The largest window kept (a few tens of megabytes).
  static constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 20;

  // A new frame over the sample window from (first_column, first_row).
  void begin(std::uint64_t first_column, std::uint64_t first_row, std::uint64_t columns, std::uint64_t rows) {
    first_column_ = first_column;
    first_row_ = first_row;
    columns_ = columns;
    rows_ = rows;
    if (columns > kMaxSamples || rows > kMaxSamples || columns * rows > kMaxSamples) {
      columns_ = rows_ = 0;  // too large to keep: worked out point by point
    }
    if (points_.size() < columns_ * rows_) points_.resize(columns_ * rows_);
    if (++stamp_ == 0) {
      for (Point& p : points_) p.stamp = 0;
      stamp_ = 1;
    }
  }

  // The morph and camera position of a cell's corner at sample (column, row).
  const Point& at(const FineMorphInputs& in, const ViewProjection& view, std::uint64_t column, std::uint64_t row,
                  const Vec3& corner) {
    const std::uint32_t x = float_bits(corner[0]), y = float_bits(corner[1]), z = float_bits(corner[2]);
    Point* slot = &scratch_;
    if (column >= first_column_ && row >= first_row_ && column - first_column_ < columns_ && row - first_row_ < rows_) {
      slot = &points_[(row - first_row_) * columns_ + (column - first_column_)];
      if (slot->stamp == stamp_ && slot->x == x && slot->y == y && slot->z == z) return *slot;
    }
    slot->stamp = stamp_;
    slot->x = x;
    slot->y = y;
    slot->z = z;
    slot->morph = fine_morph_at(in, corner[0], corner[1]);
    slot->camera =
        to_camera_space(view, {corner[0], corner[1], morphed_value(corner[2], slot->morph.height, slot->morph.weight)});
    return *slot;
  }

 private:
  std::vector<Point> points_;
  Point scratch_;
  std::uint64_t first_column_ = 0, first_row_ = 0, columns_ = 0, rows_ = 0;
  std::uint32_t stamp_ = 0;
};

// `ring` is null in plain mode. Without `edge_fade` the plain window's
// cells keep their kinds but are not faded: a distant layer continues the
// landscape beyond them, and fading them into the ground colour would leave
// a flat band between the two.
void draw_terrain_patch_grid(RenderStats& stats, const TerrainShadeTarget& target, const TerrainViewWindow& window,
                             const TerrainCellPatches& cells, std::uint8_t river_mode, const TerrainRingContext* ring,
                             bool edge_fade = true);

}  // namespace tavu::view3d
