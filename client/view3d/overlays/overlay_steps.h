#pragma once
// The 3D view's own overlay steps: nameplates over other aircraft, the
// damage flash along the view's edges, the cockpit overlay of the current
// look with its reaction glow and instrument panel, and the text panel
// naming where the world came from. Missing data (member, callsign, asset
// set, overlay) only leaves its element out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/view3d/overlays/view_overlays.h"

namespace tavu::client_assets {
struct AircraftAssetSet;
}

namespace tavu::view3d {

// The label of an aircraft's pilot: callsign trimmed, a-z in capitals; none
// without a callsign in the scene (the own aircraft, an unknown pilot) or for
// a blank one.
std::optional<std::string> nameplate_label(const scene::SceneAircraft& aircraft);

// Where a label of `text_width` pixels goes over an anchor box (smallest x,
// largest x, smallest y); none when it falls outside the viewport.
struct NameplatePlacement {
  std::int32_t left = 0;
  std::int32_t top = 0;
  bool operator==(const NameplatePlacement&) const = default;
};
std::optional<NameplatePlacement> place_nameplate(std::int32_t min_x, std::int32_t max_x, std::int32_t min_y,
                                                  std::int32_t text_width, const ViewportRect& viewport,
                                                  std::uint8_t ui_scale);

// The box a label is placed over: the smallest x, largest x and smallest y
// of the aircraft's outline points (its near mesh's corners, else its mid
// mesh's, else a stand-in outline) projected in front of the near plane,
// rounded; none when no point is in front.
struct NameplateAnchor {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  bool operator==(const NameplateAnchor&) const = default;
};
std::optional<NameplateAnchor> nameplate_anchor(const ViewFrameContext& frame,
                                                const protocol::AircraftSnapshot& aircraft);

// Step 1: labels in list order (far first) when nameplates are on.
PresentResult draw_nameplates(const ViewFrameContext& frame, std::uint8_t ui_scale);

// Alpha of the flash for a counter: floor(min(n, 12) x 200 / 12).
std::uint8_t damage_flash_alpha(std::uint32_t counter);
// Step 3: four red bars 18 pixels thick when the counter is above 0.
PresentResult draw_damage_flash(ui2d::Canvas2D& canvas, const ViewportRect& viewport, std::uint32_t counter);

// The cockpit overlay of a look direction: forward 6, left 1, right 2,
// rear-down 0; none for 3 to 5 and anything else.
const client_assets::OverlayBitmap* cockpit_overlay_for_look(const client_assets::AircraftAssetSet& set,
                                                             std::uint8_t look);
// Step 4, in the cockpit camera only.
PresentResult draw_cockpit_overlay(const ViewFrameContext& frame, const ViewOverlayServices& services);

// "3D AUTH WORLD", "3D BUNDLE WORLD" or "3D FALLBACK".
std::string_view view_text_panel_title(bool has_world, bool authoritative_world);
inline constexpr std::string_view kViewTextPanelHint = "TAB MAP  V CAM  J/L/K/U HOME/END LOOK";
// Step 6, when the flags ask for the panel.
PresentResult draw_view_text_panel_step(const ViewFrameContext& frame);

}  // namespace tavu::view3d
