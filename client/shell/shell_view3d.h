#pragma once
// The 3D view as the game frame reaches it: owns what the view keeps from
// frame to frame (the renderer with its frame target, overlay texture cache,
// camera transition, lead-cue latch, the placed airfield structures, the
// terrain's grids).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/hud/frame_seams.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/camera/camera_transition.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/overlays/view_overlays.h"
#include "support/env.h"
#include "client/ui2d/screen.h"

namespace tavu::shell {

class ShellView3d final : public hud::View3dRenderer {
 public:
  // `texture_creator` makes the view's textures and outlives this; `env` is
  // where the view reads its switches; `terrain` is the view's terrain as
  // built ahead of the first frame (none: the view starts its own).
  ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets, support::EnvLookup env,
              std::unique_ptr<view3d::TerrainCaches> terrain = nullptr);

  std::expected<hud::ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D& canvas,
                                                                        const state::ClientState& state,
                                                                        const SDL_Rect& rect, ui2d::Screen screen,
                                                                        std::uint64_t options,
                                                                        const hud::FrameViewState& view) override;

  // After a render reset: every texture is made again on the next frame.
  void reset_cached_textures();
  // The camera starts over at `camera` with no transition running.
  void reset_camera_state(std::uint8_t camera);
  // The camera state the replay commands move between cameras.
  view3d::CameraTransition& camera_rig() { return transition_; }
  // The statistics of the last frame drawn.
  const view3d::RenderStats& last_frame_stats() const { return renderer_.stats(); }

 private:
  const client_assets::ClientAssetSet& assets_;
  support::EnvLookup env_;
  view3d::Renderer renderer_;
  view3d::OverlayTextureCache cache_;
  view3d::CameraTransition transition_;
  view3d::ReticleCueState reticle_;
  view3d::StructureCache structures_;
  std::unique_ptr<view3d::TerrainCaches> terrain_;
  std::uint64_t frames_ = 0;
};

}  // namespace tavu::shell
