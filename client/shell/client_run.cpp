/*
 * Takes the client from a parsed config to the end of its frame loop. A live run first passes the
 * online gates and sign-in; a replay run skips both and gets no network client. Content loads
 * while SDL and the window start, and its result is collected before anything that needs the
 * assets is built. Most objects made on the way are locals of `run_client` lent to the loop, so
 * they are torn down in reverse order of declaration, and moving one can break that teardown.
 */
#include "client/shell/client_run.h"

#include <SDL.h>

#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "client/account/account_startup.h"
#include "client/assets/client_asset_set.h"
#include "client/hud/tactical_map.h"
#include "client/input/debug_damage.h"
#include "client/input/flight_input_events.h"
#include "client/input/input_devices.h"
#include "client/input/input_env.h"
#include "client/input/input_log.h"
#include "client/net/network_client.h"
#include "client/diagnostics/diagnostic_switches.h"
#include "client/presentation/presentation_settings.h"
#include "client/shell/event_pump.h"
#include "client/shell/frame_loop.h"
#include "client/shell/player_settings.h"
#include "client/shell/render_target.h"
#include "client/shell/run_audio.h"
#include "client/shell/run_bundle_source.h"
#include "client/shell/run_content.h"
#include "client/shell/run_replay.h"
#include "client/state/presentation_pass.h"
#include "client/state/status_line.h"
#include "client/ui2d/cut_text_log.h"
#include "client/view3d/frame/view_frame.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::shell {
namespace {

// SDL_Init/SDL_Quit for the length of the run.
struct SdlVideo {
  // SDL returns 0 on success. The result is kept so that the destructor quits only after a start
  // that worked. SDL_Quit shuts down every subsystem, not just video, so whatever uses SDL has to
  // be declared after this object.
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  ~SdlVideo() {
    if (started) SDL_Quit();
  }
};

// Builds the asio endpoint from the config's family, bytes and port. A V4 address uses only the
// first four bytes, a V6 address all sixteen.
asio::ip::udp::endpoint udp_endpoint(const SocketAddress& address) {
  if (address.family == SocketAddress::Family::V4) {
    const asio::ip::address_v4::bytes_type bytes{address.bytes[0], address.bytes[1], address.bytes[2],
                                                 address.bytes[3]};
    return {asio::ip::address_v4(bytes), address.port};
  }
  asio::ip::address_v6::bytes_type bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = address.bytes[i];
  return {asio::ip::address_v6(bytes), address.port};
}

// Copies the fields instead of moving them, because `run_client` still reads the config
// afterwards, for example the callsign for the session state. Without a tuning hook the settings
// keep their default tuning.
net::NetworkClientSettings network_settings(const RunConfig& config, const ClientRunHooks& hooks) {
  net::NetworkClientSettings settings;
  settings.server_addr = udp_endpoint(config.server_addr);
  settings.server_name = config.server_name;
  settings.server_trust_mode = config.server_trust_mode;
  settings.server_cert = config.server_cert;
  settings.server_cert_der = config.server_cert_der;
  settings.callsign = config.callsign;
  settings.session = config.session;
  settings.access_token = config.access_token;
  settings.auto_spawn = config.auto_spawn;
  if (hooks.network_tuning) settings.tuning = *hooks.network_tuning;
  return settings;
}

// Reads the presentation switches from the run's environment; the sink sends whatever the readers
// report to the status lines. Correction smoothing and the free-running lead are read only with
// local prediction on; otherwise both keep the defaults of `PresentationTuning`.
PresentationTuning read_presentation_tuning(const support::EnvLookup& env) {
  const presentation::StatusLineSink sink = [](std::string_view line) { support::write_status_line(line); };
  PresentationTuning tuning;
  tuning.local_prediction = presentation::read_local_prediction_env(env, sink);
  if (tuning.local_prediction) {
    tuning.correction = presentation::read_local_correction_smoothing_env(env, sink);
    tuning.free_running_lead = presentation::read_free_running_ownship_env(env, sink);
  }
  tuning.local_smoothing = presentation::read_local_presentation_smoothing_env(env, sink);
  tuning.remote = presentation::read_presentation_smoothing_env(env, sink);
  // The adaptive delay is worked out from the remote smoothing settings, so `remote` has to be
  // read first. When no adaptive settings come back, `adaptive` keeps its default.
  if (auto adaptive = presentation::adaptive_delay_settings(tuning.remote, env))
    tuning.adaptive = presentation::new_adaptive_presentation_delay(*adaptive, sink);
  return tuning;
}

// The effective render timing mode: the configured one, else the overlay
// when its switch is on.
diagnostics::RenderTimingMode effective_render_timing(RenderTiming configured, const support::EnvLookup& env) {
  // Any configured value other than Overlay or Log becomes Off here, before the environment is
  // consulted.
  const auto mode = configured == RenderTiming::Overlay ? diagnostics::RenderTimingMode::Overlay
                    : configured == RenderTiming::Log   ? diagnostics::RenderTimingMode::Log
                                                        : diagnostics::RenderTimingMode::Off;
  return diagnostics::resolve_render_timing_mode(mode, env);
}

}  // namespace

// Quitting at a gate or during sign-in returns success, just as a normal end does; only failures
// carry a RunError.
std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks) {
  const auto env = hooks.env ? hooks.env : support::process_env();
  SteadyLoopClock steady;
  LoopClock& clock = hooks.clock != nullptr ? *hooks.clock : steady;
  // Taken before the gates and sign-in, so the time the player spends there counts from this
  // instant. The loop receives it as `run_began`.
  const auto run_began = clock.now();
  const bool replay_run = config.replay_manifest.has_value();
  // One folder for the input log and every diagnostics log.
  const auto logs = diagnostics::log_folder(env);
  // Declared first: open start-up refreshes are waited for on every way out.
  RunAccount account;

  if (replay_run) {
    support::write_status_line(
        fmt::format("replay_mode=active manifest={}", support::escape_log_value(*config.replay_manifest)));
  } else {
    // Comes before sign-in because the browser's callback reaches the client through this URL
    // scheme.
    account::register_auth_url_protocol_or_report(env);
    // The gates come before sign-in, and a quit or failure in either ends the run before any
    // content load, SDL start or window.
    auto gates = pass_online_gates(config, hooks.gates);
    if (!gates) return support::forward_error(gates);
    if (*gates == GateOutcome::Quit) return {};
    auto signed_in = sign_in_for_run(config, account, env, logs, hooks.sign_in);
    if (!signed_in) return support::forward_error(signed_in);
    if (*signed_in == SignInOutcome::Quit) return {};
  }

  // Content. It loads beside SDL's start and the window's making, the
  // longest steps before the first frame; its lines and verdicts follow in
  // their order once it is in.
  const assets::AssetBundleSource bundle_source = open_run_bundle_source(config.bundle_source);
  const std::string source_label(assets::bundle_source_kind_label(config.bundle_source.kind));
  support::write_status_line(fmt::format("bundle_source={}", source_label));
  support::write_status_line(fmt::format("bundle_root={}", support::escape_log_value(config.bundle_source.root)));
  support::write_status_line(fmt::format(
      "bundle_manifest={}", support::escape_log_value(assets::bundle_manifest_path(bundle_source).string())));
  auto pending_content = start_run_content_load(bundle_source, config.replay_manifest, env);
  std::optional<RunContent> content;
  // Waits for the load, then reports in a fixed order: asset failure, render summary, gpu refusal,
  // replay failure, replay lines. With both a broken bundle and a broken replay manifest, the
  // bundle's error is the one returned. Each path through `run_client` calls this at most once,
  // since it takes the result out of `pending_content`.
  const auto finish_content = [&]() -> std::expected<void, RunError> {
    content = pending_content.get();
    if (!content->assets) return support::forward_error(content->assets);
    support::write_status_line(fmt::format("render_summary={}", content->assets->summary_line));
    if (config.render_backend == RenderBackend::Gpu) {
      return std::unexpected(
          RunError{RunError::Kind::RendererBackend, "gpu renderer backend is not available in this build"});
    }
    if (!content->replay) return support::forward_error(content->replay);
    // The session pointer is null when no replay was loaded, and then there is nothing to print.
    if (*content->replay) print_run_replay_lines(**content->replay);
    return {};
  };
  // A gpu backend is refused once the assets are in, before any window.
  if (config.render_backend == RenderBackend::Gpu) TAVU_TRY(finish_content());

  // SDL and the window, hidden until its first frame, while the content
  // loads. A content failure still ends the run first.
  SdlVideo video;
  if (!video.started) {
    // Copied before `finish_content` runs, because the text belongs to SDL and a later SDL call
    // may overwrite it.
    const std::string error = SDL_GetError();
    TAVU_TRY(finish_content());
    return std::unexpected(RunError{RunError::Kind::Sdl, error});
  }
  const auto bounds = usable_display_bounds();
  const auto& sdl = hooks.sdl != nullptr ? *hooks.sdl : real_sdl_video_calls();
  const auto settings = load_player_settings(env);
  // The config's value wins only when it was given explicitly; otherwise the saved setting
  // applies, not the config's default. The window mode below follows the same rule.
  const auto requested = config.render_target_explicit ? config.render_target : settings.render_target;
  // A failure here is not returned at once. Content and network errors go first, and `init` is
  // tested only after the audio start.
  auto init = init_render_target(sdl, requested, bounds, config.vsync);
  TAVU_TRY(finish_content());
  // Refers into `content`, which must stay in place and filled for as long as the view and the
  // loop use the assets.
  const client_assets::ClientAssetSet& loaded_assets = *content->assets;
  // Ownership moves to this local. The loop later gets only the raw pointer, which is null when
  // there is no replay.
  ReplaySessionPtr replay_session = std::move(*content->replay);

  // Network client (a replay run has none).
  std::optional<net::NetworkClientHandle> network;
  if (!replay_run) {
    // Started only after the content verdict, so a bundle that fails to load ends the run before a
    // network client exists.
    auto started = net::start_network_client(network_settings(config, hooks));
    if (!started) return std::unexpected(RunError{RunError::Kind::Network, started.error().display()});
    network = std::move(*started);
  }

  // Declared after `video`, so dropped (device closed) before SDL_Quit.
  auto audio = start_run_audio(bundle_source);

  if (!init) return std::unexpected(RunError{RunError::Kind::Sdl, init.error()});
  // Uses the active target, not the requested one, because start-up may have fallen back to
  // another. The diagnostics read the scale back further down, so it has to be set before them.
  set_ui_scale(init->active);
  print_render_target_summary(init->fell_back, init->requested, init->active, init->window_size, bounds);

  GameWindow& window = init->window;
  const auto window_mode = config.window_mode_explicit ? config.window_mode : settings.window_mode;
  // Stays empty for a windowed start and when fullscreen could not be set, since nothing has been
  // presented by then.
  std::optional<std::chrono::nanoseconds> window_shown;
  if (window_mode == WindowMode::Fullscreen) {
    if (auto set = set_window_mode(window, WindowMode::Fullscreen, init->active, bounds); !set) {
      support::write_event_line(fmt::format(
          "{}; continuing windowed", support::format_log_line("window_mode_startup_failed",
                                                              {{"requested", "fullscreen"}, {"error", set.error()}})));
    } else {
      // Fullscreen shows the window at the display's size, larger than the
      // one its renderer was made at; one cleared present makes the
      // renderer take the new size before the first frame is drawn.
      window_shown = clock.now();
      // The same opaque colour that `DisplaySettings` clears to after a resolution change.
      SDL_SetRenderDrawColor(window.renderer(), 8, 12, 24, 255);
      SDL_RenderClear(window.renderer());
      SDL_RenderPresent(window.renderer());
    }
  }
  window_mode_status_line(window_mode, window);
  print_renderer_summary(window, config.render_backend, config.vsync);

  // With vsync the present call paces the loop, but only on a renderer that
  // can wait for the display: the software renderer (which every headless
  // driver uses) returns at once, even when it reports vsync, and the loop
  // would spin. The loop paces itself then.
  SDL_RendererInfo info{};
  // A failed info query or a renderer without a name counts as not waiting. Example: vsync asked
  // for on a renderer named "software" gives false, so the loop's `pace` is true; another renderer
  // that reports PRESENTVSYNC gives true, and `pace` is false.
  const bool present_waits = config.vsync && SDL_GetRendererInfo(window.renderer(), &info) == 0 &&
                             (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && info.name != nullptr &&
                             std::string_view(info.name) != "software";

  // Loop resources.
  ui2d::SdlCanvas canvas(window.renderer());
  ShellView3d view3d(canvas, loaded_assets, env);
  hud::MapRasterCache map_cache;
  // Not handed to the loop; this local keeps the pump until the run returns.
  auto pump = acquire_event_pump();
  if (!pump) return std::unexpected(RunError{RunError::Kind::Sdl, pump.error()});
  input::InputDevicesOptions device_options;
  device_options.log_settings = input::read_input_log_settings(env, logs);
  auto devices = input::init_input_devices(std::move(device_options));
  // Texts shown cut from here on are also kept in the diagnostics log.
  const ui2d::CutTextLogAttachment cut_texts(
      [&devices](std::string_view line) { input::append_input_log_file_line(devices.log, line); });

  // Session state.
  auto state = state::new_client_session_state(config.callsign, source_label, config.bundle_source.root);
  state::StateServices services;
  services.env = env;
  state::set_status_text(state, loaded_assets.summary_line);
  // Extends the status text set just above, so the two steps must stay in this order.
  if (input::debug_damage_allowed(env))
    state::set_status_text(state, fmt::format("{} | DAMAGE DEBUG ARMED", state.session.status_text));
  input::FlightControlState controls;
  input::sync_controller_axes(devices, controls);
  // The text is printed first and then taken out of `devices`, which leaves the optional empty, so
  // the same message is not picked up a second time.
  if (devices.status_text) {
    support::write_status_line(fmt::format("input_summary={}", support::escape_log_value(*devices.status_text)));
    state::set_status_text(state, *std::exchange(devices.status_text, std::nullopt));
  }

  // The loop's starting instant. Unlike `run_began`, it leaves out the gates, sign-in and content
  // loading.
  const auto run_start = clock.now();
  // The full map starts open in a live run and closed in a replay run.
  ViewChoice start_view{.map_open = !replay_run, .camera = kCameraChase, .zoom_without_aircraft = 1};
  view3d.reset_camera_state(kCameraChase);
  if (replay_run) {
    // Runs after the camera reset, which would otherwise undo camera changes made here, and before
    // the gun timing and the loop read `start_view` and the session tick.
    if (auto reviewed = seek_replay_and_apply_review_commands(*replay_session, state, services, view3d.camera_rig(),
                                                              start_view, env);
        !reviewed)
      return support::forward_error(reviewed);
  }

  const auto timing = effective_render_timing(config.render_timing, env);
  const bool immediate_map = hud::map_renderer_is_immediate(env);
  support::write_status_line(fmt::format("renderer_timing_mode={}", diagnostics::render_timing_mode_name(timing)));
  support::write_status_line(fmt::format("map_renderer={}", immediate_map ? "immediate" : "texture"));
  // The logs count their time on the loop's clock, as the frames do.
  diagnostics::DiagnosticsStartup diagnostics_startup;
  diagnostics_startup.env = env;
  // Holds the clock by reference, so the diagnostics must not outlive it. Both `steady` and a
  // clock from the hooks have to last for the whole run.
  diagnostics_startup.clock = [&clock] { return std::chrono::steady_clock::time_point(clock.now()); };
  auto diagnostics = open_run_diagnostics(diagnostics_startup, timing, ui2d::ui_scale(), state);
  auto tuning = read_presentation_tuning(env);
  // Hands the remote smoothing settings to the state while `tuning` is still whole; it is moved
  // into the loop below.
  state::set_presentation_config(state, tuning.remote);
  open_gun_timing(diagnostics, diagnostics_startup,
                  {.map_view = start_view.map_open,
                   .camera = start_view.camera,
                   .local_tick = 1,
                   .replicated_tick = state.session.tick});

  // Asked of the window itself, because after a failed fullscreen start `window_mode` still says
  // fullscreen while the window does not.
  const auto started_mode = window.is_fullscreen() ? WindowMode::Fullscreen : WindowMode::Windowed;
  // `network`, `tuning` and `diagnostics` are moved in and must not be used here afterwards.
  // `pace` is the inverse of `present_waits`: the loop does its own pacing exactly when presenting
  // does not.
  FrameLoop loop(FrameLoopParts{.clock = clock,
                                .pace = !present_waits,
                                .window = window.window(),
                                .game_window = &window,
                                .display_bounds = bounds,
                                .start_window_mode = started_mode,
                                .canvas = canvas,
                                .devices = devices,
                                .controls = controls,
                                .state = state,
                                .services = services,
                                .assets = loaded_assets,
                                .audio = audio,
                                .map_cache = map_cache,
                                .view3d = view3d,
                                .network = std::move(network),
                                .replay_run = replay_run,
                                .replay = replay_session.get(),
                                .start_view = start_view,
                                .immediate_map = immediate_map,
                                .tuning = std::move(tuning),
                                .env = env,
                                .after_frame = hooks.after_frame,
                                .diagnostics = std::move(diagnostics),
                                .run_began = run_began,
                                .window_shown = window_shown},
                 run_start);
  auto result = loop.run();
  // Cached map textures depend on the canvas's renderer, so they are released while it still
  // exists. The result is held back until then, so a failed loop cleans up as well.
  hud::reset_cached_textures(map_cache, canvas);
  return result;
}

}  // namespace tavu::shell
