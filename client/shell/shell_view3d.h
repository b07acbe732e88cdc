#pragma once
// The 3D view as the game frame reaches it: holds the one `view3d::View`
// (which owns what the view keeps from frame to frame and the threads that
// draw it), reads the view's switches once per frame, and copies the
// frame's options into the view's record, member by member.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/hud/frame_seams.h"
#include "client/view3d/frame/view.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "support/env.h"
#include "client/ui2d/screen.h"

namespace tavu::shell {

class ShellView3d final : public hud::View3dRenderer {
 public:
  // `texture_creator` makes the view's textures and outlives this; `env` is
  // where the view's switches are read at every frame and, here, its
  // start-up settings once; `terrain` is the view's terrain as built ahead
  // of the first frame (none: the view starts its own).
  ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets, support::EnvLookup env,
              std::unique_ptr<view3d::TerrainCaches> terrain = nullptr);
  // The same with start-up settings read elsewhere, and the view's services.
  ShellView3d(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets, support::EnvLookup env,
              view3d::ViewStartupSettings startup, std::unique_ptr<view3d::TerrainCaches> terrain = nullptr,
              view3d::ViewServices services = {});

  std::expected<hud::ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D& canvas,
                                                                        const state::ClientState& state,
                                                                        const SDL_Rect& rect, ui2d::Screen screen,
                                                                        const hud::View3dOptions& options,
                                                                        const hud::FrameViewState& view) override;

  // After a render reset: every texture is made again on the next frame.
  void reset_cached_textures() { view_.reset_cached_textures(); }
  // The camera starts over at `camera` with no transition running.
  void reset_camera_state(std::uint8_t camera);
  // The camera state the replay commands move between cameras.
  view3d::CameraTransition& camera_rig() { return view_.camera_rig(); }
  // The statistics of the last frame drawn.
  const view3d::RenderStats& last_frame_stats() const { return view_.last_frame_stats(); }
  // The view's threads, which the shell's other drawing shares.
  view3d::RenderPool& pool() { return view_.pool(); }
  view3d::View& view() { return view_; }

 private:
  const client_assets::ClientAssetSet& assets_;
  support::EnvLookup env_;
  view3d::View view_;
  std::uint64_t frames_ = 0;
};

// The view's options of a frame: the frame composer's, member by member,
// and the switches read from `env` now.
view3d::ViewOptions view_options_of(const hud::View3dOptions& options, const support::EnvLookup& env);

}  // namespace tavu::shell
