/*
 * Draws lists of triangles, lines, points, splats and structure commands into a pixel layer, then
 * presents that layer. The with_ functions borrow the renderer's scratch layer, and a depth buffer
 * where the pass tests depth, and run the matching draw_ body inside a callback, so the buffers
 * stay borrowed until presenting is done. Passes that can use the pool for drawing cut the view
 * into row bands, and a band draws just the part of an item that lies in its own rows. The banded
 * passes share one scratch object on the renderer, so they must run one after another. Line, splat
 * and structure passes only read the depths, while the triangle fills receive them writable.
 */
#include "client/view3d/passes/pass_bodies.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/view3d/raster/polygon_list.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/raster/shadow_coverage.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

// Fewer splats, lines or structure commands than these are drawn on the
// calling thread alone: handing a pass over costs more than they take.
constexpr std::size_t kPooledSplats = 64;
constexpr std::size_t kPooledLines = 64;
// What a flat triangle's row costs beside its pixels, in pixels.
constexpr float kFlatRowSetUp = 8;
// Segments projected in one part of a pass's set-up.
constexpr std::size_t kLinesPerChunk = 256;
constexpr std::size_t kPooledCommands = 64;

// Adds in 64 bits before clamping, so a count near the 32-bit limit cannot wrap round to a small
// number.
void count_rasterized(RenderStats& stats, std::uint64_t n) {
  stats.rasterized = core::clamp_u32(std::uint64_t{stats.rasterized} + n);
}

// Depths are compared as whole numbers, so 12.4 and 11.6 both become 12 and the triangle's order
// key decides between them. Infinite and NaN depths become minus infinity, which puts them last in
// a far-first list and keeps NaN out of the comparison, where std::sort would have no consistent
// order.
double sort_key(float depth) {
  return std::isfinite(depth) ? round_half_away(static_cast<double>(depth)) : -std::numeric_limits<double>::infinity();
}

// Fills the list with depth testing and, when mask is not null, records the covered pixels in it.
// depths must belong to the same view as the layer.
void fill_triangles(PixelLayer& layer, std::span<float> depths, const ViewportRect& view,
                    std::span<const ScreenTriangle> triangles, CoverageSet* mask, const PassTarget& target) {
  // With a mask the covered list comes back band by band (its readers do
  // not depend on its order).
  std::vector<RowFillStats>& stats = target.renderer.row_fill_stats();
  // One record for each triangle, in a vector the renderer keeps between calls to save allocating
  // it again.
  stats.resize(triangles.size());
  Renderer& renderer = target.renderer;
  fill_triangle_list(renderer.kept<TriangleListScratch>(), layer, view, triangles, {}, view.width, depths, false, stats,
                     target.pool, mask);
  // Summed after the fill has returned, on the calling thread, under the phase the renderer is in
  // at that moment.
  for (const RowFillStats& fill : stats) add_pass_stats(renderer.stats(), renderer.phase(), fill);
}

// The viewport's local rows an item of a banded pass writes in (none:
// first > last), and an estimate of its work there.
struct ItemRows {
  std::int64_t first = 0, last = -1;
  float work = 0;
};

// Draws `items` items in bands of about equal work, each band walking, in
// order, only the items that write in its rows: rows_of(i) gives item i's
// rows, draw(i, first, last) draws it within the band's rows. Without a
// pool (or with one thread) each item is drawn whole, in order.
template <class RowsOf, class Draw>
void draw_listed_bands(RenderPool* pool_or_none, BandedPassScratch& scratch, const ViewportRect& view,
                       std::size_t items, RenderStats& stats, RowsOf rows_of, Draw draw) {
  // The single range given here, rows 0 to height - 1, is the whole view, so draw needs no
  // separate path for the unpooled case.
  if (pool_or_none == nullptr || pool_or_none->threads() <= 1) {
    for (std::size_t i = 0; i < items; ++i) draw(i, 0, std::int64_t{view.height} - 1);
    return;
  }
  RenderPool& pool = *pool_or_none;
  scratch.work.reset(view);
  // First walk: the estimates are added up by row, so the edges can be placed where the work is
  // instead of at equal heights.
  for (std::size_t i = 0; i < items; ++i) {
    const ItemRows r = rows_of(i);
    scratch.work.add_rows(r.first, r.last, r.work);
  }
  // Band b owns rows edges[b] to edges[b + 1] - 1. With edges 0, 40 and 100, band 0 draws rows 0
  // to 39 and band 1 draws rows 40 to 99.
  const std::span<const std::int64_t> edges = pool.weighted_row_band_edges(scratch.work.rows());
  RowBandLists& lists = scratch.lists;
  lists.start(edges);
  // Second walk: rows_of is asked again, so it must give the same answer both times. Items are
  // added by rising index, which keeps list order inside a band. An item on rows 30 to 50 with an
  // edge at 40 belongs to both bands, and each draws its own share.
  for (std::size_t i = 0; i < items; ++i) {
    const ItemRows r = rows_of(i);
    lists.add(static_cast<std::uint32_t>(i), r.first, r.last);
  }
  lists.finish();
  // Bands may run at the same time, so draw must not write outside the rows it is given. The stats
  // argument is ignored here; a pass that counts its items does so itself, once the bands are
  // done.
  pool.run_band_tasks(lists.bands(), stats, [&](std::size_t b, RenderStats&) {
    for (const std::uint32_t i : lists.band(b)) draw(i, edges[b], edges[b + 1] - 1);
  });
}

}  // namespace

// Without a cache or a canvas the pixels simply stay in the layer and the pass succeeds, so a
// caller can draw without a window.
PresentResult present_pass_layer(const PixelLayer& layer, const PassTarget& target) {
  if (target.cache == nullptr || target.canvas == nullptr) return {};
  return present_layer_texture(target.renderer, layer, *target.cache, *target.canvas, target.destination);
}

// Only the first vertex's depth is used, rounded by sort_key. Equal depths fall back to the lower
// order_key, then to the earlier place in the list.
void sort_far_first(std::vector<ScreenTriangle>& triangles) {
  // The keys are worked out once and sorted as small records; the list
  // position breaks the last ties, so this order is the stable one.
  struct Key {
    double depth;
    std::uint64_t order;
    std::size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    keys.push_back({sort_key(triangles[i].depths[0]), triangles[i].order_key, i});
  }
  // The position differs for any two keys, so no two compare equal and the unstable std::sort
  // gives one fixed result.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.order != b.order) return a.order < b.order;
    return a.position < b.position;
  });
  // Place i takes the triangle at keys[i].position: each cycle of that
  // permutation is walked once, so the list is reordered where it lies.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Either the triangle was in place from the start or an earlier cycle has already put the
    // right one here.
    if (keys[i].position == i) continue;
    // Held aside because the first move of the cycle overwrites place i. With positions 2, 0, 1,
    // place 0 takes triangle 2, place 2 takes triangle 1, and place 1 takes the held triangle 0.
    ScreenTriangle held = std::move(triangles[i]);
    for (std::size_t j = i;;) {
      const std::size_t from = keys[j].position;
      // Marks place j as settled, so the outer loop skips it when it gets there.
      keys[j].position = j;
      if (from == i) {
        triangles[j] = std::move(held);
        break;
      }
      triangles[j] = std::move(triangles[from]);
      j = from;
    }
  }
}

// Has no depth test: segments are drawn in list order on the calling thread, limited to clip,
// which may differ from the view's own rectangle.
PresentResult draw_flat_segment_pass(PixelLayer& layer, const ViewProjection& view, const ViewportRect& clip,
                                     std::span<const WorldSegment> segments, const PassTarget& target) {
  for (const WorldSegment& s : segments) {
    const ProjectedSegment p = project_segment(view, s.from, s.to);
    if (p.visible == 0) continue;
    clip_line_to_rect(layer, clip, p.a.x, p.a.y, p.b.x, p.b.y, s.colour);
  }
  return present_pass_layer(layer, target);
}

// Works in two stages: all segments are first projected into line plans, then the plans are drawn
// in bands. Planning first gives the band cutter each line's rows and sample count, and spares a
// line that crosses several bands from being projected again. Lines are tested against depths but
// do not write to it, so they do not hide one another by depth.
PresentResult draw_depth_segment_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                      std::span<const WorldSegment> segments, const PassTarget& target) {
  const ViewportRect rect = view.viewport();
  BandedPassScratch& scratch = target.renderer.banded_pass_scratch();
  std::vector<DepthLinePlan>& lines = scratch.lines;
  // A null pool sends both the projection and the drawing down their single-threaded paths.
  RenderPool* pool = segments.size() >= kPooledLines ? target.pool : nullptr;
  // Each segment is projected and clipped once, in parts on the pool's
  // threads; its line keeps the segment's place in the list.
  lines.resize(segments.size());
  // A chunk writes only the entries from first to end, so the threads need no lock on the shared
  // vector.
  run_chunks(pool, chunk_count(pool, segments.size(), kLinesPerChunk, 1), segments.size(),
             [&](std::size_t, std::size_t first, std::size_t end) {
               for (std::size_t i = first; i < end; ++i) {
                 const WorldSegment& s = segments[i];
                 const ProjectedSegment p = project_segment(view, s.from, s.to);
                 // The vector is reused between passes, so a hidden segment must still overwrite
                 // its entry; otherwise a plan left from an earlier pass would be drawn in its
                 // place.
                 lines[i] = p.visible == 0
                                ? DepthLinePlan{}
                                : plan_depth_line(rect, p.a.x, p.a.y, p.a.depth, p.b.x, p.b.y, p.b.depth, s.colour);
               }
             });
  // A brush stamp a sample, and a few stamps' worth to set the line out.
  constexpr std::int64_t kSetOut = 4;
  // A sample is stamped as a square brush, so its cost grows with the square of the brush size.
  const auto stamp = static_cast<float>(brush_size(rect) * brush_size(rect));
  draw_listed_bands(
      pool, scratch, rect, lines.size(), target.renderer.stats(),
      [&](std::size_t i) {
        const DepthLinePlan& l = lines[i];
        // samples.last is an index, hence the + 1. With last at 99 and a brush 2 wide, the
        // estimate is (99 + 1 + 4) * 4 = 416.
        return ItemRows{l.first_row, l.last_row, static_cast<float>(l.samples.last + 1 + kSetOut) * stamp};
      },
      [&](std::size_t i, std::int64_t y0, std::int64_t y1) {
        draw_depth_line_plan(layer, rect, lines[i], depths, y0, y1);
      });
  return present_pass_layer(layer, target);
}

// Draws a model's edges in one colour, tested against depths. The edges are transformed and
// projected one at a time on the calling thread, whatever their number.
PresentResult draw_mesh_edge_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                  std::span<const client_assets::MeshEdge> edges, const MeshInstance& m,
                                  const PassTarget& target) {
  const ViewportRect rect = view.viewport();
  const auto to_world = [&m](const client_assets::ModelPosition& p) {
    // The model axes turn the point first, then scale is applied, and the position is added last
    // so that it is not scaled. With scale 2, position (10, 0, 0) and an x axis of (1, 0, 0), the
    // point (3, 0, 0) lands at (16, 0, 0).
    const Vec3 local = vadd(vadd(vscale(m.x_axis, p.x), vscale(m.y_axis, p.y)), vscale(m.z_axis, p.z));
    return vadd(m.position, vscale(local, m.scale));
  };
  for (const client_assets::MeshEdge& e : edges) {
    const ProjectedSegment p = project_segment(view, to_world(e.a), to_world(e.b));
    if (p.visible == 0) continue;
    draw_depth_line(layer, rect, p.a.x, p.a.y, p.a.depth, p.b.x, p.b.y, p.b.depth, kMeshEdgeColour, depths);
  }
  return present_pass_layer(layer, target);
}

// The command's kind picks the shape: bars for 0, 1 and 2, an outline for 3, a pair of point
// stamps for 4. Only kind 1 takes its colour from the command's value. Commands of an unlisted
// kind draw nothing, though they still count in the row estimates.
PresentResult draw_depth_primitive_pass(PixelLayer& layer, std::span<const float> depths, const ViewportRect& view,
                                        std::span<const StructureCommand> commands, const PassTarget& target) {
  const auto draw = [&](const StructureCommand& c, std::int64_t y0, std::int64_t y1) {
    switch (c.kind) {
      case 0:
      case 2: draw_structure_bar(layer, view, c, kStructureBarColour, depths, y0, y1); break;
      case 1: draw_structure_bar(layer, view, c, damaged_structure_colour(c.value), depths, y0, y1); break;
      case 3: draw_structure_bar_outline(layer, view, c, depths, y0, y1); break;
      case 4:
        // Two stamps side by side. The second one's column is worked out
        // here, so it is held to the screen range like any computed
        // position; the first is drawn where the command puts it.
        draw_depth_point(layer, view, c.x0, c.y0, c.z0, c.colour, depths, y0, y1);
        draw_depth_point(layer, view, clamp_screen(std::int64_t{c.x0} + 1), clamp_screen(c.y0), c.z0, c.colour, depths,
                         y0, y1);
        break;
      default: break;
    }
  };
  draw_listed_bands(
      commands.size() >= kPooledCommands ? target.pool : nullptr, target.renderer.banded_pass_scratch(), view,
      commands.size(), target.renderer.stats(),
      [&](std::size_t i) {
        // A dot's second stamp sits on the row held to the screen range.
        const StructureCommand& c = commands[i];
        // The two stamps of kind 4 can lie on different rows when y0 is outside the screen range,
        // so the span has to take in both the raw row and the clamped one. Other kinds use y0
        // alone.
        const std::int64_t a = c.y0, b = c.kind == 4 ? clamp_screen(c.y0) : a;
        // Subtracting view.y turns screen rows into the view's local rows. kStructureCommandRows
        // must be at least as far as a command can draw above or below y0: a band whose rows the
        // span misses does not get the command, so part of the shape would vanish, and only when
        // the pool is used.
        return ItemRows{std::min(a, b) - kStructureCommandRows - view.y,
                        std::max(a, b) + kStructureCommandRows - view.y, 2 * kStructureCommandRows};
      },
      [&](std::size_t i, std::int64_t y0, std::int64_t y1) { draw(commands[i], y0, y1); });
  return present_pass_layer(layer, target);
}

// Splats are drawn in list order within each band and tested against depths without changing it,
// so a later splat can draw over an earlier one whatever their depths.
PresentResult draw_particle_pass(PixelLayer& layer, std::span<const float> depths, const ViewportRect& view,
                                 std::span<const ParticleSplat> splats, const PassTarget& target) {
  const auto draw = [&](const ParticleSplat& s, std::int64_t y0, std::int64_t y1) {
    splat_particle(layer, view, s.x, s.y, s.depth, s.width, s.height, s.colour, depths, y0, y1);
  };
  draw_listed_bands(
      splats.size() >= kPooledSplats ? target.pool : nullptr, target.renderer.banded_pass_scratch(), view,
      splats.size(), target.renderer.stats(),
      [&](std::size_t i) {
        // Every other pixel of the splat's box.
        const ParticleSplat& s = splats[i];
        // The rows given to the band cutter come from the same splat_reach that sizes the work.
        // For reaches of 3 across and 2 down, the span is 5 rows and the work is 7 * 5 / 2 + 1 =
        // 18; the + 1 keeps even the smallest splat above zero.
        const std::int64_t rx = splat_reach(s.width), ry = splat_reach(s.height);
        // Widened before the subtraction, so a splat far off the screen cannot overflow the
        // narrower type.
        const std::int64_t row = std::int64_t{s.y} - view.y;
        return ItemRows{row - ry, row + ry, static_cast<float>((2 * rx + 1) * (2 * ry + 1) / 2 + 1)};
      },
      [&](std::size_t i, std::int64_t y0, std::int64_t y1) { draw(splats[i], y0, y1); });
  return present_pass_layer(layer, target);
}

// Hands all three lists to draw_primitive_lists on the calling thread; the pool is not used here.
PresentResult draw_line_list_pass(PixelLayer& layer, std::span<const float> depths, const ViewProjection& view,
                                  std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                  std::span<const PointMark> points, const PassTarget& target) {
  draw_primitive_lists(layer, view, view.viewport(), segments, lines, points, depths);
  return present_pass_layer(layer, target);
}

// Triangles are filled in the order given, as no sorting is done here. A null mask means the
// covered pixels are not recorded.
PresentResult draw_depth_polygon_pass(PixelLayer& layer, std::span<float> depths, const ViewportRect& view,
                                      std::span<const ScreenTriangle> triangles, CoverageSet* mask,
                                      const PassTarget& target) {
  fill_triangles(layer, depths, view, triangles, mask, target);
  return present_pass_layer(layer, target);
}

// The triangles go first so that the segments, lines and points are tested against the depths the
// fill leaves behind. Only the fill is given the mask; the three other lists add nothing to it.
PresentResult draw_aircraft_polygon_pass(PixelLayer& layer, std::span<float> depths, const ViewProjection& view,
                                         std::span<const ScreenTriangle> triangles,
                                         std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                         std::span<const PointMark> points, CoverageSet& mask,
                                         const PassTarget& target) {
  fill_triangles(layer, depths, view.viewport(), triangles, &mask, target);
  draw_primitive_lists(layer, view, view.viewport(), segments, lines, points, depths);
  return present_pass_layer(layer, target);
}

// Takes no depth buffer, so the list order alone decides what ends up on top, and the caller must
// pass the triangles in the order they should blend.
PresentResult draw_flat_polygon_pass(PixelLayer& layer, const ViewportRect& view,
                                     std::span<const ScreenTriangle> triangles, const PassTarget& target) {
  // Each band blends its triangles over its own rows in list order, so
  // every pixel takes the same blends in the same order however the rows
  // are cut. A few triangles can cover most of the screen (a building's
  // shadow close by) or crowd into a strip of it: the bands are cut by the
  // rows' work, and the pool's timing, not the number of triangles, decides
  // whether helpers join.
  draw_listed_bands(
      target.pool, target.renderer.banded_pass_scratch(), view, triangles.size(), target.renderer.stats(),
      [&](std::size_t i) {
        const ScreenTriangle& t = triangles[i];
        const TriangleRows rows = triangle_rows(t.vertices, view);
        // Returns the default span, whose last row is before its first, so a triangle with no rows
        // in the view joins no band.
        if (rows.empty()) return ItemRows{};
        // Capped at the view's width, so a triangle reaching far off the screen does not make its
        // rows look dearer than a full row of pixels.
        const float width = std::min(std::max({t.vertices[0].x, t.vertices[1].x, t.vertices[2].x}) -
                                         std::min({t.vertices[0].x, t.vertices[1].x, t.vertices[2].x}),
                                     static_cast<float>(view.width));
        // A triangle fills half of its bounding box, hence half the width for an average row. For
        // rows 10 to 29 and a width of 40, the work is 20 * (8 + 20) = 560.
        return ItemRows{rows.first - view.y, rows.last - view.y,
                        static_cast<float>(rows.last - rows.first + 1) * (kFlatRowSetUp + 0.5f * width)};
      },
      [&](std::size_t i, std::int64_t y0, std::int64_t y1) {
        // The bands are in local rows while the filler works in screen rows, so view.y is added
        // back.
        fill_polygon_spans(layer, view, triangles[i].vertices, triangles[i].colour, view.y + y0, view.y + y1);
      });
  // Counted once for the whole list: counting inside the draw callback would count a triangle
  // again for each band it crosses. Triangles that lie outside the view are included.
  count_rasterized(target.renderer.stats(), triangles.size());
  return present_pass_layer(layer, target);
}

// Uses a coverage buffer owned by the caller, unlike with_scratch_structure_overlay_pass, which
// uses the renderer's own.
PresentResult draw_structure_shadow_pass(PixelLayer& layer, const ViewportRect& view,
                                         std::span<const ScreenTriangle> shadows, std::vector<std::uint8_t>& coverage,
                                         const PassTarget& target) {
  draw_shadow_coverage(layer, view, shadows, coverage);
  count_rasterized(target.renderer.stats(), shadows.size());
  return present_pass_layer(layer, target);
}

// Owns its segments for the length of the call; the callback refers to them, and the layer it is
// given is sized to the view, not to clip.
PresentResult with_layer_scratch_segment_pass(const ViewProjection& view, const ViewportRect& clip,
                                              std::vector<WorldSegment> segments, const PassTarget& target) {
  return with_pass_layer(target.renderer, view.viewport_width, view.viewport_height, false, [&](PixelLayer& layer) {
    return draw_flat_segment_pass(layer, view, clip, segments, target);
  });
}

// The triangles are blended in the order they arrive, since draw_flat_polygon_pass does not sort
// them.
PresentResult with_layer_scratch_span_pass(const ViewportRect& view, std::vector<ScreenTriangle> triangles,
                                           const PassTarget& target) {
  return with_pass_layer(target.renderer, view.width, view.height, false,
                         [&](PixelLayer& layer) { return draw_flat_polygon_pass(layer, view, triangles, target); });
}

PresentResult with_scratch_structure_overlay_pass(const ViewportRect& view, std::span<const ScreenTriangle> shadows,
                                                  const PassTarget& target) {
  Renderer& renderer = target.renderer;
  // The hold has to stay in scope until drawing and presenting are finished, as it is what keeps
  // the shared coverage buffer to this pass. If it cannot be had, the error is returned before a
  // layer is borrowed.
  auto hold = renderer.hold_exclusive(ScratchBuffer::StructureCoverage);
  if (!hold) return std::unexpected(hold.error());
  // The scratch mask is kept all 0 between frames by this pass alone.
  return with_pass_layer(renderer, view.width, view.height, false, [&](PixelLayer& layer) {
    // The flag travels with the buffer and says whether it is still all 0. Code that writes to the
    // buffer elsewhere would have to keep the flag true to its contents, or old coverage could
    // show up in the next shadow.
    draw_shadow_coverage_keeping_clear(layer, view, shadows, renderer.structure_coverage(),
                                       renderer.structure_coverage_clear());
    count_rasterized(target.renderer.stats(), shadows.size());
    return present_pass_layer(layer, target);
  });
}

// The depth buffer and the layer are borrowed together at the view's size, so an index into one
// fits the other.
PresentResult with_depth_scratch_structure_pass(const ViewportRect& view, std::vector<StructureCommand> commands,
                                                const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.width, view.height, [&](std::span<float> depths, PixelLayer& layer) {
    return draw_depth_primitive_pass(layer, depths, view, commands, target);
  });
}

PresentResult with_depth_scratch_segment_pass(const ViewProjection& view, std::vector<WorldSegment> segments,
                                              const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.viewport_width, view.viewport_height,
                            [&](std::span<float> depths, PixelLayer& layer) {
                              return draw_depth_segment_pass(layer, depths, view, segments, target);
                            });
}

// Wraps the one segment in a span of length 1. That is below kPooledLines, so it is projected and
// drawn on the calling thread.
PresentResult with_depth_scratch_grid_pass(const ViewProjection& view, const WorldSegment& segment,
                                           const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.viewport_width, view.viewport_height,
                            [&](std::span<float> depths, PixelLayer& layer) {
                              return draw_depth_segment_pass(layer, depths, view, {&segment, 1}, target);
                            });
}

PresentResult with_depth_scratch_particle_pass(const ViewportRect& view, std::vector<ParticleSplat> splats,
                                               const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.width, view.height, [&](std::span<float> depths, PixelLayer& layer) {
    return draw_particle_pass(layer, depths, view, splats, target);
  });
}

// The edges and the instance are only referred to, so both must stay alive until the call returns.
PresentResult with_depth_scratch_polygon_list_pass(const ViewProjection& view,
                                                   std::span<const client_assets::MeshEdge> edges,
                                                   const MeshInstance& instance, const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.viewport_width, view.viewport_height,
                            [&](std::span<float> depths, PixelLayer& layer) {
                              return draw_mesh_edge_pass(layer, depths, view, edges, instance, target);
                            });
}

PresentResult with_depth_scratch_line_list_pass(const ViewProjection& view, std::span<const WorldSegment> segments,
                                                std::span<const ScreenLine> lines, std::span<const PointMark> points,
                                                const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.viewport_width, view.viewport_height,
                            [&](std::span<float> depths, PixelLayer& layer) {
                              return draw_line_list_pass(layer, depths, view, segments, lines, points, target);
                            });
}

// Passes no mask, so this pass leaves the renderer's silhouette mask as it was.
PresentResult with_depth_scratch_polygon_pass(const ViewportRect& view, std::vector<ScreenTriangle> triangles,
                                              const PassTarget& target) {
  return with_depth_scratch(target.renderer, view.width, view.height, [&](std::span<float> depths, PixelLayer& layer) {
    return draw_depth_polygon_pass(layer, depths, view, triangles, nullptr, target);
  });
}

// Does not sort, despite its name: the triangles must already be far first, as
// with_aircraft_draw_list leaves them. The mask must also be cleared and sized to the view's
// pixels beforehand, because nothing here resets it.
PresentResult with_depth_scratch_sorted_mesh_pass(const ViewProjection& view, std::vector<ScreenTriangle> triangles,
                                                  std::span<const WorldSegment> segments,
                                                  std::span<const ScreenLine> lines, std::span<const PointMark> points,
                                                  CoverageSet& mask, const PassTarget& target) {
  return with_depth_scratch(
      target.renderer, view.viewport_width, view.viewport_height, [&](std::span<float> depths, PixelLayer& layer) {
        return draw_aircraft_polygon_pass(layer, depths, view, triangles, segments, lines, points, mask, target);
      });
}

}  // namespace tavu::view3d
