/*
 * Fills the table of drawing phases with the passes that do the work and runs one phase at a time
 * under its id and a clock. The sky and terrain slots unpack the frame context into their passes'
 * arguments; the other slots name functions that take the context themselves. All phases work on
 * what that context points to, so the renderer, canvas and texture cache carry state from one
 * phase to the next.
 */
#include "client/view3d/frame/view_phases.h"

#include "client/assets/client_asset_set.h"
#include "client/view3d/objects/aircraft_pass.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/objects/ground_shadows.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/objects/smoke_trails_markers.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/scene/view_settings.h"
#include "client/view3d/objects/weapon_visuals.h"

namespace tavu::view3d {

ViewPhases default_view_phases() {
  ViewPhases phases;
  phases.horizon = [](ViewFrameContext& frame) -> PresentResult {
    const ViewportRect viewport = frame.viewport;
    // The sky opens the frame, so it starts from a cleared frame layer; the
    // pass layer comes cleared and at the viewport's size, so the sky does
    // not clear it again.
    return with_pass_layer(*frame.renderer, viewport.width, viewport.height, true, [&](PixelLayer& layer) {
      return draw_sky_on_cleared_layer(*frame.renderer, layer, *frame.canvas, *frame.cache, frame.world,
                                       frame.projection, viewport, frame.settings->sky, frame.pool);
    });
  };
  phases.terrain = [](ViewFrameContext& frame) -> PresentResult {
    TerrainPhaseInput input{frame.world, false, frame.projection, frame.viewport, frame.pool};
    // The river lines belong to the loaded world; another world has none.
    if (frame.assets != nullptr && frame.assets->world && frame.world == &frame.assets->world->canonical_world) {
      input.rivers_present = frame.assets->world->rivers && !frame.assets->world->rivers->empty();
    }
    const auto draw = [&](TerrainCaches& caches) {
      return render_terrain_phase(*frame.renderer, caches, input, *frame.canvas, *frame.cache, frame.settings->terrain,
                                  frame.settings->terrain_switches, frame.settings->sky.ground_fill);
    };
    if (frame.terrain != nullptr) return draw(*frame.terrain);
    // This local lives until draw returns, so the phase can refer to it throughout, but nothing in
    // it reaches the next frame.
    TerrainCaches fresh;
    return draw(fresh);
  };
  // Objects: shadows, structures, grid, trails, aircraft, smoke, marker, weapons.
  phases.shadow = ground_shadows_phase;
  phases.world = airfield_structures_phase;
  phases.ground_grid = ground_grid_phase;
  phases.trail = trail_phase;
  phases.aircraft = aircraft_phase;
  phases.smoke = smoke_phase;
  phases.ring_marker = ring_marker_phase;
  phases.weapons = weapon_visuals_phase;
  return phases;
}

PresentResult run_timed_phase(RenderPhase id, const ViewPhase& phase, ViewFrameContext& frame,
                              const FrameClock& clock) {
  Renderer& renderer = *frame.renderer;
  const std::uint8_t previous = renderer.phase();
  renderer.set_phase(static_cast<std::uint8_t>(id));
  const MonoInstant start = clock();
  // Calling an empty std::function throws, so an empty slot gets a default result, which counts as
  // success.
  PresentResult result = phase ? phase(frame) : PresentResult{};
  const MonoInstant end = clock();
  renderer.set_phase(previous);
  RenderStats& stats = renderer.stats();
  // The id indexes phase_ms directly and must stay below its size. The ground grid and the ring
  // marker share id 8, so time is added, not assigned: 2 ms and 1 ms leave 3 ms.
  TimeSpan& slot = stats.phase_ms[static_cast<std::size_t>(id)];
  // A clock that stands still or steps back adds zero, not a negative span.
  slot = add_time(slot, end > start ? TimeSpan::from(end - start) : TimeSpan{});
  return result;
}

}  // namespace tavu::view3d
