#include "client/shell/client_run.h"

#include <SDL.h>

#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "client/shell/render_target.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

std::string describe_run_error(const RunError& error) {
  switch (error.kind) {
    case RunError::Kind::RendererBackend:
      return fmt::format("renderer backend error: {}", error.detail);
    case RunError::Kind::Sdl:
      return fmt::format("SDL client error: {}", error.detail);
  }
  return {};
}

namespace {

std::unexpected<RunError> sdl_failure() {
  return std::unexpected(RunError{RunError::Kind::Sdl, fmt::format("SDL error: {}", SDL_GetError())});
}

// SDL_Init/SDL_Quit for the length of the run.
struct SdlVideo {
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  ~SdlVideo() {
    if (started) SDL_Quit();
  }
};

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

std::optional<DisplayBounds> usable_display_bounds() {
  SDL_Rect rect{};
  if (SDL_GetDisplayUsableBounds(0, &rect) != 0 || rect.w < 0 || rect.h < 0) return std::nullopt;
  return DisplayBounds{static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h)};
}

std::string bounds_text(std::optional<DisplayBounds> bounds) {
  return bounds ? fmt::format("{}x{}", bounds->width, bounds->height) : std::string("unknown");
}

bool is_fullscreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

}  // namespace

std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks) {
  if (config.render_backend == RenderBackend::Gpu) {
    return std::unexpected(
        RunError{RunError::Kind::RendererBackend, "gpu renderer backend is not available in this build"});
  }

  SdlVideo video;
  if (!video.started) return std::unexpected(RunError{RunError::Kind::Sdl, SDL_GetError()});
  const auto bounds = usable_display_bounds();

  const auto preset = config.render_target;
  const auto fit = windowed_fit_size(bounds);
  std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow("tavu_client", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(fit.width),
                       static_cast<int>(fit.height), SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return sdl_failure();
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(
      SDL_CreateRenderer(window.get(), -1, config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!renderer) return sdl_failure();
  SDL_SetRenderDrawBlendMode(renderer.get(), SDL_BLENDMODE_BLEND);
  if (SDL_RenderSetLogicalSize(renderer.get(), render_target_width(preset), render_target_height(preset)) != 0) {
    return sdl_failure();
  }
  set_ui_scale(preset);

  int window_w = 0;
  int window_h = 0;
  SDL_GetWindowSize(window.get(), &window_w, &window_h);
  support::write_status_line(fmt::format(
      "render_target={} logical={}x{} requested={} fell_back=false window={}x{} "
      "window_policy=windowed-baseline-multiple display_usable={}",
      render_target_name(preset), render_target_width(preset), render_target_height(preset),
      render_target_name(preset), window_w, window_h, bounds_text(bounds)));

  if (config.window_mode == WindowMode::Fullscreen &&
      SDL_SetWindowFullscreen(window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    support::write_event_line(
        fmt::format("window_mode_startup_failed requested=fullscreen error={}; continuing windowed",
                    support::escape_log_value(SDL_GetError())));
  }
  SDL_GetWindowSize(window.get(), &window_w, &window_h);
  support::write_status_line(fmt::format("window_mode_requested={} window_mode_actual={} window={}x{}",
                                         window_mode_name(config.window_mode),
                                         is_fullscreen(window.get()) ? "fullscreen" : "windowed", window_w, window_h));

  // With vsync the present call paces the loop, but only on a renderer that
  // can wait for the display: the software renderer (which every headless
  // driver uses) returns at once, even when it reports vsync, and the loop
  // would spin. The loop paces itself then.
  SDL_RendererInfo info{};
  const bool present_waits = config.vsync && SDL_GetRendererInfo(renderer.get(), &info) == 0 &&
                             (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && info.name != nullptr &&
                             std::string_view(info.name) != "software";
  const bool pace = !present_waits;
  support::write_status_line(fmt::format("renderer_vsync={}", config.vsync ? "on" : "off"));
  if (pace) support::write_status_line("renderer_frame_pacing=internal target_fps=60");

  SteadyLoopClock steady;
  LoopClock& clock = hooks.clock != nullptr ? *hooks.clock : steady;
  std::uint64_t frames = 0;
  const FrameLoopHooks loop{
      .poll_quit =
          [&] {
            bool quit = false;
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
              if (event.type == SDL_QUIT) quit = true;
              if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
            }
            return quit;
          },
      .draw =
          [&] {
            SDL_SetRenderDrawColor(renderer.get(), 8, 12, 24, 255);
            SDL_RenderClear(renderer.get());
            SDL_RenderPresent(renderer.get());
            ++frames;
            if (hooks.after_frame) hooks.after_frame(frames);
          },
  };
  run_frame_loop(clock, pace, loop);
  return {};
}

}  // namespace tavu::shell
