/*
 * Draws the status column over the right edge of the screen from the client state and the local
 * controls, and words the busiest hostile field as a line of text. Positions come from per-preset
 * tables and are worked out anew on each call; nothing is kept between frames. The column is
 * painted from its background upwards and from top to bottom, so later parts lie over the fill.
 * Figures come from the local aircraft's snapshot when there is one, with fallbacks when there is
 * none.
 */
#include "client/hud/flight_hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "client/hud/hud_draw.h"
#include "client/state/spawn_selection.h"
#include "client/state/session_queries.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/panels.h"
#include "client/ui2d/screen.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::hud {
namespace {

using ui2d::PresetValues;
namespace palette = ui2d::palette;

// Each table holds one pixel value per screen preset, read through screen.at(). Text inset, inner
// width and right inset together match the column width to within a pixel: 6 + 112 + 6 = 124, and
// 10 + 179 + 10 = 199 against 198. Change them together.
constexpr PresetValues kColumnWidth{124, 198, 248, 372};
constexpr PresetValues kTextInset{6, 10, 12, 18};
constexpr PresetValues kInnerWidth{112, 179, 224, 336};
constexpr PresetValues kChipInset{2, 3, 4, 6};
constexpr PresetValues kStateLabelY{4, 6, 8, 12};
constexpr PresetValues kNoticeLabelY{13, 23, 26, 39};
constexpr PresetValues kNoticeTextY{22, 40, 44, 66};
// The Top tables are distances from the top of the screen, while most Offset tables count from
// their section's top. In the first preset the gauge bar runs from 50 + 16 = 66 to 102 and its
// value stands at 106, ahead of the armament section at 120.
constexpr PresetValues kGaugeTop{50, 80, 100, 150};
constexpr PresetValues kGaugeLabelOffset{6, 10, 12, 18};
constexpr PresetValues kGaugeBarOffset{16, 26, 32, 48};
constexpr PresetValues kGaugeHeight{36, 58, 72, 108};
constexpr PresetValues kGaugeWidth{8, 13, 16, 24};
constexpr PresetValues kGaugeValueGap{4, 6, 8, 12};
constexpr PresetValues kArmamentTop{120, 192, 240, 360};
constexpr PresetValues kArmamentTitleOffset{4, 6, 8, 12};
constexpr PresetValues kFuelOffset{14, 22, 28, 42};
constexpr PresetValues kFuelGap{4, 6, 8, 12};
constexpr PresetValues kFuelWidth{62, 99, 124, 186};
constexpr PresetValues kFuelHeight{6, 10, 12, 18};
constexpr PresetValues kIgnitionOffset{28, 45, 56, 84};
constexpr PresetValues kBombGap{8, 13, 16, 24};
constexpr PresetValues kTriggerOffset{42, 67, 84, 126};
constexpr PresetValues kTriggerWidth{54, 86, 108, 162};
constexpr PresetValues kTriggerHeight{10, 16, 20, 30};
constexpr PresetValues kTriggerGap{4, 6, 8, 12};
constexpr PresetValues kConnectionTop{200, 320, 400, 600};
constexpr PresetValues kConnectionFirst{4, 6, 8, 12};
// Seven lines use this pitch, so in the first preset the last one starts at 200 + 4 + 6 * 10 =
// 264, well above the damage strip at 440.
constexpr PresetValues kConnectionPitch{10, 19, 20, 30};
constexpr PresetValues kDamageStripTop{440, 704, 880, 1320};
constexpr PresetValues kRightInset{6, 10, 12, 18};
constexpr PresetValues kDamageTitleOffset{4, 6, 8, 12};
constexpr PresetValues kDamageBarOffset{16, 26, 32, 48};
constexpr PresetValues kDamageBarHeight{6, 10, 12, 18};
constexpr PresetValues kDamagePercentOffset{26, 42, 52, 78};

constexpr std::uint32_t kColumnFill = palette::rgba(13, 20, 24, 209);
constexpr std::uint32_t kPink = palette::rgba(211, 134, 155);
// Serves just as the printed denominator; the aircraft's bomb count is not limited by it.
constexpr std::uint32_t kBombCapacity = 4;

std::int32_t text_x(ui2d::Screen screen) { return hud_column_left(screen) + screen.at(kTextInset); }
std::int32_t right_end(ui2d::Screen screen) { return screen.width() - screen.at(kRightInset); }

// Moves the start left by half the text's width at the small scale; the integer division drops an
// odd pixel.
ui2d::DrawResult centred_text(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t centre, std::int32_t y,
                              std::string_view t, std::uint32_t colour) {
  const std::int32_t s = screen.small_text_scale();
  return upper_text(canvas, centre - ui2d::bitmap_text_width(t, s) / 2, y, t, colour, s);
}

// Subtracts the text's width from the common right end, so values of different length, such as
// "5%" and "100%", finish at the same column.
ui2d::DrawResult right_text(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t y, std::string_view t,
                            std::uint32_t colour) {
  const std::int32_t s = screen.small_text_scale();
  return upper_text(canvas, right_end(screen) - ui2d::bitmap_text_width(t, s), y, t, colour, s);
}

// Compares exact lower-case words, so it needs the label as the state query returns it, not the
// shortened upper-case chip text. Unlisted words get grey.
std::uint32_t state_chip_colour(std::string_view word) {
  if (word == "ready") return palette::kSkyBlue;
  if (word == "spawned") return palette::kGreen;
  if (word == "fatal" || word == "crashed") return palette::kRed;
  return palette::kLabelGrey;
}

// Sizes are raised to zero before the cast, since a negative one would turn into an enormous
// unsigned extent: -5 would become 4294967291.
ui2d::PanelRect panel(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return {x, y, static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

}  // namespace

std::int32_t hud_column_width(ui2d::Screen screen) { return screen.at(kColumnWidth); }
std::int32_t hud_column_left(ui2d::Screen screen) { return screen.width() - hud_column_width(screen); }

ui2d::DrawResult draw_hud_divider(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t y) {
  // Starts one pixel inside the column so that the vertical border at its left edge stays
  // unbroken.
  return line_with(canvas, hud_column_left(screen) + 1, y, screen.width() - 1, y, palette::kBoxFrame);
}

std::uint8_t notice_alpha(std::uint32_t age) {
  if (age <= 60) return 255;
  if (age >= 180) return 102;
  // Falls linearly from 1.0 at age 60 to 0.4 at age 180, which meets both early returns without a
  // jump, as 255 * 0.4 = 102. At age 90 the factor is 1 - 0.6 * 30 / 120 = 0.85, giving 217.
  const double f = std::max(0.4, 1.0 - 0.6 * static_cast<double>(age - 60) / 120.0);
  return static_cast<std::uint8_t>(std::lround(255.0 * f));
}

std::string height_text(std::int32_t height_above_ground_mm) {
  const double m = static_cast<double>(std::max(height_above_ground_mm, 0)) / 1000.0;
  // The unit is chosen from the unrounded metres: 1234000 mm reads "1.2KM", while 999600 mm is
  // still below the limit and rounds to "1000M".
  if (m >= 1000.0) return fmt::format("{:.1f}KM", m / 1000.0);
  return fmt::format("{:.0f}M", m);
}

std::string_view camera_family_name(std::uint8_t family) {
  switch (family) {
    case 1: return "BOMB";
    case 2: return "POV";
    case 3: return "FOCUS";
    default: return "CHASE";
  }
}

ui2d::DrawResult draw_damage_debug_strip(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::uint32_t counter,
                                         std::int32_t top, std::int32_t bottom) {
  const std::int32_t x0 = hud_column_left(screen);
  const std::int32_t W = screen.width();
  // Subtracted in 64 bits so that extreme coordinates cannot overflow; the result is clamped back
  // below, and a height of zero becomes one pixel.
  const std::int64_t height = std::int64_t{bottom} - top;
  const SDL_Rect strip{
      x0 + 1, top, hud_column_width(screen) - 1,
      height == 0 ? 1 : static_cast<std::int32_t>(std::clamp<std::int64_t>(height, INT32_MIN, INT32_MAX))};
  TAVU_TRY(fill_with(canvas, strip, palette::with_alpha(kPink, 22)));
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(palette::kBoxFrame)));
  // Every second pixel is set, which makes the top edge a dotted line. The points use the draw
  // colour set just before, so that call must stay ahead of the loop.
  for (std::int32_t x = x0 + 1; x < W; x += 2) TAVU_TRY(canvas.point(x, top));
  const std::int32_t s = screen.small_text_scale();
  TAVU_TRY(upper_text(canvas, text_x(screen), top + screen.at(kDamageTitleOffset), "DMG DEBUG", kPink, s));
  // A counter of 12 or more fills the bar, and 3 gives 0.25. The percentage below uses the same
  // capped fraction, so it stops at 100%.
  const double f = std::min(1.0, static_cast<double>(counter) / 12.0);
  TAVU_TRY(ui2d::draw_horizontal_bar(
      canvas,
      panel(text_x(screen), top + screen.at(kDamageBarOffset), screen.at(kInnerWidth), screen.at(kDamageBarHeight)),
      static_cast<float>(f), palette::kRed));
  return right_text(canvas, screen, top + screen.at(kDamagePercentOffset), fmt::format("{}%", std::lround(100.0 * f)),
                    kPink);
}

// Paints the whole column in numbered sections. Each section's top also places the divider one
// pixel above it, so moving a section moves its line too. The aircraft pointer fetched for the
// gauges serves the armament section as well and may be null, so every read of it is guarded.
ui2d::DrawResult draw_flight_hud(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state,
                                 std::string_view content_label, const input::FlightControlState& controls,
                                 std::uint8_t camera_family) {
  const std::int32_t x0 = hud_column_left(screen);
  const std::int32_t C = hud_column_width(screen);
  const std::int32_t H = screen.height();
  const std::int32_t s = screen.small_text_scale();
  const std::int32_t tx = text_x(screen);
  const std::int32_t P = screen.at(kChipInset);
  const std::int32_t inner = screen.at(kInnerWidth);

  // 1. Column.
  TAVU_TRY(fill_with(canvas, {x0, 0, C, H}, kColumnFill));
  TAVU_TRY(line_with(canvas, x0, 0, x0, H - 1, palette::kBoxFrame));

  // 2. State word and chip.
  TAVU_TRY(upper_text(canvas, tx, screen.at(kStateLabelY), "STATE", palette::kLabelGrey, s));
  const std::string_view label = state::local_member_state_label(state.session, state.fleet);
  // Only the shown word is cut to eight characters; the chip's colour is still looked up from the
  // full label.
  const std::string word = support::ascii_upper(label.substr(0, 8));
  const std::int32_t chip_w = 2 * P + ui2d::bitmap_text_width(word, s);
  // The chip is anchored at the right end, so a longer word pushes its left edge further left.
  const std::int32_t chip_x = right_end(screen) - chip_w;
  // The height is seven glyph rows at scale s plus the inset above and below. The chip starts at
  // P, so the text inside starts at 2 * P.
  TAVU_TRY(fill_with(canvas, {chip_x, P, chip_w, 2 * P + 7 * s}, state_chip_colour(label)));
  TAVU_TRY(upper_text(canvas, chip_x + P, 2 * P, word, palette::kDarkText, s));

  // 3. Notice, fading by server ticks.
  TAVU_TRY(upper_text(canvas, tx, screen.at(kNoticeLabelY), "NOTICE", palette::kLabelGrey, s));
  // The age is taken from server ticks, not from wall time, so the notice fades no further while
  // the session tick stands still.
  const std::uint8_t alpha = notice_alpha(state::ticks_since(state.session.tick, state.session.status_tick));
  TAVU_TRY(upper_text(canvas, tx, screen.at(kNoticeTextY),
                      ui2d::fit_uppercase_text(state.session.status_text, inner, s),
                      palette::with_alpha(palette::kSkyBlue, alpha), s));
  const std::int32_t G = screen.at(kGaugeTop);
  TAVU_TRY(draw_hud_divider(canvas, screen, G - 1));

  // 4. Gauges.
  const protocol::AircraftSnapshot* aircraft = state::local_aircraft_with_grace(state.session, state.fleet);
  // The gauges are centred at one and three quarters of the column: for a width of 248, at 62 and
  // 186 from its left edge.
  const std::int32_t c1 = x0 + C / 4;
  const std::int32_t c2 = x0 + C / 2 + C / 4;
  const std::int32_t gw = screen.at(kGaugeWidth);
  const std::int32_t gh = screen.at(kGaugeHeight);
  const std::int32_t gauge_top = G + screen.at(kGaugeBarOffset);
  const std::int32_t label_y = G + screen.at(kGaugeLabelOffset);
  const std::int32_t value_y = gauge_top + gh + screen.at(kGaugeValueGap);
  // The snapshot's throttle takes precedence over the keyboard's, which is shown only without an
  // aircraft. A value of 128 reads 50%.
  const std::uint32_t throttle =
      aircraft != nullptr ? std::min<std::uint32_t>(aircraft->controls.throttle, 255) : controls.keyboard_throttle;
  TAVU_TRY(ui2d::draw_vertical_bar(canvas, panel(c1 - gw / 2, gauge_top, gw, gh), static_cast<float>(throttle) / 255.0f,
                                   palette::kSkyBlue));
  TAVU_TRY(centred_text(canvas, screen, c1, label_y, "THR", palette::kLabelGrey));
  TAVU_TRY(centred_text(canvas, screen, c1, value_y,
                        fmt::format("{}%", std::lround(100.0 * static_cast<double>(throttle) / 255.0)),
                        palette::kLightText));
  const std::int32_t h = aircraft != nullptr ? std::max(aircraft->height_above_ground_mm, 0) : 0;
  // The integer division drops part metres before scaling, so the bar moves in whole metres and is
  // full from 500 m: 250999 mm counts as 250 and fills half. The text beside it keeps the real
  // height beyond that.
  const float height_fraction = std::min(1.0f, static_cast<float>(h / 1000) / 500.0f);
  TAVU_TRY(ui2d::draw_vertical_bar(canvas, panel(c2 - gw / 2, gauge_top, gw, gh), height_fraction, palette::kGreen));
  TAVU_TRY(centred_text(canvas, screen, c2, label_y, "AGL", palette::kLabelGrey));
  TAVU_TRY(centred_text(canvas, screen, c2, value_y, height_text(h), palette::kLightText));
  const std::int32_t A = screen.at(kArmamentTop);
  TAVU_TRY(draw_hud_divider(canvas, screen, A - 1));

  // 5. Armament.
  TAVU_TRY(upper_text(canvas, tx, A + screen.at(kArmamentTitleOffset), "ARMAMENT", palette::kLabelGrey, s));
  // A full tank is 100000 milli-units: 50000 gives 0.5, more than full is capped at 1, and
  // negative fuel or no aircraft reads as empty.
  const double fuel = aircraft != nullptr
                          ? std::min(1.0, static_cast<double>(std::max(aircraft->fuel_remaining_milli, 0)) / 100000.0)
                          : 0.0;
  const std::int32_t fuel_y = A + screen.at(kFuelOffset);
  TAVU_TRY(upper_text(canvas, tx, fuel_y - 1, "FUE", palette::kLabelGrey, s));
  // The bar stops one gap short of the widest percentage ("100%"), which at
  // 1024x768 would otherwise be written over the bar's end.
  const std::int32_t gap = screen.at(kFuelGap);
  const std::int32_t bar_x = tx + ui2d::bitmap_text_width("FUE", s) + gap;
  // Takes the smaller of the preset width and the room left before the percentage. Should that
  // room be negative, panel() turns it into zero.
  const std::int32_t bar_w =
      std::min(screen.at(kFuelWidth), right_end(screen) - ui2d::bitmap_text_width("100%", s) - gap - bar_x);
  // The bar turns red at a tenth of a tank or less, so exactly 10000 milli-units is already red,
  // as is the empty bar shown without an aircraft.
  TAVU_TRY(ui2d::draw_horizontal_bar(canvas, panel(bar_x, fuel_y, bar_w, screen.at(kFuelHeight)),
                                     static_cast<float>(fuel), fuel <= 0.1 ? palette::kRed : palette::kAmber));
  TAVU_TRY(right_text(canvas, screen, fuel_y - 1, fmt::format("{}%", std::lround(100.0 * fuel)), palette::kLightText));

  const bool ignition = aircraft != nullptr && aircraft->ignition_on;
  const std::int32_t ign_y = A + screen.at(kIgnitionOffset);
  const std::int32_t ign_w = ui2d::bitmap_text_width("IGN", s);
  TAVU_TRY(
      fill_with(canvas, {tx, ign_y, ign_w + 2 * P, 2 * P + 7 * s}, ignition ? palette::kGreen : palette::kBoxFill));
  TAVU_TRY(upper_text(canvas, tx + P, ign_y + P, "IGN", ignition ? palette::kDarkText : palette::kLabelGrey, s));
  // Without an aircraft the line still appears, as "BMB 0/4".
  const unsigned bombs = aircraft != nullptr ? aircraft->bombs_remaining : 0;
  TAVU_TRY(upper_text(canvas, tx + ign_w + screen.at(kBombGap), ign_y + s,
                      fmt::format("BMB {}/{}", bombs, kBombCapacity), palette::kLightText, s));

  const std::int32_t trig_y = A + screen.at(kTriggerOffset);
  const std::int32_t trig_w = screen.at(kTriggerWidth);
  const std::int32_t trig_h = screen.at(kTriggerHeight);
  // Both trigger panels follow the local controls rather than the snapshot, so they respond even
  // when there is no aircraft.
  TAVU_TRY(ui2d::draw_framed_panel(canvas, screen, panel(tx, trig_y, trig_w, trig_h), "PRI", controls.fire_primary_held,
                                   palette::kRed));
  TAVU_TRY(ui2d::draw_framed_panel(canvas, screen, panel(tx + trig_w + screen.at(kTriggerGap), trig_y, trig_w, trig_h),
                                   "SEC", controls.fire_secondary_request, palette::kAmber));
  const std::int32_t K = screen.at(kConnectionTop);
  TAVU_TRY(draw_hud_divider(canvas, screen, K - 1));

  // 6. Connection lines.
  const std::int32_t first = K + screen.at(kConnectionFirst);
  const std::int32_t L = screen.at(kConnectionPitch);
  TAVU_TRY(upper_text(canvas, tx, first, "SESSION", palette::kLabelGrey, s));
  TAVU_TRY(upper_text(canvas, tx, first + L,
                      ui2d::fit_uppercase_text(state.session.session_id.value_or("pending"), inner, s),
                      palette::kLightText, s));
  // On failure the error goes straight back to the caller, leaving the lines below undrawn.
  if (auto r = ui2d::draw_label_value(canvas, tx, first + 2 * L, "TICK", std::to_string(state.session.tick),
                                      palette::kLightText, s);
      !r) {
    return support::forward_error(r);
  }
  const auto aircraft_id = state::local_aircraft_id(state.session);
  // The id is looked up separately from the aircraft pointer used above; without one the line
  // reads "ready".
  TAVU_TRY(upper_text(canvas, tx, first + 3 * L,
                      ui2d::fit_uppercase_text(aircraft_id ? *aircraft_id : std::string_view("ready"), inner, s),
                      palette::kLightText, s));
  TAVU_TRY(upper_text(canvas, tx, first + 4 * L, fmt::format("{}/{}", "3D", camera_family_name(camera_family)),
                      palette::kLabelGrey, s));
  if (auto r = ui2d::draw_label_value(canvas, tx, first + 5 * L, "RESETS",
                                      std::to_string(state.session.session_reset_count), palette::kLightText, s);
      !r) {
    return support::forward_error(r);
  }
  TAVU_TRY(upper_text(
      canvas, tx, first + 6 * L,
      ui2d::fit_uppercase_text(content_label.empty() ? std::string_view("placeholder") : content_label, inner, s),
      palette::kLabelGrey, s));

  // 7. Debug damage strip.
  if (controls.debug_damage_enabled) {
    // Drawn last, over the column's fill, from the preset's top down to the screen's lower edge,
    // with the hit flash countdown as its counter.
    return draw_damage_debug_strip(canvas, screen, state.weapons.hit_flash_countdown, screen.at(kDamageStripTop), H);
  }
  return {};
}

// A field counts as hostile only if aircraft are active there and both sides are known and differ.
// A missing member or side gives false, so uncertainty never raises a warning.
bool is_hostile_to_local_side(const state::ClientState& state, const protocol::WorldRuntimeFieldSnapshot& field) {
  if (field.active_aircraft_count == 0) return false;
  const state::SessionMemberSnapshot* member = state::local_member(state.session);
  if (member == nullptr || !member->side_id || !field.side_id) return false;
  return *member->side_id != *field.side_id;
}

std::optional<std::string> hostile_field_activity_text(const state::ClientState& state) {
  if (!state.session.local_player_id || state.session.members.empty() || state.session.world.fields.empty())
    return std::nullopt;
  const protocol::WorldRuntimeFieldSnapshot* best = nullptr;
  for (const auto& f : state.session.world.fields) {
    if (!is_hostile_to_local_side(state, f)) continue;
    // The >= lets a later field win a tie: with counts 2, 3 and 3 the third is chosen. Fields
    // without active aircraft were skipped above, so the text never reports zero.
    if (best == nullptr || f.active_aircraft_count >= best->active_aircraft_count) best = &f;
  }
  if (best == nullptr) return std::nullopt;
  // A field named "Ridge" with three active aircraft reads "RIDGE 3 ON FIELD".
  return fmt::format("{} {} ON FIELD", support::ascii_upper(best->display_name), best->active_aircraft_count);
}

}  // namespace tavu::hud
