/*
 * Draws the cockpit's instrument panel for the player's own aircraft: lamp, fuel, compass,
 * autopilot, speed, altitude, damage, ammunition and bombs. The scene's ignition ticks give one
 * power state, from which each element derives its own fade, so elements light up or go dark in
 * the order of their start ticks. Simple shapes are built from rectangles and dots in panel units,
 * icons and text from glyph sheets. Shape drawers that change the blend mode put it back when they
 * succeed, since later steps rely on alpha blend being set. The first canvas error ends the panel.
 */
#include "client/view3d/cockpit/instrument_panel.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "client/scene/view_scene.h"
#include "client/assets/client_asset_set.h"
#include "client/view3d/cockpit/damage_window.h"
#include "client/view3d/raster/raster_math.h"
#include "support/try.h"

namespace tavu::view3d {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kPanelCyan{94, 242, 255};
constexpr Rgb kTickCyan{122, 250, 255};
constexpr Rgb kTrough{4, 18, 22};
constexpr Rgb kHighlight{188, 255, 255};

// Start ticks of the elements that are not text.
constexpr std::uint32_t kLampStart = 0;
// With the 18-tick fade, an element starting at 20 is fully lit at elapsed 37. When power goes
// off, the same number is the tick at which it begins to fade.
constexpr std::uint32_t kFuelIconStart = 20;
constexpr std::uint32_t kFuelGaugeStart = 22;
constexpr std::uint32_t kAutopilotStart = 32;
constexpr std::uint32_t kAmmunitionIconStart = 64;
constexpr std::uint32_t kBombLoadoutStart = 70;

constexpr float kIconScale = 0.78f;
// One mile per hour in millimetres per second, so 44704 mm/s reads 100.
constexpr float kMmPerSecondPerMph = 447.04f;

struct PanelRectUnits {
  float x, y, w, h;
};

// round(k * f) clamped to 0..255.
std::uint8_t element_alpha(float k, float f) {
  // Alpha 58 at the first fade step is 58 / 18 = 3.2 and gives 3. A result of 0 lets the callers
  // skip the fill.
  const float a = std::round(k * f);
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255 : static_cast<std::uint8_t>(a);
}

// Everything one frame of the panel draws with.
class PanelPainter {
 public:
  PanelPainter(ui2d::Canvas2D& canvas, const ViewportRect& view) : canvas_(canvas), view_(view) {
    // A dot is at least one window pixel, and as large as one panel unit.
    dot_w_ = static_cast<std::int64_t>(std::ceil(static_cast<float>(view.width) / 640.0f));
    // Rounding up makes neighbouring dots overlap instead of leaving gaps: in a 1280 x 720 view a
    // dot is 2 x 2, as 720 / 480 = 1.5 becomes 2.
    dot_h_ = static_cast<std::int64_t>(std::ceil(static_cast<float>(view.height) / 480.0f));
  }

  CockpitResult colour(Rgb c, std::uint8_t alpha) { return canvas_.set_draw_color({c.r, c.g, c.b, alpha}); }
  CockpitResult blend(SDL_BlendMode mode) { return canvas_.set_blend_mode(mode); }
  CockpitResult rect(const PanelRectUnits& r) { return canvas_.fill_rect(panel_rect(view_, r.x, r.y, r.w, r.h)); }
  CockpitResult dot(float u, float v) {
    return canvas_.fill_rect(clamped_rect(panel_x(view_, u), panel_y(view_, v), dot_w_, dot_h_));
  }
  std::expected<SDL_BlendMode, std::string> saved_blend() { return canvas_.blend_mode(); }

 private:
  ui2d::Canvas2D& canvas_;
  // Held by reference, so the view must outlive the painter.
  const ViewportRect& view_;
  std::int64_t dot_w_ = 1, dot_h_ = 1;
};

// The lamp is three nested rings around (465, 444), two additive and fainter outside, the
// brightest inside in alpha blend. Inside radius 6 nothing is drawn.
CockpitResult draw_power_lamp(PanelPainter& p, float f) {
  struct Annulus {
    int outer, inner;
    float alpha;
    SDL_BlendMode mode;
  };
  static constexpr std::array<Annulus, 3> kRings{
      {{12, 10, 80.0f, SDL_BLENDMODE_ADD}, {10, 8, 120.0f, SDL_BLENDMODE_ADD}, {8, 6, 180.0f, SDL_BLENDMODE_BLEND}}};
  const auto saved = p.saved_blend();
  if (!saved) return std::unexpected(saved.error());
  for (const Annulus& ring : kRings) {
    const std::uint8_t alpha = element_alpha(ring.alpha, f);
    if (alpha == 0) continue;
    TAVU_TRY(p.blend(ring.mode));
    TAVU_TRY(p.colour(kPanelCyan, alpha));
    for (int j = -ring.outer; j <= ring.outer; ++j) {
      for (int i = -ring.outer; i <= ring.outer; ++i) {
        const int d2 = i * i + j * j;
        // Comparing squared distances avoids a square root. Both limits are included, so a dot at
        // (6, 8), with 36 + 64 = 100, belongs to the outer ring and to the middle one.
        if (d2 < ring.inner * ring.inner || d2 > ring.outer * ring.outer) continue;
        TAVU_TRY(p.dot(465.0f + static_cast<float>(i), 444.0f + static_cast<float>(j)));
      }
    }
  }
  return p.blend(*saved);
}

CockpitResult draw_fuel_icon(PanelPainter& p, float f) {
  static constexpr std::array<PanelRectUnits, 6> kOutline{{{445.0f, 401.5f, 12.0f, 1.5f},
                                                           {445.0f, 413.0f, 12.0f, 1.5f},
                                                           {445.0f, 401.5f, 1.5f, 13.0f},
                                                           {456.0f, 401.5f, 1.5f, 13.0f},
                                                           {449.0f, 398.5f, 7.0f, 3.0f},
                                                           {446.0f, 397.0f, 2.5f, 2.5f}}};
  const std::uint8_t alpha = element_alpha(210.0f, f);
  // Returning before the blend mode is touched leaves nothing to restore.
  if (alpha == 0) return {};
  const auto saved = p.saved_blend();
  if (!saved) return std::unexpected(saved.error());
  TAVU_TRY(p.blend(SDL_BLENDMODE_BLEND));
  TAVU_TRY(p.colour(kPanelCyan, alpha));
  for (const auto& r : kOutline) TAVU_TRY(p.rect(r));
  // Five dots make a slanted line from (447.5, 398) down to (444, 400.5).
  for (int k = 0; k < 5; ++k) {
    const float kf = static_cast<float>(k);
    TAVU_TRY(p.dot(447.5f - 0.875f * kf, 398.0f + 0.625f * kf));
  }
  for (const float x : {448.0f, 451.5f, 455.0f}) TAVU_TRY(p.rect({x, 403.5f, 1.5f, 9.0f}));
  return p.blend(*saved);
}

CockpitResult draw_fuel_gauge(PanelPainter& p, float f, std::int32_t fuel_milli) {
  // A full gauge is 100000: a value of 50000 gives 0.5 and a level 19 units long. Values outside
  // the range are clamped, so the bar stays in its trough.
  const float fraction = fclamp(static_cast<float>(fuel_milli) / 100000.0f, 0.0f, 1.0f);
  const float level = 38.0f * fraction;
  // `panel_width` makes every rectangle at least one pixel wide, so without this test an empty
  // tank would still show a sliver of bar.
  const bool has_level = level > 0.5f;
  const auto saved = p.saved_blend();
  if (!saved) return std::unexpected(saved.error());
  if (const std::uint8_t a = element_alpha(58.0f, f); has_level && a != 0) {
    TAVU_TRY(p.blend(SDL_BLENDMODE_ADD));
    TAVU_TRY(p.colour(kPanelCyan, a));
    // The glow reaches 3 units past the bar on the left and right and 4 above and below.
    TAVU_TRY(p.rect({461.0f, 400.0f, 6.0f + level, 12.0f}));
  }
  TAVU_TRY(p.blend(SDL_BLENDMODE_BLEND));
  if (const std::uint8_t a = element_alpha(68.0f, f); a != 0) {
    TAVU_TRY(p.colour(kTickCyan, a));
    // The marks stand at 464, 473.5, 483, 492.5 and 502, the quarters of the 38 unit trough. They
    // are drawn first, so the trough darkens their middle and they stand out above and below it.
    for (int k = 0; k < 5; ++k) TAVU_TRY(p.rect({464.0f + 9.5f * static_cast<float>(k), 401.0f, 1.2f, 10.0f}));
  }
  if (const std::uint8_t a = element_alpha(135.0f, f); a != 0) {
    TAVU_TRY(p.colour(kTrough, a));
    TAVU_TRY(p.rect({464.0f, 404.0f, 38.0f, 4.0f}));
  }
  if (has_level) {
    if (const std::uint8_t a = element_alpha(170.0f, f); a != 0) {
      TAVU_TRY(p.colour(kPanelCyan, a));
      TAVU_TRY(p.rect({464.0f, 404.0f, level, 4.0f}));
    }
    if (const std::uint8_t a = element_alpha(150.0f, f); a != 0) {
      TAVU_TRY(p.colour(kHighlight, a));
      // The highlight lies on the bar's lower edge, from 406.5 to 408, and has to follow the bar
      // to be seen.
      TAVU_TRY(p.rect({464.0f, 406.5f, level, 1.5f}));
    }
  }
  return p.blend(*saved);
}

CockpitResult draw_ammunition_icon(PanelPainter& p, float f) {
  static constexpr std::array<PanelRectUnits, 6> kGlow{{{390.04f, 381.24f, 5.6f, 10.08f},
                                                        {391.16f, 379.0f, 3.36f, 3.36f},
                                                        {396.2f, 381.24f, 5.6f, 10.08f},
                                                        {397.32f, 379.0f, 3.36f, 3.36f},
                                                        {402.36f, 381.24f, 5.6f, 10.08f},
                                                        {403.48f, 379.0f, 3.36f, 3.36f}}};
  const auto saved = p.saved_blend();
  if (!saved) return std::unexpected(saved.error());
  if (const std::uint8_t a = element_alpha(80.0f, f); a != 0) {
    TAVU_TRY(p.blend(SDL_BLENDMODE_ADD));
    TAVU_TRY(p.colour(kPanelCyan, a));
    for (const auto& r : kGlow) TAVU_TRY(p.rect(r));
  }
  TAVU_TRY(p.blend(SDL_BLENDMODE_BLEND));
  if (const std::uint8_t a = element_alpha(220.0f, f); a != 0) {
    TAVU_TRY(p.colour(kPanelCyan, a));
    for (const float c : {392.84f, 399.0f, 405.16f}) {
      // Built around the centre line c from the tip down: two solid steps, then a case of four
      // strips with an open middle 2.24 units wide.
      const std::array<PanelRectUnits, 6> cartridge{{{c - 0.56f, 379.0f, 1.12f, 1.12f},
                                                     {c - 1.68f, 380.12f, 3.36f, 2.24f},
                                                     {c - 2.24f, 382.36f, 4.48f, 1.12f},
                                                     {c - 2.24f, 383.48f, 1.12f, 5.6f},
                                                     {c + 1.12f, 383.48f, 1.12f, 5.6f},
                                                     {c - 2.24f, 389.08f, 4.48f, 1.12f}}};
      for (const auto& r : cartridge) TAVU_TRY(p.rect(r));
    }
  }
  return p.blend(*saved);
}

// An icon glyph: its glow image at 0.75 f, then its core image at f, in the
// current blend mode. A missing glyph draws nothing.
CockpitResult draw_icon(ui2d::Canvas2D& canvas, const ViewportRect& view, const client_assets::CockpitGlyphSheet& sheet,
                        std::string_view glyph_name, float x, float y, float f) {
  const auto it = sheet.glyphs.find(glyph_name);
  if (it == sheet.glyphs.end()) return {};
  const auto& g = it->second;
  const BitmapCell cell{g.cell_px[0], g.cell_px[1], g.cell_px[2], g.cell_px[3]};
  // Glow and core share one cell rectangle, so the two images of a sheet must have the same
  // layout.
  TAVU_TRY(blit_bitmap_region(canvas, view, sheet.glow, cell, x, y, kIconScale, 0.75f * f, std::nullopt));
  return blit_bitmap_region(canvas, view, sheet.core, cell, x, y, kIconScale, f, std::nullopt);
}

// The local count is preferred only if the aircraft drawn is the local one. Without a local count,
// or for another aircraft, the snapshot's count is used.
std::uint16_t ammunition_count(const scene::ViewScene& scene, const protocol::AircraftSnapshot& aircraft) {
  const auto& own_id = scene.local_aircraft_id;
  if (own_id && *own_id == aircraft.aircraft_id) {
    if (scene.local_primary_ammo) return *scene.local_primary_ammo;
  }
  return aircraft.primary_ammo_remaining;
}

}  // namespace

// The off tick is tested first, so it wins if both are set. With neither set there is no power
// state and the panel is not drawn at all.
std::optional<PanelPower> panel_power(const scene::ViewScene& scene) {
  if (scene.ignition_off_since_tick)
    return PanelPower{true, scene::ticks_since(scene.tick, *scene.ignition_off_since_tick)};
  if (scene.ignition_on_since_tick)
    return PanelPower{false, scene::ticks_since(scene.tick, *scene.ignition_on_since_tick)};
  return std::nullopt;
}

std::string compass_text(std::int32_t yaw_mdeg) {
  // Yaw turns counterclockwise from east, a compass clockwise from north: yaw 0 reads 90, yaw
  // 90000 reads 0, and yaw 180000 gives -90. `fmod` keeps the sign, so 360 is added and that last
  // one reads 270.
  double h = std::fmod(90.0 - static_cast<double>(yaw_mdeg) / 1000.0, 360.0);
  if (h < 0.0) h += 360.0;
  const double rounded = std::round(h);
  const std::uint32_t heading =
      static_cast<std::uint32_t>(rounded <= 0.0 ? 0.0 : (rounded >= 4294967295.0 ? 4294967295.0 : rounded)) % 360u;
  // Shifting by 45 degrees centres each letter on its direction: headings 315 to 44 become sectors
  // 0 to 89 and read N, 45 to 134 read E. Sectors from 270 are W and never index the three-letter
  // array.
  const std::uint32_t sector = heading < 315 ? heading + 45 : heading - 315;
  static constexpr std::array<char, 3> kLetters{'N', 'E', 'S'};
  const char letter = sector > 269 ? 'W' : kLetters[sector / 90];
  return fmt::format("  {} {:03}", letter, heading);
}

// The reading is the length of the full velocity, climb and descent included. The components
// become floats before they are squared, as the squares would overflow 32-bit integers.
std::uint32_t speed_reading(const protocol::FixedVec3& v) {
  const float x = static_cast<float>(v.x), y = static_cast<float>(v.y), z = static_cast<float>(v.z);
  const float mph = std::round(std::sqrt(x * x + y * y + z * z) / kMmPerSecondPerMph);
  if (!(mph > 0.0f)) return 0;
  return mph >= 999.0f ? 999u : static_cast<std::uint32_t>(mph);
}

std::uint32_t altitude_reading(std::int32_t height_above_ground_mm) {
  // 3048 mm are ten feet, so the display counts tens of feet: 304800 mm, or 1000 feet, reads 100.
  // A height below ground reads 0.
  const double tens_of_feet = std::round(static_cast<double>(std::max(0, height_above_ground_mm)) / 3048.0);
  return tens_of_feet >= 999999.0 ? 999999u : static_cast<std::uint32_t>(tens_of_feet);
}

CockpitResult draw_instrument_panel(ui2d::Canvas2D& canvas, const ViewportRect& view, const scene::ViewScene& scene,
                                    const client_assets::CockpitGlyphSheetMap& sheets, std::uint8_t autopilot_mode) {
  const protocol::AircraftSnapshot* aircraft = scene.own;
  if (aircraft == nullptr) return {};
  const auto power = panel_power(scene);
  if (!power) return {};
  const bool off = power->power_off;
  const std::uint32_t e = power->elapsed;

  // Thousands of small fills, one per glyph pixel, all through this canvas.
  const ui2d::CanvasBatch batch(canvas);
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  // The icons are drawn in whatever mode is current and rely on this one. The other drawers save
  // it and put it back, so it holds through the whole function.
  TAVU_TRY(canvas.set_blend_mode(SDL_BLENDMODE_BLEND));
  PanelPainter painter(canvas, view);

  if (const auto f = element_factor(kLampStart, *power)) TAVU_TRY(draw_power_lamp(painter, *f));
  if (const auto f = element_factor(kFuelIconStart, *power)) TAVU_TRY(draw_fuel_icon(painter, *f));
  if (const auto f = element_factor(kFuelGaugeStart, *power)) {
    TAVU_TRY(draw_fuel_gauge(painter, *f, aircraft->fuel_remaining_milli));
  }
  // Text elements take the raw power state and work out their own fade, so they need no factor
  // here.
  TAVU_TRY(draw_panel_text(canvas, view, sheets, kCompassElement, compass_text(aircraft->attitude.yaw), off, e));

  static constexpr std::array<std::string_view, 3> kAutopilotGlyphs{"autopilot_level", "autopilot_climb",
                                                                    "autopilot_orbit"};
  // A mode of 3 or more shows no icon. The test also keeps the array index in range.
  if (autopilot_mode < kAutopilotGlyphs.size()) {
    const auto* icons = client_assets::find_cockpit_glyph_sheet(sheets, "cockpit_icons");
    const auto f = element_factor(kAutopilotStart, *power);
    if (icons != nullptr && f) {
      TAVU_TRY(draw_icon(canvas, view, *icons, kAutopilotGlyphs[autopilot_mode], 257.0f, 443.0f, *f));
    }
  }

  TAVU_TRY(draw_panel_text(canvas, view, sheets, kSpeedLabelElement, "SPD", off, e));
  TAVU_TRY(draw_panel_text(canvas, view, sheets, kSpeedValueElement,
                           std::to_string(speed_reading(aircraft->linear_velocity)), off, e));
  TAVU_TRY(draw_panel_text(canvas, view, sheets, kAltitudeLabelElement, "ALT", off, e));
  TAVU_TRY(draw_panel_text(canvas, view, sheets, kAltitudeValueElement,
                           std::to_string(altitude_reading(aircraft->height_above_ground_mm)), off, e));
  TAVU_TRY(draw_damage_window(canvas, view, sheets, kDamageWindowElement, scene, *aircraft, off, e));
  TAVU_TRY(draw_panel_text(canvas, view, sheets, kAmmunitionElement, std::to_string(ammunition_count(scene, *aircraft)),
                           off, e));
  if (const auto f = element_factor(kAmmunitionIconStart, *power)) TAVU_TRY(draw_ammunition_icon(painter, *f));

  if (const auto f = element_factor(kBombLoadoutStart, *power)) {
    if (const auto* bombs = client_assets::find_cockpit_glyph_sheet(sheets, "bomb_loadout_icons")) {
      static constexpr std::array<std::array<float, 2>, 4> kSlots{
          {{383.0f, 430.0f}, {399.0f, 430.0f}, {383.0f, 445.0f}, {399.0f, 445.0f}}};
      for (std::size_t k = 0; k < kSlots.size(); ++k) {
        // Slots fill left to right, top row first: with 2 bombs left the upper two are filled and
        // the lower two are not. More than four bombs look the same as four.
        const std::string_view glyph = aircraft->bombs_remaining > k ? "bomb_filled" : "bomb_unfilled";
        TAVU_TRY(draw_icon(canvas, view, *bombs, glyph, kSlots[k][0], kSlots[k][1], *f));
      }
    }
  }
  return canvas.set_blend_mode(*saved);
}

}  // namespace tavu::view3d
