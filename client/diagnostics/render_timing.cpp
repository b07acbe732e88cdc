/*
 * Gathers frame timings over a window and reports them as averages, either as a log line or as a
 * short overlay text. Each frame is added to the running totals; once the summed frame intervals
 * reach the summary's interval, the figures are emitted and the window starts again from zero. The
 * overlay text outlives the window, so it can be drawn on each frame between two emissions. The
 * toggle creates or drops the whole summary, and with it the text.
 */
#include "client/diagnostics/render_timing.h"

#include <algorithm>
#include <iterator>

#include "support/log.h"
#include "core/fixed_math.h"

namespace tavu::diagnostics {

namespace {

using view3d::RenderPhase;

// Changes nothing but the overlay text; the caller clears the window afterwards.
void emit(RenderTimingSummary& s, std::FILE* err) {
  const float el = seconds_f32(s.elapsed);
  // Written as a negated comparison so that NaN is turned away together with zero, which would
  // otherwise divide the frame rate below.
  if (!(el > 0.0f)) return;
  const float n = static_cast<float>(s.frames);
  const FrameTimingRecord& t = s.totals;
  // Turns a window total into a mean per frame, with 0 for a window without frames.
  const auto per_frame = [&](float total) { return n > 0.0f ? total / n : 0.0f; };
  const auto ms = [&](TimeSpan span) { return per_frame(millis_f32(span)); };
  // With 120 frames in 2 seconds this gives 60.0. If 1200 ms of that time were active, the active
  // mean is 10.0 ms and the idle mean, from the other 800 ms, is 6.7 ms.
  const float fps = n / el;
  const float active_ms = ms(t.active);
  // Idle time is not measured; it is what remains of the elapsed time once the active time is
  // taken off.
  const float idle_ms = ms(span_minus(s.elapsed, t.active));

  if (s.mode == RenderTimingMode::Overlay) {
    // Rebuilt in place: the text keeps its storage from one emission to the next.
    if (!s.overlay_text) s.overlay_text.emplace();
    std::string& text = *s.overlay_text;
    text.clear();
    fmt::format_to(std::back_inserter(text), "FPS {:.1f}  ACT {:.1f}  IDL {:.1f}  SCN {:.1f}  HUD {:.1f}  PRE {:.1f}",
                   fps, active_ms, idle_ms, ms(t.scene), ms(t.overlay), ms(t.present));
    // Overlay mode ends here, so it writes nothing to the error stream.
    return;
  }
  const view3d::RenderStats& r = t.render;
  // Counters are averaged too, which is why they print with a decimal: 90 blits over 60 frames
  // show as 1.5.
  const auto c = [&](std::uint32_t counter) { return per_frame(static_cast<float>(counter)); };
  // The enum value is the index into the phase times, so the order of RenderPhase and the layout
  // of that array have to stay in step.
  const auto phase = [&](RenderPhase p) { return ms(r.phase_ms[static_cast<std::size_t>(p)]); };
  const auto blit = [&](RenderPhase p) { return c(r.blit(p)); };
  static thread_local fmt::memory_buffer out;  // kept, so a steady run allocates nothing
  // The static buffer still holds the previous summary's line. Being thread-local, it is not
  // shared between threads.
  out.clear();
  const auto it = std::back_inserter(out);
  // max_ms is the longest single frame interval of the window, while the other times on the line
  // are means per frame. A long stall shows there even when the mean hides it.
  fmt::format_to(it,
                 "render_timing fps={:.1f} max_ms={:.1f} active_ms={:.1f} idle_wait_ms={:.1f} input_ms={:.1f}"
                 " network_ms={:.1f} control_ms={:.1f} scene_ms={:.1f} overlay_ms={:.1f} title_ms={:.1f}"
                 " present_ms={:.1f}",
                 fps, millis_f32(s.longest), active_ms, idle_ms, ms(t.input), ms(t.network), ms(t.control), ms(t.scene),
                 ms(t.overlay), ms(t.title), ms(t.present));
  fmt::format_to(it,
                 " tris_submitted={:.1f} tris_rasterized={:.1f} depth_spans={:.1f} depth_pixel_tests={:.1f}"
                 " depth_pixel_writes={:.1f} terrain_depth_spans={:.1f} terrain_depth_pixel_tests={:.1f}"
                 " terrain_depth_pixel_writes={:.1f} terrain_depth_fast_spans={:.1f} terrain_depth_fast_pixels={:.1f}"
                 " terrain_depth_fast_eligible_spans={:.1f} terrain_depth_fast_eligible_pixels={:.1f}"
                 " terrain_depth_slow_existing_depth_spans={:.1f} terrain_depth_slow_existing_depth_pixels={:.1f}"
                 " terrain_depth_slow_color_plane_spans={:.1f} terrain_depth_slow_color_plane_pixels={:.1f}"
                 " framebuffer_blits={:.1f}",
                 c(r.tris_submitted()), c(r.tris_rasterized()), c(r.depth_spans), c(r.depth_pixel_tests),
                 c(r.depth_pixel_writes), c(r.terrain_depth_spans()), c(r.terrain_depth_pixel_tests()),
                 c(r.terrain_depth_pixel_writes()), c(r.terrain_depth_fast_spans), c(r.terrain_depth_fast_pixels),
                 c(r.terrain_depth_fast_eligible_spans), c(r.terrain_depth_fast_eligible_pixels),
                 c(r.terrain_depth_slow_existing_depth_spans), c(r.terrain_depth_slow_existing_depth_pixels),
                 c(r.terrain_depth_slow_color_plane_spans), c(r.terrain_depth_slow_color_plane_pixels),
                 c(r.framebuffer_blits));
  fmt::format_to(it,
                 " terrain_cells={:.1f} terrain_footprint_culled={:.1f} terrain_raw_cells={:.1f}"
                 " terrain_far_lod_cells={:.1f} terrain_skyline_cache_hits={:.1f} terrain_skyline_cache_misses={:.1f}"
                 " terrain_culled={:.1f} terrain_projected={:.1f} terrain_horizon_rows_skipped={:.1f}"
                 " terrain_horizon_spans_skipped={:.1f} terrain_horizon_spans_clipped={:.1f} world_seen={:.1f}"
                 " world_mesh={:.1f} world_impostor={:.1f} world_point={:.1f} world_culled={:.1f}",
                 c(r.terrain_cells), c(r.terrain_footprint_culled), c(r.terrain_raw_cells), c(r.terrain_far_lod_cells),
                 c(r.terrain_skyline_cache_hits), c(r.terrain_skyline_cache_misses), c(r.terrain_culled()),
                 c(r.terrain_projected), c(r.terrain_horizon_rows_skipped), c(r.terrain_horizon_spans_skipped),
                 c(r.terrain_horizon_spans_clipped), c(r.world_seen()), c(r.world_mesh()), c(r.world_impostor()),
                 c(r.world_point()), c(r.world_culled()));
  fmt::format_to(it,
                 " horizon_sky_spans={:.1f} horizon_sky_pixels={:.1f} horizon_sky_direct_rows={:.1f}"
                 " horizon_sky_direct_pixels={:.1f} horizon_sky_banded_spans={:.1f} horizon_sky_banded_pixels={:.1f}"
                 " horizon_ground_spans={:.1f} horizon_band_columns={:.1f} blit_horizon={:.1f} blit_terrain={:.1f}"
                 " blit_shadow={:.1f} blit_world={:.1f} blit_trail={:.1f} blit_aircraft={:.1f} blit_smoke={:.1f}"
                 " blit_projectile={:.1f} blit_debug={:.1f} blit_other={:.1f}",
                 c(r.horizon_sky_spans), c(r.horizon_sky_pixels), c(r.horizon_sky_direct_rows),
                 c(r.horizon_sky_direct_pixels), c(r.horizon_sky_banded_spans), c(r.horizon_sky_banded_pixels),
                 c(r.horizon_ground_spans), c(r.horizon_band_columns), blit(RenderPhase::Horizon),
                 blit(RenderPhase::Terrain), blit(RenderPhase::Shadow), blit(RenderPhase::World),
                 blit(RenderPhase::Trail), blit(RenderPhase::Aircraft), blit(RenderPhase::Smoke),
                 blit(RenderPhase::Projectile), blit(RenderPhase::Debug), blit(RenderPhase::Other));
  // Two sources are mixed here: whole phases come from the indexed phase times, and their parts,
  // such as sky or cell build, from spans of their own.
  fmt::format_to(it,
                 " horizon_ms={:.1f} horizon_sky_ms={:.1f} horizon_ground_ms={:.1f} horizon_band_ms={:.1f}"
                 " terrain_ms={:.1f} terrain_build_ms={:.1f} terrain_cell_build_ms={:.1f} terrain_raster_ms={:.1f}"
                 " terrain_base_raster_ms={:.1f} terrain_blit_ms={:.1f} shadow_ms={:.1f} world_ms={:.1f}"
                 " trail_ms={:.1f} aircraft_ms={:.1f} smoke_ms={:.1f} projectile_ms={:.1f} debug_ms={:.1f}"
                 " other_ms={:.1f}",
                 phase(RenderPhase::Horizon), ms(r.horizon_sky_ms), ms(r.horizon_ground_ms), ms(r.horizon_band_ms),
                 phase(RenderPhase::Terrain), ms(r.terrain_build_ms), ms(r.terrain_cell_build_ms),
                 ms(r.terrain_raster_ms), ms(r.terrain_base_raster_ms), ms(r.terrain_blit_ms),
                 phase(RenderPhase::Shadow), phase(RenderPhase::World), phase(RenderPhase::Trail),
                 phase(RenderPhase::Aircraft), phase(RenderPhase::Smoke), phase(RenderPhase::Projectile),
                 phase(RenderPhase::Debug), phase(RenderPhase::Other));
  fmt::format_to(it,
                 " map_total_ms={:.1f} map_terrain_raster_ms={:.1f} map_texture_upload_ms={:.1f}"
                 " map_terrain_cache_blit_ms={:.1f} map_terrain_cache_hits={:.1f} map_terrain_cache_misses={:.1f}"
                 " map_overlay_ms={:.1f} map_range_ring_ms={:.1f} map_labels_ms={:.1f} map_trails_ms={:.1f}"
                 " map_pixels={:.1f}",
                 ms(t.map_total), ms(t.map_terrain_raster), ms(t.map_texture_upload), ms(t.map_terrain_cache_blit),
                 c(t.map_terrain_cache_hits), c(t.map_terrain_cache_misses), ms(t.map_overlay), ms(t.map_range_ring),
                 ms(t.map_labels), ms(t.map_trails), c(t.map_pixels));
  // All the pieces go out in one call as a single line.
  support::write_line(err, {out.data(), out.size()});
}

}  // namespace

RenderTimingSummary new_render_timing_summary(RenderTimingMode mode) {
  RenderTimingSummary summary;
  summary.mode = mode;
  // Gives the overlay something to show until the first window is complete. In other modes the
  // text stays empty, and perf_overlay_text then returns nothing.
  if (mode == RenderTimingMode::Overlay) summary.overlay_text = std::string(kPerfOverlayPlaceholder);
  return summary;
}

// Call once per frame. The interval is what moves the window forward and what the frame rate is
// based on, while the record supplies the times and counters to average.
void summarise_render_timing(RenderTimingSummary& s, Duration frame_interval, const FrameTimingRecord& frame,
                             std::FILE* err) {
  const TimeSpan interval = to_span(frame_interval);
  s.elapsed = view3d::add_time(s.elapsed, interval);
  // Stops at the largest value instead of wrapping to zero, which would spoil the averages.
  core::add_saturating(s.frames, 1);
  if (span_less(s.longest, interval)) s.longest = interval;
  accumulate_frame_timing(s.totals, frame);
  // The frame that reaches the limit is part of the window, and the excess is not carried over.
  // With an interval of 1000 ms and frames of 16 ms, 62 frames make 992 ms, so the 63rd emits with
  // 1008 ms elapsed.
  if (span_less(s.elapsed, s.interval)) return;
  emit(s, err);
  // Cleared after emit has read them. Mode, interval and overlay text are kept for the next
  // window.
  s.elapsed = {};
  s.longest = {};
  s.frames = 0;
  s.totals = FrameTimingRecord{};
}

// A summary in another mode is replaced by a fresh overlay, losing its partial window; the next
// call then leaves no summary at all rather than bringing the earlier mode back.
void toggle_perf_overlay(std::optional<RenderTimingSummary>& summary) {
  if (summary && summary->mode == RenderTimingMode::Overlay) {
    summary.reset();
  } else {
    summary = new_render_timing_summary(RenderTimingMode::Overlay);
  }
}

// The view points into the summary's own string. The next emission rewrites that string and the
// toggle destroys it, so use the view before either happens.
std::optional<std::string_view> perf_overlay_text(const std::optional<RenderTimingSummary>& summary) {
  if (!summary || !summary->overlay_text) return std::nullopt;
  return *summary->overlay_text;
}

}  // namespace tavu::diagnostics
