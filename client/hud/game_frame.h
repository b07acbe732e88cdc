#pragma once
// One complete game frame: the tactical map or the 3D view, then the 2D
// elements in their fixed order (ready room, readout strip with the HUD
// column and key hints, prompt, feed, deploy bar, roster, help, menu,
// notice, replay status). Keeps no state between frames.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "assets/canonical_world.h"
#include "client/hud/frame_seams.h"
#include "client/hud/tactical_map.h"
#include "client/input/flight_control_state.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/controls_overlay.h"
#include "support/env.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

struct FrameDrawReport {
  // The 3D view's statistics, or the map's timing when the map was drawn.
  std::optional<ViewRenderStats> view_stats;
  std::optional<MapRenderTiming> map_timing;
  SpanDuration scene;
  SpanDuration overlay;
};

// Everything one frame reads, borrowed for the call.
struct GameFrameInputs {
  GameFrameInputs(const state::ClientState& s, const input::FlightControlState& c) : state(s), controls(c) {}

  const state::ClientState& state;
  const input::FlightControlState& controls;
  // The layout of the render target in force.
  ui2d::Screen screen;
  // The assets flag (cockpit glyph sheets loaded), the content label and the
  // loaded world (none without one).
  bool assets_flag = false;
  std::string_view content_label;
  const assets::CanonicalWorld* world = nullptr;
  bool map_open = false;
  std::uint8_t map_zoom = 1;
  bool immediate_map = false;
  FrameViewState view;
  std::optional<std::string_view> notice;
  const ReplayStatusView* replay = nullptr;
  // The performance overlay's one-line text, drawn last in the top-left corner.
  std::optional<std::string_view> perf_overlay;
  std::chrono::steady_clock::time_point now{};
};

// The parts of a frame other areas draw, the clock and the environment.
struct GameFrameSeams {
  View3dRenderer* view3d = nullptr;  // none: nothing drawn for the view
  ReplayOverlayDrawer replay_overlay = ui2d::draw_controls_overlay;
  MonotonicClock clock = steady_monotonic_clock();
  support::EnvLookup env = support::process_env();
  // Helpers for the map raster's rows; empty: the calling thread alone.
  ui2d::RowBands row_bands;
};

std::expected<FrameDrawReport, std::string> draw_game_frame(ui2d::Canvas2D& canvas, MapRasterCache& map_cache,
                                                            const GameFrameInputs& in, const GameFrameSeams& seams);

// The small texts of the frame.
bool nameplates_enabled(bool toggle, const support::EnvLookup& env);
std::string heading_text(std::int32_t yaw_mdeg);
std::string speed_text(const protocol::FixedVec3& velocity);
std::string attitude_text(std::int32_t mdeg);
std::string vertical_speed_text(std::int32_t vz_mm_s);
std::string replay_status_line(const ReplayStatusView& status);

}  // namespace tavu::hud
