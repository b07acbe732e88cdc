#pragma once
// Screen items: every account screen is a list of these, rebuilt each frame,
// measured, placed in a panel and drawn by one mechanism. All sizes come from
// per-preset rows read at the screen layout the caller passes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::account_ui {

enum class UiItemKind : std::uint8_t {
  Title = 0,
  StepIndicator = 1,
  Heading = 2,
  Caption = 3,
  Body = 4,
  Muted = 5,
  Field = 6,
  CheckLine = 7,
  Error = 8,
  Warning = 9,
  Button = 10,
  SecondaryButton = 11,
  Link = 12,
  Notice = 13,
  Note = 14,
  Hint = 15,
  ActivityBar = 16,
  ProgressBar = 17,
  Footer = 18,
};

struct UiChip {
  std::string text;
  bool highlighted = false;
  bool operator==(const UiChip&) const = default;
};

// One item: the kind and the payload members that kind uses; the others stay
// at their defaults so lists compare as data.
struct UiItem {
  UiItemKind kind = UiItemKind::Body;
  // The text of text kinds; the label of a Field, Button, SecondaryButton or
  // ProgressBar; the left text of a Footer.
  std::string text;
  std::string value;                  // Field
  std::optional<std::string> status;  // Field, Footer
  std::string right;                  // Footer
  std::vector<UiChip> chips;          // Notice
  std::size_t caret = 0;              // Field, in characters
  std::uint16_t progress = 0;         // ProgressBar, per mille
  std::uint8_t state = 0;             // CheckLine: 0 pending, 1 done, 2 failed
  std::uint8_t current = 0;           // StepIndicator
  std::uint8_t total = 0;             // StepIndicator
  bool masked = false;                // Field
  bool focused = false;               // Field, Button, SecondaryButton, Link
  bool error = false;                 // Field
  bool select_all = false;            // Field (form logic only)
  bool primary = false;               // Button
  bool enabled = false;               // Link
  bool right_bright = false;          // Footer
  bool operator==(const UiItem&) const = default;
};

// Builders, one per kind.
UiItem ui_text(UiItemKind kind, std::string text);
UiItem ui_step(std::uint8_t current, std::uint8_t total);
UiItem ui_field(std::string label, std::string value, std::optional<std::string> status, std::size_t caret, bool masked,
                bool focused, bool error, bool select_all);
UiItem ui_check_line(std::uint8_t state, std::string text);
UiItem ui_button(std::string label, bool focused, bool primary);
UiItem ui_secondary_button(std::string label, bool focused);
UiItem ui_link(std::string text, bool focused, bool enabled);
UiItem ui_notice(std::string text, std::vector<UiChip> chips);
UiItem ui_activity_bar();
UiItem ui_progress_bar(std::string label, std::uint16_t per_mille);
UiItem ui_footer(std::string left, std::optional<std::string> status, std::string right, bool right_bright);

// A name for each kind, for test failures and logs.
std::string_view ui_item_kind_name(UiItemKind kind);

// A drawing rectangle: x and y clamped to -2^30..2^30-1, width and height to
// 1..2^30-1.
SDL_Rect ui_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

struct UiItemLayout {
  SDL_Rect row{};
  SDL_Rect focus{};
  bool focused = false;
};

std::int32_t wrapped_text_height(ui2d::Screen screen, std::string_view text);
std::int32_t ui_item_height(ui2d::Screen screen, const UiItem& item);
// The room a panel keeps around its items, top and bottom together.
inline constexpr ui2d::PresetValues kItemsPanelMargin{40, 64, 80, 120};

std::int32_t ui_items_natural_height(ui2d::Screen screen, std::span<const UiItem> items);
std::vector<UiItemLayout> layout_ui_items(ui2d::Screen screen, SDL_Rect panel, std::span<const UiItem> items);

// Milliseconds since the Unix epoch, modulo 2^32; 0 before the epoch. The
// activity bar's segment follows it.
std::uint32_t wall_clock_millis();

// Draws item i with layout i for as many pairs as both lists have; stops at
// the first failed call with its text. `now_millis` places the activity bar.
ui2d::DrawResult render_ui_items(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items,
                                 std::span<const UiItemLayout> layouts, std::uint32_t now_millis);

// The lines of `wrap_text_lines` at the rectangle's width, one line height
// apart from its top-left corner, not upper-cased.
ui2d::DrawResult draw_wrapped_text(ui2d::Canvas2D& canvas, ui2d::Screen screen, SDL_Rect rect, std::string_view text,
                                   std::uint32_t colour, std::int32_t scale);

// Clears the window and draws the list in a centred panel; the caller
// presents.
ui2d::DrawResult draw_message_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items,
                                     std::uint32_t now_millis);
ui2d::DrawResult draw_message_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items);

// What a Field shows of its text: a window of characters and the caret's
// column in it.
struct FieldWindow {
  std::string shown;
  std::size_t caret_column = 0;
  bool operator==(const FieldWindow&) const = default;
};
FieldWindow field_text_window(ui2d::Screen screen, std::string_view text, std::size_t caret, std::int32_t width,
                              bool focused);

}  // namespace tavu::account_ui
