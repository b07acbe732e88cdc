#pragma once
// The hand-off from a 3D frame to its 2D overlay steps, drawn on the canvas
// after the frame layer is shown, in this order: projectile bursts,
// nameplates, gun sight and lead cue, damage flash, cockpit overlay with its
// reaction glow and instrument panel, gun calibration marks, text panel and
// the diagnostic lines. The gun-sight state is kept by the caller across
// frames; the services carry the cockpit drawing and where the diagnostics
// go. The first failing draw ends the frame with its text.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "client/assets/glyph_sheets.h"
#include "client/assets/overlay_bitmap.h"
#include "client/view3d/overlays/aim_logs.h"
#include "client/view3d/cockpit/cockpit_overlay_textures.h"
#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/scene/view_frame_context.h"

namespace tavu::view3d {

// The muzzle flash that drives the cockpit reaction glow: the mark as chosen
// (vertical offset 0) and the glow's alpha (255 for ages 0 and 1, 115 for 2
// and 3).
// Cockpit drawing the overlay steps reach; an empty member draws nothing.
// The remaining members say where diagnostics go; empty ones use the
// frame's own (standard error, the steady clock, the view's cue log and
// calibration latch, the view's skyline diagnostic switch).
struct ViewOverlayServices {
  std::function<std::optional<ReactionSource>(std::span<const MuzzleFlashMark> marks)> choose_reaction_source;
  std::function<PresentResult(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& rect,
                              const client_assets::OverlayBitmap& overlay)>
      forward_overlay_texture;
  std::function<PresentResult(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& rect,
                              const client_assets::OverlayBitmap& overlay, const ReactionSource& reaction,
                              std::uint8_t alpha)>
      cockpit_reaction_texture;
  std::function<PresentResult(ui2d::Canvas2D& canvas, const ViewportRect& rect, const scene::ViewScene& scene,
                              const client_assets::CockpitGlyphSheetMap& sheets, std::uint8_t panel_variant)>
      draw_instrument_panel;

  DiagLineSink diag_lines;
  std::function<MonoInstant()> clock;
  ReticleCueLog* cue_log = nullptr;
  OnceLatch* calibration_latch = nullptr;
  std::function<bool()> skyline_diag_enabled;
};

// The program's cockpit drawing for the four cockpit members.
ViewOverlayServices cockpit_overlay_services();

// Draws the overlay steps of one frame; success when nothing is to draw.
PresentResult draw_view_overlays(const ViewFrameContext& frame, ReticleCueState& reticle,
                                 const ViewOverlayServices& services);

}  // namespace tavu::view3d
