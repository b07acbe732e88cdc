/*
 * Draws one frame of the key legend and keeps nothing between calls. Backdrop and frame go down
 * first, then title, divider, the two text columns, the optional controller panel and last the
 * footer. Pixel sizes come from per-preset tables read through the screen. The text scale comes
 * from the panel helpers, which measure the built-in help tables rather than the sections passed
 * in.
 */
#include "client/ui2d/controls_overlay.h"

#include <algorithm>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/controller_help.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/panels.h"
#include "client/ui2d/screen.h"
#include "support/try.h"

namespace tavu::ui2d {

namespace {

// Layout of the legend per preset, in pixels.
constexpr PresetValues kTitleScale{2, 3, 4, 6};
constexpr PresetValues kFooterScale{1, 2, 2, 3};
constexpr PresetValues kLeftX{16, 26, 32, 48};
// These widths and kKeyGap are repeated in overlay_text_fits, which tests key, gap and description
// against them. Change both places together, or the chosen scale no longer matches the columns
// drawn here.
constexpr PresetValues kColumnWidth{290, 464, 580, 870};
constexpr PresetValues kColumnGap{28, 45, 56, 84};
constexpr PresetValues kRowStep{14, 22, 28, 42};
constexpr PresetValues kSectionTitleStep{17, 27, 34, 51};
constexpr PresetValues kSectionGap{11, 18, 22, 33};
constexpr PresetValues kContentTop{46, 74, 92, 138};
// The divider starts 4 pixels above the content top at each preset, as 46 - 42.
constexpr PresetValues kDividerTop{42, 70, 88, 134};
// Each limit lies 34 pixels above the screen's bottom, as 480 - 34 = 446, which ends a long
// divider above the footer's line at 454.
constexpr PresetValues kDividerBottomLimit{446, 734, 926, 1406};
constexpr PresetValues kKeyGap{8, 13, 16, 24};

constexpr std::int32_t kTitleY = 14;
constexpr std::int32_t kFooterRight = 34;
constexpr std::int32_t kFooterBottom = 26;

constexpr std::uint32_t kBackdrop = palette::rgba(8, 12, 24, 204);
constexpr std::uint32_t kFrameAndTitles = palette::rgba(111, 195, 223, 255);
constexpr std::uint32_t kDivider = palette::rgba(42, 57, 66, 255);
constexpr std::uint32_t kKeyText = palette::rgba(216, 166, 87, 255);
constexpr std::uint32_t kDescriptionText = palette::rgba(200, 212, 220, 255);
constexpr std::uint32_t kFooterText = palette::rgba(107, 125, 135, 255);

}  // namespace

DrawResult draw_controls_overlay(Canvas2D& canvas, ui2d::Screen screen, std::string_view title,
                                 std::span<const HelpSection> sections, bool controller_picture,
                                 std::string_view footer) {
  const std::int32_t W = screen.width();
  const std::int32_t H = screen.height();
  const std::int32_t T = screen.at(kTitleScale);
  const std::int32_t x0 = screen.at(kLeftX);
  const std::int32_t cw = screen.at(kColumnWidth);
  const std::int32_t rs = screen.at(kRowStep);
  const std::int32_t ts = screen.at(kSectionTitleStep);
  const std::int32_t sg = screen.at(kSectionGap);
  const std::int32_t y0 = screen.at(kContentTop);

  const SDL_Rect whole{0, 0, W, H};
  TAVU_TRY(canvas.set_draw_color(color_from_word(kBackdrop)));
  TAVU_TRY(canvas.fill_rect(whole));
  TAVU_TRY(canvas.set_draw_color(color_from_word(kFrameAndTitles)));
  TAVU_TRY(canvas.outline_rect(whole));
  TAVU_TRY(draw_bitmap_text(canvas, W / 2 - bitmap_text_width(title, T) / 2, kTitleY, title, kFrameAndTitles, T, true));

  // The divider runs down the middle as far as the left column reaches.
  std::int64_t left_end = y0;
  // Adds up the same steps the drawing loop takes below. At 640x480 the live table has 12 left
  // rows in 3 sections: 46 + 12 * 14 + 3 * 17 + 3 * 11 = 298, short of the 446 limit.
  for (const HelpSection& s : sections) {
    if (s.column == 0) left_end += static_cast<std::int64_t>(s.rows.size()) * rs + ts + sg;
  }
  // This sum lands on the exact middle of each preset: 16 + 290 + 14 = 320 of 640, 48 + 870 + 42 =
  // 960 of 1920.
  const std::int32_t divider_x = x0 + cw + rs;
  const auto divider_bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(screen.at(kDividerBottomLimit), left_end));
  TAVU_TRY(canvas.set_draw_color(color_from_word(kDivider)));
  TAVU_TRY(canvas.line(divider_x, screen.at(kDividerTop), divider_x, divider_bottom));

  // Both legends share one text scale and key column, so the descriptions
  // stand in the same place on either page.
  const std::int32_t s = fitting_help_scale(screen, T);
  const std::int32_t key_column = max_bitmap_text_width(s);
  const std::int32_t description_dx = key_column + screen.at(kKeyGap);
  std::int32_t cursor[2] = {y0, y0};
  for (const HelpSection& section : sections) {
    // A column value other than 0 goes right, in step with the divider sum, which counts column 0
    // alone. Each column advances its own cursor, so the two may alternate in the list.
    const int column = section.column == 0 ? 0 : 1;
    const std::int32_t x = column == 0 ? x0 : x0 + cw + screen.at(kColumnGap);
    std::int32_t& y = cursor[column];
    TAVU_TRY(draw_bitmap_text(canvas, x, y, section.title, kFrameAndTitles, s, true));
    y += ts;
    for (const HelpRow& row : section.rows) {
      TAVU_TRY(draw_bitmap_text(canvas, x, y, row.key, kKeyText, s, true));
      TAVU_TRY(draw_bitmap_text(canvas, x + description_dx, y, row.description, kDescriptionText, s, true));
      y += rs;
    }
    y += sg;
  }

  // The panel is told the screen but not where the columns ended. If it fails, the footer is not
  // drawn.
  if (controller_picture) TAVU_TRY(draw_controller_help_panel(canvas, screen));

  const std::int32_t F = screen.at(kFooterScale);
  // The footer is right-aligned with margins that do not scale: at 640x480 a text 100 wide starts
  // at x 506, y 454.
  return draw_bitmap_text(canvas, W - bitmap_text_width(footer, F) - kFooterRight, H - kFooterBottom, footer,
                          kFooterText, F, true);
}

#undef TAVU_OVERLAY_TRY

}  // namespace tavu::ui2d
