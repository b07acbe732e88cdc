/*
 * Turns the state of the in-game menu into a small view record and draws the dialog that record
 * calls for. The caller first runs `game_menu_view`, which picks the dialog kind and copies the
 * few values it shows, then hands the result to `draw_game_menu_dialog`, which chooses the drawer.
 * The drawers share one pattern: work out the least width their texts need, get a centred panel
 * from it, then place texts relative to the panel's corner. Nothing here changes the menu or keeps
 * state between calls, and the first failed draw ends the dialog with its error.
 */
#include "client/hud/game_menu_dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "client/hud/hud_draw.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/panels.h"
#include "client/ui2d/screen.h"
#include "support/try.h"

namespace tavu::hud {

namespace {

using ui2d::DrawResult;
namespace palette = ui2d::palette;

// Copied from the preset table at compile time, so a label's index is also its preset's index. The
// selection and the current value are compared with that index directly.
constexpr auto kResolutionLabels = [] {
  std::array<std::string_view, ui2d::kScreenPresetCount> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = ui2d::kScreenPresets[i].name;
  return labels;
}();
// Index 0 is windowed and 1 is fullscreen in both tables, so their order must stay the same. The
// lower-case words go into the countdown line, the labels into the list.
constexpr std::array<std::string_view, 2> kWindowModeWords{"windowed", "fullscreen"};
constexpr std::array<std::string_view, 2> kWindowModeLabels{"WINDOWED", "FULLSCREEN"};

// A value outside its table (the menu's "none" markers) has an empty label.
template <std::size_t N>
std::string_view label_of(const std::array<std::string_view, N>& table, std::uint8_t value) {
  return value < N ? table[value] : std::string_view{};
}

// One value for each screen preset, picked by `screen.at`. Offsets given as a plain number to
// `dialog_min_width` are the first value of such a set, so both have to change together.
constexpr ui2d::PresetValues kPad{12, 19, 24, 36};
constexpr ui2d::PresetValues kLeft24{24, 38, 48, 72};
constexpr ui2d::PresetValues kLeft40{40, 64, 80, 120};
constexpr ui2d::PresetValues kCursorX{22, 35, 44, 66};
// Seven characters of six pixels less the last blank one make 41 at scale 1. The second and third
// values are equal because the small scale is 2 for both.
constexpr ui2d::PresetValues kCurrentWidth{41, 82, 82, 123};  // "CURRENT" at the small scale

std::uint32_t choice_colour(bool highlighted) { return highlighted ? palette::kSkyBlue : palette::kLabelGrey; }

DrawResult draw_game_menu(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& v) {
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t s1 = screen.small_text_scale();
  const std::array<std::string_view, 3> items{"CHANGE RESOLUTION", "CHANGE WINDOW MODE", "QUIT GAME"};
  // The offsets 40 and 24 repeat the first values of `kLeft40` and `kLeft24`, where these texts
  // are drawn below. The title is not in the list: its width enters as 53 * s2, nine characters of
  // six less one.
  const DialogTextItem width_items[] = {
      {items[0], 40, s2}, {items[1], 40, s2}, {items[2], 40, s2}, {"ENTER SELECT   ESC BACK", 24, s1}};
  const auto panel = ui2d::draw_centered_panel(
      canvas, screen, 264, 154, dialog_min_width(screen, width_items, 53 * s2 + screen.at(kLeft24) + screen.at(kPad)));
  // The corner may be read only after this check, since a failed panel holds an error and no
  // position.
  if (!panel) return support::forward_error(panel);
  const std::int32_t x = panel->x, y = panel->y;
  TAVU_TRY(
      upper_text(canvas, x + screen.at(kLeft24), y + screen.at({18, 29, 36, 54}), "GAME MENU", palette::kAmber, s2));
  const std::array<ui2d::PresetValues, 3> rows{{{52, 83, 104, 156}, {78, 125, 156, 234}, {104, 166, 208, 312}}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::int32_t row_y = y + screen.at(rows[i]);
    // A selection beyond the last row matches none, so no row gets the cursor or the highlight
    // colour.
    const bool on = v.a == i;
    if (on) TAVU_TRY(upper_text(canvas, x + screen.at(kLeft24), row_y, ">", palette::kSkyBlue, s2));
    TAVU_TRY(upper_text(canvas, x + screen.at(kLeft40), row_y, items[i], choice_colour(on), s2));
  }
  return upper_text(canvas, x + screen.at(kLeft24), y + screen.at({132, 211, 264, 396}), "ENTER SELECT   ESC BACK",
                    palette::kLabelGrey, s1);
}

DrawResult draw_quit(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& v) {
  const std::int32_t s2 = screen.large_text_scale();
  const DialogTextItem width_items[] = {{"NO", 76, s2}, {"YES", 154, s2}};
  const auto panel = ui2d::draw_centered_panel(
      canvas, screen, 260, 96,
      dialog_min_width(screen, width_items, 59 * s2 + screen.at({28, 45, 56, 84}) + screen.at(kPad)));
  if (!panel) return support::forward_error(panel);
  const std::int32_t x = panel->x, y = panel->y;
  TAVU_TRY(upper_text(canvas, x + screen.at({28, 45, 56, 84}), y + screen.at({20, 32, 40, 60}), "QUIT GAME?",
                      palette::kAmber, s2));
  // Only the lowest bit counts, so exactly one answer is highlighted whatever the selection: 0
  // gives NO, 1 gives YES, 2 gives NO again.
  const bool yes = (v.a & 1) != 0;
  const std::int32_t row_y = y + screen.at({56, 90, 112, 168});
  TAVU_TRY(upper_text(canvas, x + screen.at({76, 122, 152, 228}), row_y, "NO", choice_colour(!yes), s2));
  return upper_text(canvas, x + screen.at({154, 246, 308, 462}), row_y, "YES", choice_colour(yes), s2);
}

// Places the mark by the measured width of the label, which must therefore be the same text at the
// same large scale as the caller drew at `text_x`.
DrawResult draw_current_after(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t text_x, std::string_view label,
                              std::int32_t row_y) {
  const std::int32_t s2 = screen.large_text_scale();
  return upper_text(canvas, text_x + ui2d::bitmap_text_width(label, s2) + screen.at(kPad), row_y, "CURRENT",
                    palette::kGreen, screen.small_text_scale());
}

DrawResult draw_resolution_list(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& v) {
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t s1 = screen.small_text_scale();
  const DialogTextItem hint_items[] = {{"ENTER APPLY   ESC BACK", 24, s1}};
  // The widest of three needs wins: the labels alone, the title and hint, and a nine-character
  // label followed by the CURRENT mark. The last counts the padding twice, once between label and
  // mark and once at the right edge.
  const std::int32_t min_width =
      std::max({resolution_list_min_width(screen),
                dialog_min_width(screen, hint_items, 59 * s2 + screen.at(kLeft24) + screen.at(kPad)),
                53 * s2 + screen.at(kCurrentWidth) + screen.at(kLeft40) + 2 * screen.at(kPad)});
  const auto panel = ui2d::draw_centered_panel(canvas, screen, 264, 176, min_width);
  if (!panel) return support::forward_error(panel);
  const std::int32_t x = panel->x, y = panel->y;
  const std::int32_t H = screen.height();
  TAVU_TRY(
      upper_text(canvas, x + screen.at(kLeft24), y + screen.at({16, 26, 32, 48}), "RESOLUTION", palette::kAmber, s2));
  for (std::uint8_t i = 0; i < kResolutionLabels.size(); ++i) {
    // Rows stand 26 units apart on a 480-high layout, scaled to the real height and rounded to the
    // nearest pixel. At a height of 768 the first row is (768 * 46 + 240) / 480 = 74 pixels down,
    // the second 115.
    const std::int32_t row_y = y + (H * (46 + 26 * i) + 240) / 480;
    const bool on = v.a == i;
    if (on) TAVU_TRY(upper_text(canvas, x + screen.at(kCursorX), row_y, ">", palette::kSkyBlue, s2));
    TAVU_TRY(upper_text(canvas, x + screen.at(kLeft40), row_y, kResolutionLabels[i], choice_colour(on), s2));
    // The cursor follows `v.a` and the mark follows `v.b`, so they may fall on different rows or
    // on the same one.
    if (v.b == i) TAVU_TRY(draw_current_after(canvas, screen, x + screen.at(kLeft40), kResolutionLabels[i], row_y));
  }
  return upper_text(canvas, x + screen.at(kLeft24), y + screen.at({156, 250, 312, 468}), "ENTER APPLY   ESC BACK",
                    palette::kLabelGrey, s1);
}

DrawResult draw_window_mode_list(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& v) {
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t s1 = screen.small_text_scale();
  const DialogTextItem width_items[] = {{"FULLSCREEN", 40, s2}, {"ENTER APPLY   ESC BACK", 24, s1}};
  // The second need is the ten characters of FULLSCREEN (59 * s2) with the CURRENT mark behind
  // them, as that is the longer of the two labels.
  const std::int32_t min_width =
      std::max(dialog_min_width(screen, width_items, 65 * s2 + screen.at(kLeft24) + screen.at(kPad)),
               59 * s2 + screen.at(kCurrentWidth) + screen.at(kLeft40) + 2 * screen.at(kPad));
  const auto panel = ui2d::draw_centered_panel(canvas, screen, 264, 128, min_width);
  if (!panel) return support::forward_error(panel);
  const std::int32_t x = panel->x, y = panel->y;
  TAVU_TRY(
      upper_text(canvas, x + screen.at(kLeft24), y + screen.at({16, 26, 32, 48}), "WINDOW MODE", palette::kAmber, s2));
  struct Row {
    std::string_view label;
    std::int32_t y;
    bool highlighted;
    bool current;
  };
  // Any non-zero `v.b` counts as fullscreen, so exactly one row carries the CURRENT mark.
  const Row rows[] = {
      {kWindowModeLabels[0], y + screen.at({46, 74, 92, 138}), (v.a & 1) == 0, v.b == 0},
      {kWindowModeLabels[1], y + screen.at({72, 115, 144, 216}), v.a == 1, v.b != 0},
  };
  for (const Row& row : rows) {
    if (row.highlighted) TAVU_TRY(upper_text(canvas, x + screen.at(kCursorX), row.y, ">", palette::kSkyBlue, s2));
    TAVU_TRY(upper_text(canvas, x + screen.at(kLeft40), row.y, row.label, choice_colour(row.highlighted), s2));
    if (row.current) TAVU_TRY(draw_current_after(canvas, screen, x + screen.at(kLeft40), row.label, row.y));
  }
  return upper_text(canvas, x + screen.at(kLeft24), y + screen.at({108, 173, 216, 324}), "ENTER APPLY   ESC BACK",
                    palette::kLabelGrey, s1);
}

DrawResult draw_keep(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& v) {
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t s1 = screen.small_text_scale();
  const bool resolution = v.kind == menu_kind::KeepResolution;
  // `v.a` is the new setting and `v.b` the one it would go back to. The dialog kind decides which
  // table both index, and a value outside that table leaves a gap in the line instead of reading
  // past the end.
  const std::string_view new_label = resolution ? label_of(kResolutionLabels, v.a) : label_of(kWindowModeWords, v.a);
  const std::string_view old_label = resolution ? label_of(kResolutionLabels, v.b) : label_of(kWindowModeWords, v.b);
  // The seconds are padded to two places, so the line, and the panel width measured from it, stay
  // the same when the countdown goes from 10 to 9.
  const std::string line = fmt::format("{}  REVERTS TO {} IN {:>2}S", new_label, old_label, v.seconds);
  const DialogTextItem width_items[] = {{line, 20, s1}, {"KEEP", 40, s2}, {"REVERT", 150, s2}};
  const auto panel = ui2d::draw_centered_panel(
      canvas, screen, resolution ? 288 : 300, 120,
      dialog_min_width(screen, width_items, 119 * s2 + screen.at({20, 32, 40, 60}) + screen.at(kPad)));
  if (!panel) return support::forward_error(panel);
  const std::int32_t x = panel->x, y = panel->y;
  TAVU_TRY(upper_text(canvas, x + screen.at({20, 32, 40, 60}), y + screen.at({14, 22, 28, 42}), "KEEP THESE SETTINGS?",
                      palette::kAmber, s2));
  TAVU_TRY(upper_text(canvas, x + screen.at({20, 32, 40, 60}), y + screen.at({42, 67, 84, 126}), line,
                      palette::kLightText, s1));
  const std::int32_t row_y = y + screen.at({74, 118, 148, 222});
  // Zero highlights KEEP and any other value REVERT, so one of the two is always lit.
  TAVU_TRY(upper_text(canvas, x + screen.at(kLeft40), row_y, "KEEP", choice_colour(v.c == 0), s2));
  return upper_text(canvas, x + screen.at({150, 240, 300, 450}), row_y, "REVERT", choice_colour(v.c != 0), s2);
}

}  // namespace

// Reads the menu without changing it. The time comes from the caller, so the countdown depends on
// the arguments alone.
MenuView game_menu_view(const input::GameMenuState& menu, std::chrono::steady_clock::time_point now) {
  namespace st = input::menu_state;
  MenuView v;
  v.a = menu.selection;
  switch (menu.state) {
    case st::Main: v.kind = menu_kind::GameMenu; break;
    case st::QuitConfirm: v.kind = menu_kind::QuitConfirm; break;
    case st::ResolutionList:
    case st::ResolutionReverting:
      v.kind = menu_kind::ResolutionList;
      v.b = menu.current_resolution;
      break;
    case st::WindowModeList:
    case st::WindowModeReverting:
      v.kind = menu_kind::WindowModeList;
      v.b = menu.current_window_mode;
      break;
    // While a change is requested the list stays up, but the CURRENT mark goes by the previous
    // value instead of the current one used in the list and reverting states.
    case st::ResolutionRequested:
      v.kind = menu_kind::ResolutionList;
      v.b = menu.previous_value;
      break;
    case st::WindowModeRequested:
      v.kind = menu_kind::WindowModeList;
      v.b = menu.previous_value;
      break;
    case st::KeepResolution:
    case st::KeepWindowMode: {
      v.kind = menu.state == st::KeepResolution ? menu_kind::KeepResolution : menu_kind::KeepWindowMode;
      v.b = menu.previous_value;
      v.c = menu.keep_choice;
      // With no deadline, or one already reached, the seconds keep their initial value. The check
      // also keeps the difference positive, which the unsigned conversion below relies on.
      if (menu.deadline && *menu.deadline > now) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*menu.deadline - now).count();
        // Rounds up to whole seconds: 9.2 seconds left shows 10 and exactly 9 shows 9, so a
        // running countdown never shows 0.
        v.seconds = static_cast<std::uint64_t>(left / 1'000'000'000) + (left % 1'000'000'000 != 0 ? 1 : 0);
      }
      break;
    }
    // Returns a fresh view rather than `v`, which already holds the menu's selection.
    default: return MenuView{};
  }
  return v;
}

// `start` is the least result, which the drawers use for the title's need. Each item can only
// raise it, to its scaled offset plus its text width plus the right padding.
std::int32_t dialog_min_width(ui2d::Screen screen, std::span<const DialogTextItem> items, std::int32_t start) {
  const std::int64_t W = screen.width();
  std::int64_t best = start;
  for (const DialogTextItem& item : items) {
    // Offsets scale with the screen, rounded half away from zero.
    const std::int64_t product = std::int64_t{item.offset} * W;
    // Adding half of 640 before the division rounds to nearest: offset 40 at width 1024 gives
    // (40960 + 320) / 640 = 64. Negative products are negated first because integer division cuts
    // towards zero.
    const std::int64_t offset = product >= 0 ? (product + 320) / 640 : -((-product + 320) / 640);
    best = std::max(best, ui2d::bitmap_text_width(item.text, item.scale) + offset + screen.at(kPad));
  }
  // The sums are made in 64 bits and limited here, so the narrowing cast cannot change the value.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(best, INT32_MIN, INT32_MAX));
}

std::int32_t resolution_list_min_width(ui2d::Screen screen) {
  const std::int32_t s2 = screen.large_text_scale();
  // The fixed middle term is a floor for the label's width, so short labels do not shrink the
  // list. Room for the CURRENT mark is not included; the list's drawer adds that need itself.
  std::int32_t best = screen.at(kLeft40) + screen.at({82, 123, 164, 246}) + screen.at(kPad);
  for (const std::string_view label : kResolutionLabels) {
    best = std::max(best, ui2d::bitmap_text_width(label, s2) + screen.at(kLeft40) + screen.at(kPad));
  }
  return best;
}

// Both keep kinds share one drawer, which looks at the kind again to choose its labels. A kind
// without a dialog draws nothing and counts as success.
ui2d::DrawResult draw_game_menu_dialog(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& view) {
  switch (view.kind) {
    case menu_kind::GameMenu: return draw_game_menu(canvas, screen, view);
    case menu_kind::QuitConfirm: return draw_quit(canvas, screen, view);
    case menu_kind::ResolutionList: return draw_resolution_list(canvas, screen, view);
    case menu_kind::WindowModeList: return draw_window_mode_list(canvas, screen, view);
    case menu_kind::KeepResolution:
    case menu_kind::KeepWindowMode: return draw_keep(canvas, screen, view);
    default: return {};
  }
}

}  // namespace tavu::hud
