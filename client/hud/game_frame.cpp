#include "client/hud/game_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/hud/flight_hud.h"
#include "client/hud/game_menu_dialogs.h"
#include "client/hud/hud_draw.h"
#include "client/hud/message_feed.h"
#include "client/hud/ready_room.h"
#include "client/hud/session_roster.h"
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

constexpr PresetValues kStripHeight{16, 26, 32, 48};
constexpr PresetValues kHintHeight{14, 22, 28, 42};
constexpr PresetValues kHintX{8, 13, 16, 24};
constexpr PresetValues kPromptBase{160, 256, 320, 480};
constexpr std::uint32_t kStripFill = palette::rgba(13, 20, 24, 209);
constexpr std::uint32_t kBoxFill = palette::rgba(4, 8, 10, 216);
constexpr std::string_view kHints = "ARROWS FLY  W/S THR  A/D YAW  I IGN  SPACE PRI  X DROP  H HELP  M LEADERBOARD";

// A real number to an integer: saturating, NaN as 0.
std::int64_t round_saturating(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

ui2d::DrawResult draw_readouts(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state) {
  const protocol::AircraftSnapshot* a = state::local_aircraft_with_grace(state.session, state.fleet);
  struct Readout {
    std::string_view label;
    std::uint32_t colour;
    std::string value;
  };
  const Readout readouts[] = {
      {"HDG", palette::kSkyBlue, a ? heading_text(a->attitude.yaw) : "---"},
      {"SPD", palette::kSkyBlue, a ? speed_text(a->linear_velocity) : "--"},
      {"PIT", palette::kLightText, a ? attitude_text(a->attitude.pitch) : "---"},
      {"ROL", palette::kLightText, a ? attitude_text(a->attitude.roll) : "---"},
      {"VSI", palette::kLightText, a ? vertical_speed_text(a->linear_velocity.z) : "--"},
      {"AGL", palette::kGreen, a ? height_text(a->height_above_ground_mm) : "0M"},
  };
  // The large scale always, so the row never changes size with its values.
  // Readouts stand a character cell apart, as a label and its value do;
  // where the values are wide the gaps narrow evenly, to no less than two
  // thirds of a cell, and a readout that would still reach the HUD column is
  // left out whole (in practice the last, the height, which the column shows
  // too). The row keeps a font pixel clear of the column's edge.
  const std::int32_t scale = screen.large_text_scale();
  const std::int32_t cell = 6 * scale;
  const std::int32_t narrowest = 4 * scale;
  const std::int64_t room = std::int64_t{screen.width()} - hud_column_width(screen) - scale - 8;
  std::int64_t widths[std::size(readouts)];
  for (std::size_t i = 0; i < std::size(readouts); ++i) {
    widths[i] = std::int64_t{ui2d::bitmap_text_width(readouts[i].label, scale)} + cell +
                ui2d::bitmap_text_width(readouts[i].value, scale);
  }
  std::size_t shown = std::size(readouts);
  std::int64_t total = 0;
  for (const std::int64_t w : widths) total += w;
  while (shown > 0 && total + std::int64_t{narrowest} * static_cast<std::int64_t>(shown - 1) > room)
    total -= widths[--shown];
  const std::int64_t gap =
      shown > 1 ? std::min<std::int64_t>(cell, (room - total) / static_cast<std::int64_t>(shown - 1)) : cell;
  // The row sits 3 pixels down, or higher where the strip is too short for
  // a whole character cell above its bottom line.
  const std::int32_t y = std::min(3, screen.at(kStripHeight) - 1 - 7 * scale);
  std::int64_t x = 8;
  for (std::size_t i = 0; i < shown; ++i) {
    const Readout& r = readouts[i];
    auto next = ui2d::draw_label_value(canvas, static_cast<std::int32_t>(x), y, r.label, r.value, r.colour, scale);
    if (!next) return support::forward_error(next);
    x = *next + gap;
  }
  return {};
}

ui2d::DrawResult draw_top_strip(ui2d::Canvas2D& canvas, ui2d::Screen screen, const GameFrameInputs& in) {
  const std::int32_t W = screen.width();
  const std::int32_t H = screen.height();
  const std::int32_t C = hud_column_width(screen);
  const std::int32_t s1 = screen.small_text_scale();
  const std::int32_t strip = screen.at(kStripHeight);
  TAVU_TRY(fill_with(canvas, {0, 0, W - C, strip}, kStripFill));
  TAVU_TRY(line_with(canvas, 0, strip - 1, W - C - 1, strip - 1, palette::kBoxFrame));
  TAVU_TRY(draw_readouts(canvas, screen, in.state));
  TAVU_TRY(draw_flight_hud(canvas, screen, in.state, in.content_label, in.controls, in.view.camera_family));
  const std::int32_t B = screen.at(kHintHeight);
  TAVU_TRY(fill_with(canvas, {0, H - B, W - C, B}, kStripFill));
  TAVU_TRY(line_with(canvas, 0, H - B, W - C - 1, H - B, palette::kBoxFrame));
  const std::int32_t x = std::max(0, std::min(screen.at(kHintX), (W - C) - ui2d::bitmap_text_width(kHints, s1)));
  return ui2d::draw_bitmap_text(canvas, x, H - B + (B - 7 * s1) / 2, kHints, palette::kLabelGrey, s1, true);
}

// `left_of_column`: the HUD column is on screen, so the prompt is centred
// on the view beside it instead of running across the column.
ui2d::DrawResult draw_prompt(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state,
                             bool left_of_column) {
  std::string_view text;
  if (state::local_crash_respawn_ready(state.session, state.fleet)) {
    text = "PRESS R TO RESPAWN";
  } else if (state::ignition_prompt_needed(state.session, state.fleet)) {
    text = "PRESS I FOR IGNITION";
  } else {
    return {};
  }
  const std::int32_t s2 = screen.large_text_scale();
  const auto n = static_cast<std::int32_t>(ui2d::bitmap_character_count(text));
  const std::int32_t width = n * 12 * s2 - 2 * s2;
  static constexpr ui2d::GlowOffset kOffsets[] = {{-1, 0}, {1, 0}};
  const std::int32_t room = screen.width() - (left_of_column ? hud_column_width(screen) : 0);
  return ui2d::draw_glow_text(canvas, (room - width) / 2, screen.at(kPromptBase) - 14 * s2, text,
                              palette::rgba(255, 184, 72, 216), 2 * s2, kOffsets, palette::rgba(255, 126, 32, 40));
}

ui2d::DrawResult draw_text_box(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t y, std::string_view text,
                               std::uint32_t frame, std::uint32_t colour) {
  const std::int32_t t = screen.small_text_scale();
  const std::int32_t w = ui2d::bitmap_text_width(text, t);
  // A text of any length keeps the width inside the 32-bit range.
  const auto box_width = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{w} + 6, 1, INT32_MAX));
  const SDL_Rect box{4, y, box_width, 7 * t + 6};
  TAVU_TRY(fill_with(canvas, box, kBoxFill));
  TAVU_TRY(outline_with(canvas, box, frame));
  return ui2d::draw_bitmap_text(canvas, 7, y + 3, text, colour, t, true);
}

ui2d::DrawResult draw_help(ui2d::Canvas2D& canvas, const GameFrameInputs& in, const GameFrameSeams& seams) {
  if (!seams.replay_overlay) return {};
  if (in.replay != nullptr) {
    return seams.replay_overlay(canvas, in.screen, "REPLAY CONTROLS", ui2d::REPLAY_CONTROLS_SECTIONS, false,
                                "H CLOSE   ESC QUIT");
  }
  return seams.replay_overlay(canvas, in.screen, "CONTROLS", ui2d::CONTROLS_SECTIONS, true, "H CLOSE   ESC BACK");
}

}  // namespace

bool nameplates_enabled(bool toggle, const support::EnvLookup& env) {
  if (!toggle) return false;
  const auto value = support::env_text(env, "TAVU_NAMEPLATES");
  return !value || !support::parse_env_off_word(support::trim_unicode_white_space(*value));
}

std::string heading_text(std::int32_t yaw_mdeg) {
  double h = std::fmod(90.0 - static_cast<double>(yaw_mdeg) / 1000.0, 360.0);
  if (h < 0) h += 360.0;
  return fmt::format("{:03}", round_saturating(h));
}

std::string speed_text(const protocol::FixedVec3& v) {
  // Three squares of 32-bit values overflow a signed 64-bit sum but not an
  // unsigned one.
  auto square = [](std::int32_t c) {
    const auto m = static_cast<std::uint64_t>(c < 0 ? -std::int64_t{c} : std::int64_t{c});
    return m * m;
  };
  const std::uint64_t sum = square(v.x) + square(v.y) + square(v.z);
  const std::int64_t s = std::clamp<std::int64_t>(round_saturating(std::sqrt(static_cast<double>(sum))), 0,
                                                  std::numeric_limits<std::int32_t>::max());
  return std::to_string(round_saturating(static_cast<double>(s) / 1000.0));
}

std::string attitude_text(std::int32_t mdeg) {
  return fmt::format("{:+03}", round_saturating(static_cast<double>(mdeg) / 1000.0));
}

std::string vertical_speed_text(std::int32_t vz) {
  if (vz < 0) return fmt::format("-{}", round_saturating(static_cast<double>(-std::int64_t{vz}) / 1000.0));
  return fmt::format("+{}", round_saturating(static_cast<double>(vz) / 1000.0));
}

std::string replay_status_line(const ReplayStatusView& r) {
  return fmt::format("REPLAY {} {} tick {}/{}-{} speed={} focus={}{}{}", r.playing ? "PLAY" : "PAUSE", r.label,
                     r.current_tick, r.first_tick, r.last_tick, r.speed_label, r.focus_name.value_or("none"),
                     r.degraded ? " DEGRADED" : "",
                     r.warning_count != 0 ? fmt::format("\n warnings={}", r.warning_count) : std::string());
}

std::expected<FrameDrawReport, std::string> draw_game_frame(ui2d::Canvas2D& canvas, MapRasterCache& map_cache,
                                                            const GameFrameInputs& in, const GameFrameSeams& seams) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = seams.clock();
  FrameDrawReport report;
  const state::ClientState& state = in.state;
  const input::FlightControlState& controls = in.controls;
  const ui2d::Screen screen = in.screen;

  // The frame is drawn through this canvas alone, so it may keep the
  // renderer's state at hand and leave the window's clear unwritten where
  // the scene's plain copy covers every pixel of it.
  const ui2d::CanvasBatch batch(canvas);

  // 1-3. Clear, then the scene.
  TAVU_TRY(canvas.set_draw_color({8, 12, 24, 255}));
  TAVU_TRY(canvas.clear());
  const SDL_Rect scene_rect{0, 0, screen.width(), screen.height()};
  if (in.map_open) {
    auto timing = draw_tactical_map(canvas, screen, map_cache, state, in.world, in.map_zoom, in.immediate_map,
                                    scene_rect, seams.clock, seams.row_bands);
    if (!timing) return support::forward_error(timing);
    report.map_timing = *timing;
  } else {
    const View3dOptions options{.text_panel = !controls.view_banner_hidden,
                                .nameplates = nameplates_enabled(controls.nameplates_on, seams.env),
                                .lead_cue = controls.reticle_mode,
                                .camera_family = in.view.camera_family,
                                .panel_variant = controls.autopilot_mode_display,
                                .look_direction = in.view.look_direction};
    StubView3dRenderer stub;
    View3dRenderer& view3d = seams.view3d != nullptr ? *seams.view3d : stub;
    auto stats = view3d.render_3d_view_frame(canvas, state, scene_rect, screen, options, in.view);
    if (!stats) return support::forward_error(stats);
    report.view_stats = *stats;
  }
  const Clock::time_point overlay_start = seams.clock();
  report.scene = span_between(start, overlay_start);

  const bool has_aircraft = state::has_local_aircraft(state.session, state.fleet);
  const bool in_ready_room = state.session.local_player_id.has_value() && !has_aircraft;
  const bool menu_closed = !controls.game_menu.is_open();

  // 4. Ready-room panel.
  if (in_ready_room) TAVU_TRY(draw_ready_room_panel(canvas, screen, state));

  // 5. Top strip, readouts, HUD column and key hints.
  const bool pov_without_look =
      in.view.camera_family == 2 && in.view.look_direction == 6 && has_aircraft && in.assets_flag;
  const bool strip_shown = !in.map_open && !controls.view_banner_hidden && !controls.help_open &&
                           !controls.leaderboard_open && menu_closed && !pov_without_look;
  if (strip_shown) TAVU_TRY(draw_top_strip(canvas, screen, in));

  // 6. Respawn or ignition prompt.
  if (!in.map_open) TAVU_TRY(draw_prompt(canvas, screen, state, strip_shown));

  // 7. Feed and chat line.
  if (!controls.help_open && !controls.leaderboard_open && menu_closed &&
      !(!controls.chat_entry && state.feed.hidden)) {
    TAVU_TRY(draw_message_feed(canvas, screen, state, controls));
  }

  // 8-11. Deploy bar, roster, help, menu.
  if (in_ready_room) TAVU_TRY(draw_deploy_bar(canvas, screen, state, in.map_zoom));
  if (controls.leaderboard_open) TAVU_TRY(draw_session_roster(canvas, screen, state.session));
  if (controls.help_open) TAVU_TRY(draw_help(canvas, in, seams));
  const MenuView menu = game_menu_view(controls.game_menu, in.now);
  if (menu.kind != menu_kind::None) TAVU_TRY(draw_game_menu_dialog(canvas, screen, menu));

  // 12-13. Notice and replay status. They hang below the top strip while it
  // shows, so they never hide the readouts, and the replay box keeps clear
  // of the notice box at every text scale.
  const std::int32_t boxes_top = strip_shown ? screen.at(kStripHeight) : 0;
  const std::int32_t replay_top = boxes_top + 4 + 7 * screen.small_text_scale() + 11;
  if (in.notice) {
    TAVU_TRY(draw_text_box(canvas, screen, boxes_top + 4, *in.notice, palette::kBoxFrame, palette::kSkyBlue));
  }
  // The key legend fills the screen and its title sits where the box would:
  // the box waits until the legend closes.
  if (in.replay != nullptr && !controls.help_open) {
    TAVU_TRY(
        draw_text_box(canvas, screen, replay_top, replay_status_line(*in.replay), palette::kAmber, palette::kAmber));
  }
  // 14. Performance overlay: on top of everything, so it reads over any screen.
  if (in.perf_overlay)
    TAVU_TRY(draw_text_box(canvas, screen, 4, *in.perf_overlay, palette::kBoxFrame, palette::kSkyBlue));
  report.overlay = span_between(overlay_start, seams.clock());
  return report;
}

}  // namespace tavu::hud
