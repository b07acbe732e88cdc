#pragma once
// The run loop's per-frame timing record: eight loop phase durations, the 3D
// view's statistics and the tactical map's figures. Cleared at the start of
// every frame, filled while it runs, read by the diagnostics after presenting.

#include <cstdint>

#include "client/diagnostics/diagnostic_values.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::diagnostics {

struct FrameTimingRecord {
  // SDL event polling and handling.
  TimeSpan input;
  // From the end of input through the drain and the queued updates.
  TimeSpan network;
  // The frame's actions, commands and fixed-step control inputs.
  TimeSpan control;
  // Measured by the frame composer: the 3D view or full-screen map, then the 2D drawing.
  TimeSpan scene;
  TimeSpan overlay;
  // Formatting the status line and setting the window title.
  TimeSpan title;
  // The present call.
  TimeSpan present;
  // From the frame's start to the end of presenting.
  TimeSpan active;

  view3d::RenderStats render;

  TimeSpan map_total, map_terrain_raster, map_texture_upload, map_terrain_cache_blit, map_overlay, map_range_ring,
      map_labels, map_trails;
  std::uint32_t map_pixels = 0;
  std::uint32_t map_terrain_cache_hits = 0;
  std::uint32_t map_terrain_cache_misses = 0;
};

// Adds one frame into a running total: phase durations as plain sums, the
// render statistics by their own rules, map durations and counters saturating.
void accumulate_frame_timing(FrameTimingRecord& total, const FrameTimingRecord& frame);

}  // namespace tavu::diagnostics
