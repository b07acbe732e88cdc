#pragma once
// Copies what the frame composer measured into the frame's timing record:
// its scene and overlay durations, the tactical map's figures when the map
// was drawn, and the 3D view's render statistics.

#include "client/diagnostics/frame_timing_record.h"
#include "client/hud/game_frame.h"

namespace tavu::diagnostics {

void record_frame_draw(FrameTimingRecord& record, const hud::FrameDrawReport& draw, const view3d::RenderStats& render);

}  // namespace tavu::diagnostics
