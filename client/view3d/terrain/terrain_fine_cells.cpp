/*
 * Draws the full-detail terrain cells around the eye in one of two ways. With a ring context,
 * cells in the fine blocks have heights and shades moved towards the coarse grid as they near the
 * inner radius, so they match the coarse ring where the two meet. Without one, cells in an
 * octagonal window are drawn unmoved, with an optional fade towards the edge. The ring path fills
 * the scratch's block mask and sample cache before its loop, then looks up, culls, morphs and
 * shades cell by cell.
 */
#include "client/view3d/terrain/terrain_fine_cells.h"

#include <cmath>

#include "assets/canonical_world.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_draw_scratch.h"

namespace tavu::view3d {
namespace {

float horizontal(const Vec3& eye, float x, float y) {
  const float dx = x - eye[0], dy = y - eye[1];
  return std::sqrt(dx * dx + dy * dy);
}

// Shades sit on grid points, one more than the cells each way: 4 columns by 3 rows need 5 x 4 =
// 20. Heights are not checked here, so a caller that reads them must compare their size itself.
bool grid_usable(const StridedPatchGrid& grid) {
  const StridedGridKey& k = grid.key;
  return k.stride != 0 && k.columns != 0 && k.rows != 0 && grid.vertex_shades.size() == (k.columns + 1) * (k.rows + 1);
}

// Both totals stop at the 32-bit maximum instead of wrapping.
void add_counts(RenderStats& stats, std::uint32_t visited, std::uint32_t passed) {
  stats.terrain_cells = sat_add_u32(stats.terrain_cells, visited);
  stats.terrain_footprint_culled = sat_add_u32(stats.terrain_footprint_culled, passed);
}

}  // namespace

float strided_grid_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x, float y) {
  // Without usable shades the answer is 1, which also keeps the lookups below from indexing a
  // missing array.
  if (!grid_usable(grid)) return 1.0f;
  const StridedCell cell = locate_strided_grid_cell(grid, world, x, y);
  const std::uint64_t vcols = grid.key.columns + 1;
  const float s00 = grid.vertex_shades[cell.row * vcols + cell.column];
  const float s10 = grid.vertex_shades[cell.row * vcols + cell.column + 1];
  const float s01 = grid.vertex_shades[(cell.row + 1) * vcols + cell.column];
  const float s11 = grid.vertex_shades[(cell.row + 1) * vcols + cell.column + 1];
  // The cell is two triangles split along fx = fy, and each blends its own three points. With s00
  // = 0.2, s10 = 0.6, s11 = 1.0, fx = 0.75 and fy = 0.25 the result is 0.2 + 0.3 + 0.1 = 0.6, and
  // s01 plays no part.
  if (cell.fx >= cell.fy) return (s00 + cell.fx * (s10 - s00)) + cell.fy * (s11 - s10);
  return (s00 + cell.fy * (s01 - s00)) + cell.fx * (s11 - s01);
}

// Makes no check of its own: the caller must have found the grid usable and the height array as
// long as the shade array.
void strided_grid_height_and_shade_at(const StridedPatchGrid& grid, const assets::CanonicalWorld& world, float x,
                                      float y, float& height, float& shade) {
  // The same steps as the two queries, sharing the cell search.
  const StridedCell cell = locate_strided_grid_cell(grid, world, x, y);
  const std::uint64_t vcols = grid.key.columns + 1;
  const std::size_t i00 = cell.row * vcols + cell.column, i10 = i00 + 1;
  const std::size_t i01 = (cell.row + 1) * vcols + cell.column, i11 = i01 + 1;
  const auto blend = [&cell](float v00, float v10, float v01, float v11) {
    if (cell.fx >= cell.fy) return (v00 + cell.fx * (v10 - v00)) + cell.fy * (v11 - v10);
    return (v00 + cell.fy * (v01 - v00)) + cell.fx * (v11 - v01);
  };
  const std::vector<float>& h = grid.vertex_heights;
  const std::vector<float>& s = grid.vertex_shades;
  height = blend(h[i00], h[i10], h[i01], h[i11]);
  shade = blend(s[i00], s[i10], s[i01], s[i11]);
}

// dx and dy are distances in cells from the window's centre, never negative. The outer limits
// decide whether a cell is drawn, and the solid limits mark the inner part that has no fade.
FineCellFade fine_cell_fade(const TerrainViewWindow& w, std::int64_t dx, std::int64_t dy) {
  const std::int64_t r = w.radius, d = w.wide_radius, rs = w.solid_radius, ds = w.wide_solid_radius;
  if (dy > r || dx > r || dx + dy > d) return {};
  if (dx <= rs && dy <= rs && dx + dy <= ds) return {true, kPatchFineInner, 0.0f};
  // m is the room left to the outer limits, at least 0 here, and n the room to the solid limits,
  // negative because the solid test failed. With limits 10 and 14 outside, 6 and 9 inside, and a
  // cell at (8, 0), m = 2 and n = -2, so the fade is smoothstep(2 / 4).
  const std::int64_t m = std::min({r - dy, r - dx, d - dx - dy});
  const std::int64_t n = std::min({rs - dy, rs - dx, ds - dx - dy});
  FineCellFade out{true, m == 0 ? kPatchFineEdge : kPatchFineBand, 1.0f};
  if (m != 0 && m - n > 0) { out.fade = smoothstep(static_cast<float>(-n) / static_cast<float>(m - n)); }
  return out;
}

std::uint8_t ring_fine_cell_kind(const assets::CanonicalWorld& world, const Vec3& eye, const TerrainRingFrame& ring,
                                 std::uint64_t column, std::uint64_t row) {
  const assets::TerrainGrid& g = world.terrain_grid;
  const float cell = static_cast<float>(g.cell_size_mm);
  // The cell is judged by its centre: column 12, cell 1000 and bias 5000 give 12000 - 5000 + 500 =
  // 7500. A centre exactly at the morph start already counts as band.
  const float cx = static_cast<float>(column) * cell - static_cast<float>(g.world_x_bias_mm) + cell / 2.0f;
  const float cy = static_cast<float>(row) * cell - static_cast<float>(g.world_y_bias_mm) + cell / 2.0f;
  return horizontal(eye, cx, cy) >= ring.morph_start ? kPatchFineBand : kPatchFineInner;
}

FineMorph fine_morph_at(const FineMorphInputs& in, float x, float y) {
  const TerrainRingFrame& ring = *in.ring;
  const StridedPatchGrid& coarse = *in.coarse;
  const float band = ring.inner_radius - ring.morph_start;
  FineMorph out;
  // t runs from 0 at the morph start to 1 at the inner radius. With 8000 and 10000, a point 9000
  // away has t = 0.5 and weight 0.5.
  const float t = fclamp((horizontal(in.eye, x, y) - ring.morph_start) / band, 0.0f, 1.0f);
  out.weight = fclamp(t * t * (3.0f - 2.0f * t), 0.0f, 1.0f);
  // At weight 0 the coarse grid is not sampled and height and shade keep their defaults, so they
  // may be used only together with the weight, as morphed_value does.
  if (out.weight > 0.0f) {
    const bool coarse_shades = grid_usable(coarse);
    const bool coarse_heights = coarse_shades && coarse.vertex_heights.size() == coarse.vertex_shades.size();
    if (coarse_heights) {
      strided_grid_height_and_shade_at(coarse, *in.world, x, y, out.height, out.shade);
    } else {
      // Without a matching height array the height comes from the general query, and the shade
      // falls back to 1 if that array is unusable too.
      out.height = strided_grid_height_at(coarse, *in.world, x, y, in.terrain->visual_height_scale);
      out.shade = coarse_shades ? strided_grid_shade_at(coarse, *in.world, x, y) : 1.0f;
    }
  }
  return out;
}

float morphed_value(float own, float coarse, float weight) {
  if (!(weight > 0.0f)) return own;
  // Full weight returns the coarse value itself, since own + (coarse - own) can round to a
  // neighbouring float and open a gap at the ring's edge. Below that, own 100, coarse 140 and
  // weight 0.25 give 110.
  return weight >= 1.0f ? coarse : own + weight * (coarse - own);
}

void morph_fine_cell_into(TerrainPatch& out, const TerrainPatch& cell, const FineMorphInputs& in,
                          const std::array<FineMorph, 4>& corners) {
  out = cell;
  for (std::size_t k = 0; k < 4; ++k) {
    Vec3& v = out.corners[k];
    v[2] = morphed_value(v[2], corners[k].height, corners[k].weight);
  }
  // A vertex's x and y are not changed by the morph: it finds its corner by
  // the exact bits of the cell's own positions.
  for (std::size_t i = 0; i < 6; ++i) {
    Vec3& v = out.vertices[i];
    const std::uint32_t xb = float_bits(v[0]), yb = float_bits(v[1]);
    FineMorph m;
    bool found = false;
    for (std::size_t k = 0; k < 4 && !found; ++k) {
      if (float_bits(cell.corners[k][0]) == xb && float_bits(cell.corners[k][1]) == yb) {
        m = corners[k];
        found = true;
      }
    }
    // A vertex that matches no corner is worked out on the spot by the same formula, so a missed
    // match costs time but not agreement.
    if (!found) m = fine_morph_at(in, v[0], v[1]);
    v[2] = morphed_value(v[2], m.height, m.weight);
    out.shade[i] = morphed_value(out.shade[i], m.shade, m.weight);
  }
}

TerrainPatch morph_fine_cell(const TerrainPatch& cell, const assets::CanonicalWorld& world, const Vec3& eye,
                             const TerrainRingFrame& ring, const StridedPatchGrid& coarse,
                             const TerrainSettings& terrain) {
  const FineMorphInputs in{&world, eye, &ring, &coarse, &terrain};
  // Works out the four corners directly, without the sample cache that the drawing loop shares
  // between neighbouring cells.
  std::array<FineMorph, 4> corners;
  for (std::size_t k = 0; k < 4; ++k) corners[k] = fine_morph_at(in, cell.corners[k][0], cell.corners[k][1]);
  TerrainPatch patch;
  morph_fine_cell_into(patch, cell, in, corners);
  return patch;
}

void draw_terrain_patch_grid(RenderStats& stats, const TerrainShadeTarget& target, const TerrainViewWindow& window,
                             const TerrainCellPatches& cells, std::uint8_t river_mode, const TerrainRingContext* ring,
                             bool edge_fade) {
  const assets::CanonicalWorld& world = *target.world;
  const assets::TerrainGrid& g = world.terrain_grid;
  const Vec3& eye = target.view->eye;
  std::uint64_t visited = 0, passed = 0;
  if (ring != nullptr) {
    const TerrainRingFrame& frame = *ring->ring;
    // A stride of 0 is raised to 1 because the block numbers below divide by it.
    const std::uint64_t b = std::max<std::uint64_t>(frame.stride, 1);
    TerrainDrawScratch& scratch = *target.scratch;
    BlockMask& fine_blocks = scratch.fine_blocks;
    fine_blocks.fill(ring->blocks->blocks, window.first_column / b, window.last_column / b, window.first_row / b,
                     window.last_row / b);
    const ViewProjection& view = *target.view;
    const FineMorphInputs in{&world, eye, &frame, ring->coarse, &target.terrain};
    FineSampleCache& samples = scratch.samples;
    // One more point than cells each way, for the far corners: columns 10 to 12 are 3 cells and 4
    // points, 12 - 10 + 2.
    samples.begin(window.first_column, window.first_row, window.last_column - window.first_column + 2,
                  window.last_row - window.first_row + 2);
    TerrainPatch& morphed = scratch.morphed;
    for (std::uint64_t r = window.first_row; r <= window.last_row; ++r) {
      // One mask read per block along the row, not one per cell.
      std::uint64_t known_block = UINT64_MAX;
      bool known_fine = false;
      for (std::uint64_t c = window.first_column; c <= window.last_column; ++c) {
        ++visited;
        if (c / b != known_block) {
          known_block = c / b;
          known_fine = fine_blocks.contains(c / b, r / b);
        }
        if (!known_fine) {
          ++passed;
          continue;
        }
        const TerrainPatch* slot = cells.find(c, r);
        // A cell without a patch stays in the visited count but is not added to the passed one.
        if (slot == nullptr) continue;
        std::array<FineMorph, 4> morphs;
        std::array<Vec3, 4> camera;
        for (std::size_t k = 0; k < 4; ++k) {
          // Bit 0 of k steps the column and bit 1 the row, so k = 3 is (c + 1, r + 1). The patch's
          // corners must be stored in that order, or a corner would take another point's morph.
          const FineSampleCache::Point& p = samples.at(in, view, c + (k & 1), r + (k >> 1), slot->corners[k]);
          morphs[k] = p.morph;
          camera[k] = p.camera;
        }
        // The corner test before the morphed copy is made: most cells lie
        // outside the view.
        if (cull_terrain_patch(stats, target, camera)) continue;
        morph_fine_cell_into(morphed, *slot, in, morphs);
        // The kind is chosen per cell from its centre, while the morph weight varies from corner
        // to corner.
        const std::uint8_t kind = ring_fine_cell_kind(world, eye, frame, c, r);
        shade_visible_terrain_patch(stats, target, morphed,
                                    {c, r, river_mode, frame.ring0_radius, 0.0f, kind, ring->ring, nullptr}, camera);
      }
    }
  } else {
    const float reach =
        static_cast<float>(std::max(window.radius, 0)) * static_cast<float>(std::max(g.cell_size_mm, 1));
    // Subtracts the smaller from the larger, as an unsigned difference would wrap for cells before
    // the centre.
    const auto distance = [](std::uint64_t a, std::uint64_t b) {
      return static_cast<std::int64_t>(a > b ? a - b : b - a);
    };
    for (std::uint64_t r = window.first_row; r <= window.last_row; ++r) {
      const std::int64_t dy = distance(r, window.centre_row);
      for (std::uint64_t c = window.first_column; c <= window.last_column; ++c) {
        ++visited;
        const FineCellFade f = fine_cell_fade(window, distance(c, window.centre_column), dy);
        if (!f.drawn) {
          ++passed;
          continue;
        }
        const TerrainPatch* slot = cells.find(c, r);
        if (slot == nullptr) continue;
        // Turning the edge fade off zeroes the fade alone; the kind still tells inner, band and
        // edge cells apart.
        shade_terrain_patch(stats, target, *slot,
                            {c, r, river_mode, reach, edge_fade ? f.fade : 0.0f, f.kind, nullptr, nullptr});
      }
    }
  }
  // The counts are kept in 64 bits through the loops and cut to the 32-bit range just once, here.
  add_counts(stats, core::clamp_u32(visited), core::clamp_u32(passed));
}

}  // namespace tavu::view3d
