#include "client/shell/game_window.h"

#include <climits>
#include <string_view>

#include <fmt/format.h>

#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::shell {

const SdlVideoCalls& real_sdl_video_calls() {
  static const SdlVideoCalls calls;
  return calls;
}

std::string sdl_error_text() { return fmt::format("SDL error: {}", SDL_GetError()); }

GameWindow::GameWindow(const SdlVideoCalls& sdl, SDL_Window* window) : sdl_(&sdl), window_(window) {}

WindowSize GameWindow::size() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_.get(), &w, &h);
  return {static_cast<std::uint32_t>(w < 0 ? 0 : w), static_cast<std::uint32_t>(h < 0 ? 0 : h)};
}

bool GameWindow::is_fullscreen() const {
  return (SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void GameWindow::show() { SDL_ShowWindow(window_.get()); }

std::expected<void, std::string> GameWindow::set_size(WindowSize size) {
  // SDL takes int sizes; a larger one would wrap into a nonsense size.
  if (size.width > INT_MAX || size.height > INT_MAX) {
    return std::unexpected(fmt::format("SDL error: window size {}x{} out of range", size.width, size.height));
  }
  sdl_->set_window_size(window_.get(), static_cast<int>(size.width), static_cast<int>(size.height));
  return {};
}

void GameWindow::centre() { sdl_->set_window_position(window_.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED); }

std::expected<void, std::string> GameWindow::set_logical_size(RenderTargetPreset preset) {
  if (sdl_->render_set_logical_size(renderer_.get(), render_target_width(preset), render_target_height(preset)) != 0) {
    return std::unexpected(sdl_error_text());
  }
  return {};
}

std::optional<DisplayBounds> usable_display_bounds() {
  SDL_Rect rect{};
  if (SDL_GetDisplayUsableBounds(0, &rect) != 0 || rect.w < 0 || rect.h < 0) return std::nullopt;
  return DisplayBounds{static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h)};
}

namespace {

// True when the renderer SDL tries first draws through OpenGL and the video
// driver can load it. Such a renderer, given a window made without OpenGL,
// destroys that window and makes another: the player sees a window flash by,
// and whoever found the first one (a window manager, a test) loses it. The
// software renderer counts: SDL hands its frames to the window through an
// OpenGL texture where it can.
bool renderer_wants_gl_window() {
  const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  std::string_view first;
  SDL_RendererInfo info{};
  if (hint != nullptr && *hint != '\0') {
    first = hint;
  } else if (SDL_GetNumRenderDrivers() > 0 && SDL_GetRenderDriverInfo(0, &info) == 0 && info.name != nullptr) {
    first = info.name;
  }
  // SDL matches the hint without regard to case.
  if (!support::starts_with_ascii_case_insensitive(first, "opengl") &&
      !support::equals_ascii_case_insensitive(first, "software")) {
    return false;
  }
  // The window keeps its own reference to the library; this one only asks.
  if (SDL_GL_LoadLibrary(nullptr) != 0) return false;
  SDL_GL_UnloadLibrary();
  return true;
}

}  // namespace

std::expected<GameWindow, std::string> create_window_and_renderer(const SdlVideoCalls& sdl, RenderTargetPreset preset,
                                                                  std::optional<DisplayBounds> bounds, bool vsync) {
  const auto fit = windowed_fit_size(bounds);
  // Hidden until a frame is ready to show in it, so the player never sees
  // an empty window while the first frame is prepared.
  const auto open = [&](Uint32 extra) {
    return sdl.create_window("tavu_client", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(fit.width),
                             static_cast<int>(fit.height),
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN | extra);
  };
  SDL_Window* window = nullptr;
  if (renderer_wants_gl_window()) window = open(SDL_WINDOW_OPENGL);
  // Without OpenGL the renderer falls back to another driver on a plain window.
  if (window == nullptr) window = open(0);
  if (window == nullptr) return std::unexpected(sdl_error_text());
  // From here the window is owned: an early return destroys it (and the renderer).
  GameWindow made(sdl, window);
  // Sized before the renderer is made: an OpenGL renderer keeps the size of
  // its window at creation until its first present, so a frame drawn after
  // a later resize fills only the old size's corner.
  TAVU_TRY(apply_integer_window_scale(made, bounds, fit));
  SDL_Renderer* renderer = sdl.create_renderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (renderer == nullptr) return std::unexpected(sdl_error_text());
  made.attach_renderer(renderer);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  TAVU_TRY(made.set_logical_size(preset));
  return made;
}

std::expected<RenderTargetInit, std::string> init_render_target(const SdlVideoCalls& sdl, RenderTargetPreset requested,
                                                                std::optional<DisplayBounds> bounds, bool vsync) {
  constexpr auto kFallback = RenderTargetPreset::R640x480;
  bool fell_back = false;
  auto made = create_window_and_renderer(sdl, requested, bounds, vsync);
  if (!made && requested != kFallback) {
    support::write_event_line(
        fmt::format("{}; falling back to {}",
                    support::format_log_line("render_target_init_failed",
                                             {{"requested", render_target_name(requested)}, {"error", made.error()}}),
                    render_target_name(kFallback)));
    made = create_window_and_renderer(sdl, kFallback, bounds, vsync);
    fell_back = true;
  }
  if (!made) return support::forward_error(made);
  const auto size = made->size();
  return RenderTargetInit{std::move(*made), fell_back, requested, fell_back ? kFallback : requested, size};
}

namespace {

std::string_view bool_word(bool value) { return value ? "true" : "false"; }
std::string_view mode_word(bool fullscreen) { return fullscreen ? "fullscreen" : "windowed"; }

}  // namespace

void print_render_target_summary(bool fell_back, RenderTargetPreset requested, RenderTargetPreset active,
                                 WindowSize window_size, std::optional<DisplayBounds> bounds) {
  const auto display = bounds ? fmt::format("{}x{}", bounds->width, bounds->height) : std::string("unknown");
  support::write_status_line(support::format_log_line(
      "", {{"render_target", render_target_name(active)},
           {"logical", fmt::format("{}x{}", render_target_width(active), render_target_height(active))},
           {"requested", render_target_name(requested)},
           {"fell_back", bool_word(fell_back)},
           {"window", fmt::format("{}x{}", window_size.width, window_size.height)},
           {"window_policy", "windowed-baseline-multiple"},
           {"display_usable", display}}));
}

std::expected<void, std::string> set_window_mode(GameWindow& window, WindowMode mode, RenderTargetPreset preset,
                                                 std::optional<DisplayBounds> bounds) {
  const Uint32 flags = mode == WindowMode::Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  if (window.sdl().set_window_fullscreen(window.window(), flags) != 0) return std::unexpected(SDL_GetError());
  if (mode == WindowMode::Fullscreen) {
    window.show();
    return {};
  }
  const auto fit = windowed_fit_size(bounds);
  if (auto resized = window.set_size(fit); !resized) return resized;
  window.centre();
  SDL_SetWindowResizable(window.window(), SDL_TRUE);
  TAVU_TRY(apply_integer_window_scale(window, bounds, fit));
  return window.set_logical_size(preset);
}

WindowMode apply_window_mode(GameWindow& window, const ResetCachedTextures& reset_cached_textures, WindowMode requested,
                             RenderTargetPreset preset, std::optional<DisplayBounds> bounds) {
  const bool was_fullscreen = window.is_fullscreen();
  if (auto set = set_window_mode(window, requested, preset, bounds); !set) {
    support::write_event_line(support::format_log_line(
        "window_mode_apply_failed", {{"requested", window_mode_name(requested)}, {"error", set.error()}}));
  }
  const bool fullscreen = window.is_fullscreen();
  if (fullscreen != was_fullscreen) {
    if (reset_cached_textures) reset_cached_textures();
    SDL_SetRenderDrawColor(window.renderer(), 8, 12, 24, 255);
    SDL_RenderClear(window.renderer());
  }
  window_mode_status_line(requested, window);
  return fullscreen ? WindowMode::Fullscreen : WindowMode::Windowed;
}

void window_mode_status_line(WindowMode requested, const GameWindow& window) {
  const auto size = window.size();
  int out_w = 0;
  int out_h = 0;
  const auto output = window.sdl().get_renderer_output_size(window.renderer(), &out_w, &out_h) == 0
                          ? fmt::format("{}x{}", out_w, out_h)
                          : fmt::format("unavailable:{}", SDL_GetError());
  support::write_status_line(support::format_log_line("", {{"window_mode_requested", window_mode_name(requested)},
                                                           {"window_mode_actual", mode_word(window.is_fullscreen())},
                                                           {"window", fmt::format("{}x{}", size.width, size.height)},
                                                           {"renderer_output", output}}));
}

void print_renderer_summary(const GameWindow& window, RenderBackend backend, bool vsync) {
  support::write_status_line(support::log_word("renderer_backend_requested", render_backend_name(backend)));
  support::write_status_line("renderer_backend_selected=software-sdl");
  support::write_status_line(support::log_word("renderer_vsync", vsync ? "on" : "off"));
  if (!vsync) support::write_status_line("renderer_frame_pacing=internal target_fps=60");
  int logical_w = 0;
  int logical_h = 0;
  SDL_RenderGetLogicalSize(window.renderer(), &logical_w, &logical_h);
  support::write_status_line(support::log_word("renderer_logical_size", fmt::format("{}x{}", logical_w, logical_h)));
  int out_w = 0;
  int out_h = 0;
  if (window.sdl().get_renderer_output_size(window.renderer(), &out_w, &out_h) != 0) out_w = out_h = 0;
  support::write_status_line(support::log_word("renderer_output_size", fmt::format("{}x{}", out_w, out_h)));
  support::write_status_line("renderer_internal_scale=1x");
  SDL_RendererInfo info{};
  // An info SDL cannot give reads as an unknown driver with nothing set.
  if (window.sdl().get_renderer_info(window.renderer(), &info) != 0) info = SDL_RendererInfo{};
  const std::string_view driver = info.name != nullptr ? std::string_view(info.name) : std::string_view("unknown");
  support::write_status_line(support::format_log_line(
      "", {{"renderer_sdl_driver", driver},
           {"accelerated", bool_word((info.flags & SDL_RENDERER_ACCELERATED) != 0)},
           {"flags", fmt::format("0x{:x}", info.flags)},
           {"max_texture", fmt::format("{}x{}", info.max_texture_width, info.max_texture_height)}}));
}

}  // namespace tavu::shell
