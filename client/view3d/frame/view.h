#pragma once
// The 3D view as its owner holds it: everything the view keeps from frame
// to frame (the renderer with its frame target, the overlay textures, the
// placed airfield structures, the terrain's grids, the camera transition,
// the lead-cue latch, the reticle cue log and the calibration latch), the
// threads that draw it, and the settings it read once when it was made.
//
// Each frame it takes one value (`ViewFrame`): where to draw, the frame
// composer's options with the switches its owner read for the frame, the
// scene and the time since the last frame. It reads no environment and no
// global: a change to a kept setting goes through its setter.
//
// Main thread only; its pool's helpers draw only inside its frames and the
// owner's row bands (`pool()`).

#include <memory>

#include "client/assets/client_asset_set.h"
#include "client/view3d/camera/camera_transition.h"
#include "client/view3d/frame/view_frame.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/overlays/aim_logs.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/scene/view_options.h"
#include "client/view3d/terrain/terrain_stage.h"

namespace tavu::view3d {

// One frame of the view.
struct ViewFrame {
  ViewportRect target;  // the rectangle on the canvas and the 2D screen it lies on
  ViewOptions options;
  const scene::ViewScene& scene;  // what the frame draws, built by the state
  TimeSpan delta;                 // since the previous frame
};

// What a view is made with besides its settings; empty members take the
// program's own (the default phases, the cockpit drawing, the steady clock,
// standard error). The clock and the diagnostic lines serve the overlay
// steps too, where their own services leave them empty.
struct ViewServices {
  const ViewPhases* phases = nullptr;
  const ViewOverlayServices* overlays = nullptr;
  FrameClock clock;
  DiagLineSink diag_lines;
  // Threads another view made, which this one draws with in place of a pool
  // of its own (two views drawn in turn on one machine: one set of helpers);
  // outlives the view. None: the view makes its own of the settings' count.
  RenderPool* pool = nullptr;
  // All processors' idle time so far, for the pool's budget
  // (RenderPoolOptions::idle_processors); none: the helpers' whole time counts.
  std::int64_t (*idle_processors)() = nullptr;
};

class View {
 public:
  // `texture_creator` makes the view's textures and outlives it, as do
  // `assets`, and `services`' phases and overlays; `terrain` is the
  // terrain as built ahead of the first frame (none: the view starts its
  // own). Opens the reticle cue log when the settings ask for it.
  View(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets, ViewStartupSettings startup,
       ViewServices services = {}, std::unique_ptr<TerrainCaches> terrain = nullptr);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Draws one frame onto `canvas`; the failure text of the first phase or
  // presentation that failed.
  PresentResult draw(ui2d::Canvas2D& canvas, const ViewFrame& frame);

  // The settings read at the start, as the setters left them.
  const ViewStartupSettings& startup() const { return frame_services_.startup; }
  // The threads that draw the view: also the owner's for the row bands of
  // its other drawing (the window's clear and copies, the map's rows).
  RenderPool& pool() { return *pool_used_; }
  // The statistics of the last frame drawn.
  const RenderStats& last_frame_stats() const { return renderer_.stats(); }
  const Renderer& renderer() const { return renderer_; }
  // The camera state the replay commands move between cameras.
  CameraTransition& camera_rig() { return transition_; }

  // After a render reset: every texture is made again on the next frame.
  void reset_cached_textures();
  // The camera starts over at `kind` with no transition running.
  void reset_camera(CameraKind kind);

  // The kept settings, each changed with what it carries along.
  void set_ground_fill(const GroundFillSettings& ground_fill);
  void set_terrain_switches(const TerrainStageSwitches& switches);
  void set_mesh_shade(const MeshShade& shade);
  void set_aircraft_edge_blend(const AircraftEdgeBlendSettings& blend);
  // Makes a new pool of `threads` (the main thread counted; 0 counts as 1),
  // the view's own from then on.
  void set_render_threads(unsigned threads);
  // Closes the cue log and opens it again as `settings` say; an open
  // failure's line goes to the view's diagnostic lines.
  void set_reticle_cue_log(const ReticleCueLogSettings& settings);

 private:
  const client_assets::ClientAssetSet& assets_;
  ViewOverlayServices overlays_;
  ViewFrameServices frame_services_;
  std::unique_ptr<RenderPool> pool_;  // none while the view draws with a borrowed one
  RenderPool* pool_used_ = nullptr;
  std::int64_t (*idle_processors_)() = nullptr;
  std::unique_ptr<ReticleCueLog> cue_log_;
  OnceLatch calibration_latch_;
  Renderer renderer_;
  OverlayTextureCache cache_;
  CameraTransition transition_;
  ReticleCueState reticle_;
  StructureCache structures_;
  std::unique_ptr<TerrainCaches> terrain_;
};

}  // namespace tavu::view3d
