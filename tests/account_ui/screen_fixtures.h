// Shared helpers of the account screen tests: readable item lists in
// failures, the fixed clock of the activity bar, and golden pictures of a
// screen drawn by SDL's software renderer at a UI scale.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/account_ui/ui_items.h"
#include "client/ui2d/screen.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"

namespace tavu::account_ui {

inline void PrintTo(const UiItem& item, std::ostream* os) {
  *os << ui_item_kind_name(item.kind) << "{\"" << item.text << "\"";
  if (!item.value.empty()) *os << " value=\"" << item.value << "\"";
  if (item.status) *os << " status=\"" << *item.status << "\"";
  if (!item.right.empty()) *os << " right=\"" << item.right << "\"";
  for (const auto& chip : item.chips) *os << " chip=\"" << chip.text << "\"" << (chip.highlighted ? "*" : "");
  if (item.kind == UiItemKind::Field) *os << " caret=" << item.caret;
  if (item.kind == UiItemKind::ProgressBar) *os << " progress=" << item.progress;
  if (item.kind == UiItemKind::CheckLine) *os << " state=" << int{item.state};
  if (item.kind == UiItemKind::StepIndicator) *os << " " << int{item.current} << "/" << int{item.total};
  if (item.masked) *os << " masked";
  if (item.focused) *os << " focused";
  if (item.error) *os << " error";
  if (item.select_all) *os << " select_all";
  if (item.primary) *os << " primary";
  if (item.enabled) *os << " enabled";
  if (item.right_bright) *os << " right_bright";
  *os << "}";
}

}  // namespace tavu::account_ui

namespace tavu::account_ui::testing {

// Activity bar time for pictures: the segment sits a third of the way in.
inline constexpr std::uint32_t kPictureMillis = 12 * 200;

inline std::string scale_suffix(std::uint8_t scale) { return std::string(ui2d::Screen(scale).row().name); }

// Draws with `draw(canvas, screen)` on a black target of the scale's screen size and
// compares with tests/golden/account_ui/<name>_<size>.png.
template <class Draw>
void expect_screen_golden(const std::string& name, std::uint8_t scale, Draw&& draw) {
  const ui2d::Screen screen(scale);
  testing_canvas::SoftwareCanvas target(screen.width(), screen.height());
  target.clear_black();
  const auto drawn = draw(target.canvas(), screen);
  ASSERT_TRUE(drawn) << drawn.error();
  testing_golden::expect_matches_golden(
      "account_ui/" + name + "_" + scale_suffix(scale) + ".png",
      {static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()), target.pixels()});
}

inline void expect_message_golden(const std::string& name, std::uint8_t scale, const std::vector<UiItem>& items) {
  expect_screen_golden(name, scale, [&](ui2d::Canvas2D& canvas, ui2d::Screen screen) {
    return draw_message_screen(canvas, screen, items, kPictureMillis);
  });
}

}  // namespace tavu::account_ui::testing
