/*
 * Gathers what drawing a frame cost into a RenderStats record, then folds such records into a
 * running total. The record functions add to the record they are handed, while the terrain view
 * group is overwritten with the latest values. Two tables of member pointers drive the folding and
 * the clearing of durations, so a field takes part by being listed there. Additions stop at the
 * largest value instead of wrapping, so a long total can stall but not fall back to a small
 * number. Separately, SkylineSamples keeps a short ranked list of terrain samples, ordered by
 * skyline_sample_score.
 */
#include "client/view3d/raster/render_stats.h"

#include <algorithm>

#include "assets/terrain_queries.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1000000000u;

void add(std::uint32_t& field, std::uint32_t value) { field = sat_add_u32(field, value); }

// A phase of 10 or more lands in the last slot, so 12 counts as 9 and the per-phase arrays are not
// indexed past their end.
std::size_t phase_index(std::uint8_t phase) { return phase < kRenderPhaseCount ? phase : kRenderPhaseCount - 1; }

TimeSpan elapsed(MonoInstant start, MonoInstant now) { return now > start ? TimeSpan::from(now - start) : TimeSpan{}; }

using SpanField = TimeSpan RenderStats::*;
// Both accumulate_render_stats and without_durations walk this table. A new TimeSpan field left
// out of it would be missing from totals and would survive the clearing. The phase_ms array is
// handled beside it in both places.
constexpr SpanField kSpanFields[] = {
    &RenderStats::horizon_sky_ms,         &RenderStats::horizon_ground_ms,
    &RenderStats::horizon_band_ms,        &RenderStats::terrain_build_ms,
    &RenderStats::terrain_cell_build_ms,  &RenderStats::terrain_raster_ms,
    &RenderStats::terrain_base_raster_ms, &RenderStats::terrain_skyline_edge_blend_ms,
    &RenderStats::aircraft_edge_blend_ms, &RenderStats::terrain_distant_visual_build_ms,
    &RenderStats::terrain_ring1_build_ms, &RenderStats::terrain_distant_visual_raster_ms,
    &RenderStats::terrain_blit_ms,        &RenderStats::scene_composite_ms,
    &RenderStats::contact_label_ms,       &RenderStats::reticle_ms,
    &RenderStats::damage_flash_ms,        &RenderStats::cockpit_ms,
    &RenderStats::world_legend_ms,
};

using CounterField = std::uint32_t RenderStats::*;
// Counters that accumulate_render_stats adds up. The ring_skyline maxima, horizon_clip and far_lod
// are absent because they merge by other rules, and the array counters have their own loops.
constexpr CounterField kSummedCounters[] = {
    &RenderStats::submitted,
    &RenderStats::inside,
    &RenderStats::outside,
    &RenderStats::straddle,
    &RenderStats::terrain_cells,
    &RenderStats::terrain_footprint_culled,
    &RenderStats::terrain_raw_cells,
    &RenderStats::terrain_far_lod_cells,
    &RenderStats::terrain_distant_visual_cells,
    &RenderStats::terrain_ring1_cells,
    &RenderStats::terrain_ring1_pinned_cells,
    &RenderStats::ring1_block_builds,
    &RenderStats::ring_stitched_quads,
    &RenderStats::ring_fine_adds,
    &RenderStats::ring_fine_removes,
    &RenderStats::terrain_skyline_cache_hits,
    &RenderStats::terrain_skyline_cache_misses,
    &RenderStats::terrain_skyline_edge_blend_pixels,
    &RenderStats::aircraft_edge_blend_pixels,
    &RenderStats::terrain_distant_visual_pixels,
    &RenderStats::terrain_quads_culled,
    &RenderStats::terrain_projected,
    &RenderStats::terrain_distant_visual_projected,
    &RenderStats::terrain_horizon_rows_skipped,
    &RenderStats::terrain_horizon_spans_skipped,
    &RenderStats::terrain_horizon_spans_clipped,
    &RenderStats::raw_solid_cells,
    &RenderStats::raw_guard_cells,
    &RenderStats::raw_boundary_cells,
    &RenderStats::rows_default,
    &RenderStats::rows_preserve,
    &RenderStats::preserve_tris,
    &RenderStats::preserved_sky_side_tris,
    &RenderStats::default_tris,
    &RenderStats::terrain_depth_fast_spans,
    &RenderStats::terrain_depth_fast_pixels,
    &RenderStats::terrain_depth_fast_eligible_spans,
    &RenderStats::terrain_depth_fast_eligible_pixels,
    &RenderStats::terrain_depth_slow_existing_depth_spans,
    &RenderStats::terrain_depth_slow_existing_depth_pixels,
    &RenderStats::terrain_depth_slow_color_plane_spans,
    &RenderStats::terrain_depth_slow_color_plane_pixels,
    &RenderStats::world_instances_considered,
    &RenderStats::world_instances_culled,
    &RenderStats::world_instances_mesh,
    &RenderStats::world_instances_impostor,
    &RenderStats::world_instances_point,
    &RenderStats::backface_culled,
    &RenderStats::rasterized,
    &RenderStats::depth_spans,
    &RenderStats::depth_pixel_tests,
    &RenderStats::depth_pixel_writes,
    &RenderStats::framebuffer_blits,
    &RenderStats::horizon_sky_spans,
    &RenderStats::horizon_sky_pixels,
    &RenderStats::horizon_sky_direct_rows,
    &RenderStats::horizon_sky_direct_pixels,
    &RenderStats::horizon_sky_banded_spans,
    &RenderStats::horizon_sky_banded_pixels,
    &RenderStats::horizon_ground_spans,
    &RenderStats::horizon_band_columns,
};

using CounterArray4 = std::array<std::uint32_t, 4> RenderStats::*;
using CounterArray10 = std::array<std::uint32_t, kRenderPhaseCount> RenderStats::*;

}  // namespace

TimeSpan TimeSpan::from(std::chrono::nanoseconds d) {
  const auto n = d.count();
  // The count is signed, so a negative one must stop here: cast to unsigned it would become an
  // enormous span.
  if (n <= 0) return {};
  // 2,500,000,000 ns becomes 2 seconds and 500,000,000 nanos, which keeps nanos below one second
  // as add_time expects.
  return {static_cast<std::uint64_t>(n) / kNanosPerSecond, static_cast<std::uint32_t>(n % kNanosPerSecond)};
}

// Adds with a carry: 1 s 700,000,000 plus 2 s 600,000,000 gives 1,300,000,000 nanos, stored as 4 s
// 300,000,000. Both inputs must already have nanos below 1e9, since at most one second is carried.
TimeSpan add_time(TimeSpan a, TimeSpan b) {
  std::uint64_t seconds = 0;
  if (__builtin_add_overflow(a.seconds, b.seconds, &seconds)) return TimeSpan::max();
  std::uint32_t nanos = a.nanos + b.nanos;  // both below 1e9: no wrap
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    // The carry can overflow even when the sum of the seconds did not, so it needs its own check.
    if (__builtin_add_overflow(seconds, 1u, &seconds)) return TimeSpan::max();
  }
  return {seconds, nanos};
}

std::uint32_t skyline_sample_score(const SkylineDiagSample& s) {
  // Two rows skipped, three spans skipped, one span clipped and no pixel written score 2000 + 300
  // + 10 + 1 = 2311. The weights are not strict tiers: eleven skipped spans (1100) outrank one
  // skipped row (1000). The products are taken in 64 bits because 5,000,000 rows times 1000 would
  // already wrap 32.
  const std::uint64_t score = std::uint64_t{s.rows_skipped} * 1000 + std::uint64_t{s.spans_skipped} * 100 +
                              std::uint64_t{s.spans_clipped} * 10 + (s.pixel_writes == 0 ? 1 : 0);
  return core::clamp_u32(score);
}

TimeSpan span_since(MonoInstant start) {
  const MonoInstant end = mono_now();
  return end > start ? TimeSpan::from(end - start) : TimeSpan{};
}

void add_time(RenderStats& stats, TimeSpan RenderStats::*field, TimeSpan span) {
  stats.*field = add_time(stats.*field, span);
}

void add_count(RenderStats& stats, std::uint32_t RenderStats::*field, std::uint64_t n) {
  // The 64-bit count is clamped before the addition; a plain narrowing would turn 4,294,967,296
  // into 0.
  stats.*field = sat_add_u32(stats.*field, core::clamp_u32(n));
}

void add_pass_stats(RenderStats& s, std::uint8_t phase, const RowFillStats& f) {
  // Each call counts as one rasterized item, even when the fill reports no spans or pixels.
  add(s.rasterized, 1);
  add(s.depth_spans, f.depth_spans);
  add(s.depth_pixel_tests, f.depth_pixel_tests);
  add(s.depth_pixel_writes, f.depth_pixel_writes);
  const std::size_t p = phase_index(phase);
  // The depth counts are booked twice, once in the frame-wide counters above and once under the
  // phase. The terrain counters further down are added whatever the phase is.
  add(s.phase_depth_spans[p], f.depth_spans);
  add(s.phase_depth_pixel_tests[p], f.depth_pixel_tests);
  add(s.phase_depth_pixel_writes[p], f.depth_pixel_writes);
  add(s.terrain_horizon_rows_skipped, f.horizon_rows_skipped);
  add(s.terrain_horizon_spans_skipped, f.horizon_spans_skipped);
  add(s.terrain_horizon_spans_clipped, f.horizon_spans_clipped);
  add(s.terrain_depth_fast_spans, f.fast_spans);
  add(s.terrain_depth_fast_pixels, f.fast_pixels);
  add(s.terrain_depth_fast_eligible_spans, f.fast_eligible_spans);
  add(s.terrain_depth_fast_eligible_pixels, f.fast_eligible_pixels);
  add(s.terrain_depth_slow_existing_depth_spans, f.existing_depth_spans);
  add(s.terrain_depth_slow_existing_depth_pixels, f.existing_depth_pixels);
  add(s.terrain_depth_slow_color_plane_spans, f.color_plane_spans);
  add(s.terrain_depth_slow_color_plane_pixels, f.color_plane_pixels);
}

// One call stands for one directly filled row that is also one span, so the span and direct row
// counters rise together and the pixels go into both the total and the direct count.
void record_sky_fill_stats(RenderStats& s, std::uint32_t pixels) {
  add(s.horizon_sky_spans, 1);
  add(s.horizon_sky_pixels, pixels);
  add(s.horizon_sky_direct_rows, 1);
  add(s.horizon_sky_direct_pixels, pixels);
}

void record_skyline_band_stats(RenderStats& s, std::uint8_t policy, std::uint8_t state, std::uint8_t band,
                               std::uint32_t rows, std::uint32_t pixel_writes) {
  if (policy == 1) {
    add(s.preserve_tris, 1);
    // The state matters only under policy 1; under other policies it is ignored.
    if (state == 4) add(s.preserved_sky_side_tris, 1);
    add(s.rows_preserve, rows);
  } else {
    add(s.default_tris, 1);
    add(s.rows_default, rows);
  }
  // A band of 4 or more still counts in the triangle and row totals above, but has no slot in the
  // per-band arrays.
  if (band < 4) {
    add(s.band_rows[band], rows);
    add(s.band_writes[band], pixel_writes);
  }
}

void record_terrain_patch_stats(RenderStats& s, std::uint8_t band, bool crosses_horizon, bool sky_side) {
  // Here an out-of-range band drops the patch entirely. For a valid band the two flags are
  // independent, so one patch can count in both arrays.
  if (band >= 4) return;
  if (crosses_horizon) add(s.horizon_cross_tris[band], 1);
  if (sky_side) add(s.sky_side_tris[band], 1);
}

void record_terrain_stage_time(RenderStats& s, MonoInstant start, MonoInstant now, TimeSpan cell_build,
                               std::uint32_t projected, std::uint32_t distant_visual_items) {
  s.terrain_build_ms = add_time(s.terrain_build_ms, elapsed(start, now));
  // The cell build time is added as the caller measured it and is not subtracted from the build
  // time above.
  s.terrain_cell_build_ms = add_time(s.terrain_cell_build_ms, cell_build);
  add(s.terrain_projected, projected);
  add(s.terrain_distant_visual_projected, distant_visual_items);
}

void record_aircraft_edge_blend(RenderStats& s, std::uint32_t changed_pixels, MonoInstant start, MonoInstant now) {
  add(s.aircraft_edge_blend_pixels, changed_pixels);
  s.aircraft_edge_blend_ms = add_time(s.aircraft_edge_blend_ms, elapsed(start, now));
}

void record_terrain_view_stats(RenderStats& s, const assets::CanonicalWorld* world, const ViewProjection& view,
                               std::int32_t visible_radius_cells, std::int32_t solid_radius_cells, float cell_size,
                               std::uint8_t far_lod, bool horizon_clip_enabled) {
  // The ground is sampled directly below the eye: eye[0] and eye[1] give the position and eye[2]
  // the height.
  const float ground =
      world != nullptr ? assets::terrain_height_flattened(*world, view.eye[0], view.eye[1]).height : 0.0f;
  const float agl = view.eye[2] - ground;
  // An eye at or below the ground is recorded as height 0, not as a negative height.
  s.agl_mm = agl > 0.0f ? agl : 0.0f;
  // Negative cell counts are treated as 0; 12 cells of size 250 give a radius of 3000.
  s.visible_radius_mm = cell_size * static_cast<float>(std::max(visible_radius_cells, 0));
  s.solid_radius_mm = cell_size * static_cast<float>(std::max(solid_radius_cells, 0));
  s.horizon_clip = horizon_clip_enabled ? 1 : 0;
  s.far_lod = far_lod;
}

void accumulate_render_stats(RenderStats& total, const RenderStats& frame) {
  for (SpanField f : kSpanFields) total.*f = add_time(total.*f, frame.*f);
  for (std::size_t i = 0; i < kRenderPhaseCount; ++i)
    total.phase_ms[i] = add_time(total.phase_ms[i], frame.phase_ms[i]);
  for (CounterField f : kSummedCounters) add(total.*f, frame.*f);
  // The per-phase and per-band arrays are summed slot by slot, so their indices keep their meaning
  // in the total.
  for (CounterArray10 f : {&RenderStats::phase_depth_spans, &RenderStats::phase_depth_pixel_tests,
                           &RenderStats::phase_depth_pixel_writes, &RenderStats::phase_blits}) {
    for (std::size_t i = 0; i < kRenderPhaseCount; ++i) add((total.*f)[i], (frame.*f)[i]);
  }
  for (CounterArray4 f : {&RenderStats::horizon_cross_tris, &RenderStats::sky_side_tris, &RenderStats::band_rows,
                          &RenderStats::band_writes}) {
    for (std::size_t i = 0; i < 4; ++i) add((total.*f)[i], (frame.*f)[i]);
  }
  // Extremes, not sums.
  total.ring_skyline_max_delta_px = std::max(total.ring_skyline_max_delta_px, frame.ring_skyline_max_delta_px);
  total.ring_skyline_columns = std::max(total.ring_skyline_columns, frame.ring_skyline_columns);
  total.ring_skyline_hole_px = std::max(total.ring_skyline_hole_px, frame.ring_skyline_hole_px);
  // The view group describes one frame: the last frame that had a terrain view.
  if (frame.agl_mm > 0.0f || frame.visible_radius_mm > 0.0f) {
    // The five values are copied together so that they describe the same frame. A record with zero
    // height and zero visible radius leaves the earlier group in place, and the order in which
    // records are folded in decides which view remains.
    total.agl_mm = frame.agl_mm;
    total.visible_radius_mm = frame.visible_radius_mm;
    total.solid_radius_mm = frame.solid_radius_mm;
    total.horizon_clip = frame.horizon_clip;
    total.far_lod = frame.far_lod;
  }
}

// Works on a copy, so the caller's record keeps its times. Counters and view values stay, which
// lets the result be compared with == across runs whose timing differs.
RenderStats without_durations(RenderStats stats) {
  for (SpanField f : kSpanFields) stats.*f = {};
  stats.phase_ms = {};
  return stats;
}

// Adds the ten phase times and the six steps listed below. The horizon and terrain sub-step times
// and the edge blend times are left out, so this is not the sum of every duration in the record.
TimeSpan sum_phase_durations(const RenderStats& s) {
  TimeSpan sum;
  for (const TimeSpan& t : s.phase_ms) sum = add_time(sum, t);
  for (SpanField f : {&RenderStats::scene_composite_ms, &RenderStats::contact_label_ms, &RenderStats::reticle_ms,
                      &RenderStats::damage_flash_ms, &RenderStats::cockpit_ms, &RenderStats::world_legend_ms}) {
    sum = add_time(sum, s.*f);
  }
  return sum;
}

// Relies on kept_ already being sorted from high to low, which each call preserves. The push can
// move the storage, so a span obtained earlier from kept() must not be used afterwards.
void SkylineSamples::keep_top(const SkylineDiagSample& sample) {
  kept_.push_back(sample);
  // One insertion step: the newcomer moves ahead of every lower score.
  std::size_t i = kept_.size() - 1;
  const std::uint32_t score = skyline_sample_score(sample);
  // The strict comparison leaves equal scores in arrival order: with 50, 30, 20 kept, a new 30
  // stops in third place, behind the older 30.
  while (i > 0 && skyline_sample_score(kept_[i - 1]) < score) {
    std::swap(kept_[i - 1], kept_[i]);
    --i;
  }
  // The ninth entry is the lowest after the insertion, so cutting the tail drops the right one.
  // With a full list, a newcomer that only ties the eighth score is the one dropped.
  if (kept_.size() > 8) kept_.resize(8);
}

}  // namespace tavu::view3d
