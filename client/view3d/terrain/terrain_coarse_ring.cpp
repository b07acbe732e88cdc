/*
 * Draws the coarse blocks of terrain around the eye and joins them to neighbours drawn in finer
 * detail. Each block has an entry saying how to draw it: nothing, its patch as it stands, its
 * patch with split sides, or single cells set to the coarse grid's heights. Drawing may run in
 * chunks, so it only reads the shared cache and leaves new entries in its scratch. Once the
 * drawing is done they move into the cache in drawing order. The cache is emptied when its key
 * changes.
 */
#include "client/view3d/terrain/terrain_coarse_ring.h"

#include <cmath>
#include <optional>
#include <type_traits>

#include "assets/canonical_world.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_chunks.h"
#include "client/view3d/terrain/terrain_draw_scratch.h"

namespace tavu::view3d {
namespace {

// Rounds down, where plain division rounds towards zero: -1 by 1000 gives -1, not 0, so a position
// just before the grid doesn't land in column 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Shades belong to the corners of patches, so there is one more column and row of them than of
// patches: 4 x 3 patches need 20. Callers use a shade of 1 when this fails.
bool coarse_usable(const StridedPatchGrid& grid) {
  const StridedGridKey& k = grid.key;
  return k.stride != 0 && k.columns != 0 && k.rows != 0 && grid.vertex_shades.size() == (k.columns + 1) * (k.rows + 1);
}

float water_fraction(const StridedPatchGrid& grid, std::uint64_t column, std::uint64_t row) {
  if (column >= grid.key.columns || row >= grid.key.rows) return 0.0f;
  const std::uint64_t i = row * grid.key.columns + column;
  return i < grid.water_fractions.size() ? grid.water_fractions[i] : 0.0f;
}

// The result points into the grid's own array, so it holds only while that array is left alone.
const TerrainPatch* coarse_slot(const StridedPatchGrid& grid, std::uint64_t column, std::uint64_t row) {
  if (column >= grid.key.columns || row >= grid.key.rows) return nullptr;
  const std::uint64_t i = row * grid.key.columns + column;
  if (i >= grid.patches.size() || !grid.patches[i].valid) return nullptr;
  return &grid.patches[i];
}

// Positions in the variant, compared with an entry's index so that its kind is known without
// reading the entry. The assertions stop the build if the alternatives are reordered.
constexpr std::size_t kSingleKind = 1;
constexpr std::size_t kStitchedKind = 2;
static_assert(std::is_same_v<std::variant_alternative_t<kSingleKind, BlockStitchEntry>, StitchSingle>);
static_assert(std::is_same_v<std::variant_alternative_t<kStitchedKind, BlockStitchEntry>, StitchStitched>);

// Both ends are excluded: with a minimum of 0.5, 0.2 is partly water but 0 and 0.5 are not.
bool partly_water(float f, float minimum) { return f > 0.0f && f < minimum; }

// The pointers are borrowed and must outlive the build. Since `zones` is filled in through a const
// reference, one instance must not be shared between threads.
struct BuildInputs {
  const assets::CanonicalWorld* world;
  const StridedPatchGrid* coarse;
  const TerrainCellPatches* cells;
  const RingBlockSet* blocks;
  // The airfield blocks, worked out on the first entry built in a frame
  // (most frames build none).
  mutable std::optional<BlockSet> zones;
  float water_min;
  std::uint64_t b;
  std::uint64_t block_columns;
  std::uint64_t block_rows;
  const TerrainSettings* terrain;
};

// The cases are tried in order: finer detail gives pinned cells, a missing patch gives none, a
// block over the grid's far edge or without finer neighbours gives the plain patch, and what
// remains is stitched.
BlockStitchEntry build_entry(const BuildInputs& in, std::uint64_t bc, std::uint64_t br) {
  const assets::CanonicalWorld& world = *in.world;
  const assets::TerrainGrid& g = world.terrain_grid;
  const StridedPatchGrid& coarse = *in.coarse;
  const std::uint64_t b = in.b;
  const TerrainPatch* slot = coarse_slot(coarse, bc, br);
  const auto finer_detail = [&](std::uint64_t c, std::uint64_t r) {
    if (!in.zones) in.zones = flatten_zone_blocks(*in.world, in.b);
    return in.zones->contains(BlockCoord{c, r}) || partly_water(water_fraction(coarse, c, r), in.water_min);
  };
  if (finer_detail(bc, br)) {
    StitchPinned pinned;
    pinned.cells.reserve(b * b);
    const bool shades = coarse_usable(coarse);
    // Walks the block's own cells: with b = 4, block column 2 covers cell columns 8 to 11. Cells
    // without a patch are left out, so fewer than b * b may be kept.
    for (std::uint64_t j = br * b; j < br * b + b; ++j) {
      for (std::uint64_t c = bc * b; c < bc * b + b; ++c) {
        const TerrainPatch* found = in.cells->find(c, j);
        if (found == nullptr) continue;
        // The patch is copied, so the new heights below don't alter the shared cell patch.
        PinnedCell cell{c, j, *found};
        for (std::size_t i = 0; i < 6; ++i) {
          Vec3& v = cell.patch.vertices[i];
          // Only height and shade come from the coarse grid; x, y and water stay those of the
          // cell. Taking both from the same grid as the neighbouring coarse patches lets the
          // block's outline meet theirs.
          v[2] = strided_grid_height_at(coarse, world, v[0], v[1], in.terrain->visual_height_scale);
          cell.patch.shade[i] = shades ? strided_grid_shade_at(coarse, world, v[0], v[1]) : 1.0f;
        }
        for (Vec3& v : cell.patch.corners)
          v[2] = strided_grid_height_at(coarse, world, v[0], v[1], in.terrain->visual_height_scale);
        pinned.cells.push_back(std::move(cell));
      }
    }
    if (slot != nullptr) {
      pinned.has_corners = true;
      pinned.corners = slot->corners;
    }
    return pinned;
  }
  if (slot == nullptr) return StitchNone{};
  // The last sample is width - 1, and a side reaching past it has no samples to split at. With
  // width 10 and b = 4, blocks 0 and 1 end at 4 and 8, but block 2 would end at 12 and stays
  // single.
  if ((bc + 1) * b > std::uint64_t{g.width} - 1 || (br + 1) * b > std::uint64_t{g.height} - 1) {
    return StitchSingle{*slot};
  }
  // Signed coordinates let the neighbour before block 0 be -1 and be refused, where an unsigned
  // one would wrap.
  const auto finer = [&](std::int64_t c, std::int64_t r) {
    if (c < 0 || r < 0 || static_cast<std::uint64_t>(c) >= in.block_columns ||
        static_cast<std::uint64_t>(r) >= in.block_rows) {
      return false;
    }
    const auto uc = static_cast<std::uint64_t>(c), ur = static_cast<std::uint64_t>(r);
    return in.blocks->blocks.contains(BlockCoord{uc, ur}) || finer_detail(uc, ur);
  };
  const auto c0 = static_cast<std::int64_t>(bc), r0 = static_cast<std::int64_t>(br);
  // The sides are listed as row before, column after, row after, column before, the numbering that
  // stitch_patch_triangle expects.
  StitchRequest request{
      &coarse, bc * b, br * b, b, {finer(c0, r0 - 1), finer(c0 + 1, r0), finer(c0, r0 + 1), finer(c0 - 1, r0)}};
  if (!(request.sides[0] || request.sides[1] || request.sides[2] || request.sides[3])) return StitchSingle{*slot};
  auto a = stitch_patch_triangle(request, world, *slot, 0, in.terrain->visual_height_scale);
  auto bb = stitch_patch_triangle(request, world, *slot, 1, in.terrain->visual_height_scale);
  // A triangle with no split edge gives no result, and its replacement list then stays empty.
  const bool none_a = !a || a->empty(), none_b = !bb || bb->empty();
  if (none_a && none_b) return StitchSingle{*slot};
  StitchStitched stitched{*slot, {}};
  if (!none_a) stitched.replacements[0] = std::move(*a);
  if (!none_b) stitched.replacements[1] = std::move(*bb);
  return stitched;
}

}  // namespace

// Collects every block touched by a zone's rectangle widened by its blend margin. Zones with no
// extent are skipped, a negative blend counts as 0, and a grid without a whole cell gives an empty
// set.
BlockSet flatten_zone_blocks(const assets::CanonicalWorld& world, std::uint64_t block_cells) {
  BlockSet set;
  const assets::TerrainGrid& g = world.terrain_grid;
  if (g.width < 2 || g.height < 2 || g.cell_size_mm < 1) return set;
  const std::uint64_t b = std::max<std::uint64_t>(block_cells, 1);
  const std::int64_t cell = g.cell_size_mm;
  // A grid of width samples has width - 1 cells, so the last cell is width - 2.
  const std::int64_t last_col = std::int64_t{g.width} - 2, last_row = std::int64_t{g.height} - 2;
  for (const assets::FlattenZone& z : world.flatten_zones) {
    if (z.half_extent_x_mm < 1 || z.half_extent_y_mm < 1) continue;
    const std::int64_t grow = std::max<std::int64_t>(z.blend_mm, 0);
    const std::int64_t x0 = std::int64_t{g.world_x_bias_mm} + z.center_x_mm - z.half_extent_x_mm - grow;
    // Adding cell - 1 rounds the far edge up where the near edge rounds down: with cells of 1000,
    // a far edge at 2500 gives column 3 and a near edge at 2500 gives column 2.
    const std::int64_t x1 = std::int64_t{g.world_x_bias_mm} + z.center_x_mm + z.half_extent_x_mm + grow + cell - 1;
    const std::int64_t y0 = std::int64_t{g.world_y_bias_mm} + z.center_y_mm - z.half_extent_y_mm - grow;
    const std::int64_t y1 = std::int64_t{g.world_y_bias_mm} + z.center_y_mm + z.half_extent_y_mm + grow + cell - 1;
    const std::int64_t colmin = floor_div(x0, cell), colmax = floor_div(x1, cell);
    const std::int64_t rowmin = floor_div(y0, cell), rowmax = floor_div(y1, cell);
    // This has to come before the clamping, which would otherwise pull a zone lying wholly outside
    // onto the border cells.
    if (colmin > last_col || rowmin > last_row || colmax < 0 || rowmax < 0) continue;
    const auto c_lo = static_cast<std::uint64_t>(core::clamp_range(colmin, 0, last_col));
    const auto c_hi = static_cast<std::uint64_t>(core::clamp_range(colmax, 0, last_col));
    const auto r_lo = static_cast<std::uint64_t>(core::clamp_range(rowmin, 0, last_row));
    const auto r_hi = static_cast<std::uint64_t>(core::clamp_range(rowmax, 0, last_row));
    // Cells become blocks by division: cells 3 to 9 with b = 4 touch blocks 0 to 2.
    for (std::uint64_t br = r_lo / b; br <= r_hi / b; ++br) {
      for (std::uint64_t bc = c_lo / b; bc <= c_hi / b; ++bc) set.insert(BlockCoord{bc, br});
    }
  }
  return set;
}

// Rebuilds one of the patch's two triangles, vertices 0 to 2 or 3 to 5, as a fan around its
// centre, with an extra point at each grid sample inside a requested side. Returns nothing when no
// edge of the triangle was split, including when a side is one step long.
std::optional<ShaderTriangles> stitch_patch_triangle(const StitchRequest& request, const assets::CanonicalWorld& world,
                                                     const TerrainPatch& patch, std::size_t half,
                                                     float visual_height_scale) {
  struct Point {
    Vec3 p;
    float shade;
    float water;
  };
  const std::size_t base = (half == 0 ? 0 : 3);
  std::array<Point, 3> tri;
  for (std::size_t i = 0; i < 3; ++i) {
    tri[i] = {patch.vertices[base + i], patch.shade[base + i], patch.water[base + i]};
  }
  // Corners 00, 10, 01, 11; each side from its first corner to its second.
  static constexpr std::size_t kSideCorners[4][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}};
  const std::uint64_t b = request.steps;
  const bool shades = coarse_usable(*request.coarse);
  std::vector<Point> polygon;
  bool split = false;
  for (std::size_t e = 0; e < 3; ++e) {
    const Point& from = tri[e];
    const Point& to = tri[(e + 1) % 3];
    polygon.push_back(from);
    for (std::size_t side = 0; side < 4; ++side) {
      if (!request.sides[side]) continue;
      const Vec3& first = patch.corners[kSideCorners[side][0]];
      const Vec3& second = patch.corners[kSideCorners[side][1]];
      // The comparison is exact, so a vertex must repeat its corner's values to the bit to be
      // recognised. The diagonal joins corners that form no side and so is never split.
      const bool forward = from.p == first && to.p == second;
      const bool backward = from.p == second && to.p == first;
      if (!forward && !backward) continue;
      split = split || b > 1;
      // The ends are the triangle's own corners, so only the points between them are added: b = 4
      // adds 3.
      for (std::uint64_t k = 1; k + 1 <= b; ++k) {
        // Keeps the points in the order the triangle runs: on a side walked backwards with b = 4,
        // k = 1 is the sample at offset 3.
        const std::uint64_t offset = forward ? k : b - k;
        std::uint64_t col = request.first_column, row = request.first_row;
        switch (side) {
          case 0: col += offset; break;
          case 1:
            col += b;
            row += offset;
            break;
          case 2:
            col += offset;
            row += b;
            break;
          default: row += offset; break;
        }
        const float x = sample_world_x(world, col), y = sample_world_y(world, row);
        const float h = strided_grid_height_at(*request.coarse, world, x, y, visual_height_scale);
        const float s = shades ? strided_grid_shade_at(*request.coarse, world, x, y) : 1.0f;
        // Water is blended along the walk, hence k and not offset: from 0.2 to 0.6 with b = 4, the
        // first point gets 0.3.
        const float w = from.water + (static_cast<float>(k) / static_cast<float>(b)) * (to.water - from.water);
        polygon.push_back({{x, y, h}, s, w});
      }
      break;
    }
  }
  if (!split) return std::nullopt;
  constexpr float kThird = 0.33333334f;
  Point centre;
  // The fan starts from the centre because starting at a corner of a split side would give
  // triangles of no area along that side.
  for (std::size_t k = 0; k < 3; ++k) centre.p[k] = ((tri[0].p[k] + tri[1].p[k]) + tri[2].p[k]) * kThird;
  centre.shade = ((tri[0].shade + tri[1].shade) + tri[2].shade) * kThird;
  centre.water = ((tri[0].water + tri[1].water) + tri[2].water) * kThird;
  ShaderTriangles fan;
  fan.reserve(polygon.size());
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    // The last point joins back to the first, so the fan closes and keeps the triangle's winding.
    // One side split with b = 4 makes 6 points and 6 triangles.
    const Point& c = polygon[(i + 1) % polygon.size()];
    fan.push_back({{centre.p, a.p, c.p}, {centre.shade, a.shade, c.shade}, {centre.water, a.water, c.water}});
  }
  return fan;
}

// Works out the window of blocks, readies the cache and the mask, then draws and takes in the new
// entries. The cache and mask must be ready before the drawing starts, because chunks read them at
// the same time.
void draw_terrain_patches(RenderStats& stats, const TerrainShadeTarget& target, const StridedPatchGrid& coarse,
                          const TerrainCellPatches& cells, BlockStitchCache& cache, const TerrainRingFrame& ring,
                          const RingBlockSet& blocks, std::uint8_t river_mode) {
  const assets::CanonicalWorld& world = *target.world;
  const assets::TerrainGrid& g = world.terrain_grid;
  const ViewProjection& view = *target.view;
  const std::uint64_t b = std::max<std::uint64_t>(ring.stride, 1);
  const auto window = terrain_view_window(world, view.eye[0], view.eye[1], ring.ring1_radius, target.terrain);
  if (!window) return;
  const std::uint64_t block_columns = block_count(g.width, b), block_rows = block_count(g.height, b);
  if (block_columns == 0 || block_rows == 0) return;
  // Turns the window's cells into blocks. The counts are known to be above 0 here, so the
  // subtraction of 1 can't wrap.
  const std::uint64_t col_lo = window->first_column / b, col_hi = std::min(block_columns - 1, window->last_column / b);
  const std::uint64_t row_lo = window->first_row / b, row_hi = std::min(block_rows - 1, window->last_row / b);

  // Floats are held as bits, so any change counts and even a NaN matches itself. The grid's
  // generation is included because entries hold copies and samples of its patches.
  const BlockStitchKey key{&world,
                           b,
                           float_bits(ring.water_fraction_min),
                           float_bits(ring.ring0_radius),
                           float_bits(ring.hysteresis),
                           coarse.generation};
  if (!(cache.key == key)) {
    cache.key = key;
    cache.entries.clear();
  }
  cache.entries.shape_index(block_columns, block_rows);
  const BlockStitchEntries& entries = cache.entries;
  BlockMask& fine_blocks = target.scratch->fine_blocks;
  fine_blocks.fill(blocks.blocks, col_lo, col_hi, row_lo, row_hi);
  const BuildInputs in{&world, &coarse,       &cells,     &blocks,        std::nullopt, ring.water_fraction_min,
                       b,      block_columns, block_rows, &target.terrain};
  const float block = static_cast<float>(b) * static_cast<float>(std::max(g.cell_size_mm, 1));
  const TerrainUnitGrid units{col_lo, row_lo, col_hi - col_lo + 1, row_hi - row_lo + 1};
  // Blocks [first, last) of the window; reads the cache and the mask, and
  // leaves what it built or found unindexed in its scratch.
  const auto draw = [&](const TerrainShadeTarget& own, RenderStats& s, std::uint64_t first, std::uint64_t last,
                        TerrainChunk* chunk) {
    TerrainDrawScratch& scratch = *own.scratch;
    scratch.built_stitches.clear();
    scratch.unindexed_stitches.clear();
    const BuildInputs build = in;  // its airfield blocks are worked out by the drawer that needs them
    std::uint32_t builds = 0, stitched_drawn = 0, pinned_drawn = 0;
    for_unit_rows(units, first, last, [&](std::uint64_t br, std::uint64_t first_column, std::uint64_t last_column) {
      std::uint32_t shaded = 0;
      for (std::uint64_t bc = first_column; bc <= last_column; ++bc) {
        // The distance first: it turns away most of the window without a set lookup.
        const float cx = (static_cast<float>(bc) + 0.5f) * block - static_cast<float>(g.world_x_bias_mm);
        const float cy = (static_cast<float>(br) + 0.5f) * block - static_cast<float>(g.world_y_bias_mm);
        const float dx = cx - view.eye[0], dy = cy - view.eye[1];
        // Measured to the block's centre, so a block straddling the radius is drawn or left out
        // whole.
        if (std::sqrt(dx * dx + dy * dy) > ring.ring1_radius) continue;
        if (fine_blocks.contains(bc, br)) continue;
        // Only looks, since other chunks may be reading the same entries.
        BlockStitchEntries::Indexed found = entries.peek(bc, br);
        if (found.entry == nullptr) {
          scratch.built_stitches.emplace_back(BlockCoord{bc, br}, build_entry(build, bc, br));
          const BlockStitchEntry& built = scratch.built_stitches.back().second;
          // This pointer lasts only for the current block, because the next entry added may move
          // the vector's storage.
          found = {&built, built.index(), false};
          builds = sat_add_u32(builds, 1);
        } else if (!found.indexed) {
          // The index is shared as well, so the block is only noted here and indexed after the
          // drawing.
          scratch.unindexed_stitches.push_back(BlockCoord{bc, br});
        }
        // A block with a coarse patch is drawn from it (single or stitched) or
        // tested by its corners (pinned); the entry was built from this grid
        // (its generation is in the cache key), so the grid's patch gives the
        // same corner test without reading the entry, which most blocks
        // outside the view never need.
        std::array<Vec3, 4> camera;
        const TerrainPatch* patch = coarse_slot(coarse, bc, br);
        if (patch != nullptr) {
          camera = corners_to_camera_space(view, patch->corners);
          if (cull_terrain_patch(s, own, camera)) {
            // A stitched block counts as drawn once it reaches the shader, culled or not.
            if (found.kind == kStitchedKind) stitched_drawn = sat_add_u32(stitched_drawn, 1);
            continue;
          }
        }
        // Counts towards the row's work, which steers the next cut and not the picture. A pinned
        // block that gets as far as its cells adds them too: 16 cells make 17.
        ++shaded;
        const TerrainPatchCall call{bc, br, river_mode, ring.ring1_radius, 0.0f, kPatchRingCoarse, &ring, nullptr};
        // A single or stitched entry's patch is a copy of the grid's: the
        // grid's array is read in order, where the entries lie all over the
        // heap, so a single block never reads its entry at all.
        // (Without a grid patch, which the builder never pairs with these
        // kinds, an entry is drawn from what it holds.)
        if (found.kind == kSingleKind && patch != nullptr) {
          shade_visible_terrain_patch(s, own, *patch, call, camera);
          continue;
        }
        const BlockStitchEntry& entry = *found.entry;
        if (const auto* single = std::get_if<StitchSingle>(&entry)) {
          shade_terrain_patch(s, own, single->patch, call);
        } else if (const auto* st = std::get_if<StitchStitched>(&entry)) {
          TerrainPatchCall with = call;
          // Points into the entry, which must stay in place until the shading call returns.
          with.replacements = &st->replacements;
          if (patch != nullptr) {
            shade_visible_terrain_patch(s, own, *patch, with, camera);
          } else {
            shade_terrain_patch(s, own, st->patch, with);
          }
          stitched_drawn = sat_add_u32(stitched_drawn, 1);
        } else if (const auto* pinned = std::get_if<StitchPinned>(&entry)) {
          // Needed only when the grid had no patch, as otherwise the corner test was made above.
          if (patch == nullptr && pinned->has_corners &&
              cull_terrain_patch(s, own, corners_to_camera_space(view, pinned->corners))) {
            continue;
          }
          for (const PinnedCell& cell : pinned->cells) {
            // The call for a cell carries the cell's column and row in place of the block's; the
            // rest is shared.
            TerrainPatchCall fine = call;
            fine.column = cell.column;
            fine.row = cell.row;
            const std::array<Vec3, 4> corners = corners_to_camera_space(view, cell.patch.corners);
            if (!cull_terrain_patch(s, own, corners)) shade_visible_terrain_patch(s, own, cell.patch, fine, corners);
            // Counts culled cells too.
            pinned_drawn = sat_add_u32(pinned_drawn, 1);
          }
          shaded += static_cast<std::uint32_t>(pinned->cells.size());
        }
      }
      // Drawing without chunks has no row record to fill.
      if (chunk != nullptr) chunk->add_work(br, shaded);
    });
    // These go into the record passed in, which is the chunk's own when there are chunks, so
    // threads don't share counters.
    add_count(s, &RenderStats::ring1_block_builds, builds);
    add_count(s, &RenderStats::ring_stitched_quads, stitched_drawn);
    add_count(s, &RenderStats::terrain_ring1_pinned_cells, pinned_drawn);
  };
  // Then the cache takes in what the drawing left, in drawing order.
  const auto take = [&cache](TerrainDrawScratch& scratch) {
    for (auto& [at, entry] : scratch.built_stitches) {
      // The entry is moved out, so its scratch copy must not be read afterwards; it is placed in
      // the cache before its block is indexed.
      cache.entries.emplace(at, std::move(entry));
      cache.entries.index(at.column, at.row);
    }
    for (const BlockCoord& at : scratch.unindexed_stitches) cache.entries.index(at.column, at.row);
    scratch.built_stitches.clear();
  };
  draw_terrain_units(stats, target, TerrainDrawer::Coarse, units, draw, [&](std::span<TerrainChunk> chunks) {
    // No chunks means the drawing used the target's own scratch, so its entries are taken from
    // there.
    if (chunks.empty()) take(*target.scratch);
    for (TerrainChunk& chunk : chunks) take(chunk.scratch);
  });
}

}  // namespace tavu::view3d
