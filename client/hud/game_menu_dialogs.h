#pragma once
// The in-game menu's dialogs: the menu state turned into a view once per
// frame, and the matching dialog drawn on a centred panel.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/input/game_menu.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

namespace menu_kind {
inline constexpr std::uint8_t GameMenu = 0;
inline constexpr std::uint8_t QuitConfirm = 1;
inline constexpr std::uint8_t ResolutionList = 2;
inline constexpr std::uint8_t WindowModeList = 3;
inline constexpr std::uint8_t KeepResolution = 4;
inline constexpr std::uint8_t KeepWindowMode = 5;
inline constexpr std::uint8_t None = 6;
}  // namespace menu_kind

struct MenuView {
  std::uint8_t kind = menu_kind::None;
  std::uint8_t a = 0;         // highlighted choice, or the new setting of a keep dialog
  std::uint8_t b = 0;         // current setting, or the old setting of a keep dialog
  std::uint8_t c = 0;         // keep dialogs: 0 KEEP highlighted, otherwise REVERT
  std::uint64_t seconds = 0;  // keep dialogs: whole seconds left, rounded up
  bool operator==(const MenuView&) const = default;
};

MenuView game_menu_view(const input::GameMenuState& menu, std::chrono::steady_clock::time_point now);

// A text of a dialog for its width rule: offset in 640-wide reference pixels.
struct DialogTextItem {
  std::string_view text;
  std::int32_t offset = 0;
  std::int32_t scale = 1;
};

std::int32_t dialog_min_width(ui2d::Screen screen, std::span<const DialogTextItem> items, std::int32_t start);
std::int32_t resolution_list_min_width(ui2d::Screen screen);

// Draws the dialog of the view (nothing for kind 6).
ui2d::DrawResult draw_game_menu_dialog(ui2d::Canvas2D& canvas, ui2d::Screen screen, const MenuView& view);

}  // namespace tavu::hud
