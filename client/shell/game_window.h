#pragma once
// The game window and its SDL 2D renderer: creation at a render target with
// the fall-back to 640x480, window modes, and the status lines that record
// what was set up. Main thread only.

#include <SDL.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/shell/launch_options.h"
#include "client/shell/render_target.h"

namespace tavu::shell {

// The SDL video calls whose failure changes what happens, as a table so that
// tests can make them fail where no headless driver would. The defaults call
// SDL.
struct SdlVideoCalls {
  std::function<SDL_Window*(const char*, int, int, int, int, Uint32)> create_window = SDL_CreateWindow;
  std::function<SDL_Renderer*(SDL_Window*, int, Uint32)> create_renderer = SDL_CreateRenderer;
  std::function<int(SDL_Renderer*, int, int)> render_set_logical_size = SDL_RenderSetLogicalSize;
  std::function<int(SDL_Window*, Uint32)> set_window_fullscreen = SDL_SetWindowFullscreen;
  std::function<void(SDL_Window*, int, int)> set_window_size = SDL_SetWindowSize;
  std::function<void(SDL_Window*, int, int)> set_window_position = SDL_SetWindowPosition;
  std::function<void(SDL_Window*, int*, int*)> get_drawable_size = SDL_GL_GetDrawableSize;
  std::function<int(SDL_Renderer*, int*, int*)> get_renderer_output_size = SDL_GetRendererOutputSize;
  std::function<int(SDL_Renderer*, SDL_RendererInfo*)> get_renderer_info = SDL_GetRendererInfo;
  std::function<int(SDL_Renderer*, Uint8, Uint8, Uint8, Uint8)> set_render_draw_color = SDL_SetRenderDrawColor;
  std::function<int(SDL_Renderer*)> render_clear = SDL_RenderClear;
};

// The calls straight to SDL; lives for the whole process.
const SdlVideoCalls& real_sdl_video_calls();

// "SDL error: {}" with SDL's current message.
std::string sdl_error_text();

// One window with one renderer made on it. The renderer is destroyed before
// the window. Keeps the call table it was made with for every later change.
// The window opens hidden: the player first sees it with a drawn frame.
class GameWindow {
 public:
  // The window alone; the renderer comes once the window has its size.
  GameWindow(const SdlVideoCalls& sdl, SDL_Window* window);

  SDL_Window* window() const { return window_.get(); }
  SDL_Renderer* renderer() const { return renderer_.get(); }
  const SdlVideoCalls& sdl() const { return *sdl_; }
  void attach_renderer(SDL_Renderer* renderer) { renderer_.reset(renderer); }

  // SDL_GetWindowSize.
  WindowSize size() const;
  // Either SDL fullscreen flag.
  bool is_fullscreen() const;
  // SDL_ShowWindow.
  void show();

  // SDL_SetWindowSize; a size SDL cannot take fails as "SDL error: {}".
  std::expected<void, std::string> set_size(WindowSize size);
  // SDL_SetWindowPosition, centred on both axes.
  void centre();
  // SDL_RenderSetLogicalSize to the preset; a failure is "SDL error: {}".
  std::expected<void, std::string> set_logical_size(RenderTargetPreset preset);

 private:
  struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  };
  struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  const SdlVideoCalls* sdl_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;  // after the window: destroyed first
};

// The usable area of display 0; nothing when SDL reports an error.
std::optional<DisplayBounds> usable_display_bounds();

// A hidden window titled "tavu_client" at the 4:3 fit of the bounds, sized
// to the whole-multiple size, then its renderer (vsync when asked, blending
// on) at the preset's logical size. A failure leaves nothing open.
std::expected<GameWindow, std::string> create_window_and_renderer(const SdlVideoCalls& sdl, RenderTargetPreset preset,
                                                                  std::optional<DisplayBounds> bounds, bool vsync);

struct RenderTargetInit {
  GameWindow window;
  bool fell_back = false;
  RenderTargetPreset requested = RenderTargetPreset::R640x480;
  RenderTargetPreset active = RenderTargetPreset::R640x480;
  WindowSize window_size{};
};

// The window at the requested preset, or, when a larger preset cannot be
// made, one line on standard error and a second try at 640x480.
std::expected<RenderTargetInit, std::string> init_render_target(const SdlVideoCalls& sdl, RenderTargetPreset requested,
                                                                std::optional<DisplayBounds> bounds, bool vsync);

// "render_target=... logical=... requested=... fell_back=... window=...
// window_policy=windowed-baseline-multiple display_usable=..." on standard output.
void print_render_target_summary(bool fell_back, RenderTargetPreset requested, RenderTargetPreset active,
                                 WindowSize window_size, std::optional<DisplayBounds> bounds);

// Puts the window into desktop fullscreen (showing it: SDL makes only a
// shown window fullscreen), or back into the windowed size rules with the
// preset's logical size.
std::expected<void, std::string> set_window_mode(GameWindow& window, WindowMode mode, RenderTargetPreset preset,
                                                 std::optional<DisplayBounds> bounds);

// Drops every texture made for the old output; the next frame makes them
// again. Empty until the 3D view and the map keep textures.
using ResetCachedTextures = std::function<void()>;

// Changes the window mode during play: a failure costs one line on standard
// error; when the mode really changed, cached textures are dropped and the
// renderer is cleared. Prints the window-mode line and returns the mode the
// window is in afterwards.
WindowMode apply_window_mode(GameWindow& window, const ResetCachedTextures& reset_cached_textures, WindowMode requested,
                             RenderTargetPreset preset, std::optional<DisplayBounds> bounds);

// "window_mode_requested=... window_mode_actual=... window=WxH renderer_output=..." on standard output.
void window_mode_status_line(WindowMode requested, const GameWindow& window);

// The renderer lines on standard output: seven, or eight without vsync.
void print_renderer_summary(const GameWindow& window, RenderBackend backend, bool vsync);

}  // namespace tavu::shell
