/*
 * Runs one frame's 2D overlay steps in a fixed order and returns the first failure at once, so a
 * failed step also suppresses the diagnostic lines after it. Timed steps add their durations to
 * one statistics record, which the closing statistics line prints. Services override the frame's
 * own log, latch and switch where set, and the cockpit drawing reaches the steps through callbacks
 * filled in here.
 */
#include "client/view3d/overlays/view_overlays.h"

#include "client/ui2d/screen.h"
#include "client/view3d/overlays/burst_overlay.h"
#include "client/view3d/cockpit/instrument_panel.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/overlays/view_diagnostics.h"
#include "client/view3d/overlays/overlay_steps.h"
#include "client/view3d/scene/view_settings.h"
#include "support/log.h"

namespace tavu::view3d {

namespace {

MonoInstant steady_now() { return std::chrono::steady_clock::now(); }

// Runs a step and adds its time to `span`, also when it draws nothing or fails.
template <class Step>
PresentResult timed(RenderStats& stats, TimeSpan RenderStats::*span, const std::function<MonoInstant()>& clock,
                    Step&& step) {
  const MonoInstant start = clock();
  PresentResult result = step();
  // Added to the span rather than assigned, so time already recorded there is kept. The result is
  // held back until this is done, which is why a failing step is timed too.
  stats.*span = add_time(stats.*span, TimeSpan::from(clock() - start));
  return result;
}

PresentResult draw_bursts(const ViewFrameContext& frame) {
  if (frame.muzzle_flashes.empty()) return {};
  // The outline reads the shown frame layer; a layer held elsewhere (or no
  // renderer at all) reads as empty.
  static const PixelLayer kNoLayer;
  if (frame.renderer == nullptr) {
    return draw_projectile_bursts(*frame.canvas, frame.muzzle_flashes, frame.viewport, kNoLayer);
  }
  Renderer& renderer = *frame.renderer;
  // The hold stays in scope until the draw below returns, because the layer is a reference into
  // the renderer and not a copy. A refused hold still draws the bursts, against the empty layer.
  auto hold = renderer.hold_shared(ScratchBuffer::FrameLayer);
  const PixelLayer& layer = hold ? renderer.frame_layer() : kNoLayer;
  return draw_projectile_bursts(*frame.canvas, frame.muzzle_flashes, frame.viewport, layer,
                                &renderer.kept<BurstOverlayScratch>());
}

}  // namespace

// Fills the four drawing callbacks and leaves the rest empty, so a caller can set a sink, clock or
// latch on the result before passing it on.
ViewOverlayServices cockpit_overlay_services() {
  ViewOverlayServices services;
  services.choose_reaction_source = [](std::span<const MuzzleFlashMark> marks) {
    return choose_reaction_source(marks);
  };
  services.forward_overlay_texture = [](OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& rect,
                                        const client_assets::OverlayBitmap& overlay) {
    return forward_overlay_texture(cache, canvas, rect, overlay);
  };
  services.cockpit_reaction_texture = [](OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& rect,
                                         const client_assets::OverlayBitmap& overlay, const ReactionSource& reaction,
                                         std::uint8_t alpha) {
    // Only the point of the reaction is passed on; the alpha comes as its own argument.
    return cockpit_reaction_texture(cache, canvas, rect, overlay, reaction.point(), alpha);
  };
  services.draw_instrument_panel = [](ui2d::Canvas2D& canvas, const ViewportRect& rect, const scene::ViewScene& scene,
                                      const client_assets::CockpitGlyphSheetMap& sheets, std::uint8_t variant) {
    return draw_instrument_panel(canvas, rect, scene, sheets, variant);
  };
  return services;
}

PresentResult draw_view_overlays(const ViewFrameContext& frame, ReticleCueState& reticle,
                                 const ViewOverlayServices& services) {
  // These three are dereferenced without further checks below. The renderer may be null, and each
  // use of it here tests for that.
  if (frame.canvas == nullptr || frame.scene == nullptr || frame.settings == nullptr) return {};
  const std::function<MonoInstant()> clock = services.clock ? services.clock : steady_now;
  const std::uint8_t scale = frame.viewport.screen.preset();
  // Overlays drawn on a frame without a renderer count into a record of their own.
  RenderStats unkept;
  RenderStats& stats = frame.renderer != nullptr ? frame.renderer->stats() : unkept;

  if (auto r = draw_bursts(frame); !r) return r;
  if (auto r = timed(stats, &RenderStats::contact_label_ms, clock, [&] { return draw_nameplates(frame, scale); }); !r)
    return r;
  ReticleCueLog* log = services.cue_log != nullptr ? services.cue_log : frame.cue_log;
  // Takes the record and the clock itself instead of being wrapped in the timing helper.
  if (auto r = draw_gun_sight(stats, frame, scale, reticle, log, clock); !r) return r;
  if (auto r =
          timed(stats, &RenderStats::damage_flash_ms, clock,
                [&] { return draw_damage_flash(*frame.canvas, frame.viewport, frame.scene->hit_flash_countdown); });
      !r)
    return r;
  if (auto r = timed(stats, &RenderStats::cockpit_ms, clock, [&] { return draw_cockpit_overlay(frame, services); }); !r)
    return r;
  // Last resort when neither the services nor the frame has a latch. It is new on each call, so it
  // remembers nothing from one frame to the next.
  OnceLatch frame_latch;
  OnceLatch& latch = services.calibration_latch != nullptr ? *services.calibration_latch
                     : frame.calibration_latch != nullptr  ? *frame.calibration_latch
                                                           : frame_latch;
  if (auto r = draw_gun_calibration(frame, services.diag_lines, latch); !r) return r;
  if (auto r = timed(stats, &RenderStats::world_legend_ms, clock, [&] { return draw_view_text_panel_step(frame); }); !r)
    return r;

  // A set callback replaces the frame's switch entirely: if it returns false, the lines stay off
  // even with the switch on.
  const bool skyline =
      services.skyline_diag_enabled ? services.skyline_diag_enabled() : frame.settings->terrain_switches.skyline_diag;
  if (skyline) {
    // Without a renderer the offender list is empty, but the lines are still built from the local
    // record.
    const std::span<const SkylineDiagSample> samples =
        frame.renderer != nullptr ? frame.renderer->skyline_samples().kept() : std::span<const SkylineDiagSample>{};
    for (const std::string& line : skyline_diag_lines(stats, samples)) emit_diag_line(services.diag_lines, line);
  }
  // Comes last so that the printed record already holds the times of the steps above.
  if (frame.settings->render_stats) emit_diag_line(services.diag_lines, render_stats_line(stats));
  return {};
}

}  // namespace tavu::view3d
