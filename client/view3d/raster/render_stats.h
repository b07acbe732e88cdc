#pragma once
// The per-frame render statistics of the 3D view: durations of phases and
// sub-steps and counters of triangles, spans, pixels, terrain cells and
// uploads. The renderer holds the frame's record and the phase being drawn;
// the pool's bands count into records of their own, summed in band order.
// Every addition saturates. Also the frame's clip offender list: the eight
// worst terrain triangles.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "client/protocol/tick_time.h"
#include "client/view3d/raster/row_fill_stats.h"
#include "client/view3d/raster/skyline_diag_sample.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

struct ViewProjection;

using MonoInstant = protocol::SteadyInstant;
inline MonoInstant mono_now() { return std::chrono::steady_clock::now(); }

// Seconds and nanoseconds (0..999,999,999); additions saturate at the largest span.
struct TimeSpan {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const TimeSpan&) const = default;
  static constexpr TimeSpan max() { return {0xFFFFFFFFFFFFFFFFull, 999999999u}; }
  static TimeSpan from(std::chrono::nanoseconds d);
};
TimeSpan add_time(TimeSpan a, TimeSpan b);

inline constexpr std::size_t kRenderPhaseCount = 10;
// horizon, terrain, shadow, world, trail, aircraft, smoke, projectile, debug, other
enum class RenderPhase : std::uint8_t {
  Horizon,
  Terrain,
  Shadow,
  World,
  Trail,
  Aircraft,
  Smoke,
  Projectile,
  Debug,
  Other
};

struct RenderStats {
  // Durations, in the record's order.
  TimeSpan horizon_sky_ms, horizon_ground_ms, horizon_band_ms, terrain_build_ms, terrain_cell_build_ms,
      terrain_raster_ms, terrain_base_raster_ms, terrain_skyline_edge_blend_ms, aircraft_edge_blend_ms,
      terrain_distant_visual_build_ms, terrain_ring1_build_ms, terrain_distant_visual_raster_ms, terrain_blit_ms,
      scene_composite_ms, contact_label_ms, reticle_ms, damage_flash_ms, cockpit_ms, world_legend_ms;
  std::array<TimeSpan, kRenderPhaseCount> phase_ms{};  // horizon_ms .. other_ms

  std::array<std::uint32_t, kRenderPhaseCount> phase_depth_spans{}, phase_depth_pixel_tests{},
      phase_depth_pixel_writes{}, phase_blits{};

  std::uint32_t submitted = 0, inside = 0, outside = 0, straddle = 0;
  std::uint32_t terrain_cells = 0, terrain_footprint_culled = 0, terrain_raw_cells = 0, terrain_far_lod_cells = 0,
                terrain_distant_visual_cells = 0, terrain_ring1_cells = 0, terrain_ring1_pinned_cells = 0,
                ring1_block_builds = 0, ring_stitched_quads = 0, ring_fine_adds = 0, ring_fine_removes = 0;
  std::uint32_t ring_skyline_max_delta_px = 0, ring_skyline_columns = 0, ring_skyline_hole_px = 0;
  std::uint32_t terrain_skyline_cache_hits = 0, terrain_skyline_cache_misses = 0, terrain_skyline_edge_blend_pixels = 0,
                aircraft_edge_blend_pixels = 0, terrain_distant_visual_pixels = 0, terrain_quads_culled = 0,
                terrain_projected = 0, terrain_distant_visual_projected = 0;
  std::uint32_t terrain_horizon_rows_skipped = 0, terrain_horizon_spans_skipped = 0, terrain_horizon_spans_clipped = 0;
  float agl_mm = 0, visible_radius_mm = 0, solid_radius_mm = 0;
  std::uint32_t horizon_clip = 0, far_lod = 0;
  std::uint32_t raw_solid_cells = 0, raw_guard_cells = 0, raw_boundary_cells = 0;
  std::array<std::uint32_t, 4> horizon_cross_tris{};  // solid, guard, boundary, far LOD
  std::array<std::uint32_t, 4> sky_side_tris{};
  std::uint32_t rows_default = 0, rows_preserve = 0;
  std::array<std::uint32_t, 4> band_rows{};    // rows_solid .. rows_far_lod
  std::array<std::uint32_t, 4> band_writes{};  // writes_solid .. writes_far_lod
  std::uint32_t preserve_tris = 0, preserved_sky_side_tris = 0, default_tris = 0;
  std::uint32_t terrain_depth_fast_spans = 0, terrain_depth_fast_pixels = 0, terrain_depth_fast_eligible_spans = 0,
                terrain_depth_fast_eligible_pixels = 0, terrain_depth_slow_existing_depth_spans = 0,
                terrain_depth_slow_existing_depth_pixels = 0, terrain_depth_slow_color_plane_spans = 0,
                terrain_depth_slow_color_plane_pixels = 0;
  std::uint32_t world_instances_considered = 0, world_instances_culled = 0, world_instances_mesh = 0,
                world_instances_impostor = 0, world_instances_point = 0;
  std::uint32_t backface_culled = 0, rasterized = 0;
  std::uint32_t depth_spans = 0, depth_pixel_tests = 0, depth_pixel_writes = 0;
  std::uint32_t framebuffer_blits = 0;
  std::uint32_t horizon_sky_spans = 0, horizon_sky_pixels = 0, horizon_sky_direct_rows = 0,
                horizon_sky_direct_pixels = 0, horizon_sky_banded_spans = 0, horizon_sky_banded_pixels = 0,
                horizon_ground_spans = 0, horizon_band_columns = 0;

  bool operator==(const RenderStats&) const = default;

  // Names the logs use for the same fields.
  std::uint32_t tris_submitted() const { return submitted; }
  std::uint32_t tris_rasterized() const { return rasterized; }
  std::uint32_t world_seen() const { return world_instances_considered; }
  std::uint32_t world_culled() const { return world_instances_culled; }
  std::uint32_t world_mesh() const { return world_instances_mesh; }
  std::uint32_t world_impostor() const { return world_instances_impostor; }
  std::uint32_t world_point() const { return world_instances_point; }
  std::uint32_t terrain_culled() const { return terrain_quads_culled; }
  std::uint32_t terrain_depth_spans() const { return phase_depth_spans[1]; }
  std::uint32_t terrain_depth_pixel_tests() const { return phase_depth_pixel_tests[1]; }
  std::uint32_t terrain_depth_pixel_writes() const { return phase_depth_pixel_writes[1]; }
  std::uint32_t smoke_depth_spans() const { return phase_depth_spans[6]; }
  std::uint32_t smoke_depth_pixel_tests() const { return phase_depth_pixel_tests[6]; }
  std::uint32_t smoke_depth_pixel_writes() const { return phase_depth_pixel_writes[6]; }
  std::uint32_t blit(RenderPhase phase) const { return phase_blits[static_cast<std::size_t>(phase)]; }
};

// The time from `start` to now (zero if the clock reads earlier), and
// saturating additions to one of the record's times or counters.
TimeSpan span_since(MonoInstant start);
void add_time(RenderStats& stats, TimeSpan RenderStats::*field, TimeSpan span);
void add_count(RenderStats& stats, std::uint32_t RenderStats::*field, std::uint64_t n);
// Adds one to a counter that wraps.
inline void step_count(RenderStats& stats, std::uint32_t RenderStats::*field) { stats.*field += 1; }

// `phase` is the render phase being drawn (0..9; others count as 9).
void add_pass_stats(RenderStats& stats, std::uint8_t phase, const RowFillStats& fill);
void record_sky_fill_stats(RenderStats& stats, std::uint32_t pixels);
// Policy 1 is "preserve_sky_side"; state 4 "preserved_sky_side"; bands 0..3 count.
void record_skyline_band_stats(RenderStats& stats, std::uint8_t policy, std::uint8_t state, std::uint8_t band,
                               std::uint32_t rows, std::uint32_t pixel_writes);
void record_terrain_patch_stats(RenderStats& stats, std::uint8_t band, bool crosses_horizon, bool sky_side);
void record_terrain_stage_time(RenderStats& stats, MonoInstant start, MonoInstant now, TimeSpan cell_build,
                               std::uint32_t projected, std::uint32_t distant_visual_items);
void record_aircraft_edge_blend(RenderStats& stats, std::uint32_t changed_pixels, MonoInstant start, MonoInstant now);
// world may be null (ground 0). horizon_clip_enabled is the terrain setting's current value.
void record_terrain_view_stats(RenderStats& stats, const assets::CanonicalWorld* world, const ViewProjection& view,
                               std::int32_t visible_radius_cells, std::int32_t solid_radius_cells, float cell_size,
                               std::uint8_t far_lod, bool horizon_clip_enabled);
void accumulate_render_stats(RenderStats& total, const RenderStats& frame);
TimeSpan sum_phase_durations(const RenderStats& stats);
// The record with every duration 0: what two drawings of one frame must share.
RenderStats without_durations(RenderStats stats);

// The frame's clip offender list: at most eight, highest score first, ties in arrival order.
class SkylineSamples {
 public:
  void keep_top(const SkylineDiagSample& sample);
  void clear() { kept_.clear(); }
  std::span<const SkylineDiagSample> kept() const { return kept_; }

 private:
  std::vector<SkylineDiagSample> kept_;
};

}  // namespace tavu::view3d
