#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "client/ui2d/screen.h"

namespace tavu::input {

// Menu states; the numbers are shared with the frame composer and the shell.
// Every change of state happens in this area's game_menu.cpp: the shell only
// takes the requests and reports what it applied.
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

inline constexpr std::uint8_t kNoResolution = ui2d::kScreenPresetCount;
inline constexpr std::uint8_t kNoWindowMode = 2;

// How long an applied change waits for the player's answer before reverting.
inline constexpr std::chrono::seconds kKeepSettingsTimeout{15};

// The in-game menu's navigation record. The shell applies the pending
// changes, reports them back and stores the confirmed values.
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

// Opens the main menu; a `preset_in_force` past the presets counts as 0.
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
// The revert of an unanswered or refused keep-settings dialog (states 7, 8).
void game_menu_revert(GameMenuState& menu);

// True in the states in which nothing is requested or awaiting an answer.
constexpr bool game_menu_settled(const GameMenuState& menu) { return menu.state <= menu_state::WindowModeList; }

// An unanswered keep-settings dialog whose deadline is at or before `now`
// turns into its revert; other states are left alone.
void expire_keep_settings(GameMenuState& menu, std::chrono::steady_clock::time_point now);

// The shell's side, each taken once: a requested preset (0 to count - 1) or
// window mode (0 windowed, 1 fullscreen), and a value the player kept; nothing
// when there is none.
std::optional<std::uint8_t> take_requested_resolution(GameMenuState& menu);
std::optional<std::uint8_t> take_requested_window_mode(GameMenuState& menu);
std::optional<std::uint8_t> take_kept_resolution(GameMenuState& menu);
std::optional<std::uint8_t> take_kept_window_mode(GameMenuState& menu);

// What the shell applied for a taken request or revert: the preset now in
// force (the fallback when the requested one failed), or the window mode
// the window is in after a request for `requested`. A change that took
// effect asks the player to keep it within kKeepSettingsTimeout of `now`.
void resolution_applied(GameMenuState& menu, std::uint8_t applied, std::chrono::steady_clock::time_point now);
void window_mode_applied(GameMenuState& menu, std::uint8_t requested, std::uint8_t result,
                         std::chrono::steady_clock::time_point now);
// The window mode in force, noted while the menu is settled (a fullscreen
// toggle may change it at any time).
void note_window_mode(GameMenuState& menu, bool fullscreen);

}  // namespace tavu::input
