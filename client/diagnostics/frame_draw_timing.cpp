/*
 * Flattens one frame's draw report and 3D statistics into the timing record, from which the
 * frame-phase line is later printed.
 */
#include "client/diagnostics/frame_draw_timing.h"

namespace tavu::diagnostics {

namespace {
// Keeps the integer seconds and nanoseconds, so rounding to float waits until the value is
// printed.
TimeSpan span_of(const hud::SpanDuration& d) { return {d.seconds, d.nanos}; }
}  // namespace

void record_frame_draw(FrameTimingRecord& record, const hud::FrameDrawReport& draw, const view3d::RenderStats& render) {
  record.scene = span_of(draw.scene);
  record.overlay = span_of(draw.overlay);
  record.render = render;
  // A frame without the map leaves the map figures at zero.
  const hud::MapRenderTiming map = draw.map_timing.value_or(hud::MapRenderTiming{});
  // The map fields are assigned even when no map was drawn; otherwise a reused record would carry
  // over an earlier frame's figures.
  record.map_total = span_of(map.total);
  record.map_terrain_raster = span_of(map.terrain_raster);
  record.map_texture_upload = span_of(map.texture_upload);
  record.map_terrain_cache_blit = span_of(map.terrain_cache_blit);
  record.map_overlay = span_of(map.overlay);
  record.map_range_ring = span_of(map.range_ring);
  record.map_labels = span_of(map.labels);
  record.map_trails = span_of(map.trails);
  record.map_pixels = map.pixels;
  record.map_terrain_cache_hits = map.terrain_cache_hits;
  record.map_terrain_cache_misses = map.terrain_cache_misses;
}

}  // namespace tavu::diagnostics
