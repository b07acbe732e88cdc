/*
 * Takes the in-game menu dialogs through three stages: a menu state and a time become a view, a
 * view becomes a panel with texts at fixed places, and whole dialogs are compared with stored
 * images. Views are written as five values, with the dialog's kind first and the seconds left
 * last. Layout and text checks search the calls kept by a recording canvas, while the image checks
 * draw real pixels on a software canvas.
 */
#include "client/hud/game_menu_dialogs.h"

#include <gtest/gtest.h>

#include "client/ui2d/palette.h"
#include "client/ui2d/panels.h"
#include "client/ui2d/screen.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using namespace std::chrono_literals;
namespace palette = ui2d::palette;

class MenuDialog : public ::testing::Test {
 protected:
};

// Takes the earliest filled rectangle as the panel, so the dialog must fill its panel before
// filling anything else. With no fill at all it returns an empty rectangle, which then fails the
// comparison with a real panel.
ui2d::PanelRect first_panel(const ui2d::RecordingCanvas& canvas) {
  for (const auto& c : canvas.calls()) {
    if (c.kind == ui2d::CanvasCallKind::FillRect) {
      return {c.rect.x, c.rect.y, static_cast<std::uint32_t>(c.rect.w), static_cast<std::uint32_t>(c.rect.h)};
    }
  }
  return {};
}

TEST_F(MenuDialog, ViewTable) {
  // A fixed time point, not the real clock, keeps the rounding of the countdown the same on each
  // run.
  const auto now = std::chrono::steady_clock::time_point{} + 1000s;
  input::GameMenuState menu;
  menu.selection = 2;
  menu.previous_value = 1;
  menu.keep_choice = 1;
  menu.current_resolution = 3;
  menu.current_window_mode = 1;
  menu.deadline = now + 9200ms;
  struct Case {
    std::uint8_t state;
    MenuView view;
  };
  // State 3 carries current_resolution (3) in the third place, while state 5 gives the same kind
  // with 1 there. Though a deadline is set throughout, just states 7 and 8 report seconds, 9200 ms
  // rounded up to 10. States 0 and 11 ignore the selection as well.
  const Case cases[] = {
      {0, {6, 0, 0, 0, 0}},  {1, {0, 2, 0, 0, 0}}, {2, {1, 2, 0, 0, 0}},  {3, {2, 2, 3, 0, 0}},
      {4, {3, 2, 1, 0, 0}},  {5, {2, 2, 1, 0, 0}}, {6, {3, 2, 1, 0, 0}},  {7, {4, 2, 1, 1, 10}},
      {8, {5, 2, 1, 1, 10}}, {9, {2, 2, 3, 0, 0}}, {10, {3, 2, 1, 0, 0}}, {11, {6, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    menu.state = c.state;
    EXPECT_EQ(game_menu_view(menu, now), c.view) << int(c.state);
  }
  // Countdown: rounded up to whole seconds, 0 once the deadline has passed.
  menu.state = input::menu_state::KeepResolution;
  struct Left {
    std::chrono::nanoseconds left;
    std::uint64_t seconds;
    std::string shown;
  };
  // One nanosecond left still shows 1, and three seconds past the deadline shows 0, not a negative
  // or wrapped number. Single digits are padded to two characters.
  const Left lefts[] = {{15s, 15, "15"}, {9200ms, 10, "10"}, {9s, 9, " 9"}, {1ns, 1, " 1"}, {-3s, 0, " 0"}};
  for (const Left& l : lefts) {
    menu.deadline = now + l.left;
    const MenuView view = game_menu_view(menu, now);
    EXPECT_EQ(view.seconds, l.seconds);
    ui2d::RecordingCanvas canvas;
    // The seconds come from the computed view, the rest is written by hand: the second value, 1,
    // names the new size 1024x768 and the third, 0, the size it goes back to, 640x480.
    ASSERT_TRUE(draw_game_menu_dialog(canvas, screen, {4, 1, 0, 0, view.seconds}));
    EXPECT_TRUE(ui2d::testing::has_text(canvas, first_panel(canvas).x + 20, first_panel(canvas).y + 42,
                                        "1024x768  REVERTS TO 640x480 IN " + l.shown + "S", palette::kLightText, 1));
  }
  // A keep state without a deadline must count as zero seconds and not read an empty optional.
  menu.deadline.reset();
  EXPECT_EQ(game_menu_view(menu, now).seconds, 0u);
}

TEST_F(MenuDialog, PanelSizes) {
  struct Case {
    std::uint8_t preset;
    MenuView view;
    ui2d::PanelRect panel;
  };
  // The panels are centred: at 640x480 a 266 by 154 panel starts at (640 - 266) / 2 = 187 and (480
  // - 154) / 2 = 163.
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}, {187, 163, 266, 154}},
      {0, {1, 0, 0, 0, 0}, {190, 192, 260, 96}},
      {1, {4, 1, 0, 0, 15}, {(1024 - 469) / 2, (768 - 192) / 2, 469, 192}},
      {0, {2, 0, 0, 0, 0}, {188, 152, 264, 176}},
      {0, {3, 0, 0, 0, 0}, {188, 176, 264, 128}},
  };
  for (const Case& c : cases) {
    const ui2d::Screen screen(c.preset);
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_game_menu_dialog(canvas, screen, c.view));
    EXPECT_EQ(first_panel(canvas), c.panel) << int(c.view.kind);
  }
}

TEST_F(MenuDialog, Contents) {
  ui2d::RecordingCanvas menu;
  ASSERT_TRUE(draw_game_menu_dialog(menu, screen, {0, 1, 0, 0, 0}));
  // Rows are 26 pixels apart, so selection 1 stands at 78, below row 0 at 52. The selected row has
  // the arrow and the blue colour.
  EXPECT_TRUE(ui2d::testing::has_text(menu, 187 + 24, 163 + 78, ">", palette::kSkyBlue, 2));
  EXPECT_TRUE(ui2d::testing::has_text(menu, 187 + 40, 163 + 78, "CHANGE WINDOW MODE", palette::kSkyBlue, 2));
  EXPECT_TRUE(ui2d::testing::has_text(menu, 187 + 40, 163 + 52, "CHANGE RESOLUTION", palette::kLabelGrey, 2));

  ui2d::RecordingCanvas list;
  ASSERT_TRUE(draw_game_menu_dialog(list, screen, {2, 1, 1, 0, 0}));
  // Adding half of 480 before dividing rounds to the nearest pixel: 46 + 26 = 72 stays 72, which
  // puts the row at 224.
  const std::int32_t row = 152 + (480 * (46 + 26) + 240) / 480;
  EXPECT_TRUE(ui2d::testing::has_text(list, 188 + 22, row, ">", palette::kSkyBlue, 2));
  EXPECT_TRUE(ui2d::testing::has_text(list, 188 + 40, row, "1024X768", palette::kSkyBlue, 2));
  // The label's eight characters are 8 * 12 - 2 = 94 pixels wide at scale 2, and the tag follows
  // 12 pixels after them.
  EXPECT_TRUE(ui2d::testing::has_text(list, 188 + 40 + 94 + 12, row, "CURRENT", palette::kGreen, 1));

  // Values outside the tables draw empty labels instead of reading past them.
  ui2d::RecordingCanvas outside;
  ASSERT_TRUE(draw_game_menu_dialog(outside, screen, {4, input::kNoResolution, 200, 0, 3}));
  ui2d::RecordingCanvas outside_mode;
  ASSERT_TRUE(draw_game_menu_dialog(outside_mode, screen, {5, input::kNoWindowMode, 9, 0, 3}));
  EXPECT_TRUE(ui2d::testing::has_text(outside_mode, first_panel(outside_mode).x + 20, first_panel(outside_mode).y + 42,
                                      "  REVERTS TO  IN  3S", palette::kLightText, 1));

  // The first failure ends the dialog with its text.
  ui2d::RecordingCanvas failing;
  failing.fail_at(7, "renderer lost");
  EXPECT_EQ(draw_game_menu_dialog(failing, screen, {0, 0, 0, 0, 0}).error(), "renderer lost");
  // Call indexes start at 0, so failing at 7 makes eight calls: the failed one is counted and
  // nothing may be drawn after it.
  EXPECT_EQ(failing.call_count(), 8u);
}

TEST_F(MenuDialog, Goldens) {
  struct Case {
    std::uint8_t preset;
    MenuView view;
    std::string name;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}, "menu_game_640x480.png"},       {0, {1, 1, 0, 0, 0}, "menu_quit_640x480.png"},
      {0, {2, 2, 0, 0, 0}, "menu_resolution_640x480.png"}, {0, {3, 1, 0, 0, 0}, "menu_window_mode_640x480.png"},
      {0, {4, 1, 0, 0, 9}, "menu_keep_640x480.png"},       {0, {5, 1, 0, 1, 15}, "menu_keep_window_mode_640x480.png"},
      {3, {4, 3, 1, 0, 12}, "menu_keep_1920x1440.png"},
  };
  for (const Case& c : cases) {
    const ui2d::Screen screen(c.preset);
    testing_canvas::SoftwareCanvas target(screen.width(), screen.height());
    // Gives the pixels outside the panel a known value, since the whole target is compared with
    // the image.
    target.clear_black();
    ASSERT_TRUE(draw_game_menu_dialog(target.canvas(), screen, c.view));
    testing_golden::expect_matches_golden(
        "hud/" + c.name,
        {static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()), target.pixels()});
  }
}

}  // namespace
}  // namespace tavu::hud
