/*
 * Checks the game menu as a plain state machine, calling its operations directly without events or
 * a window. Confirming a new resolution or window mode posts a pending request, which the caller
 * takes, applies and reports back with the value really in force. Success leads to a prompt to
 * keep the change, and declining it, going back or letting it time out posts a second request for
 * the old value. Time is passed in as an argument, so deadlines are tested without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "client/input/game_menu.h"

namespace tavu::input {
namespace {

using Op = void (*)(GameMenuState&);

// One row holds the starting fields, the operation and the fields expected afterwards. States are
// raw numbers; the row names show which screen each one is.
struct Transition {
  const char* name;
  std::uint8_t state, selection, keep_choice;
  Op op;
  std::uint8_t want_state, want_selection, want_keep_choice;
};

// Every navigation operation from every state where it does something, plus
// the states where it must do nothing.
TEST(GameMenu, TransitionTable) {
  // Selections stop at both ends and do not wrap. Going back from a submenu lands on the main row
  // that opened it: 0 for resolution, 1 for window mode, 2 for quit. In the keep prompts the keys
  // move keep_choice and leave selection alone, so the list row underneath is preserved.
  const Transition table[] = {
      {"main next 0", 1, 0, 0, menu_select_next, 1, 1, 0},
      {"main next stops at quit", 1, 2, 0, menu_select_next, 1, 2, 0},
      {"main previous", 1, 2, 0, menu_select_previous, 1, 1, 0},
      {"main previous stops at 0", 1, 0, 0, menu_select_previous, 1, 0, 0},
      {"main confirm quit", 1, 2, 0, game_menu_confirm, 2, 0, 0},
      {"main back closes", 1, 1, 0, game_menu_back, 0, 1, 0},
      {"quit next", 2, 0, 0, menu_select_next, 2, 1, 0},
      {"quit previous", 2, 1, 0, menu_select_previous, 2, 0, 0},
      {"quit right", 2, 0, 0, game_menu_right, 2, 1, 0},
      {"quit left", 2, 1, 0, game_menu_left, 2, 0, 0},
      {"quit confirm no", 2, 0, 0, game_menu_confirm, 1, 2, 0},
      {"quit back", 2, 1, 0, game_menu_back, 1, 2, 0},
      {"quit N", 2, 1, 0, game_menu_no, 1, 2, 0},
      {"N elsewhere", 1, 1, 0, game_menu_no, 1, 1, 0},
      {"resolution next", 3, 2, 0, menu_select_next, 3, 3, 0},
      {"resolution next stops at 3", 3, 3, 0, menu_select_next, 3, 3, 0},
      {"resolution previous stops at 0", 3, 0, 0, menu_select_previous, 3, 0, 0},
      {"resolution back", 3, 2, 0, game_menu_back, 1, 0, 0},
      {"window next", 4, 0, 0, menu_select_next, 4, 1, 0},
      {"window back", 4, 0, 0, game_menu_back, 1, 1, 0},
      {"keep next", 7, 1, 0, menu_select_next, 7, 1, 1},
      {"keep previous", 8, 1, 1, menu_select_previous, 8, 1, 0},
      {"keep right", 7, 1, 0, game_menu_right, 7, 1, 1},
      {"keep left", 8, 1, 1, game_menu_left, 8, 1, 0},
      {"left in list does nothing", 3, 2, 0, game_menu_left, 3, 2, 0},
  };
  for (const auto& t : table) {
    // A fresh menu per row keeps one transition from affecting the next.
    GameMenuState menu;
    menu.state = t.state;
    menu.selection = t.selection;
    menu.keep_choice = t.keep_choice;
    t.op(menu);
    EXPECT_EQ(menu.state, t.want_state) << t.name;
    EXPECT_EQ(menu.selection, t.want_selection) << t.name;
    EXPECT_EQ(menu.keep_choice, t.want_keep_choice) << t.name;
  }
}

TEST(GameMenu, WaitingStatesIgnoreEveryKey) {
  // State 0 is the closed menu. In all five, a key must neither move the menu nor post a request,
  // which the untouched pending_resolution confirms.
  for (std::uint8_t s : {0, 5, 6, 9, 10}) {
    for (Op op : {game_menu_confirm, game_menu_back, menu_select_next, menu_select_previous, game_menu_left,
                  game_menu_right, game_menu_yes, game_menu_no}) {
      GameMenuState menu;
      menu.state = s;
      menu.selection = 1;
      op(menu);
      EXPECT_EQ(menu.state, s);
      EXPECT_EQ(menu.selection, 1);
      EXPECT_EQ(menu.quit_confirmed, 0);
      EXPECT_EQ(menu.pending_resolution, kNoResolution);
    }
  }
}

TEST(GameMenu, OpeningCopiesThePresetInForce) {
  GameMenuState menu;
  menu.selection = 2;
  open_game_menu(menu, 3);
  EXPECT_EQ(menu.state, menu_state::Main);
  EXPECT_EQ(menu.selection, 0);
  EXPECT_EQ(menu.current_resolution, 3);
  // A preset outside the list, such as 9, falls back to 0 so that the menu holds a valid row.
  open_game_menu(menu, 9);
  EXPECT_EQ(menu.current_resolution, 0);
}

TEST(GameMenu, ResolutionChangeIsRequestedThenKeptOrReverted) {
  GameMenuState menu;
  open_game_menu(menu, 1);
  game_menu_confirm(menu);
  EXPECT_EQ(menu.state, menu_state::ResolutionList);
  // The list opens on the preset in force, not on its first row.
  EXPECT_EQ(menu.selection, 1);
  game_menu_confirm(menu);  // the preset in force: nothing to do
  EXPECT_EQ(menu.state, menu_state::ResolutionList);
  EXPECT_EQ(menu.pending_resolution, kNoResolution);

  menu_select_next(menu);
  game_menu_confirm(menu);
  EXPECT_EQ(menu.state, menu_state::ResolutionRequested);
  EXPECT_EQ(menu.pending_resolution, 2);
  EXPECT_EQ(menu.pending_resolution_from, 1);
  // Remembered so that a later revert knows which preset to ask for.
  EXPECT_EQ(menu.previous_value, 1);

  // The shell takes the request once, applies it and reports back: the
  // player is asked to keep it before the deadline.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(take_requested_resolution(menu), 2);
  // Taking the request clears it, so a caller that polls repeatedly applies the change once.
  EXPECT_EQ(take_requested_resolution(menu), std::nullopt);
  resolution_applied(menu, 2, t0);
  EXPECT_EQ(menu.state, menu_state::KeepResolution);
  EXPECT_EQ(menu.current_resolution, 2);
  EXPECT_EQ(menu.deadline, t0 + kKeepSettingsTimeout);
  EXPECT_FALSE(game_menu_settled(menu));
  // Copied at the prompt so that both answers can be tried from the same point.
  GameMenuState revert = menu;

  // A fallback in place of the asked preset goes back to the list on it.
  GameMenuState fell_back = menu;
  // The copy was made at the prompt, so it is put back to the requested state before a different
  // result is reported.
  fell_back.state = menu_state::ResolutionRequested;
  resolution_applied(fell_back, 0, t0);
  EXPECT_EQ(fell_back.state, menu_state::ResolutionList);
  EXPECT_EQ(fell_back.selection, 0);
  EXPECT_EQ(fell_back.current_resolution, 0);

  // keep_choice starts on keep, so confirming straight away accepts the change.
  game_menu_confirm(menu);
  EXPECT_EQ(menu.state, menu_state::ResolutionList);
  EXPECT_EQ(menu.confirmed_resolution, 2);
  EXPECT_EQ(menu.current_resolution, 2);
  EXPECT_EQ(take_kept_resolution(menu), 2);
  EXPECT_EQ(take_kept_resolution(menu), std::nullopt);

  // Moves from keep to revert; the confirm then asks for preset 1, the value remembered above.
  game_menu_right(revert);
  game_menu_confirm(revert);
  EXPECT_EQ(revert.state, menu_state::ResolutionReverting);
  EXPECT_EQ(revert.pending_resolution, 1);
  // A revert sets this to 0 and not to 2, the preset being left.
  EXPECT_EQ(revert.pending_resolution_from, 0);
  EXPECT_EQ(revert.selection, 1);
  // A declined preset must not show up as one the player kept.
  EXPECT_EQ(revert.confirmed_resolution, kNoResolution);
  EXPECT_EQ(take_requested_resolution(revert), 1);
  // Reporting a revert as applied returns to the list without a second prompt, which would
  // otherwise go round in circles.
  resolution_applied(revert, 1, t0);
  EXPECT_EQ(revert.state, menu_state::ResolutionList);
  EXPECT_TRUE(game_menu_settled(revert));
}

TEST(GameMenu, WindowModeChangeAndTimedRevert) {
  GameMenuState menu;
  open_game_menu(menu, 0);
  // Moves to row 1 of the main menu, which opens the window mode list.
  menu_select_next(menu);
  game_menu_confirm(menu);
  EXPECT_EQ(menu.state, menu_state::WindowModeList);
  menu_select_next(menu);
  game_menu_confirm(menu);
  EXPECT_EQ(menu.state, menu_state::WindowModeRequested);
  EXPECT_EQ(menu.pending_window_mode, 1);
  EXPECT_EQ(menu.pending_window_mode_from, 0);

  // A fixed, made-up instant; the menu compares just the times it is given, so the real clock
  // plays no part.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(take_requested_window_mode(menu), 1);
  // The second argument is the mode asked for and the third the one the window ended up in; they
  // differ in the refused case below.
  window_mode_applied(menu, 1, 1, t0);
  EXPECT_EQ(menu.state, menu_state::KeepWindowMode);
  EXPECT_EQ(menu.current_window_mode, 1);
  GameMenuState kept = menu;
  // Unanswered: nothing before the deadline, the revert at it.
  expire_keep_settings(menu, t0 + kKeepSettingsTimeout - std::chrono::milliseconds(1));
  EXPECT_EQ(menu.state, menu_state::KeepWindowMode);
  // The deadline itself counts as expired, while one millisecond earlier the prompt still stands.
  expire_keep_settings(menu, t0 + kKeepSettingsTimeout);
  EXPECT_EQ(menu.state, menu_state::WindowModeReverting);
  EXPECT_EQ(menu.pending_window_mode, 0);
  // The cursor follows the revert to mode 0 so that the list agrees with the mode being restored.
  EXPECT_EQ(menu.selection, 0);

  game_menu_confirm(kept);
  EXPECT_EQ(kept.state, menu_state::WindowModeList);
  EXPECT_EQ(kept.confirmed_window_mode, 1);
  EXPECT_EQ(kept.current_window_mode, 1);

  // A mode the window could not take: back on the list at the one in force.
  GameMenuState refused = kept;
  refused.state = menu_state::WindowModeRequested;
  window_mode_applied(refused, 1, 0, t0);
  EXPECT_EQ(refused.state, menu_state::WindowModeList);
  EXPECT_EQ(refused.selection, 0);
  EXPECT_EQ(refused.current_window_mode, 0);

  GameMenuState escaped = kept;
  // Put back at the prompt to show that going back declines the change, just as the timeout does.
  escaped.state = menu_state::KeepWindowMode;
  game_menu_back(escaped);
  EXPECT_EQ(escaped.state, menu_state::WindowModeReverting);
}

// Two ways lead to the same flag: the yes operation, whatever row is selected, or a confirm on row
// 1. Row 0 is no and returns to the main menu, as the table above checks.
TEST(GameMenu, QuitNeedsConfirmation) {
  GameMenuState menu;
  menu.state = menu_state::QuitConfirm;
  game_menu_yes(menu);
  EXPECT_EQ(menu.quit_confirmed, 1);
  GameMenuState via_enter;
  via_enter.state = menu_state::QuitConfirm;
  via_enter.selection = 1;
  game_menu_confirm(via_enter);
  EXPECT_EQ(via_enter.quit_confirmed, 1);
}

}  // namespace
}  // namespace tavu::input
