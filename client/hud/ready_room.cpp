/*
 * Draws the two parts of the ready room: the panel with sides, field and status, and the deploy
 * bar along the bottom. Both are laid out from scratch on each call out of the client state and
 * the preset tables, and keep nothing between calls. Texts are measured before they are placed:
 * panel lines are cut to the inner width, while the deploy bar's left text drops to a smaller
 * scale. The side colours and the character-wise cut are also open to other HUD code, and the
 * roster panel takes its colours from here.
 */
#include "client/hud/ready_room.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/hud/flight_hud.h"
#include "client/hud/hud_draw.h"
#include "client/state/spawn_selection.h"
#include "client/state/session_queries.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::hud {
namespace {

using ui2d::at_scale;
using ui2d::PresetValues;
namespace palette = ui2d::palette;

constexpr PresetValues kPanelTop{16, 26, 32, 48};
constexpr PresetValues kPanelWidth{164, 262, 328, 492};
constexpr PresetValues kPanelHeight{190, 304, 380, 570};
constexpr PresetValues kInnerX{8, 13, 16, 24};
constexpr PresetValues kRoomInnerWidth{148, 236, 296, 444};
constexpr PresetValues kTitleY{8, 13, 16, 24};
constexpr PresetValues kSideLabelY{30, 48, 60, 90};
constexpr PresetValues kBoxInset{2, 3, 4, 6};
constexpr PresetValues kBoxGrow{4, 6, 8, 12};
constexpr PresetValues kBoxBody{14, 21, 28, 42};
constexpr PresetValues kFieldLabelY{78, 125, 156, 234};
constexpr PresetValues kFieldValueY{90, 144, 180, 270};
constexpr PresetValues kFieldStatusY{105, 168, 210, 315};
constexpr PresetValues kHostileY{122, 195, 244, 366};
constexpr PresetValues kSummaryY{140, 224, 280, 420};
constexpr PresetValues kBarHeight{28, 45, 56, 84};
constexpr PresetValues kBarTextOffset{8, 13, 16, 24};
constexpr PresetValues kBarRoomA{12, 19, 24, 36};
constexpr PresetValues kBarRoomB{16, 26, 32, 48};
constexpr PresetValues kBarRightInset{8, 13, 16, 24};
// Offsets from the panel top on a screen 480 high; the panel scales them by the real height
// instead of taking them from a preset table.
constexpr std::int32_t kSideRows[2] = {43, 58};

constexpr std::uint32_t kFieldWhite = palette::rgba(237, 243, 232);
constexpr std::uint32_t kHostileText = palette::rgba(255, 143, 128);
constexpr std::uint32_t kFullRed = palette::rgba(234, 105, 98);

// The highlight box around a row of the panel.
SDL_Rect row_box(std::int32_t y) {
  return {at_scale(kInnerX) - at_scale(kBoxInset), y - at_scale(kBoxInset),
          at_scale(kRoomInnerWidth) + at_scale(kBoxGrow), at_scale(kBoxGrow) + at_scale(kBoxBody)};
}

// The first y below the box of a row at `y`. The boxes stand a few pixels
// proud of their rows, and the next row's place leaves no room for that at
// every size: a row is moved down just enough that no box edge crosses a
// line of glyphs and its own box clears the row above.
std::int32_t below_box(std::int32_t y) {
  const SDL_Rect box = row_box(y);
  return box.y + box.h;
}

}  // namespace

// The match is exact and case-sensitive. Roster titles and rows use these colours too, so a change
// shows on both screens.
std::uint32_t side_colour(std::string_view side_id) {
  if (side_id == "side_a") return palette::rgba(255, 154, 148);
  if (side_id == "side_b") return palette::rgba(188, 198, 202);
  return palette::kLightText;
}

// Steps by whole decoded characters and cuts at the byte offset reached, so a multi-byte character
// is never split. A shorter text comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t used = 0;
  for (std::size_t n = 0; n < count && used < text.size(); ++n) {
    used += ui2d::next_text_character(text.substr(used)).length;
  }
  return std::string(text.substr(0, used));
}

// A display name that is empty or only white space is replaced by the side id. Seven characters
// are kept: "Northern" with 3 kills gives "NORTHER 3".
std::string side_summary_item(const protocol::WorldRuntimeSideSnapshot& side) {
  const bool blank = support::trim_unicode_white_space(side.display_name).empty();
  const std::string name = support::ascii_upper(first_characters(blank ? side.side_id : side.display_name, 7));
  return fmt::format("{} {}", name, side.session_kill_count);
}

// An item always holds at least a space and a number, so a non-empty out reliably means that a
// separator is due. The empty optional lets the panel leave the line out.
std::optional<std::string> join_hud_texts(const std::vector<protocol::WorldRuntimeSideSnapshot>& sides) {
  if (sides.empty()) return std::nullopt;
  std::string out;
  for (const auto& side : sides) {
    if (!out.empty()) out += "  ";
    out += side_summary_item(side);
  }
  return out;
}

ui2d::DrawResult draw_ready_room_panel(ui2d::Canvas2D& canvas, const state::ClientState& state) {
  const std::int32_t T0 = at_scale(kPanelTop);
  const std::int32_t X = at_scale(kInnerX);
  const std::int32_t IW = at_scale(kRoomInnerWidth);
  const std::int32_t H = ui2d::screen_height();
  const std::int32_t s1 = ui2d::small_text_scale();
  const std::int32_t s2 = ui2d::large_text_scale();
  const SDL_Rect frame{0, T0, at_scale(kPanelWidth), at_scale(kPanelHeight)};
  TAVU_TRY(fill_with(canvas, frame, palette::rgba(8, 12, 24, 222)));
  TAVU_TRY(outline_with(canvas, frame, palette::kBoxFrame));
  TAVU_TRY(upper_text(canvas, X, T0 + at_scale(kTitleY), "READY ROOM", palette::kLightText, s2));
  TAVU_TRY(upper_text(canvas, X, T0 + at_scale(kSideLabelY), "SIDE", palette::kLabelGrey, s1));

  const state::SessionMemberSnapshot* member = state::local_member(state);
  const auto& sides = state.session.world.sides;
  std::int32_t y = T0;
  // kSideRows has two places, so further sides get no row here, though the summary line below
  // still counts them.
  for (std::size_t i = 0; i < 2 && i < sides.size(); ++i) {
    const std::int32_t place = T0 + (H * kSideRows[i] + 240) / 480;
    // Adding 240 before dividing by 480 rounds to the nearest pixel. y still holds the row above
    // when the second row is placed. On a screen 480 high with the first table values, the rows
    // fall at 16 + 43 = 59 and 16 + 58 = 74, but the first box ends at 75, so the second row moves
    // to 75.
    y = i == 0 ? place : std::max(place, below_box(y));
    // Without a local member, or with one that has no side yet, no row is marked. The other rows
    // get a space in place of ">" so the names stay aligned.
    const bool own = member != nullptr && member->side_id && *member->side_id == sides[i].side_id;
    const std::uint32_t colour = own ? side_colour(sides[i].side_id) : palette::kLabelGrey;
    if (own) {
      TAVU_TRY(fill_with(canvas, row_box(y), palette::with_alpha(colour, 36)));
      TAVU_TRY(outline_with(canvas, row_box(y), palette::with_alpha(colour, 255)));
    }
    const std::string row = fmt::format("{} {}", own ? ">" : " ", first_characters(sides[i].display_name, 12));
    TAVU_TRY(upper_text(canvas, X, y, ui2d::fit_uppercase_text(row, IW, s2), colour, s2));
  }

  TAVU_TRY(upper_text(canvas, X, T0 + at_scale(kFieldLabelY), "FIELD", palette::kLabelGrey, s1));
  const std::int32_t field_y = T0 + at_scale(kFieldValueY);
  TAVU_TRY(fill_with(canvas, row_box(field_y), palette::with_alpha(kFieldWhite, 18)));
  TAVU_TRY(outline_with(canvas, row_box(field_y), kFieldWhite));
  // A long name is cut inside its arrows, so both keep saying it can be
  // changed: "< " and " >" take four cells.
  const std::string name = ui2d::fit_uppercase_text(selected_field_name_text(state), IW - 24 * s2, s2);
  TAVU_TRY(upper_text(canvas, X, field_y, fmt::format("< {} >", name), kFieldWhite, s2));
  // The same push as for the side rows: with the first table values the status belongs at 121, but
  // the box around the field name ends at 122, so it goes to 122.
  TAVU_TRY(upper_text(canvas, X, std::max(T0 + at_scale(kFieldStatusY), below_box(field_y)),
                      ui2d::fit_uppercase_text(field_status_label(state), IW, s1), palette::kLabelGrey, s1));
  if (const auto hostile = hostile_field_activity_text(state)) {
    TAVU_TRY(
        upper_text(canvas, X, T0 + at_scale(kHostileY), ui2d::fit_uppercase_text(*hostile, IW, s1), kHostileText, s1));
  }
  if (const auto summary = join_hud_texts(sides)) {
    TAVU_TRY(upper_text(canvas, X, T0 + at_scale(kSummaryY), ui2d::fit_uppercase_text(*summary, IW, s1),
                        palette::kLabelGrey, s1));
  }
  return {};
}

// Scale 1 is returned without measuring, so the text may still be wider than the room. By the
// 6-unit cell, 27 characters take 483 pixels at scale 3 and 322 at scale 2, so a room of 355 gives
// 2.
std::int32_t deploy_text_scale(std::string_view text, std::int32_t room) {
  for (std::int32_t n = ui2d::large_text_scale(); n >= 2; --n) {
    if (ui2d::bitmap_text_width(text, n) <= room) return n;
  }
  return 1;
}

ui2d::DrawResult draw_deploy_bar(ui2d::Canvas2D& canvas, const state::ClientState& state, std::uint8_t zoom_level) {
  const std::int32_t W = ui2d::screen_width();
  const std::int32_t BH = at_scale(kBarHeight);
  const std::int32_t yb = ui2d::screen_height() - BH;
  const std::int32_t s1 = ui2d::small_text_scale();
  TAVU_TRY(fill_with(canvas, {0, yb, W, BH}, palette::rgba(8, 12, 24, 238)));
  TAVU_TRY(line_with(canvas, 0, yb, W, yb, palette::kBoxFrame));
  // A full field replaces the deploy instruction and turns the text red; the key hints on the
  // right stay as they are.
  const bool full = selected_field_is_full(state);
  const std::string left = full ? std::string("FIELD FULL - SELECT ANOTHER")
                                : fmt::format("R/ENTER DEPLOY {}", selected_field_name_text(state));
  const std::string right = fmt::format("{}   LVL {}", "UP/DN SIDE   LT/RT FIELD   Z/C ZOOM", zoom_level);
  // The right text is measured first because the left one gets only what it leaves over.
  const std::int32_t rw = ui2d::bitmap_text_width(right, s1);
  // kBarRoomB equals the left and right insets added together, so kBarRoomA is the smallest gap
  // between the two texts. If an inset changes, kBarRoomB has to follow.
  const std::int32_t room = W - at_scale(kBarRoomA) - at_scale(kBarRoomB) - rw;
  const std::int32_t y = yb + at_scale(kBarTextOffset);
  TAVU_TRY(upper_text(canvas, at_scale(kInnerX), y, left, full ? kFullRed : palette::kLightText,
                      deploy_text_scale(left, room)));
  return upper_text(canvas, W - at_scale(kBarRightInset) - rw, y, right, palette::kLabelGrey, s1);
}

}  // namespace tavu::hud
