#pragma once
// What the game frame hands to parts drawn by other areas: the 3D view and
// the help overlay. Each is reached through a small interface so the frame
// composes before they exist; the 3D view's stub draws nothing.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/ui2d/canvas.h"
#include "client/ui2d/help_tables.h"
#include "client/ui2d/screen.h"

namespace tavu::state {
struct ClientState;
}  // namespace tavu::state

namespace tavu::hud {

// Per-frame record from the main loop. The camera family (0 chase, 1 bomb,
// 3 focus, 2 POV) and look direction (0 to 6, 6 = no look input) are read
// here; the frame delta passes through to the 3D view untouched. The view's
// camera state and its own kept state travel inside the 3D view's renderer.
struct FrameViewState {
  std::uint8_t camera_family = 0;
  std::uint8_t look_direction = 6;
  std::chrono::nanoseconds frame_delta{0};
};

// The 3D view's render statistics of one frame, copied into the frame
// report; filled by the 3D view once it draws.
struct ViewRenderStats {
  std::uint64_t frames = 0;
  bool operator==(const ViewRenderStats&) const = default;
};

// The frame's choices for the 3D view, under the names the view gives
// them: the text panel shows while the HUD is not hidden, the lead cue is
// the reticle mode's, the cockpit panel variant is the autopilot mode.
struct View3dOptions {
  bool text_panel = false;
  bool nameplates = false;
  bool lead_cue = false;
  std::uint8_t camera_family = 0;
  std::uint8_t panel_variant = 0;
  std::uint8_t look_direction = 0;
  bool operator==(const View3dOptions&) const = default;
};

// The 3D view of a frame: draws into the scene rectangle, with the marks
// sized for the screen's preset, and returns this
// thread's statistics record, or the error that ends the frame. It owns
// its view resources (textures, camera state) between frames.
class View3dRenderer {
 public:
  virtual ~View3dRenderer() = default;
  virtual std::expected<ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D& canvas,
                                                                           const state::ClientState& state,
                                                                           const SDL_Rect& rect, ui2d::Screen screen,
                                                                           const View3dOptions& options,
                                                                           const FrameViewState& view) = 0;
};

// Draws nothing: the frame's clear colour shows where the view would be.
class StubView3dRenderer final : public View3dRenderer {
 public:
  std::expected<ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D&, const state::ClientState&,
                                                                   const SDL_Rect&, ui2d::Screen, const View3dOptions&,
                                                                   const FrameViewState&) override {
    return ViewRenderStats{};
  }
};

// The framed help overlay: title, the help sections in two columns, the
// controller panel when asked, and the footer. The frame draws it with
// `ui2d::draw_controls_overlay` unless a test puts its own here.
using ReplayOverlayDrawer = std::function<ui2d::DrawResult(
    ui2d::Canvas2D& canvas, ui2d::Screen screen, std::string_view title, std::span<const ui2d::HelpSection> sections,
    bool controller_panel, std::string_view footer)>;

// The replay's playback status as the frame shows it; built by the replay
// area so the HUD needs no link to it.
struct ReplayStatusView {
  std::string label;
  bool playing = false;
  std::uint32_t current_tick = 0;
  std::uint32_t first_tick = 0;
  std::uint32_t last_tick = 0;
  std::string speed_label;
  std::optional<std::string> focus_name;
  bool degraded = false;
  std::uint64_t warning_count = 0;
};

}  // namespace tavu::hud
