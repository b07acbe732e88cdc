#include "client/input/game_menu.h"

#include <algorithm>

namespace tavu::input {

void open_game_menu(GameMenuState& menu, std::uint8_t preset_in_force) {
  menu.current_resolution = preset_in_force < kRenderTargetPresetCount ? preset_in_force : 0;
  menu.state = menu_state::Main;
  menu.selection = 0;
}

void game_menu_revert(GameMenuState& menu) {
  if (menu.state == menu_state::KeepResolution) {
    menu.pending_resolution = menu.previous_value;
    menu.pending_resolution_from = 0;
    menu.state = menu_state::ResolutionReverting;
    menu.selection = menu.previous_value;
  } else if (menu.state == menu_state::KeepWindowMode) {
    menu.pending_window_mode = menu.previous_value;
    menu.pending_window_mode_from = 0;
    menu.state = menu_state::WindowModeReverting;
    menu.selection = menu.previous_value;
  }
}

void game_menu_confirm(GameMenuState& menu) {
  switch (menu.state) {
    case menu_state::Main:
      if (menu.selection == 0) {
        menu.state = menu_state::ResolutionList;
        menu.selection = menu.current_resolution;
      } else if (menu.selection == 1) {
        menu.state = menu_state::WindowModeList;
        menu.selection = menu.current_window_mode;
      } else if (menu.selection == 2) {
        menu.state = menu_state::QuitConfirm;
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
    case menu_state::ResolutionList:
      if (menu.selection != menu.current_resolution) {
        menu.pending_resolution = menu.selection;
        menu.pending_resolution_from = menu.current_resolution;
        menu.previous_value = menu.current_resolution;
        menu.state = menu_state::ResolutionRequested;
      }
      break;
    case menu_state::WindowModeList:
      if (menu.selection != menu.current_window_mode) {
        menu.pending_window_mode = menu.selection;
        menu.pending_window_mode_from = menu.current_window_mode;
        menu.previous_value = menu.current_window_mode;
        menu.state = menu_state::WindowModeRequested;
      }
      break;
    case menu_state::KeepResolution:
      if (menu.keep_choice == 0) {
        menu.confirmed_resolution = menu.selection;
        menu.current_resolution = menu.selection;
        menu.state = menu_state::ResolutionList;
      } else {
        game_menu_revert(menu);
      }
      break;
    case menu_state::KeepWindowMode:
      if (menu.keep_choice == 0) {
        menu.confirmed_window_mode = menu.selection;
        menu.current_window_mode = menu.selection;
        menu.state = menu_state::WindowModeList;
      } else {
        game_menu_revert(menu);
      }
      break;
    default: break;
  }
}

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
    case menu_state::Main: menu.selection = static_cast<std::uint8_t>(std::min(menu.selection + 1, 2)); break;
    case menu_state::QuitConfirm:
    case menu_state::WindowModeList: menu.selection = 1; break;
    case menu_state::ResolutionList: menu.selection = static_cast<std::uint8_t>(std::min(menu.selection + 1, 3)); break;
    case menu_state::KeepResolution:
    case menu_state::KeepWindowMode: menu.keep_choice = 1; break;
    default: break;
  }
}

void menu_select_previous(GameMenuState& menu) {
  switch (menu.state) {
    case menu_state::Main:
    case menu_state::ResolutionList:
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

}  // namespace tavu::input
