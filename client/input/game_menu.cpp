/*
 * Runs the in-game menu as a state machine over one GameMenuState record. Player actions move the
 * selection, and confirming a new value parks it in a pending field. The shell takes that value,
 * applies it and reports back through resolution_applied or window_mode_applied. A change that
 * took effect opens a keep-or-revert dialog with a deadline; keeping leaves a confirmed value for
 * the shell, while reverting sends the former value along the same pending path. Player actions
 * are ignored while a request or revert waits for the shell's report.
 */
#include "client/input/game_menu.h"

#include <algorithm>
#include <utility>

namespace tavu::input {

namespace {

// The menu's two settings, the resolution and the window mode, take the same
// steps, each on its own fields and states.
struct Setting {
  // Pointers to members let one helper serve both settings: menu.*s.current is current_resolution
  // with kResolution and current_window_mode with kWindowMode.
  std::uint8_t GameMenuState::*current;
  std::uint8_t GameMenuState::*pending;
  std::uint8_t GameMenuState::*pending_from;
  std::uint8_t GameMenuState::*confirmed;
  std::uint8_t list;
  std::uint8_t requested;
  std::uint8_t reverting;
};

constexpr Setting kResolution{
    .current = &GameMenuState::current_resolution,
    .pending = &GameMenuState::pending_resolution,
    .pending_from = &GameMenuState::pending_resolution_from,
    .confirmed = &GameMenuState::confirmed_resolution,
    .list = menu_state::ResolutionList,
    .requested = menu_state::ResolutionRequested,
    .reverting = menu_state::ResolutionReverting,
};
constexpr Setting kWindowMode{
    .current = &GameMenuState::current_window_mode,
    .pending = &GameMenuState::pending_window_mode,
    .pending_from = &GameMenuState::pending_window_mode_from,
    .confirmed = &GameMenuState::confirmed_window_mode,
    .list = menu_state::WindowModeList,
    .requested = menu_state::WindowModeRequested,
    .reverting = menu_state::WindowModeReverting,
};

// The list starts on the value in force, so confirming straight away makes request return without
// asking for anything.
void open_list(GameMenuState& menu, const Setting& s) {
  menu.state = s.list;
  menu.selection = menu.*s.current;
}

// Choosing a value other than the one in force asks the shell for it.
void request(GameMenuState& menu, const Setting& s) {
  if (menu.selection == menu.*s.current) return;
  menu.*s.pending = menu.selection;
  menu.*s.pending_from = menu.*s.current;
  // This is the value revert goes back to. Both settings can share the field because no second
  // request can start until the first is settled. With 0 in force and 3 selected, pending becomes
  // 3 and previous_value 0.
  menu.previous_value = menu.*s.current;
  menu.state = s.requested;
}

void revert(GameMenuState& menu, const Setting& s) {
  // The old value travels as an ordinary pending request, so the shell must take it and report it
  // before the menu leaves the reverting state.
  menu.*s.pending = menu.previous_value;
  menu.*s.pending_from = 0;
  menu.state = s.reverting;
  menu.selection = menu.previous_value;
}

void keep_or_revert(GameMenuState& menu, const Setting& s) {
  if (menu.keep_choice != 0) {
    revert(menu, s);
    return;
  }
  // The selection still holds the applied value here, because in the keep dialogs the player's
  // keys change keep_choice and leave the selection alone.
  menu.*s.confirmed = menu.selection;
  menu.*s.current = menu.selection;
  menu.state = s.list;
}

}  // namespace

// The window mode is not set here; it relies on note_window_mode having recorded it while the menu
// was settled.
void open_game_menu(GameMenuState& menu, std::uint8_t preset_in_force) {
  menu.current_resolution = ui2d::screen_preset_index(preset_in_force);
  menu.state = menu_state::Main;
  menu.selection = 0;
}

void game_menu_revert(GameMenuState& menu) {
  if (menu.state == menu_state::KeepResolution) {
    revert(menu, kResolution);
  } else if (menu.state == menu_state::KeepWindowMode) {
    revert(menu, kWindowMode);
  }
}

void game_menu_confirm(GameMenuState& menu) {
  switch (menu.state) {
    case menu_state::Main:
      if (menu.selection == 0) {
        open_list(menu, kResolution);
      } else if (menu.selection == 1) {
        open_list(menu, kWindowMode);
      } else if (menu.selection == 2) {
        menu.state = menu_state::QuitConfirm;
        // Starts on "no" (0), so confirming twice in a row from the quit row returns to the main
        // menu instead of quitting.
        menu.selection = 0;
      }
      break;
    case menu_state::QuitConfirm:
      if (menu.selection == 1) {
        menu.quit_confirmed = 1;
      } else {
        game_menu_no(menu);
      }
      break;
    case menu_state::ResolutionList: request(menu, kResolution); break;
    case menu_state::WindowModeList: request(menu, kWindowMode); break;
    case menu_state::KeepResolution: keep_or_revert(menu, kResolution); break;
    case menu_state::KeepWindowMode: keep_or_revert(menu, kWindowMode); break;
    default: break;
  }
}

// Going back lands on the main row that led here: 0 for the resolution, 1 for the window mode, 2
// for quitting. In a keep dialog it counts as a refusal and reverts the change.
void game_menu_back(GameMenuState& menu) {
  switch (menu.state) {
    case menu_state::Main: menu.state = menu_state::Closed; break;
    case menu_state::QuitConfirm: game_menu_no(menu); break;
    case menu_state::ResolutionList:
      menu.state = menu_state::Main;
      menu.selection = 0;
      break;
    case menu_state::WindowModeList:
      menu.state = menu_state::Main;
      menu.selection = 1;
      break;
    case menu_state::KeepResolution:
    case menu_state::KeepWindowMode: game_menu_revert(menu); break;
    default: break;
  }
}

void menu_select_next(GameMenuState& menu) {
  switch (menu.state) {
    // The sum is an int, so the cap works before narrowing: from row 2 it gives min(3, 2) = 2, and
    // the selection stops at the end without wrapping.
    case menu_state::Main: menu.selection = static_cast<std::uint8_t>(std::min(menu.selection + 1, 2)); break;
    case menu_state::QuitConfirm:
    case menu_state::WindowModeList: menu.selection = 1; break;
    case menu_state::ResolutionList:
      menu.selection =
          static_cast<std::uint8_t>(std::min<std::size_t>(menu.selection + 1, ui2d::kScreenPresetCount - 1));
      break;
    case menu_state::KeepResolution:
    case menu_state::KeepWindowMode: menu.keep_choice = 1; break;
    default: break;
  }
}

void menu_select_previous(GameMenuState& menu) {
  switch (menu.state) {
    case menu_state::Main:
    case menu_state::ResolutionList:
      // Without the test, stepping up from 0 would wrap the unsigned selection to 255.
      if (menu.selection > 0) --menu.selection;
      break;
    case menu_state::QuitConfirm:
    case menu_state::WindowModeList: menu.selection = 0; break;
    case menu_state::KeepResolution:
    case menu_state::KeepWindowMode: menu.keep_choice = 0; break;
    default: break;
  }
}

namespace {
// Side 0 is left and 1 is right: no and yes in the quit question, keep and revert in the keep
// dialogs.
void set_side(GameMenuState& menu, std::uint8_t side) {
  if (menu.state == menu_state::QuitConfirm) {
    menu.selection = side;
  } else if (menu.state == menu_state::KeepResolution || menu.state == menu_state::KeepWindowMode) {
    menu.keep_choice = side;
  }
}
}  // namespace

void game_menu_left(GameMenuState& menu) { set_side(menu, 0); }
void game_menu_right(GameMenuState& menu) { set_side(menu, 1); }

void game_menu_no(GameMenuState& menu) {
  if (menu.state == menu_state::QuitConfirm) {
    menu.state = menu_state::Main;
    menu.selection = 2;
  }
}

void game_menu_yes(GameMenuState& menu) {
  if (menu.state == menu_state::QuitConfirm) menu.quit_confirmed = 1;
}

void expire_keep_settings(GameMenuState& menu, std::chrono::steady_clock::time_point now) {
  if (menu.state != menu_state::KeepResolution && menu.state != menu_state::KeepWindowMode) return;
  // The deadline is not cleared when the dialog is answered, so the state test above is what stops
  // an old one from firing later. With a change applied at 100 s, the dialog stands until just
  // before 115 s, whichever answer is highlighted.
  if (!menu.deadline || now < *menu.deadline) return;
  game_menu_revert(menu);
}

namespace {
std::optional<std::uint8_t> take_below(std::uint8_t& field, std::uint8_t none) {
  // Putting `none` back as the value is read makes each request count once. A pending window mode
  // of 1 is returned and becomes 2, so the next call gives nothing.
  const std::uint8_t value = std::exchange(field, none);
  if (value < none) return value;
  return std::nullopt;
}
}  // namespace

std::optional<std::uint8_t> take_requested_resolution(GameMenuState& menu) {
  return take_below(menu.pending_resolution, kNoResolution);
}
std::optional<std::uint8_t> take_requested_window_mode(GameMenuState& menu) {
  return take_below(menu.pending_window_mode, kNoWindowMode);
}
std::optional<std::uint8_t> take_kept_resolution(GameMenuState& menu) {
  return take_below(menu.confirmed_resolution, kNoResolution);
}
std::optional<std::uint8_t> take_kept_window_mode(GameMenuState& menu) {
  return take_below(menu.confirmed_window_mode, kNoWindowMode);
}

void resolution_applied(GameMenuState& menu, std::uint8_t applied, std::chrono::steady_clock::time_point now) {
  menu.current_resolution = applied;
  if (menu.state == menu_state::ResolutionReverting) {
    menu.state = menu_state::ResolutionList;
    menu.selection = applied;
  } else if (menu.state == menu_state::ResolutionRequested) {
    // The selection cannot have moved since the request, so it still names the preset asked for. A
    // different result means the change failed, and the list reopens on the fallback without a
    // dialog.
    if (applied == menu.selection) {
      menu.deadline = now + kKeepSettingsTimeout;
      menu.keep_choice = 0;
      menu.state = menu_state::KeepResolution;
    } else {
      menu.state = menu_state::ResolutionList;
      menu.selection = applied;
    }
  }
}

void window_mode_applied(GameMenuState& menu, std::uint8_t requested, std::uint8_t result,
                         std::chrono::steady_clock::time_point now) {
  if (menu.state == menu_state::WindowModeRequested) {
    menu.current_window_mode = result;
    // If fullscreen (1) was requested and the window stayed windowed (0), there is nothing to
    // keep, so the list returns with 0 selected.
    if (result == requested) {
      menu.deadline = now + kKeepSettingsTimeout;
      menu.keep_choice = 0;
      menu.state = menu_state::KeepWindowMode;
    } else {
      menu.selection = result;
      menu.state = menu_state::WindowModeList;
    }
  } else if (menu.state == menu_state::WindowModeReverting) {
    menu.current_window_mode = result;
    menu.selection = result;
    menu.state = menu_state::WindowModeList;
  }
}

void note_window_mode(GameMenuState& menu, bool fullscreen) {
  // During a request or a keep dialog the field belongs to window_mode_applied and the player's
  // answer, so a noted mode must not overwrite it.
  if (game_menu_settled(menu)) menu.current_window_mode = fullscreen ? 1 : 0;
}

}  // namespace tavu::input
