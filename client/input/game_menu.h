#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tavu::input {

// Menu states; the numbers are shared with the frame composer and the shell.
namespace menu_state {
inline constexpr std::uint8_t Closed = 0;
inline constexpr std::uint8_t Main = 1;
inline constexpr std::uint8_t QuitConfirm = 2;
inline constexpr std::uint8_t ResolutionList = 3;
inline constexpr std::uint8_t WindowModeList = 4;
inline constexpr std::uint8_t ResolutionRequested = 5;
inline constexpr std::uint8_t WindowModeRequested = 6;
inline constexpr std::uint8_t KeepResolution = 7;
inline constexpr std::uint8_t KeepWindowMode = 8;
inline constexpr std::uint8_t ResolutionReverting = 9;
inline constexpr std::uint8_t WindowModeReverting = 10;
}  // namespace menu_state

inline constexpr std::uint8_t kNoResolution = 4;
inline constexpr std::uint8_t kNoWindowMode = 2;
inline constexpr std::uint8_t kRenderTargetPresetCount = 4;

// The in-game menu's navigation record. The shell applies the pending
// changes, runs the keep-settings deadline and stores the confirmed values.
struct GameMenuState {
  std::uint8_t state = menu_state::Closed;
  std::uint8_t selection = 0;
  std::uint8_t previous_value = 0;
  std::uint8_t keep_choice = 0;  // 0 keep, 1 revert
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::uint8_t pending_resolution = kNoResolution;
  std::uint8_t pending_resolution_from = 0;
  std::uint8_t pending_window_mode = kNoWindowMode;
  std::uint8_t pending_window_mode_from = 0;
  std::uint8_t confirmed_resolution = kNoResolution;
  std::uint8_t current_resolution = 0;
  std::uint8_t confirmed_window_mode = kNoWindowMode;
  std::uint8_t current_window_mode = 0;
  std::uint8_t quit_confirmed = 0;

  bool is_open() const { return state != menu_state::Closed; }
};

// Opens the main menu; `preset_in_force` outside 0..3 counts as 0.
void open_game_menu(GameMenuState& menu, std::uint8_t preset_in_force);

void game_menu_confirm(GameMenuState& menu);
void menu_select_next(GameMenuState& menu);
void menu_select_previous(GameMenuState& menu);
// Escape, controller B or START while the menu is open.
void game_menu_back(GameMenuState& menu);
void game_menu_left(GameMenuState& menu);
void game_menu_right(GameMenuState& menu);
// Keyboard N and Y in the quit confirmation.
void game_menu_no(GameMenuState& menu);
void game_menu_yes(GameMenuState& menu);
// The revert of an unanswered or refused keep-settings dialog (states 7, 8);
// the shell also calls it when the dialog's deadline passes.
void game_menu_revert(GameMenuState& menu);

}  // namespace tavu::input
