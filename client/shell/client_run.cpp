#include "client/shell/client_run.h"

#include <SDL.h>

#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "client/assets/client_asset_set.h"
#include "client/shell/player_settings.h"
#include "client/shell/render_target.h"
#include "client/shell/run_audio.h"
#include "client/shell/run_bundle_source.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

std::string RunError::display() const {
  switch (kind) {
    case RunError::Kind::RendererBackend: return fmt::format("renderer backend error: {}", detail);
    case RunError::Kind::Sdl: return fmt::format("SDL client error: {}", detail);
    case RunError::Kind::BundleSource:
    case RunError::Kind::ClientAssets: return detail;
  }
  return {};
}

namespace {

// SDL_Init/SDL_Quit for the length of the run.
struct SdlVideo {
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  ~SdlVideo() {
    if (started) SDL_Quit();
  }
};

}  // namespace

std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks) {
  if (config.render_backend == RenderBackend::Gpu) {
    return std::unexpected(
        RunError{RunError::Kind::RendererBackend, "gpu renderer backend is not available in this build"});
  }

  // Content comes before SDL: a bundle that cannot load ends the run first.
  const assets::AssetBundleSource bundle_source = open_run_bundle_source(config.bundle_source);
  if (auto checked = assets::check_bundle_source(bundle_source); !checked)
    return std::unexpected(RunError{RunError::Kind::BundleSource, checked.error().display()});
  auto client_assets = client_assets::load_client_assets(bundle_source);
  if (!client_assets) return std::unexpected(RunError{RunError::Kind::ClientAssets, client_assets.error().display()});
  support::write_status_line(fmt::format("render_summary={}", client_assets->summary_line));

  SdlVideo video;
  if (!video.started) return std::unexpected(RunError{RunError::Kind::Sdl, SDL_GetError()});
  const auto bounds = usable_display_bounds();

  // Declared after `video`, so dropped (device closed) before SDL_Quit.
  auto audio = start_run_audio(bundle_source);

  const auto env = hooks.env ? hooks.env : support::process_env();
  const auto& sdl = hooks.sdl != nullptr ? *hooks.sdl : real_sdl_video_calls();
  const auto settings = load_player_settings(env);
  const auto requested = config.render_target_explicit ? config.render_target : settings.render_target;
  auto init = init_render_target(sdl, requested, bounds, config.vsync);
  if (!init) return std::unexpected(RunError{RunError::Kind::Sdl, init.error()});
  set_ui_scale(init->active);
  print_render_target_summary(init->fell_back, init->requested, init->active, init->window_size, bounds);

  GameWindow& window = init->window;
  const auto window_mode = config.window_mode_explicit ? config.window_mode : settings.window_mode;
  if (window_mode == WindowMode::Fullscreen) {
    if (auto set = set_window_mode(window, WindowMode::Fullscreen, init->active, bounds); !set) {
      support::write_event_line(fmt::format(
          "{}; continuing windowed", support::format_log_line("window_mode_startup_failed",
                                                              {{"requested", "fullscreen"}, {"error", set.error()}})));
    }
  }
  window_mode_status_line(window_mode, window);
  print_renderer_summary(window, config.render_backend, config.vsync);

  // With vsync the present call paces the loop, but only on a renderer that
  // can wait for the display: the software renderer (which every headless
  // driver uses) returns at once, even when it reports vsync, and the loop
  // would spin. The loop paces itself then.
  SDL_RendererInfo info{};
  const bool present_waits = config.vsync && SDL_GetRendererInfo(window.renderer(), &info) == 0 &&
                             (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && info.name != nullptr &&
                             std::string_view(info.name) != "software";
  const bool pace = !present_waits;

  // No frame keeps textures yet: the 3D view and the map add theirs here.
  const ResetCachedTextures reset_cached_textures;
  SteadyLoopClock steady;
  LoopClock& clock = hooks.clock != nullptr ? *hooks.clock : steady;
  std::uint64_t frames = 0;
  const FrameLoopHooks loop{
      .poll_quit =
          [&] {
            bool quit = false;
            bool reset = false;
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
              if (event.type == SDL_QUIT) quit = true;
              if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
              if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) reset = true;
            }
            // Once per poll, however many resets SDL reported.
            if (reset && reset_cached_textures) reset_cached_textures();
            return quit;
          },
      .draw =
          [&] {
            SDL_SetRenderDrawColor(window.renderer(), 8, 12, 24, 255);
            SDL_RenderClear(window.renderer());
            SDL_RenderPresent(window.renderer());
            ++frames;
            if (hooks.after_frame) hooks.after_frame(frames);
          },
  };
  run_frame_loop(clock, pace, loop);
  return {};
}

}  // namespace tavu::shell
