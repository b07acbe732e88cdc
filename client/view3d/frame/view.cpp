/*
 * Holds what the view keeps between frames and hands it to the frame composer. The constructor
 * fills one services struct with pointers into the view's own members, the setters rewrite the
 * startup settings inside that struct, and `draw` passes it on with the frame's scene, target and
 * options. A changed setting therefore reaches the next frame by itself, while a new pool or cue
 * log also needs its pointer replaced.
 */
#include "client/view3d/frame/view.h"

#include <algorithm>

namespace tavu::view3d {

View::View(ui2d::Canvas2D& texture_creator, const client_assets::ClientAssetSet& assets, ViewStartupSettings startup,
           ViewServices services, std::unique_ptr<TerrainCaches> terrain)
    : assets_(assets),
      overlays_(services.overlays != nullptr ? *services.overlays : cockpit_overlay_services()),
      cache_(new_overlay_texture_cache(texture_creator)),
      terrain_(terrain ? std::move(terrain) : std::make_unique<TerrainCaches>()) {
  // The overlay steps write where the view writes and time with its clock,
  // unless their own services say otherwise.
  if (!overlays_.diag_lines) overlays_.diag_lines = services.diag_lines;
  // Copied before the moves below, which may leave the clock and the line sink in `services`
  // empty.
  if (!overlays_.clock) overlays_.clock = services.clock;
  frame_services_.phases = services.phases;
  idle_processors_ = services.idle_processors;
  frame_services_.overlays = &overlays_;
  frame_services_.clock = std::move(services.clock);
  frame_services_.diag_lines = std::move(services.diag_lines);
  frame_services_.startup = std::move(startup);
  frame_services_.calibration_latch = &calibration_latch_;
  frame_services_.structures = &structures_;
  frame_services_.terrain = terrain_.get();
  frame_services_.renderer = &renderer_;
  // With a borrowed pool `pool_` stays null, and the stored thread count becomes that pool's size
  // instead of the requested one.
  if (services.pool != nullptr) {
    pool_used_ = services.pool;
    frame_services_.startup.render_threads = services.pool->size();
  } else {
    // Needs the startup settings and `idle_processors_` in place, because the setter reads both to
    // build the pool.
    set_render_threads(frame_services_.startup.render_threads);
  }
  set_reticle_cue_log(frame_services_.startup.reticle_cue_log);
}

View::~View() = default;

PresentResult View::draw(ui2d::Canvas2D& canvas, const ViewFrame& frame) {
  // Below a full render target the helpers' wake-ups cost more than they draw.
  const std::uint64_t pixels = std::uint64_t{frame.target.width} * frame.target.height;
  // Chosen anew each frame, so a resized target gains or loses the pool on its next draw.
  frame_services_.pool = pixels >= kPooledFramePixels ? pool_used_ : nullptr;
  return render_3d_view_frame(cache_, canvas, frame.scene, assets_, frame.target, frame.options, &transition_, reticle_,
                              frame.delta, frame_services_);
}

void View::reset_cached_textures() { reset_overlay_texture_cache(cache_); }

void View::reset_camera(CameraKind kind) {
  transition_ = CameraTransition{};
  transition_.previous_kind = kind;
  transition_.stored_kind = kind;
}

void View::set_ground_fill(const GroundFillSettings& ground_fill) { frame_services_.startup.ground_fill = ground_fill; }

void View::set_terrain_switches(const TerrainStageSwitches& switches) {
  frame_services_.startup.terrain_switches = switches;
}

void View::set_mesh_shade(const MeshShade& shade) { frame_services_.startup.mesh_shade = shade; }

void View::set_aircraft_edge_blend(const AircraftEdgeBlendSettings& blend) {
  frame_services_.startup.aircraft_edge_blend = blend;
}

void View::set_render_threads(unsigned threads) {
  threads = std::clamp(threads, 1u, kMaxRenderThreads);
  frame_services_.startup.render_threads = threads;
  // The old pool's helpers are joined before the new ones start.
  pool_.reset();
  pool_ = std::make_unique<RenderPool>(
      threads,
      RenderPoolOptions{.cpu_budget = frame_services_.startup.render_cpu_budget, .idle_processors = idle_processors_});
  // After the reset above `pool_used_` may still point at the destroyed pool, so nothing may draw
  // before this line. It also ends the use of a borrowed pool, which is left alone.
  pool_used_ = pool_.get();
}

void View::set_reticle_cue_log(const ReticleCueLogSettings& settings) {
  frame_services_.startup.reticle_cue_log = settings;
  cue_log_.reset();  // the old file is closed before the new one opens
  cue_log_ = open_reticle_cue_log(settings, frame_services_.diag_lines);
  // The services hold a bare pointer, so it must be renewed whenever the log is replaced.
  frame_services_.cue_log = cue_log_.get();
}

}  // namespace tavu::view3d
