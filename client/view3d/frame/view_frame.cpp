/*
 * Composes one frame of the 3D view from a scene. It settles the world, the camera and the
 * projection first, then runs the drawing phases in a fixed order into the renderer's frame layer,
 * copies that layer to the canvas and draws the overlays on top. The phases share one context
 * struct, so a value that a phase reads has to be set before that phase runs. The first failure
 * ends the frame and is returned to the caller.
 */
#include "client/view3d/frame/view_frame.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/ui2d/screen.h"
#include "client/view3d/passes/aircraft_edge_blend.h"
#include "client/view3d/camera/camera_blend.h"
#include "client/view3d/camera/debug_camera.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/scene/view_settings.h"

namespace tavu::view3d {

namespace {

// Without a world the scales fall back to 350 and 317, which apply to a 640 x 480 view like the
// world's own.
ViewProjection make_projection(const ViewportRect& viewport, const CameraPose& pose,
                               const assets::CanonicalWorld* world) {
  float sx = 350.0f;
  float sy = 317.0f;
  if (world != nullptr) {
    sx = static_cast<float>(world->definition.presentation.projection_scale_px[0]);
    sy = static_cast<float>(world->definition.presentation.projection_scale_px[1]);
  }
  ViewProjection p;
  p.viewport_x = viewport.x;
  p.viewport_y = viewport.y;
  p.viewport_width = viewport.width;
  p.viewport_height = viewport.height;
  p.screen = viewport.screen;
  p.eye = pose.eye;
  p.forward = pose.forward;
  p.right = pose.right;
  p.up = pose.up;
  // The two axes scale separately with the viewport. With the fallback scales, 1280 x 960 gives
  // 700 and 634, while 1280 x 480 gives 700 and 317.
  p.focal_x = sx * (static_cast<float>(viewport.width) / 640.0f);
  p.focal_y = sy * (static_cast<float>(viewport.height) / 480.0f);
  return p;
}

// Called between the terrain and shadow phases, so the depth it reads has been reset for this
// frame and holds nothing from the later passes.
void run_ground_probe(const ViewFrameContext& frame, const ViewFrameServices& services) {
  const ViewSettings& settings = *frame.settings;
  if (!settings.ground_visual_diag) return;
  std::uint64_t& counter = frame.renderer->ground_diag_frames();
  // Stops at the largest value instead of wrapping to zero.
  if (counter != UINT64_MAX) ++counter;
  // The counter is raised before this test, so a modulus of 60 first writes on frame 60, then on
  // 120.
  if (counter % settings.ground_visual_diag_frame_mod != 0) return;
  const scene::ViewScene& scene = *frame.scene;
  const protocol::AircraftSnapshot* raw = scene.own_record;
  const protocol::AircraftSnapshot* presented = scene.own;
  if (raw == nullptr && presented == nullptr) return;
  Renderer& renderer = *frame.renderer;
  auto hold = renderer.hold_shared(ScratchBuffer::DepthScratch);
  // If the scratch buffer can't be held, this frame's probe is dropped, although the counter has
  // already moved on.
  if (!hold) return;
  GroundProbeInputs in;
  in.frame = counter;
  in.world_id = frame.world != nullptr ? std::string_view(frame.world->definition.world_id) : "none";
  in.visual_height_scale = settings.terrain.visual_height_scale;
  in.world = frame.world;
  const ViewportRect& rect = frame.viewport;
  if (raw != nullptr) {
    in.kind = "raw";
    write_ground_visual_diag(in, scene, *raw, frame.projection, rect, renderer.depth(), services.diag_lines);
  }
  if (presented != nullptr) {
    in.kind = "presented";
    // Set only for the second write; the raw one goes out with the field's default. Without a raw
    // record it is false.
    in.same_as_raw = raw != nullptr && *raw == *presented;
    write_ground_visual_diag(in, scene, *presented, frame.projection, rect, renderer.depth(), services.diag_lines);
  }
}

}  // namespace

const assets::CanonicalWorld* frame_world(const scene::ViewScene& scene, const client_assets::ClientAssetSet& assets) {
  return scene::scene_world(scene, assets.world ? &assets.world->canonical_world : nullptr);
}

// The returned function keeps a reference to the pool, so it must not be called after the pool is
// gone.
ui2d::RowBands canvas_row_bands(RenderPool& pool) {
  return [&pool](int rows, const std::function<void(int, int)>& body) {
    // The pool takes an inclusive last row, hence the minus one; zero rows become the empty range
    // 0 to -1.
    const std::size_t bands = pool.row_band_count(0, std::int64_t{rows} - 1);
    if (bands == 0) return;
    // A single band runs directly on the calling thread, with no hand-over to the pool.
    if (bands == 1) {
      body(0, rows);
      return;
    }
    const auto n = static_cast<std::int64_t>(bands);
    pool.run(bands, [&](std::size_t b) {
      const auto bi = static_cast<std::int64_t>(b);
      // Each band ends where the next begins, so no row is skipped or drawn twice even when the
      // division leaves a remainder. Ten rows in three bands give 0 to 3, 3 to 6 and 6 to 10, with
      // the end excluded. The product is formed in 64 bits.
      body(static_cast<int>(rows * bi / n), static_cast<int>(rows * (bi + 1) / n));
    });
  };
}

PresentResult render_3d_view_frame(OverlayTextureCache& slot, ui2d::Canvas2D& canvas, const scene::ViewScene& scene,
                                   const client_assets::ClientAssetSet& assets, const ViewportRect& viewport,
                                   const ViewOptions& options, CameraTransition* transition, ReticleCueState& reticle,
                                   TimeSpan frame_delta, const ViewFrameServices& services) {
  static const ViewPhases kDefaultPhases = default_view_phases();
  static const ViewOverlayServices kNoOverlayServices;
  const ViewPhases& phases = services.phases != nullptr ? *services.phases : kDefaultPhases;
  const FrameClock clock =
      services.clock ? services.clock : FrameClock([] { return std::chrono::steady_clock::now(); });

  // Checked before anything is touched, since every later step works through the renderer.
  if (services.renderer == nullptr) return std::unexpected(std::string("view3d frame has no renderer"));
  Renderer& renderer = *services.renderer;
  ViewFrameContext frame;
  frame.renderer = &renderer;
  frame.cache = &slot;
  frame.canvas = &canvas;
  frame.scene = &scene;
  frame.assets = &assets;
  // Every switch and tuning value of the frame, as the options and the
  // view's start brought them.
  const ViewSettings settings = frame_view_settings(options.switches, services.startup);
  // Points at a local, so the context must not be kept beyond this call.
  frame.settings = &settings;
  frame.cue_log = services.cue_log;
  frame.calibration_latch = services.calibration_latch;
  frame.viewport = viewport;
  frame.options = options;
  frame.pool = services.pool;
  frame.structures = services.structures;
  frame.terrain = services.terrain;

  // World choice and its label distance limits.
  frame.world = frame_world(scene, assets);
  if (frame.world != nullptr) {
    const float limit = static_cast<float>(frame.world->definition.presentation.contact_label_max_distance_mm);
    // Caps the world's limit at 700000 mm, with the near distance at nine tenths of the result. A
    // world value of 900000 gives 700000 and 630000; 500000 gives 500000 and 450000.
    frame.label_distance_limit = std::min(limit, 700000.0f);
    frame.label_distance_near = frame.label_distance_limit * 0.9f;
  }

  // Camera: the view's pose (blended across kind changes), then the debug camera.
  const CameraKind kind = options.camera_kind();
  const std::uint8_t look = options.look_direction;
  const CameraPose target = compute_view_camera(scene, frame.world, kind, look);
  frame.pose = target;
  frame.effective_kind = kind;
  // Without a transition the target pose and the requested kind stand as they are, so a change of
  // camera is a cut.
  if (transition != nullptr) {
    const BlendedCamera blended = advance_camera_transition(*transition, target, kind, frame_delta, frame.world);
    frame.pose = blended.pose;
    frame.effective_kind = blended.effective_kind;
  }
  if (settings.debug_camera) {
    // Replaces the pose after the transition has advanced, so the blend keeps running underneath.
    // Reporting Chase makes the choices below treat the frame as an outside view; if no pose comes
    // back, the blended camera stays.
    if (const auto pose = debug_camera_pose(*settings.debug_camera, frame.world)) {
      frame.pose = *pose;
      frame.effective_kind = CameraKind::Chase;
    }
  }
  // Built only once the pose is final, because it copies the eye and axes.
  frame.projection = make_projection(viewport, frame.pose, frame.world);
  frame.pov_debug = settings.pov_camera_debug;

  // Aircraft list and the forward overlay choice.
  frame.local_aircraft_id = scene.local_aircraft_id;
  frame.aircraft = collect_aircraft_markers(frame.effective_kind, frame.pov_debug, scene, frame.pose.eye);
  sort_far_first(frame.aircraft);
  frame.forward_overlay =
      choose_forward_view_overlay(scene, assets, frame.effective_kind, look, viewport.screen.preset());
  // Follows the effective kind, not the requested one, so these values agree with the camera that
  // is drawn during a transition.
  const bool pov = frame.effective_kind == CameraKind::Pov;
  frame.own_aircraft_visuals = !pov;
  frame.near_offset = pov ? 600.0f : 25.0f;
  frame.min_tracer_length = pov ? 400.0f : 0.0f;

  // The pool learns from the frame's drawing time how many helpers pay.
  std::optional<RenderPool::FrameMark> mark;
  // Lives until the function returns, so its span takes in presentation and overlays as well as
  // the passes.
  if (frame.pool != nullptr) mark.emplace(*frame.pool);

  // Per-frame resets; from here every pass draws into the frame layer.
  renderer.stats() = RenderStats{};
  renderer.skyline_samples().clear();
  renderer.reset_frame_layer(viewport.width, viewport.height, frame.pool);
  renderer.set_single_layer(true);

  // Failures after this point leave through here, so the single-layer mode switched on above
  // doesn't outlast a failed frame.
  const auto fail = [&renderer](PresentResult result) {
    renderer.set_single_layer(false);
    return result;
  };
  const auto run = [&](RenderPhase id, const ViewPhase& phase) { return run_timed_phase(id, phase, frame, clock); };

  if (auto r = run(RenderPhase::Horizon, phases.horizon); !r) return fail(r);
  // Reset after the horizon, so terrain starts with fresh depth whatever the first phase left
  // there.
  renderer.reset_frame_depth(viewport.width, viewport.height, frame.pool);
  if (auto r = run(RenderPhase::Terrain, phases.terrain); !r) return fail(r);
  run_ground_probe(frame, services);
  if (auto r = run(RenderPhase::Shadow, phases.shadow); !r) return fail(r);
  if (auto r = run(RenderPhase::World, phases.world); !r) return fail(r);
  if (frame.world == nullptr) {
    if (auto r = run(RenderPhase::Debug, phases.ground_grid); !r) return fail(r);
  }
  if (settings.world_trails) {
    if (auto r = run(RenderPhase::Trail, phases.trail); !r) return fail(r);
  }
  if (auto r = run(RenderPhase::Aircraft, phases.aircraft); !r) return fail(r);
  // Works on the layer as it stands after the aircraft, so smoke and projectiles drawn later are
  // not blended. It isn't a phase, so it is timed by hand.
  const MonoInstant blend_start = clock();
  const std::uint32_t blended = run_aircraft_edge_blend_on_frame(renderer, viewport.width, viewport.height,
                                                                 settings.aircraft_edge_blend, frame.pool);
  record_aircraft_edge_blend(renderer.stats(), blended, blend_start, clock());
  if (settings.smoke_render) {
    if (auto r = run(RenderPhase::Smoke, phases.smoke); !r) return fail(r);
  }
  if (frame.pov_debug) {
    if (auto r = run(RenderPhase::Debug, phases.ring_marker); !r) return fail(r);
  }
  // Must come after the overlay choice and before the overlays are drawn, since muzzle flashes
  // made here are drawn over the finished view.
  if (auto r = run(RenderPhase::Projectile, phases.weapons); !r) return fail(r);

  // The frame layer's upload and copy, and the cockpit overlay's full-view
  // copies, share the pool like the passes.
  if (frame.pool != nullptr) canvas.set_row_bands(canvas_row_bands(*frame.pool));
  const MonoInstant present_start = clock();
  PresentResult presented = present_frame_layer(renderer, slot, canvas, viewport);
  presented = add_phase_duration(renderer.stats(), std::move(presented), present_start, clock());
  if (!presented) {
    canvas.set_row_bands({});
    return fail(presented);
  }

  const ViewOverlayServices& overlays = services.overlays != nullptr ? *services.overlays : kNoOverlayServices;
  // Drawn straight onto the canvas after the layer's copy, which would otherwise cover them. The
  // result is held so that the row bands are cleared on failure too.
  PresentResult drawn = draw_view_overlays(frame, reticle, overlays);
  canvas.set_row_bands({});
  return drawn;
}

}  // namespace tavu::view3d
