/*
 * Turns the game's state, options and rectangle into what the 3D view draws from.
 * `render_3d_view_frame` settles the view options first, because the camera they select decides
 * how the scene is built. It then builds the scene, packs it with the target, the options and the
 * frame's time span, and hands that to `view_`. A drawing error goes back to the caller as text.
 */
#include "client/shell/shell_view3d.h"

#include "client/assets/client_asset_set.h"
#include "client/platform/idle_processors.h"
#include "client/state/view_scene.h"
#include "support/os_cpus.h"

namespace tavu::shell {

namespace {

// The system's services the view uses where the caller names none.
view3d::ViewServices with_platform(view3d::ViewServices services) {
  if (services.idle_processors == nullptr) services.idle_processors = &platform::idle_processor_ns;
  return services;
}

}  // namespace

// `env` is copied here, not moved: the order in which the arguments are evaluated is unspecified,
// so a move could empty it before the start-up settings are read from it.
ShellView3d::ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets,
                         support::EnvLookup env, std::unique_ptr<view3d::TerrainCaches> terrain)
    : ShellView3d(texture_creator, assets, env,
                  view3d::read_view_startup_settings(env, support::os::usable_cpu_count()), std::move(terrain)) {}

// `assets` is kept as a reference and read again at each frame, so it must outlive this object.
ShellView3d::ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets,
                         support::EnvLookup env, view3d::ViewStartupSettings startup,
                         std::unique_ptr<view3d::TerrainCaches> terrain, view3d::ViewServices services)
    : assets_(assets),
      env_(std::move(env)),
      view_(texture_creator, assets, std::move(startup), with_platform(std::move(services)), std::move(terrain)) {}

view3d::ViewOptions view_options_of(const hud::View3dOptions& options, const support::EnvLookup& env) {
  view3d::ViewOptions out;
  out.text_panel = options.text_panel;
  out.nameplates = options.nameplates;
  out.lead_cue = options.lead_cue;
  out.camera_family = options.camera_family;
  out.panel_variant = options.panel_variant;
  out.look_direction = options.look_direction;
  out.switches = view3d::read_view_switches(env);
  return out;
}

std::expected<hud::ViewRenderStats, std::string> ShellView3d::render_3d_view_frame(
    ui2d::Canvas2D& canvas, const state::ClientState& state, const SDL_Rect& rect, ui2d::Screen screen,
    const hud::View3dOptions& options, const hud::FrameViewState& view) {
  // A negative width or height becomes 0 before the cast; -5 cast directly would turn into
  // 4294967291.
  const view3d::ViewportRect target{rect.x, rect.y, static_cast<std::uint32_t>(rect.w < 0 ? 0 : rect.w),
                                    static_cast<std::uint32_t>(rect.h < 0 ? 0 : rect.h), screen};
  // The switches of this frame are read here, once; nothing the view runs
  // reads the environment.
  const view3d::ViewOptions view_options = view_options_of(options, env_);
  // The view draws the scene the state builds of itself, never the state;
  // the bomb's impact is worked out only for the camera that shows it.
  const scene::ViewScene scene =
      state::build_view_scene(state, assets_.world ? &assets_.world->canonical_world : nullptr,
                              view_options.camera_kind() == view3d::CameraKind::Bomb);
  const view3d::ViewFrame frame{target, view_options, scene, view3d::TimeSpan::from(view.frame_delta)};
  auto drawn = view_.draw(canvas, frame);
  if (!drawn) return std::unexpected(drawn.error());
  // Counted after the error check, so a failed draw takes no number and the first frame drawn
  // reports 1.
  return hud::ViewRenderStats{++frames_};
}

void ShellView3d::reset_camera_state(std::uint8_t camera) {
  // Indices 0 to 3 are cast as they are; 4 and above fall back to the chase camera.
  view_.reset_camera(camera <= 3 ? static_cast<view3d::CameraKind>(camera) : view3d::CameraKind::Chase);
}

}  // namespace tavu::shell
