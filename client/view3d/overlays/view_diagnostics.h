#pragma once
// The switch-driven diagnostics at the end of a 3D frame: the cockpit gun
// calibration marks (where the two muzzles and their first bullet step
// project against the overlay art's gun marks, with a description line once
// per run), the terrain skyline summary and offender lines, and the render
// statistics line. Lines go to standard error unless a sink is given.

#include <cstdint>
#include <string>
#include <vector>

#include "client/view3d/overlays/aim_logs.h"
#include "client/view3d/overlays/overlay_marks.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/scene/view_frame_context.h"

namespace tavu::view3d {

// An art mark of a 640 x 480 overlay frame at a render-target preset:
// x0 + (ax x W +- 320) / 640, y0 + (ay x H +- 240) / 480.
PixelPoint gun_art_mark(std::int32_t x0, std::int32_t y0, std::uint32_t art_x, std::uint32_t art_y,
                        std::uint8_t preset);

// Runs when the frame chose a calibrated forward overlay and
// TAVU_POV_GUN_CALIBRATION_DEBUG is on (read every frame). Failed lines end
// it with their text.
PresentResult draw_gun_calibration(const ViewFrameContext& frame, const DiagLineSink& sink, OnceLatch& latch);

// "solid_raw", "boundary_raw", "guard_raw", "far_lod" or "none".
const char* dominant_skyline_band(const RenderStats& stats);
// The two summary lines and one line per offender, in order.
std::vector<std::string> skyline_diag_lines(const RenderStats& stats, std::span<const SkylineDiagSample> offenders);

// "view3d stats: " and the 92 key=value words.
std::string render_stats_line(const RenderStats& stats);

}  // namespace tavu::view3d
