/*
 * Turns projected triangles into terrain pixels and presents the layer, then helps watch how the
 * terrain's upper edge behaves. One pass fills the distant list, then the base list, softens the
 * edge between them and the sky, and hands the layer to presentation; each step works on what the
 * one before left in the layer. The base list writes the depth that the edge blend reads, where a
 * non-finite value means no base terrain. With diagnostics on, each base triangle's fill counters
 * become a class that is remembered between frames, so a change can be logged. Separately, a
 * coarse profile of skyline rows is taken from a depth buffer and compared with the previous one.
 */
#include "client/view3d/terrain/terrain_raster_pass.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/polygon_list.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "support/log.h"

namespace tavu::view3d {
namespace {

void add_elapsed(RenderStats& stats, TimeSpan RenderStats::*field, MonoInstant start) {
  add_time(stats, field, span_since(start));
}

// Only depth entries 1 to 3 are handed on, one for each of the three vertices; entry 0 is left out
// here.
RowFillStats fill(PixelLayer& layer, const ViewportRect& viewport, std::uint32_t width, std::span<float> depth,
                  const ScreenTriangle& t, const std::optional<TerrainHorizonClip>& clip, bool terrain_mode) {
  const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
  return fill_polygon_rows(layer, viewport, t.vertices, depths, paint_of(t), t.subpixel, width, depth, clip,
                           terrain_mode, nullptr);
}

// A non-finite coordinate becomes 0 and a huge one goes through sat_i32, because converting an
// out-of-range float straight to an integer is undefined.
std::int32_t floor_i32(float v) { return std::isfinite(v) ? sat_i32(std::floor(v)) : 0; }
std::int32_t ceil_i32(float v) { return std::isfinite(v) ? sat_i32(std::ceil(v)) : 0; }

// False for NaN and infinity, so an undrawn pixel fails whatever the minimum is.
bool finite_at_least(float d, float min_depth) { return std::isfinite(d) && d >= min_depth; }

}  // namespace

// The names are indexed by the SkylineClass values, so the two orders must change together.
const char* skyline_class_name(std::uint8_t c) {
  static const char* const names[] = {"drawn",        "row_skipped",        "span_skipped",
                                      "span_clipped", "preserved_sky_side", "culled_no_writes"};
  return c < 6 ? names[c] : "unknown";
}

// Kind 3 has no name here and falls to "unknown" with the values above 5.
const char* terrain_band_name(std::uint8_t kind) {
  switch (kind) {
    case 0: return "solid_raw";
    case 1: return "guard_raw";
    case 2: return "boundary_raw";
    case 4: return "distant_visual";
    case 5: return "ring1";
    default: return "unknown";
  }
}

// One vertex strictly above zero on the plane is enough to free the whole triangle from the clip.
// A vertex exactly on the plane does not count, and a triangle without the terrain flag keeps the
// clip wherever it lies.
std::optional<TerrainHorizonClip> terrain_triangle_clip(const ScreenTriangle& triangle,
                                                        const std::optional<TerrainHorizonClip>& clip) {
  if (!clip) return std::nullopt;
  if (triangle.terrain_flag) {
    for (const ScreenVertex& v : triangle.vertices) {
      if (clip->plane.at(v.x, v.y) > 0.0f) return std::nullopt;
    }
  }
  return clip;
}

PresentResult run_terrain_raster_pass(Renderer& renderer, TerrainRasterState& state, PixelLayer& layer,
                                      std::uint32_t width, std::uint32_t height, const TerrainRasterLists& lists,
                                      const ViewportRect& viewport, std::span<float> depth, ui2d::Canvas2D& canvas,
                                      OverlayTextureCache& cache, const SkylineEdgeBlendSettings& edge_blend) {
  // Widened before the multiplication, since the product of two 32-bit sizes could wrap.
  const std::size_t pixels = std::size_t{width} * height;
  // 1. The distant layer against its own depth, reused across frames.
  if (!lists.distant.empty()) {
    const MonoInstant start = mono_now();
    std::vector<float>& distant_depth = state.distant_depth;
    // Resets every pixel to infinity while keeping the capacity. As this buffer is separate from
    // the frame's depth, distant triangles compete only with each other and cannot hide the base
    // terrain drawn next.
    distant_depth.assign(pixels, kInfinity);
    std::uint32_t writes = 0;
    for (const ScreenTriangle& t : lists.distant) {
      const RowFillStats r =
          fill(layer, viewport, width, distant_depth, t, terrain_triangle_clip(t, lists.clip), false);
      writes = sat_add_u32(writes, r.depth_pixel_writes);
    }
    add_count(renderer.stats(), &RenderStats::terrain_distant_visual_pixels, writes);
    add_elapsed(renderer.stats(), &RenderStats::terrain_distant_visual_raster_ms, start);
  }
  // 2. The terrain draw list against the frame's depth.
  {
    const MonoInstant start = mono_now();
    // Clips first, then the list (band by band on a large layer), then each
    // triangle's bookkeeping in list order.
    std::vector<std::optional<TerrainHorizonClip>>& clips = state.clips;
    std::vector<RowFillStats>& stats = state.stats;
    // Entry i of clips and stats belongs to triangle i of the base list. The three must stay the
    // same length and order, because the bookkeeping loop pairs them by index.
    clips.clear();
    for (const ScreenTriangle& t : lists.base) clips.push_back(terrain_triangle_clip(t, lists.clip));
    stats.resize(lists.base.size());
    fill_triangle_list(renderer.kept<TriangleListScratch>(), layer, viewport, lists.base, clips, width, depth, true,
                       stats, lists.pool);
    // Runs after the fill and on the calling thread, so the shared counters and the transition map
    // need no locking and log lines come out in list order.
    for (std::size_t i = 0; i < lists.base.size(); ++i) {
      if (lists.skyline_diag) {
        record_skyline_diag_sample(renderer.stats(), renderer.skyline_samples(), state.transitions, lists.base[i],
                                   clips[i], stats[i]);
      }
      add_pass_stats(renderer.stats(), renderer.phase(), stats[i]);
    }
    add_elapsed(renderer.stats(), &RenderStats::terrain_base_raster_ms, start);
  }
  // 3. Skyline edge blend.
  {
    const MonoInstant start = mono_now();
    // Must come after the base fill, whose depth tells terrain from sky, and before presentation,
    // which shows the blended colours.
    add_count(renderer.stats(), &RenderStats::terrain_skyline_edge_blend_pixels,
              blend_skyline_edges(layer, width, height, depth, edge_blend, lists.pool));
    add_elapsed(renderer.stats(), &RenderStats::terrain_skyline_edge_blend_ms, start);
  }
  // 4. Presentation.
  const MonoInstant start = mono_now();
  PresentResult result = present_layer_texture(renderer, layer, cache, canvas, viewport);
  add_elapsed(renderer.stats(), &RenderStats::terrain_blit_ms, start);
  return result;
}

namespace {

// The skyline rows of the columns [x0, x1) into `skyline`.
void find_skyline_rows(std::int64_t w, std::int64_t h, std::span<const float> depth, float min_depth, std::int64_t x0,
                       std::int64_t x1, std::span<std::int64_t> skyline) {
  // The first drawn row of every column, found row by row (rows are what
  // the buffer keeps together) until every column has one.
  std::int64_t open = x1 - x0;
  // Scanning from the top makes the first hit the highest row. The loop ends early once each
  // column in the range has one; a column without a hit keeps -1.
  for (std::int64_t y = 0; y < h && open > 0; ++y) {
    const float* row = depth.data() + y * w;
    for (std::int64_t x = x0; x < x1; ++x) {
      // Terrain nearer than min_depth does not count as skyline, so the search goes on below it.
      // Only columns in [x0, x1) are written, which lets strips share the array.
      if (skyline[x] < 0 && finite_at_least(row[x], min_depth)) {
        skyline[x] = y;
        --open;
      }
    }
  }
}

// The changed pixels of the columns [x0, x1), read from the unchanged layer.
void blend_skyline_changes(const PixelLayer& layer, std::int64_t w, std::int64_t h, std::span<const float> depth,
                           const SkylineEdgeBlendSettings& settings, std::int64_t x0, std::int64_t x1,
                           std::span<const std::int64_t> skyline,
                           std::vector<std::pair<std::size_t, std::uint32_t>>& changes) {
  const float min_depth = settings.min_depth;
  for (std::int64_t x = x0; x < x1; ++x) {
    std::int64_t lo = -1, hi = -1;
    // Looks one column to either side, possibly into another strip, so the skyline search must be
    // complete for all strips first.
    for (std::int64_t n = x - 1; n <= x + 1; ++n) {
      if (n < 0 || n >= w || skyline[n] < 0) continue;
      lo = lo < 0 ? skyline[n] : std::min(lo, skyline[n]);
      hi = std::max(hi, skyline[n]);
    }
    // Neither this column nor its neighbours has a skyline, so there is no edge to soften.
    if (lo < 0) continue;
    // The window reaches two rows past the highest and lowest of the three skylines. With rows 10,
    // 14 and 11 it covers 8 to 16, so a steep step between columns is treated along its full
    // height.
    for (std::int64_t y = std::max<std::int64_t>(lo - 2, 0); y <= std::min<std::int64_t>(hi + 2, h - 1); ++y) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      const float d = depth[i];
      const bool terrain = std::isfinite(d);
      // Near terrain is left as drawn, matching the limit used to find the skyline.
      if (terrain && d < min_depth) continue;
      const float strength = terrain ? settings.terrain_strength : settings.sky_strength;
      const std::uint32_t colour = layer.pixels[i];
      // A colour of 0 is taken as an empty pixel: it is neither blended here nor averaged in as a
      // neighbour below.
      if (strength <= 0.0f || colour == 0) continue;
      std::uint32_t sum[4] = {0, 0, 0, 0};
      std::uint32_t count = 0;
      const auto consider = [&](std::int64_t nx, std::int64_t ny) {
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
        const std::size_t j = static_cast<std::size_t>(ny * w + nx);
        const float nd = depth[j];
        // Only the other side of the edge counts: a terrain pixel gathers sky neighbours, a sky
        // pixel gathers terrain at or beyond min_depth. Pixels inside either area find none and
        // stay unchanged.
        const bool other = terrain ? !std::isfinite(nd) : finite_at_least(nd, min_depth);
        const std::uint32_t c = layer.pixels[j];
        if (!other || c == 0) return;
        for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFFu;
        ++count;
      };
      consider(x, y - 1);
      consider(x - 1, y);
      consider(x + 1, y);
      consider(x, y + 1);
      if (count == 0) continue;
      std::uint32_t average = 0;
      // Adding half the count rounds to nearest: a channel sum of 301 over 2 neighbours gives (301
      // + 1) / 2 = 151.
      for (int k = 0; k < 4; ++k) average |= ((sum[k] + count / 2) / count) << (8 * k);
      const std::uint32_t blended = lerp_argb(colour, average, strength);
      // Unchanged results are dropped, so the list length is the true number of changed pixels.
      if (blended != colour) changes.emplace_back(i, blended);
    }
  }
}

}  // namespace

std::uint32_t blend_skyline_edges(PixelLayer& layer, std::uint32_t width, std::uint32_t height,
                                  std::span<const float> depth, const SkylineEdgeBlendSettings& settings,
                                  RenderPool* pool) {
  if (!settings.enabled || (settings.terrain_strength <= 0.0f && settings.sky_strength <= 0.0f)) return 0;
  if (layer.width != width || layer.height != height) return 0;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Both buffers must hold at least width x height entries, since the loops index them without
  // further checks.
  if (pixels == 0 || pixels > depth.size() || pixels > layer.pixels.size()) return 0;
  const std::int64_t w = width, h = height;
  // Every change is read from the layer as the terrain left it and written
  // at the end; columns are independent until then, so they are shared out
  // in strips, each with its own list of changes.
  const std::size_t strips = pool != nullptr ? std::min<std::size_t>(pool->threads(), width) : 1;
  // -1 marks a column whose skyline is not found yet, or that has none.
  std::vector<std::int64_t> skyline(width, -1);
  std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> changes(strips);
  // Each strip ends where the next begins, so no column is missed or shared. Ten columns in three
  // strips give [0, 3), [3, 6) and [6, 10).
  const auto strip = [&](std::size_t k, std::int64_t& x0, std::int64_t& x1) {
    x0 = w * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(strips);
    x1 = w * static_cast<std::int64_t>(k + 1) / static_cast<std::int64_t>(strips);
  };
  const auto each_strip = [&](auto&& body) {
    if (pool != nullptr) {
      pool->run(strips, body);
    } else {
      body(std::size_t{0});
    }
  };
  // Two separate runs, because the second reads skyline rows of neighbouring strips that the first
  // writes.
  each_strip([&](std::size_t k) {
    std::int64_t x0 = 0, x1 = 0;
    strip(k, x0, x1);
    find_skyline_rows(w, h, depth, settings.min_depth, x0, x1, skyline);
  });
  each_strip([&](std::size_t k) {
    std::int64_t x0 = 0, x1 = 0;
    strip(k, x0, x1);
    blend_skyline_changes(layer, w, h, depth, settings, x0, x1, skyline, changes[k]);
  });
  std::size_t total = 0;
  for (const auto& list : changes) {
    // Written only now, so no blend ever saw an already blended neighbour. A pixel appears at most
    // once across the lists, as each column belongs to one strip.
    for (const auto& [i, c] : list) layer.pixels[i] = c;
    total += list.size();
  }
  return core::clamp_u32(total);
}

// The order of the tests decides when several apply. Skipped rows with no writes give 1; skipped
// rows with some writes give 2 if spans were skipped too, otherwise 3. So 4 skipped rows, 120
// writes and no skipped spans give 3. Class 5 is left for triangles that wrote nothing though the
// clip cut nothing.
std::uint8_t classify_skyline_sample(const ScreenTriangle& t, bool drawn_without_clip, const RowFillStats& r) {
  const bool above = t.terrain_diag && t.terrain_diag->above_horizon;
  if (t.terrain_flag && above && drawn_without_clip) return 4;
  if (r.horizon_rows_skipped != 0) {
    if (r.depth_pixel_writes == 0) return 1;
    return r.horizon_spans_skipped != 0 ? 2 : 3;
  }
  if (r.horizon_spans_skipped != 0) return 2;
  if (r.horizon_spans_clipped != 0) return 3;
  if (r.depth_pixel_writes == 0) return 5;
  return 0;
}

void record_skyline_diag_sample(RenderStats& stats, SkylineSamples& samples, SkylineTransitions& transitions,
                                const ScreenTriangle& t, const std::optional<TerrainHorizonClip>& clip,
                                const RowFillStats& r) {
  if (!t.terrain_diag) return;
  // A missing clip also covers a frame that has no clip at all, not just a triangle that was let
  // past it.
  const std::uint8_t cls = classify_skyline_sample(t, !clip.has_value(), r);
  record_skyline_band_stats(stats, t.terrain_flag ? 1 : 0, cls, t.terrain_diag->patch_kind, r.horizon_rows_skipped,
                            r.depth_pixel_writes);
  SkylineDiagSample s;
  s.diag = *t.terrain_diag;
  float x0 = t.vertices[0].x, x1 = x0, y0 = t.vertices[0].y, y1 = y0;
  for (const ScreenVertex& v : t.vertices) {
    x0 = fmin_ign(x0, v.x);
    x1 = fmax_ign(x1, v.x);
    y0 = fmin_ign(y0, v.y);
    y1 = fmax_ign(y1, v.y);
  }
  // Rounded outwards so the box covers the triangle: x from 3.2 to 7.1 is recorded as 3 to 8.
  s.x_min = floor_i32(x0);
  s.x_max = ceil_i32(x1);
  s.y_min = floor_i32(y0);
  s.y_max = ceil_i32(y1);
  s.first_row = r.first_row;
  s.last_row = r.last_row;
  s.first_drawn_row = r.first_drawn_row;
  s.last_drawn_row = r.last_drawn_row;
  s.rows_skipped = r.horizon_rows_skipped;
  s.spans_skipped = r.horizon_spans_skipped;
  s.spans_clipped = r.horizon_spans_clipped;
  s.pixel_writes = r.depth_pixel_writes;
  s.skyline_class = cls;
  s.terrain_flag = t.terrain_flag;
  if (s.rows_skipped != 0 || s.spans_skipped != 0 || s.spans_clipped != 0) samples.keep_top(s);
  // Comes last because the log line prints fields of the finished sample.
  classify_skyline_span_diag(transitions, t, cls, s);
}

void classify_skyline_span_diag(SkylineTransitions& transitions, const ScreenTriangle& t, std::uint8_t new_class,
                                const SkylineDiagSample& s) {
  if (!t.terrain_diag) return;
  const TerrainTriangleDiag& d = *t.terrain_diag;
  const SkylineTransitionKey key{d.patch_column, d.patch_row, d.triangle_index, d.patch_kind};
  // The first sighting only stores the class, with nothing to compare. A triangle absent for some
  // frames keeps its entry and is compared with that when it returns.
  const auto [it, inserted] = transitions.try_emplace(key, new_class);
  if (inserted) return;
  const std::uint8_t old = it->second;
  // Stored before the filter below, so a silent change still becomes the base of the next
  // comparison.
  it->second = new_class;
  const auto clip_class = [](std::uint8_t c) { return c >= 1 && c <= 4; };
  // A change between drawn (0) and culled (5) stays silent, while 0 to 3 or 3 to 0 is logged.
  if (old == new_class || !(clip_class(old) || clip_class(new_class))) return;
  support::write_event_line(fmt::format(
      "terrain_clip_transition band={} cell=({}, {}) tri={} policy={} from={} to={} bbox={}..{},{}..{} "
      "rows_skipped={} spans_skipped={} spans_clipped={} writes={} touches_sky={} crosses_horizon={} "
      "authored_palette=0x{:02x} base_palette=0x{:02x} sort_id={}",
      terrain_band_name(d.patch_kind), d.patch_column, d.patch_row, d.triangle_index,
      t.terrain_flag ? "preserve_sky_side" : "default", skyline_class_name(old), skyline_class_name(new_class), s.x_min,
      s.x_max, s.y_min, s.y_max, s.rows_skipped, s.spans_skipped, s.spans_clipped, s.pixel_writes,
      d.above_horizon ? 1 : 0, d.straddle ? 1 : 0, d.authored_class, d.base_class, d.tag));
}

void measure_skyline_profile(std::span<const float> depth, std::uint32_t width, std::uint32_t height,
                             SkylineProfile& profile, std::uint32_t& holes, float depth_limit) {
  // On an empty or mismatched buffer the profile and holes are left as they were.
  if (height == 0 || depth.size() != std::size_t{width} * height || width == 0) return;
  for (std::size_t k = 0; k < profile.size(); ++k) {
    // Spreads the 32 samples from the first column to the last: at width 320, k = 1 gives 319 / 31
    // = 10 and k = 31 gives 319. Below 32 columns some are sampled more than once.
    const std::uint64_t x = k * (std::uint64_t{width} - 1) / 31;
    std::uint32_t gap = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      const float d = depth[std::size_t{y} * width + x];
      if (!std::isfinite(d)) {
        // Empty pixels above the skyline are sky, so gaps are counted only once a skyline row is
        // known.
        if (profile[k] >= 0) ++gap;
        continue;
      }
      // A gap counts only when a drawn pixel closes it. Five or more empty pixels, or a gap
      // running to the bottom edge, add nothing.
      if (gap >= 1 && gap <= 4) holes = sat_add_u32(holes, gap);
      gap = 0;
      // A pixel at or beyond depth_limit does not set the skyline, though it still ends a gap.
      if (profile[k] < 0 && d < depth_limit) profile[k] = static_cast<std::int32_t>(y);
    }
  }
}

void track_skyline_profile_change(RenderStats& stats, KeptSkylineProfile& kept, const SkylineProfile& profile,
                                  const Vec3& forward, std::uint32_t width, std::uint32_t height, std::uint32_t holes) {
  if (kept.present && kept.width == width && kept.height == height) {
    const float dot = (kept.forward[0] * forward[0] + kept.forward[1] * forward[1]) + kept.forward[2] * forward[2];
    // For unit vectors this allows a turn of about 0.26 degrees. Only the direction is tested, so
    // movement of the camera still shows up as skyline change.
    if (dot >= 0.99999f) {
      std::uint32_t largest = 0;
      for (std::size_t k = 0; k < profile.size(); ++k) {
        const std::int64_t a = kept.profile[k], b = profile[k];
        std::int64_t change = 0;
        // A column with a skyline in just one of the frames is measured as if the other lay at the
        // bottom edge: row 150 against none at height 600 is a change of 450. With none in both,
        // the change stays 0.
        if (a >= 0 && b >= 0)
          change = a > b ? a - b : b - a;
        else if (a >= 0 || b >= 0)
          change = std::max<std::int64_t>(std::int64_t{height} - (a >= 0 ? a : b), 0);
        largest = std::max(largest, core::clamp_u32(static_cast<std::uint64_t>(change)));
      }
      stats.ring_skyline_max_delta_px = std::max(stats.ring_skyline_max_delta_px, largest);
      stats.ring_skyline_columns = 32;
    }
  }
  // Holes need no earlier frame, so they are recorded even when the comparison was skipped.
  stats.ring_skyline_hole_px = std::max(stats.ring_skyline_hole_px, holes);
  // Kept even after a turn or resize, so the next call compares with this frame and not with an
  // older one.
  kept.present = true;
  kept.profile = profile;
  kept.width = width;
  kept.height = height;
  kept.forward = forward;
}

}  // namespace tavu::view3d
