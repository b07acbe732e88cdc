/*
 * Draws the view's own 2D layers on top of a rendered 3D frame: pilot labels, the red damage
 * border, the cockpit picture with its glow and instruments, and the panel naming the world's
 * source. For a label, data runs from aircraft snapshot to projected outline box to text position,
 * and a miss at one of these stages drops that label alone. The drawing steps share the frame's
 * canvas; a failed canvas or service call ends the step and its error goes back to the caller. The
 * helpers that compute a label, position, alpha or title draw nothing.
 */
#include "client/view3d/overlays/overlay_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "client/assets/client_asset_set.h"
#include "client/protocol/wire_rules.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/panels.h"
#include "client/view3d/overlays/anchor_projection.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/vec3_ops.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// One value per screen preset, indexed through screen_preset_index. Text height is seven times the
// text scale (2 gives 14, 6 gives 42), so the two tables have to change together or
// place_nameplate works with the wrong height.
constexpr ui2d::PresetValues kTextScale{2, 3, 4, 6};
constexpr ui2d::PresetValues kGap{4, 6, 8, 12};
constexpr ui2d::PresetValues kTextHeight{14, 21, 28, 42};
constexpr ui2d::PresetValues kGlow{1, 2, 2, 3};
constexpr std::uint32_t kNameplateCore = 0xB484FF4Eu;
constexpr std::uint32_t kNameplateGlow = 0x2060FF1Eu;
// 360 m in mm, used only when the frame has no world; otherwise the frame's own limit applies.
constexpr float kDefaultLabelDistance = 360000.0f;
constexpr std::int32_t kFlashBar = 18;

// Stand-in outline points (right, forward, up in mm) for an aircraft without a mesh.
constexpr std::array<std::array<float, 3>, 7> kFallbackOutline{{{0, 14000, 0},
                                                                {10000, -2000, 0},
                                                                {-10000, -2000, 0},
                                                                {0, -11000, 0},
                                                                {0, -8000, 5000},
                                                                {4000, -5000, 0},
                                                                {-4000, -5000, 0}}};

// Prefers the near mesh, then the mid mesh. Null means that neither has an edge or triangle, or
// that there is no set, and sends anchor_box to the fallback outline. The result points into the
// set, so it must not outlive it.
const client_assets::ScaledMesh* anchor_mesh(const client_assets::AircraftAssetSet* set) {
  if (set == nullptr) return nullptr;
  const auto has_points = [](const client_assets::ScaledMesh& m) {
    return !m.mesh.edges.empty() || !m.mesh.triangles.empty();
  };
  if (has_points(set->mesh_near)) return &set->mesh_near;
  if (has_points(set->mesh_mid)) return &set->mesh_mid;
  return nullptr;
}

// Grows a screen box around whatever outline points project. Once a mesh is chosen its box is
// final: if none of its corners project, the box stays empty and the fallback outline is not
// tried.
AnchorExtremes anchor_box(const ViewFrameContext& frame, const protocol::AircraftSnapshot& aircraft,
                          CornerLists& lists) {
  const AircraftFrame a = aircraft_frame(aircraft);
  AnchorExtremes box;
  const client_assets::AircraftAssetSet* set =
      frame.assets != nullptr && !frame.assets->aircraft.empty()
          ? client_assets::find_aircraft_assets(*frame.assets, aircraft.aircraft_profile_id)
          : nullptr;
  if (const client_assets::ScaledMesh* mesh = anchor_mesh(set)) {
    add_projected_corners(frame.projection, a, lists.of(*mesh), box);
    return box;
  }
  for (const auto& p : kFallbackOutline) {
    // Turns the aircraft's own axes into a world position: {10000, -2000, 0} becomes the position
    // plus 10 m to its right and 2 m behind. The outline therefore banks and turns with the
    // aircraft.
    const Vec3 at = vadd(vadd(vadd(a.position, vscale(a.right, p[0])), vscale(a.forward, p[1])), vscale(a.up, p[2]));
    float sx = 0;
    float sy = 0;
    if (project_overlay_float(frame.projection, at, sx, sy)) box.add(sx, sy);
  }
  return box;
}

}  // namespace

std::optional<NameplateAnchor> nameplate_anchor(const ViewFrameContext& frame,
                                                const protocol::AircraftSnapshot& aircraft) {
  // The renderer keeps the corner lists from frame to frame; a frame drawn
  // without one builds them for this call.
  CornerLists own;
  // The local lists are declared outside this choice because the reference may bind to them and
  // must stay valid through anchor_box.
  CornerLists& lists = frame.renderer != nullptr ? frame.renderer->kept<CornerLists>() : own;
  const AnchorExtremes box = anchor_box(frame, aircraft, lists);
  // Without a projected point the extremes hold no real coordinates, so they must not be rounded
  // or used.
  if (!box.any) return std::nullopt;
  // Rounding is monotonic: the extremes rounded are the rounded extremes.
  return NameplateAnchor{round_screen(box.min_x), round_screen(box.max_x), round_screen(box.min_y)};
}

// Trims first and tests for empty afterwards, so a callsign of nothing but white space gives no
// label, while " ace " becomes "ACE".
std::optional<std::string> nameplate_label(const scene::SceneAircraft& aircraft) {
  if (!aircraft.pilot_callsign) return std::nullopt;
  std::string label = support::ascii_upper(support::trim_unicode_white_space(*aircraft.pilot_callsign));
  if (label.empty()) return std::nullopt;
  return label;
}

// Centres the text over the box and puts its lower edge one gap above the box's top. With x from
// 100 to 141, min_y 200, a width of 33 and preset index 0, left is 120 - 16 = 104, base is 200 - 4
// = 196 and top is 196 - 14 = 182.
std::optional<NameplatePlacement> place_nameplate(std::int32_t min_x, std::int32_t max_x, std::int32_t min_y,
                                                  std::int32_t text_width, const ViewportRect& viewport,
                                                  std::uint8_t ui_scale) {
  const std::size_t s = ui2d::screen_preset_index(ui_scale);
  // The arithmetic runs in 64 bits, since the sum of two extreme 32-bit coordinates would
  // overflow; the results are clamped only at the end.
  const std::int64_t w = text_width;
  const std::int64_t left = (std::int64_t{min_x} + max_x) / 2 - w / 2;
  const std::int64_t base = std::int64_t{min_y} - kGap[s];
  const std::int64_t top = base - kTextHeight[s];
  // The comparisons are strict, so a label that merely touches a viewport edge is kept, and a
  // partly visible one is not moved inward.
  if (left > std::int64_t{viewport.x} + viewport.width || left + w < viewport.x) return std::nullopt;
  if (top > std::int64_t{viewport.y} + viewport.height || base < viewport.y) return std::nullopt;
  return NameplatePlacement{clamp_screen(left), clamp_screen(top)};
}

// Runs the cheap tests first: missing data, callsign, then distance. Only aircraft that pass them
// pay for projecting an outline.
PresentResult draw_nameplates(const ViewFrameContext& frame, std::uint8_t ui_scale) {
  if (!frame.options.nameplates) return {};
  const std::size_t s = ui2d::screen_preset_index(ui_scale);
  const float limit = frame.world != nullptr ? frame.label_distance_limit : kDefaultLabelDistance;
  // The glow is the same text shifted left and right by the preset's glow width, with no vertical
  // shift.
  const ui2d::GlowOffset glow[2] = {{-kGlow[s], 0}, {kGlow[s], 0}};
  for (const FrameAircraftEntry& entry : frame.aircraft) {
    if (entry.aircraft == nullptr || entry.entry == nullptr) continue;
    const protocol::AircraftSnapshot& aircraft = *entry.aircraft;
    const auto label = nameplate_label(*entry.entry);
    if (!label) continue;
    const Vec3 position{static_cast<float>(aircraft.position.x), static_cast<float>(aircraft.position.y),
                        static_cast<float>(aircraft.position.z)};
    const Vec3 offset = vsub(position, frame.projection.eye);
    // Compares squares to avoid a square root. An aircraft exactly at the limit still gets its
    // label.
    if (vdot(offset, offset) > limit * limit) continue;
    const auto anchor = nameplate_anchor(frame, aircraft);
    if (!anchor) continue;
    const std::int32_t width = ui2d::bitmap_text_width(*label, kTextScale[s]);
    const auto placed = place_nameplate(anchor->left, anchor->right, anchor->top, width, frame.viewport, ui_scale);
    if (!placed) continue;
    // A failed draw ends the whole step, so the labels after it in the list are not drawn.
    if (auto r = ui2d::draw_glow_text(*frame.canvas, placed->left, placed->top, *label, kNameplateCore, kTextScale[s],
                                      glow, kNameplateGlow, ui2d::TextFills::Joined);
        !r)
      return r;
  }
  return {};
}

// Limits the counter before multiplying, which keeps the product small for huge counters and the
// result at 200 or less. A counter of 5 gives 1000 / 12 = 83.
std::uint8_t damage_flash_alpha(std::uint32_t counter) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(counter, 12) * 200 / 12);
}

PresentResult draw_damage_flash(ui2d::Canvas2D& canvas, const ViewportRect& v, std::uint32_t counter) {
  if (counter == 0) return {};
  // The blend mode is read before it is changed, so that the last line can put the caller's mode
  // back for the steps that follow.
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !r) return r;
  if (auto r = canvas.set_draw_color({220, 32, 32, damage_flash_alpha(counter)}); !r) return r;
  const std::int64_t x = v.x;
  const std::int64_t y = v.y;
  // An empty viewport is treated as one pixel wide or high, so no bar gets a zero length.
  const std::int64_t w = std::max<std::uint32_t>(v.width, 1);
  const std::int64_t h = std::max<std::uint32_t>(v.height, 1);
  const auto rect = [](std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh) {
    return SDL_Rect{clamp_screen(rx), clamp_screen(ry), clamp_screen(rw), clamp_screen(rh)};
  };
  // Order is top, bottom, left, right. For a 640 x 480 view at the origin the bottom bar starts at
  // y 462 and the right bar at x 622. The corner squares belong to two bars each and are filled
  // twice.
  const SDL_Rect bars[4] = {rect(x, y, w, kFlashBar), rect(x, y + h - kFlashBar, w, kFlashBar),
                            rect(x, y, kFlashBar, h), rect(x + w - kFlashBar, y, kFlashBar, h)};
  for (const SDL_Rect& bar : bars) {
    if (auto r = canvas.fill_rect(bar); !r) return r;
  }
  return canvas.set_blend_mode(*saved);
}

// The switch only picks which optional to look at; the last line returns null if that one is
// empty. The pointer refers into the set, which must outlive its use.
const client_assets::OverlayBitmap* cockpit_overlay_for_look(const client_assets::AircraftAssetSet& set,
                                                             std::uint8_t look) {
  const std::optional<client_assets::OverlayBitmap>* overlay = nullptr;
  switch (look) {
    case 6: overlay = &set.overlay_forward; break;
    case 1: overlay = &set.overlay_left; break;
    case 2: overlay = &set.overlay_right; break;
    case 0: overlay = &set.overlay_rear_down; break;
    default: return nullptr;
  }
  return overlay->has_value() ? &**overlay : nullptr;
}

// Draws back to front: cockpit picture, reaction glow, then instruments. Swapping these calls
// would let the picture cover what belongs on top of it.
PresentResult draw_cockpit_overlay(const ViewFrameContext& frame, const ViewOverlayServices& services) {
  if (frame.effective_kind != CameraKind::Pov || frame.assets == nullptr) return {};
  const scene::ViewScene& scene = *frame.scene;
  const client_assets::ClientAssetSet& assets = *frame.assets;
  const protocol::AircraftSnapshot* aircraft = scene.viewed;
  // With no viewed aircraft the default profile supplies the cockpit. The view borrows the
  // snapshot's string instead of copying it.
  const std::string_view profile =
      aircraft != nullptr ? std::string_view(aircraft->aircraft_profile_id) : protocol::kDefaultAircraftProfileId;
  const client_assets::AircraftAssetSet* set =
      assets.aircraft.empty() ? nullptr : client_assets::find_aircraft_assets(assets, profile);
  if (set == nullptr) return {};
  const std::uint8_t look = frame.options.look_direction;
  const client_assets::OverlayBitmap* overlay = cockpit_overlay_for_look(*set, look);
  if (overlay == nullptr) return {};

  std::optional<ReactionSource> reaction;
  // The services are optional callbacks, so each is tested before its call and an unset one just
  // leaves its layer out.
  if (services.choose_reaction_source) reaction = services.choose_reaction_source(frame.muzzle_flashes);
  const ViewportRect& v = frame.viewport;
  const ViewportRect rect{v.x, v.y, std::max<std::uint32_t>(v.width, 1), std::max<std::uint32_t>(v.height, 1),
                          v.screen};
  if (frame.cache == nullptr) return {};
  if (services.forward_overlay_texture) {
    if (auto r = services.forward_overlay_texture(*frame.cache, *frame.canvas, rect, *overlay); !r) return r;
  }
  if (reaction && services.cockpit_reaction_texture) {
    if (auto r =
            services.cockpit_reaction_texture(*frame.cache, *frame.canvas, rect, *overlay, *reaction, reaction->alpha);
        !r)
      return r;
  }
  // The instruments need the forward look as well as loaded glyph sheets; the side and rear looks
  // show only the picture and its glow.
  if (look == kLookForward && assets.cockpit_glyph_sheets && services.draw_instrument_panel) {
    if (auto r = services.draw_instrument_panel(*frame.canvas, rect, scene, *assets.cockpit_glyph_sheets,
                                                frame.options.panel_variant);
        !r)
      return r;
  }
  return {};
}

// The authoritative flag matters only when there is a world; without one the title is the fallback
// whatever the flag says.
std::string_view view_text_panel_title(bool has_world, bool authoritative_world) {
  if (!has_world) return "3D FALLBACK";
  return authoritative_world ? "3D AUTH WORLD" : "3D BUNDLE WORLD";
}

PresentResult draw_view_text_panel_step(const ViewFrameContext& frame) {
  if (!frame.options.text_panel) return {};
  // The session's world counts as authoritative once a snapshot named the session.
  const bool authoritative = frame.scene->authoritative_world;
  return ui2d::draw_view_text_panel(*frame.canvas, frame.viewport.screen,
                                    view_text_panel_title(frame.world != nullptr, authoritative), kViewTextPanelHint,
                                    std::nullopt);
}

}  // namespace tavu::view3d
