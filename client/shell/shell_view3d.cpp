#include "client/shell/shell_view3d.h"

#include "client/assets/client_asset_set.h"
#include "client/state/view_scene.h"
#include "client/view3d/frame/view_frame.h"

namespace tavu::shell {

ShellView3d::ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets,
                         support::EnvLookup env, std::unique_ptr<view3d::TerrainCaches> terrain)
    : assets_(assets),
      env_(std::move(env)),
      cache_(view3d::new_overlay_texture_cache(texture_creator)),
      terrain_(terrain ? std::move(terrain) : std::make_unique<view3d::TerrainCaches>()) {}

std::expected<hud::ViewRenderStats, std::string> ShellView3d::render_3d_view_frame(
    ui2d::Canvas2D& canvas, const state::ClientState& state, const SDL_Rect& rect, ui2d::Screen screen,
    std::uint64_t options, const hud::FrameViewState& view) {
  const view3d::ViewportRect viewport{rect.x, rect.y, static_cast<std::uint32_t>(rect.w < 0 ? 0 : rect.w),
                                      static_cast<std::uint32_t>(rect.h < 0 ? 0 : rect.h), screen};
  // The cockpit overlay and instrument panel are the program's own drawing.
  static const view3d::ViewOverlayServices kCockpit = view3d::cockpit_overlay_services();
  view3d::ViewFrameServices services;
  services.overlays = &kCockpit;
  services.env = env_;
  services.structures = &structures_;
  services.terrain = terrain_.get();
  services.renderer = &renderer_;
  // The view draws the scene the state builds of itself, never the state.
  const scene::ViewScene scene =
      state::build_view_scene(state, assets_.world ? &assets_.world->canonical_world : nullptr);
  auto drawn = view3d::render_3d_view_frame(cache_, canvas, scene, assets_, viewport, view3d::ViewFrameFlags{options},
                                            &transition_, reticle_, view3d::TimeSpan::from(view.frame_delta), services);
  if (!drawn) return std::unexpected(drawn.error());
  return hud::ViewRenderStats{++frames_};
}

void ShellView3d::reset_cached_textures() { view3d::reset_overlay_texture_cache(cache_); }

void ShellView3d::reset_camera_state(std::uint8_t camera) {
  const auto kind = camera <= 3 ? static_cast<view3d::CameraKind>(camera) : view3d::CameraKind::Chase;
  transition_ = view3d::CameraTransition{};
  transition_.previous_kind = kind;
  transition_.stored_kind = kind;
}

}  // namespace tavu::shell
