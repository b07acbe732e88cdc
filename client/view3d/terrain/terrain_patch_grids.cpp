/*
 * Builds the terrain's triangles at two resolutions and answers height queries on the coarse one.
 * The strided grid is made in one pass, with one patch per stride x stride cells. The
 * full-resolution cells are made block by block: prepare_terrain_cell_patches sets the key and
 * empties the blocks, then build_terrain_cell_blocks fills those a range touches, so prepare has
 * to come first. Both keep their result while their key, which includes the world's address and
 * the scale's bits, stays the same. A refused grid gets zero columns and rows, which the later
 * steps treat as nothing to build.
 */
#include "client/view3d/terrain/terrain_patch_grids.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "assets/canonical_world.h"
#include "assets/terrain_queries.h"
#include "assets/view_settings.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_pool.h"
#include "support/log.h"

namespace tavu::view3d {

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

float keep_finite(float v) {
  // NaN becomes 0 and infinities become the largest float, so one bad height cannot spread through
  // the box means.
  if (std::isnan(v)) return 0.0f;
  return fclamp(v, -kFloatMax, kFloatMax);
}

bool is_water(std::uint8_t b) { return b == 121 || b == 122; }

std::uint64_t cell_count(const assets::TerrainGrid& g) {
  // Cells lie between samples: 3 x 2 samples make 2 cells. The test keeps the unsigned subtraction
  // from wrapping on an empty grid, and the product is taken in 64 bits.
  if (g.width < 1 || g.height < 1) return 0;
  return std::uint64_t{g.width - 1} * std::uint64_t{g.height - 1};
}

// Rows [0, rows) in parts on the pool (each part writes only its own rows),
// or all on this thread without one.
template <class Row>
void for_each_row(RenderPool* pool, std::uint64_t rows, Row&& row) {
  constexpr std::size_t kMinRowsPerPart = 8;
  const auto n = static_cast<std::size_t>(rows);
  // Parts may run at the same time, so a row callback must not touch state shared with other rows.
  run_chunks(pool, chunk_count(pool, n, kMinRowsPerPart, 4), n, [&](std::size_t, std::size_t first, std::size_t end) {
    for (std::size_t r = first; r < end; ++r) row(std::uint64_t{r});
  });
}

// Scaled heights of every sample, row-major: the builders read each sample
// many times, and the height query is pure, so it is asked once per sample.
std::vector<float> sample_heights(const assets::CanonicalWorld& world, float scale, RenderPool* pool) {
  const assets::TerrainGrid& g = world.terrain_grid;
  std::vector<float> out(std::size_t{g.width} * g.height);
  for_each_row(pool, g.height, [&](std::uint64_t r) {
    const float y = sample_world_y(world, r);
    for (std::uint32_t c = 0; c < g.width; ++c) {
      out[r * g.width + c] = scaled_ground_height(world, sample_world_x(world, c), y, scale);
    }
  });
  return out;
}

bool cell_counts(const assets::TerrainGrid& g, std::size_t index) {
  // The index counts in samples per row (row * width + column), not cells per row. A cell beyond
  // the end of either byte array is treated as having no data, and callers skip it.
  return index < g.tri_byte_a.size() && index < g.tri_byte_b.size();
}

// Mean over the box of radius r around (x, y), clipped to the grid.
float filtered_height(const std::vector<float>& h, std::uint64_t width, std::uint64_t last_col, std::uint64_t last_row,
                      std::uint64_t x, std::uint64_t y, std::uint64_t r) {
  if (r == 0) return h[y * width + x];
  // Clipping shrinks the box and the divisor with it: x = 1, r = 3 and last_col = 10 cover columns
  // 0 to 4, so five columns are averaged and the edge is not pulled towards 0.
  const std::uint64_t c0 = x > r ? x - r : 0, c1 = std::min(last_col, x + r);
  const std::uint64_t r0 = y > r ? y - r : 0, r1 = std::min(last_row, y + r);
  float sum = 0.0f;
  for (std::uint64_t row = r0; row <= r1; ++row) {
    for (std::uint64_t col = c0; col <= c1; ++col) sum += h[row * width + col];
  }
  const float count = static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1));
  if (std::isfinite(sum)) return sum / count;
  // Heights near the f32 limit (an extreme height scale): the mean in double.
  double wide = 0.0;
  for (std::uint64_t row = r0; row <= r1; ++row) {
    for (std::uint64_t col = c0; col <= c1; ++col) wide += h[row * width + col];
  }
  return keep_finite(static_cast<float>(wide / count));
}

float envelope_height(const std::vector<float>& h, std::uint64_t width, std::uint64_t last_col, std::uint64_t last_row,
                      std::uint64_t x, std::uint64_t y, std::uint64_t e) {
  // Takes the highest sample in the clipped box, where filtered_height takes the mean. The
  // vertex's own height is the answer for radius 0 or when no finite maximum comes out.
  const float own = h[y * width + x];
  if (e == 0) return own;
  const std::uint64_t c0 = x > e ? x - e : 0, c1 = std::min(last_col, x + e);
  const std::uint64_t r0 = y > e ? y - e : 0, r1 = std::min(last_row, y + e);
  float best = -std::numeric_limits<float>::infinity();
  for (std::uint64_t row = r0; row <= r1; ++row) {
    for (std::uint64_t col = c0; col <= c1; ++col) best = fmax_ign(best, h[row * width + col]);
  }
  return std::isfinite(best) ? best : own;
}

// Rounds up without forming a + b - 1, which could overflow: 10 over 4 gives 3. b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

void set_split(TerrainPatch& p, bool diagonal_one, const std::array<SampleIndex, 4>& corner_samples,
               const std::array<float, 4>& corner_water) {
  // Diagonal 0 splits along 00-11, diagonal 1 along 10-01; the same splits
  // as the world model's height interpolation.
  static constexpr std::array<int, 6> kDiagonal0 = {0, 3, 1, 0, 2, 3};
  // Corners are numbered 00, 10, 01, 11. All four triangles in the two tables wind the same way,
  // so an edit has to keep the vertex order and not just the set of corners.
  static constexpr std::array<int, 6> kDiagonal1 = {0, 2, 1, 1, 2, 3};
  const auto& order = diagonal_one ? kDiagonal1 : kDiagonal0;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto k = static_cast<std::size_t>(order[i]);
    p.samples[i] = corner_samples[k];
    // Copied from p.corners, so the caller must fill the corners before calling.
    p.vertices[i] = p.corners[k];
    p.water[i] = corner_water[k];
    p.shade[i] = 1.0f;
  }
}

}  // namespace

bool terrain_grid_allowed(const assets::CanonicalWorld& world) {
  return cell_count(world.terrain_grid) <= kMaxTerrainGridCells;
}

void report_refused_terrain_grid(const assets::CanonicalWorld& world, const assets::CanonicalWorld*& reported) {
  // The caller holds `reported`, so a refused world drawn every frame is logged once. Only the
  // last one is remembered: switching to another refused world and back logs again.
  if (terrain_grid_allowed(world) || reported == &world) return;
  reported = &world;
  support::write_event_line(
      fmt::format("terrain_grid_refused width={} height={}", world.terrain_grid.width, world.terrain_grid.height));
}

// The bias moves the origin: column 3 with cells of 1000 and a bias of 5000 lies at -2000.
float sample_world_x(const assets::CanonicalWorld& world, std::uint64_t column) {
  const auto& g = world.terrain_grid;
  // 128 bits: a caller's column may lie far outside the grid.
  return static_cast<float>(static_cast<__int128>(column) * g.cell_size_mm - g.world_x_bias_mm);
}

float sample_world_y(const assets::CanonicalWorld& world, std::uint64_t row) {
  const auto& g = world.terrain_grid;
  return static_cast<float>(static_cast<__int128>(row) * g.cell_size_mm - g.world_y_bias_mm);
}

float scaled_ground_height(const assets::CanonicalWorld& world, float x, float y, float scale) {
  // A negative scale counts as 0 and gives flat ground.
  return keep_finite(assets::terrain_height_flattened(world, x, y).height * fmax_ign(scale, 0.0f));
}

void build_strided_patch_grid(StridedPatchGrid& grid, const assets::CanonicalWorld& world, std::uint64_t stride,
                              std::uint64_t filter_radius, std::uint64_t envelope_radius, bool envelope,
                              bool water_test, float water_min, float visual_height_scale, RenderPool* pool) {
  const assets::TerrainGrid& g = world.terrain_grid;
  // A stride of 0 would divide by zero in ceil_div and never advance, so it becomes 1 before the
  // key is made.
  if (stride == 0) stride = 1;
  const float scale = visual_height_scale;
  const std::uint64_t last_col = g.width > 0 ? g.width - 1 : 0, last_row = g.height > 0 ? g.height - 1 : 0;
  // water_min enters the key only while the water test is on, so changing it with the test off
  // causes no rebuild. The scale is compared by its bits, which makes even a NaN scale equal to
  // itself.
  StridedGridKey key{&world,
                     float_bits(scale),
                     stride,
                     filter_radius,
                     envelope_radius,
                     envelope,
                     water_test ? water_min : 0.0f,
                     ceil_div(last_col, stride),
                     ceil_div(last_row, stride)};
  if (!terrain_grid_allowed(world)) key.columns = key.rows = 0;
  if (key == grid.key && grid.patches.size() == key.columns * key.rows) return;
  grid.key = key;
  // Goes up on every rebuild, including one that ends with an empty grid.
  grid.generation += 1;
  grid.vertex_heights.clear();
  grid.vertex_shades.clear();
  grid.patches.clear();
  grid.water_fractions.clear();
  if (key.columns == 0 || key.rows == 0) return;

  const std::vector<float> heights = sample_heights(world, scale, pool);
  const std::uint64_t width = g.width;
  const std::uint64_t vcols = key.columns + 1, vrows = key.rows + 1;
  grid.vertex_heights.assign(vcols * vrows, 0.0f);
  for_each_row(pool, vrows, [&](std::uint64_t j) {
    // The last vertex is pulled back to the grid's edge. With last_col = 10 and stride 4 there are
    // 3 patch columns with vertices at 0, 4, 8 and 10, so the last patch is 2 cells wide;
    // locate_strided_grid_cell allows for that.
    const std::uint64_t y = std::min(last_row, j * stride);
    for (std::uint64_t i = 0; i < vcols; ++i) {
      const std::uint64_t x = std::min(last_col, i * stride);
      float h = filtered_height(heights, width, last_col, last_row, x, y, filter_radius);
      // The envelope can only raise a vertex: it ends up at the larger of the filtered mean and
      // the highest sample nearby.
      if (envelope) {
        const float e = envelope_height(heights, width, last_col, last_row, x, y, envelope_radius);
        h = std::isnan(h) ? e : fmax_ign(h, e);
      }
      grid.vertex_heights[j * vcols + i] = h;
    }
  });
  grid.vertex_shades.assign(grid.vertex_heights.size(), 1.0f);

  grid.patches.resize(key.columns * key.rows);
  grid.water_fractions.assign(key.columns * key.rows, 0.0f);
  for_each_row(pool, key.rows, [&](std::uint64_t pr) {
    // Declared inside the row callback so that parts running together do not share a histogram.
    std::array<std::uint32_t, 256> counts{};
    for (std::uint64_t pc = 0; pc < key.columns; ++pc) {
      const std::uint64_t x0 = std::min(last_col, pc * stride), x1 = std::min(last_col, x0 + stride);
      const std::uint64_t y0 = std::min(last_row, pr * stride), y1 = std::min(last_row, y0 + stride);
      counts.fill(0);
      std::uint32_t total = 0, water = 0;
      // The ranges are half-open, so neighbouring patches share vertices but no cell is counted
      // twice. Each cell adds two bytes, one per triangle.
      for (std::uint64_t r = y0; r < y1; ++r) {
        for (std::uint64_t c = x0; c < x1; ++c) {
          const std::size_t index = r * width + c;
          if (!cell_counts(g, index)) continue;
          for (const std::uint8_t b : {g.tri_byte_b[index], g.tri_byte_a[index]}) {
            counts[b] = sat_add_u32(counts[b], 1);
            if (is_water(b)) water = sat_add_u32(water, 1);
          }
          total = sat_add_u32(total, 2);
        }
      }
      if (total == 0) continue;  // an empty slot keeps its place
      std::size_t dominant = 0, land = 0;
      for (std::size_t i = 0; i < 256; ++i) {
        // With >= a tie goes to the higher byte value. If the patch holds no land at all, `land`
        // ends at a byte with count 0, which land_present catches below.
        if (counts[i] >= counts[dominant]) dominant = i;
        if (!is_water(static_cast<std::uint8_t>(i)) && counts[i] >= counts[land]) land = i;
      }
      const std::size_t water_index = counts[122] >= counts[121] ? 122 : 121;
      const bool water_present = counts[water_index] != 0, land_present = counts[land] != 0;
      const float fraction = static_cast<float>(water) / static_cast<float>(total);
      grid.water_fractions[pr * key.columns + pc] = fraction;
      std::size_t colour = dominant;
      // Say 32 bytes hold 12 of value 121 and 10 each of two land values, a fraction of 0.375.
      // With water_min 0.3 the patch takes the water colour. With 0.5 it falls short, and as 121
      // is still the most common byte, the more common land value replaces it, here the higher of
      // the tied two. Without the water test the most common byte stands.
      if (water_test) {
        if (fraction >= water_min) {
          colour = water_present ? water_index : dominant;
        } else if (is_water(static_cast<std::uint8_t>(dominant)) && land_present) {
          colour = land;
        }
      }
      TerrainPatch& p = grid.patches[pr * key.columns + pc];
      p.valid = true;
      // Times 257 writes the byte into both halves, 121 becoming 0x7979, to match the two-triangle
      // layout of the full-resolution cells.
      p.colour = static_cast<std::uint16_t>(colour * 257);
      const float wx0 = sample_world_x(world, x0), wx1 = sample_world_x(world, x1);
      const float wy0 = sample_world_y(world, y0), wy1 = sample_world_y(world, y1);
      const auto vh = [&](std::uint64_t i, std::uint64_t j) { return grid.vertex_heights[j * vcols + i]; };
      p.corners = {Vec3{wx0, wy0, vh(pc, pr)}, Vec3{wx1, wy0, vh(pc + 1, pr)}, Vec3{wx0, wy1, vh(pc, pr + 1)},
                   Vec3{wx1, wy1, vh(pc + 1, pr + 1)}};
      // Coarse patches always split along 00-11. strided_grid_height_at relies on that when it
      // picks a triangle, so the two must change together.
      set_split(p, false, {SampleIndex{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}, {0, 0, 0, 0});
      // Bit 62 keeps coarse ids apart from the ids of full-resolution cells, which start at 0.
      // Patch 5 gets offsets 10 and 11, one per triangle.
      p.id_a = (std::uint64_t{1} << 62) + 2 * (pr * key.columns + pc);
      p.id_b = p.id_a + 1;
    }
  });
}

const TerrainPatch* TerrainCellPatches::find(std::uint64_t column, std::uint64_t row) const {
  // Null can mean three things: the cell is outside the grid, its block has not been built yet, or
  // it has no data. Building further blocks leaves a returned pointer in place, since only empty
  // blocks are filled; a prepare with a new key discards it.
  if (column >= key.columns || row >= key.rows) return nullptr;
  const std::uint64_t bc = column / kCellPatchBlock, br = row / kCellPatchBlock;
  const std::vector<TerrainPatch>& block = blocks[br * block_columns + bc];
  if (block.empty()) return nullptr;
  const std::uint64_t first_column = bc * kCellPatchBlock;
  // Blocks in the last column may be narrower, and their rows are packed to their own width. If
  // blocks were 64 wide, a grid of 100 columns would end in blocks whose rows hold 36 cells.
  const std::uint64_t block_width = std::min(kCellPatchBlock, key.columns - first_column);
  const TerrainPatch& p = block[(row - br * kCellPatchBlock) * block_width + (column - first_column)];
  return p.valid ? &p : nullptr;
}

void prepare_terrain_cell_patches(TerrainCellPatches& cells, const assets::CanonicalWorld& world,
                                  float visual_height_scale) {
  const assets::TerrainGrid& g = world.terrain_grid;
  const float scale = visual_height_scale;
  // The subtraction is guarded because an empty grid would otherwise wrap to a huge column count.
  CellPatchesKey key{&world, float_bits(scale), g.width > 0 ? g.width - 1u : 0u, g.height > 0 ? g.height - 1u : 0u};
  if (!terrain_grid_allowed(world)) key.columns = key.rows = 0;
  const std::uint64_t block_columns = (key.columns + kCellPatchBlock - 1) / kCellPatchBlock;
  const std::uint64_t block_rows = (key.rows + kCellPatchBlock - 1) / kCellPatchBlock;
  // With an unchanged key the blocks built so far are kept, so calling this every frame is cheap.
  if (key == cells.key && cells.blocks.size() == block_columns * block_rows) return;
  cells.key = key;
  cells.block_columns = block_columns;
  cells.block_rows = block_rows;
  cells.blocks.clear();
  // Only empty lists are made here; an empty list marks a block that is still to be built.
  cells.blocks.resize(block_columns * block_rows);
  cells.blocks_built = 0;
}

namespace {

// One block's cells, [c0, c1) x [r0, r1), as the whole-grid pass built them:
// the heights and water weights of a sample depend on that sample and its
// neighbouring cells only, so a block's edge samples come out the same as
// its neighbour's.
void build_cell_block(std::vector<TerrainPatch>& out, const assets::CanonicalWorld& world, float scale,
                      std::uint64_t c0, std::uint64_t c1, std::uint64_t r0, std::uint64_t r1) {
  const assets::TerrainGrid& g = world.terrain_grid;
  const std::uint64_t width = g.width, height = g.height;
  // Samples outnumber cells by one each way, because both edges of the block are needed.
  const std::uint64_t sw = c1 - c0 + 1, sh = r1 - r0 + 1;
  std::vector<float> heights(sw * sh);
  std::vector<float> water(sw * sh, 0.0f);
  for (std::uint64_t ry = r0; ry <= r1; ++ry) {
    const float y = sample_world_y(world, ry);
    for (std::uint64_t cx = c0; cx <= c1; ++cx) {
      const std::size_t at = (ry - r0) * sw + (cx - c0);
      heights[at] = scaled_ground_height(world, sample_world_x(world, cx), y, scale);
      // Water weight of the sample from the up-to-four cells around it.
      std::uint32_t bytes = 0, wet = 0;
      // The cells touching a sample are those before and after it in each direction, clipped to
      // the grid: four inside, two on an edge, one in a corner.
      for (std::uint64_t r = ry > 0 ? ry - 1 : 0; r <= std::min(height - 2, ry); ++r) {
        for (std::uint64_t c = cx > 0 ? cx - 1 : 0; c <= std::min(width - 2, cx); ++c) {
          const std::size_t index = r * width + c;
          if (!cell_counts(g, index)) continue;
          bytes += 2;
          wet += (is_water(g.tri_byte_a[index]) ? 1 : 0) + (is_water(g.tri_byte_b[index]) ? 1 : 0);
        }
      }
      // The factor 1.5 makes the weight reach 1 once two thirds of the surrounding triangles are
      // water. With 4 of 8 wet it is 0.75; with 6 of 8 it would be 1.125 and is capped at 1.
      if (bytes > 0) water[at] = fmin_ign(1.0f, static_cast<float>(wet) / static_cast<float>(bytes) * 1.5f);
    }
  }

  out.clear();
  out.reserve((c1 - c0) * (r1 - r0));
  for (std::uint64_t r = r0; r < r1; ++r) {
    const float wy0 = sample_world_y(world, r), wy1 = sample_world_y(world, r + 1);
    for (std::uint64_t c = c0; c < c1; ++c) {
      const std::size_t index = r * width + c;
      // Added before the data test, so a cell without data still takes its slot and find() can
      // compute positions directly.
      TerrainPatch& p = out.emplace_back();
      if (!cell_counts(g, index)) continue;
      p.valid = true;
      const float wx0 = sample_world_x(world, c), wx1 = sample_world_x(world, c + 1);
      const std::size_t s00 = (r - r0) * sw + (c - c0), s10 = s00 + 1, s01 = s00 + sw, s11 = s01 + 1;
      p.corners = {Vec3{wx0, wy0, heights[s00]}, Vec3{wx1, wy0, heights[s10]}, Vec3{wx0, wy1, heights[s01]},
                   Vec3{wx1, wy1, heights[s11]}};
      // Byte a goes in the high half and byte b in the low half: a = 121 and b = 5 give 30981.
      p.colour = static_cast<std::uint16_t>(g.tri_byte_a[index] * 256 + g.tri_byte_b[index]);
      // A selector array too short for this cell means diagonal 0.
      const bool diagonal_one = index < g.diagonal_selector.size() && g.diagonal_selector[index] != 0;
      set_split(p, diagonal_one, {SampleIndex{c, r}, {c + 1, r}, {c, r + 1}, {c + 1, r + 1}},
                {water[s00], water[s10], water[s01], water[s11]});
      // Numbered by position in the whole grid, not in the block, so ids stay unique across
      // blocks.
      p.id_a = 2 * (r * width + c);
      p.id_b = p.id_a + 1;
    }
  }
}

}  // namespace

void build_terrain_cell_blocks(TerrainCellPatches& cells, const assets::CanonicalWorld& world, const CellRange& range,
                               RenderPool* pool) {
  const CellPatchesKey& key = cells.key;
  // Does nothing unless the cells were prepared for this same world. The range is inclusive at
  // both ends; its far end is clipped to the grid, while a range starting outside is ignored.
  if (key.world != &world || key.columns == 0 || key.rows == 0) return;
  if (range.first_column > range.last_column || range.first_row > range.last_row) return;
  if (range.first_column >= key.columns || range.first_row >= key.rows) return;
  const std::uint64_t bc0 = range.first_column / kCellPatchBlock;
  const std::uint64_t bc1 = std::min(range.last_column, key.columns - 1) / kCellPatchBlock;
  const std::uint64_t br0 = range.first_row / kCellPatchBlock;
  const std::uint64_t br1 = std::min(range.last_row, key.rows - 1) / kCellPatchBlock;
  // The scale is read back from the key, so blocks built in later frames match their neighbours
  // exactly.
  const float scale = std::bit_cast<float>(key.scale_bits);
  std::vector<std::uint64_t> missing;
  for (std::uint64_t br = br0; br <= br1; ++br) {
    for (std::uint64_t bc = bc0; bc <= bc1; ++bc) {
      // A built block is never empty, as it covers at least one cell and even cells without data
      // take a slot. That is why empty() can stand for "not built".
      if (cells.blocks[br * cells.block_columns + bc].empty()) missing.push_back(br * cells.block_columns + bc);
    }
  }
  // Each block writes only its own list.
  run_chunks(pool, chunk_count(pool, missing.size(), 4, 4), missing.size(),
             [&](std::size_t, std::size_t first, std::size_t end) {
               for (std::size_t i = first; i < end; ++i) {
                 const std::uint64_t bc = missing[i] % cells.block_columns, br = missing[i] / cells.block_columns;
                 const std::uint64_t c0 = bc * kCellPatchBlock, r0 = br * kCellPatchBlock;
                 build_cell_block(cells.blocks[missing[i]], world, scale, c0,
                                  std::min(c0 + kCellPatchBlock, key.columns), r0,
                                  std::min(r0 + kCellPatchBlock, key.rows));
               }
             });
  // Added once after the parts have run, so they need no shared counter.
  cells.blocks_built += missing.size();
}

std::vector<TerrainPatch> flat_cell_patches(const TerrainCellPatches& cells) {
  std::vector<TerrainPatch> out;
  const std::uint64_t columns = cells.key.columns, rows = cells.key.rows;
  // One unbuilt block makes the whole result empty, rather than a list with holes.
  for (const auto& block : cells.blocks) {
    if (block.empty()) return out;
  }
  out.reserve(columns * rows);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < columns; ++c) {
      const std::uint64_t bc = c / kCellPatchBlock, br = r / kCellPatchBlock;
      const std::uint64_t width = std::min(kCellPatchBlock, columns - bc * kCellPatchBlock);
      // Cells are stored block after block, so each is looked up to bring the output into plain
      // row-major order.
      out.push_back(
          cells.blocks[br * cells.block_columns + bc][(r - br * kCellPatchBlock) * width + (c - bc * kCellPatchBlock)]);
    }
  }
  return out;
}

void build_terrain_cell_patches(TerrainCellPatches& cells, const assets::CanonicalWorld& world,
                                float visual_height_scale) {
  prepare_terrain_cell_patches(cells, world, visual_height_scale);
  // Returns before the inclusive range below would turn 0 - 1 into a huge index.
  if (cells.key.columns == 0 || cells.key.rows == 0) return;
  build_terrain_cell_blocks(cells, world, {0, cells.key.columns - 1, 0, cells.key.rows - 1});
}

StridedCell locate_strided_grid_cell(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x,
                                     float y) {
  const assets::TerrainGrid& g = world.terrain_grid;
  const std::uint64_t stride = grid.key.stride;
  const float patch = static_cast<float>(std::max(g.cell_size_mm, 1)) * static_cast<float>(stride);
  const float gx = (x + static_cast<float>(g.world_x_bias_mm)) / patch;
  const float gy = (y + static_cast<float>(g.world_y_bias_mm)) / patch;
  const auto index = [](float v, std::uint64_t count) -> std::uint64_t {
    // Compared in double before the cast, since converting an out-of-range float to an integer is
    // undefined. The grid must have at least one column and row, or count - 1 wraps;
    // strided_grid_height_at checks that first.
    const double f = std::floor(static_cast<double>(v));
    if (!(f > 0.0)) return 0;
    return f >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::uint64_t>(f);
  };
  StridedCell cell;
  cell.column = index(gx, grid.key.columns);
  cell.row = index(gy, grid.key.rows);
  // Measured from the clamped cell, so a point outside the grid gets a fraction below 0 or above
  // 1. The clamp further down then puts it on the nearest edge.
  float fx = gx - static_cast<float>(cell.column);
  float fy = gy - static_cast<float>(cell.row);
  // The last patch column and row are narrower than the stride: their
  // fractions run over the cells they really cover, so the query meets the
  // drawn surface there too.
  const std::uint64_t last_col = g.width > 0 ? g.width - 1 : 0, last_row = g.height > 0 ? g.height - 1 : 0;
  const std::uint64_t x0 = std::min(last_col, cell.column * stride), x1 = std::min(last_col, x0 + stride);
  const std::uint64_t y0 = std::min(last_row, cell.row * stride), y1 = std::min(last_row, y0 + stride);
  // With stride 4 and a last patch covering 2 cells, a point in its middle has fraction 0.25 of a
  // full stride; times 4 / 2 it becomes 0.5.
  if (x1 > x0 && x1 - x0 < stride) fx *= static_cast<float>(stride) / static_cast<float>(x1 - x0);
  if (y1 > y0 && y1 - y0 < stride) fy *= static_cast<float>(stride) / static_cast<float>(y1 - y0);
  cell.fx = fclamp(fx, 0.0f, 1.0f);
  cell.fy = fclamp(fy, 0.0f, 1.0f);
  // The clamp lets NaN through, so it is replaced here; a NaN position ends at corner 00 of the
  // first patch.
  if (std::isnan(cell.fx)) cell.fx = 0.0f;
  if (std::isnan(cell.fy)) cell.fy = 0.0f;
  return cell;
}

float strided_grid_height_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x, float y,
                             float visual_height_scale) {
  const StridedGridKey& k = grid.key;
  // Without a usable grid the real ground height is returned. Only this path uses
  // visual_height_scale, as the stored vertices already include their scale.
  if (k.stride == 0 || k.columns == 0 || k.rows == 0 || grid.vertex_heights.size() != (k.columns + 1) * (k.rows + 1)) {
    return scaled_ground_height(world, x, y, visual_height_scale);
  }
  const StridedCell cell = locate_strided_grid_cell(grid, world, x, y);
  const std::uint64_t vcols = k.columns + 1;
  const float h00 = grid.vertex_heights[cell.row * vcols + cell.column];
  const float h10 = grid.vertex_heights[cell.row * vcols + cell.column + 1];
  const float h01 = grid.vertex_heights[(cell.row + 1) * vcols + cell.column];
  const float h11 = grid.vertex_heights[(cell.row + 1) * vcols + cell.column + 1];
  // Picks the triangle on the point's side of the 00-11 diagonal and follows its plane. With h00 =
  // 0, h10 = 10, h11 = 30, fx = 0.75 and fy = 0.5 this gives 7.5 + 10 = 17.5. On the diagonal both
  // formulas describe the same height, so the surface has no step there.
  if (cell.fx >= cell.fy) return (h00 + cell.fx * (h10 - h00)) + cell.fy * (h11 - h10);
  return (h00 + cell.fy * (h01 - h00)) + cell.fx * (h11 - h01);
}

}  // namespace tavu::view3d
