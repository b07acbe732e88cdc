#pragma once
// The gate windows' screens ("TAVU Server" while the bootstrap service cannot
// be reached, "TAVU Update" while an update is required or the release check
// failed): the texts, the eight lines, one frame's drawing and the window
// set-up both windows share. Main thread only.

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/bootstrap/release_check.h"
#include "client/bootstrap/update_status.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::bootstrap {

inline constexpr std::string_view GATE_TITLE_LINE = "TAVU";
inline constexpr std::string_view kServerWindowTitle = "TAVU Server";
inline constexpr std::string_view kUpdateWindowTitle = "TAVU Update";

struct UpdateScreen {
  std::string installed_label;
  std::string latest_version;
  std::string required_version;
  std::string protocol_line;
  std::string platform_line;
  std::string detail_line;
  std::optional<std::string> download_page;
  std::string title;
  std::string key_hint;
  bool operator==(const UpdateScreen&) const = default;
};

// The update screen of a release check result, or none when the client is
// current. `installed_version` is the client's own version text; the failure
// screens show it. Never fails.
std::optional<UpdateScreen> build_update_status_lines(const std::expected<UpdateStatus, ReleaseMetadataError>& result,
                                                      const std::optional<std::string>& download_candidate,
                                                      std::string_view installed_version);

struct GateServerUnavailable {
  std::string message;  // the bootstrap failure's text
  bool operator==(const GateServerUnavailable&) const = default;
};

struct GateUpdate {
  std::string title;
  std::string installed_label;
  std::string latest_version;
  std::string required_version;
  std::string protocol_line;
  std::string platform_line;
  std::string key_hint;
  std::string detail_line;
  bool operator==(const GateUpdate&) const = default;
};

using GateScreen = std::variant<GateServerUnavailable, GateUpdate>;

GateUpdate gate_update_of(const UpdateScreen& screen);

// Exactly eight lines, line 0 first.
std::array<std::string, 8> gate_screen_lines(const GateScreen& screen);
// The same lines under the name the client run uses.
inline std::array<std::string, 8> draw_gate_screen(const GateScreen& screen) { return gate_screen_lines(screen); }

// One frame without presenting it: background, translucent panel, outline,
// eight lines. A preset past the presets reads as 0. The first failing
// call ends the frame with its text.
ui2d::DrawResult draw_gate_frame(ui2d::Canvas2D& canvas, const GateScreen& screen, std::uint8_t preset);

struct GatePanelLayout {
  SDL_Rect panel;
  std::int32_t text_x = 0;
  std::int32_t first_line_y = 0;
  std::int32_t line_step = 0;
  std::int32_t title_scale = 0;
  std::int32_t line_scale = 0;
  std::int32_t text_width = 0;
};
GatePanelLayout gate_panel_layout(std::uint8_t preset);

// The gates come before a render target is chosen: their windows take the
// first preset.
inline constexpr ui2d::Screen kGateScreen{};

struct GateWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const GateWindowSize&) const = default;
};
// 4:3 inside the smaller of the desktop mode and 1280x960; 1280x960 when the
// display mode could not be queried.
GateWindowSize gate_window_size(std::optional<GateWindowSize> desktop);

// A gate window: SDL's video and event subsystems, the window, its renderer
// (vsync, alpha blending, the preset's logical size). Everything it brought
// up is released when it is dropped, so SDL stays usable for the next window.
class GateWindow {
 public:
  static std::expected<std::unique_ptr<GateWindow>, std::string> open(std::string_view title, ui2d::Screen screen);
  GateWindow(const GateWindow&) = delete;
  GateWindow& operator=(const GateWindow&) = delete;
  ~GateWindow();

  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  // draw_gate_frame, then present.
  ui2d::DrawResult show(const GateScreen& screen);

 private:
  GateWindow() = default;
  bool subsystems_ = false;
  std::uint8_t preset_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace tavu::bootstrap
