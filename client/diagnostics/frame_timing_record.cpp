/*
 * Adds one frame's timing record into a running total, field by field: durations go through
 * view3d::add_time, the map counters through core::add_saturating, and the render statistics
 * through their own accumulator. The frame record is only read, so the caller can go on using it
 * afterwards.
 */
#include "client/diagnostics/frame_timing_record.h"
#include "core/fixed_math.h"

namespace tavu::diagnostics {

void accumulate_frame_timing(FrameTimingRecord& total, const FrameTimingRecord& frame) {
  // Saturating like the map sums: a plain sum that wrapped would print nonsense.
  for (auto member : {&FrameTimingRecord::input, &FrameTimingRecord::network, &FrameTimingRecord::control,
                      &FrameTimingRecord::scene, &FrameTimingRecord::overlay, &FrameTimingRecord::title,
                      &FrameTimingRecord::present, &FrameTimingRecord::active}) {
    total.*member = view3d::add_time(total.*member, frame.*member);
  }
  view3d::accumulate_render_stats(total.render, frame.render);
  // Both lists name members by pointer, so a duration newly added to the record stays out of the
  // totals until it is listed here.
  for (auto member :
       {&FrameTimingRecord::map_total, &FrameTimingRecord::map_terrain_raster, &FrameTimingRecord::map_texture_upload,
        &FrameTimingRecord::map_terrain_cache_blit, &FrameTimingRecord::map_overlay, &FrameTimingRecord::map_range_ring,
        &FrameTimingRecord::map_labels, &FrameTimingRecord::map_trails}) {
    total.*member = view3d::add_time(total.*member, frame.*member);
  }
  core::add_saturating(total.map_pixels, frame.map_pixels);
  core::add_saturating(total.map_terrain_cache_hits, frame.map_terrain_cache_hits);
  core::add_saturating(total.map_terrain_cache_misses, frame.map_terrain_cache_misses);
}

}  // namespace tavu::diagnostics
