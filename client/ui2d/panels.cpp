/*
 * Draws the shared pieces of the 2D screen and picks the help text scale. Boxes are painted back
 * to front, fill, outline, then contents, and a failing step ends the call with the earlier steps
 * left painted. Rectangles with unsigned sides are narrowed for SDL in to_sdl. For the help, the
 * width helpers measure both built-in tables, overlay_text_fits compares the result with a column,
 * and fitting_help_scale lowers the scale until that accepts.
 */
#include "client/ui2d/panels.h"

#include <algorithm>
#include <cmath>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/help_tables.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "support/try.h"

namespace tavu::ui2d {

namespace {

// Largest side handed to SDL, 1073741823. A PanelRect side is unsigned 32 bit, and one past
// 2147483647 would not fit an int, so to_sdl caps it before the cast.
constexpr std::int64_t kSideMax = (std::int64_t{1} << 30) - 1;

SDL_Rect to_sdl(PanelRect r) {
  return {r.x, r.y, static_cast<int>(std::min<std::int64_t>(r.w, kSideMax)),
          static_cast<int>(std::min<std::int64_t>(r.h, kSideMax))};
}

// The draw colour is state on the canvas, so it is set right before the shape and nothing relies
// on what an earlier call left there.
DrawResult fill(Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto set = canvas.set_draw_color(color_from_word(colour)); !set) return set;
  return canvas.fill_rect(rect);
}

DrawResult outline(Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto set = canvas.set_draw_color(color_from_word(colour)); !set) return set;
  return canvas.outline_rect(rect);
}

DrawResult framed_box(Canvas2D& canvas, PanelRect rect) {
  if (auto r = fill(canvas, to_sdl(rect), palette::kBoxFill); !r) return r;
  return outline(canvas, to_sdl(rect), palette::kBoxFrame);
}

// NaN is caught first because std::clamp would hand it back unchanged, and rounding it to an
// integer has no defined result.
float clamp_fraction(float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); }

// Walks both tables whichever page is shown, which gives live and replay help the same measure.
// The start value is the lowest int32, so the first row replaces it.
template <typename Measure>
std::int32_t widest(Measure measure) {
  std::int32_t best = std::numeric_limits<std::int32_t>::min();
  for (const auto tables : {CONTROLS_SECTIONS, REPLAY_CONTROLS_SECTIONS}) {
    for (const HelpSection& section : tables) {
      for (const HelpRow& row : section.rows) best = std::max(best, measure(row));
    }
  }
  return best;
}

}  // namespace

DrawResult draw_horizontal_bar(Canvas2D& canvas, PanelRect rect, float fraction, std::uint32_t colour) {
  if (auto r = framed_box(canvas, rect); !r) return r;
  const float f = clamp_fraction(fraction);
  // Rounds to the nearest pixel: width 100 at 0.256 fills 26, while 0.004 rounds to 0 and leaves
  // the empty framed box.
  const auto fill_width = static_cast<std::uint32_t>(std::lround(static_cast<double>(rect.w) * f));
  if (fill_width == 0) return {};
  return fill(canvas, to_sdl({rect.x, rect.y, fill_width, rect.h}), palette::with_alpha(colour, 255));
}

DrawResult draw_vertical_bar(Canvas2D& canvas, PanelRect rect, float fraction, std::uint32_t colour) {
  if (auto r = framed_box(canvas, rect); !r) return r;
  const float f = clamp_fraction(fraction);
  const auto fill_height = static_cast<std::int64_t>(std::lround(static_cast<double>(rect.h) * f));
  if (fill_height < 1) return {};
  // The bar grows from the bottom: y 10, height 50 and fraction 0.3 fill 15 rows, from 45 to the
  // box's end at 60. The sum is taken in 64 bits and clamped, as y plus an unsigned height can
  // pass the int32 range.
  const auto top = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{rect.y} + rect.h - fill_height,
                                                                      std::numeric_limits<std::int32_t>::min(),
                                                                      std::numeric_limits<std::int32_t>::max()));
  return fill(canvas, to_sdl({rect.x, top, rect.w, static_cast<std::uint32_t>(fill_height)}),
              palette::with_alpha(colour, 255));
}

std::expected<PanelRect, std::string> draw_centered_panel(Canvas2D& canvas, ui2d::Screen screen,
                                                          std::uint32_t reference_width, std::uint32_t reference_height,
                                                          std::int32_t minimum_width) {
  const auto W = static_cast<std::uint32_t>(screen.width());
  const auto H = static_cast<std::uint32_t>(screen.height());
  // Adding half the divisor rounds to the nearest pixel: a reference width of 301 at 1024 gives
  // (308224 + 320) / 640 = 482. The minimum width below is in screen pixels and is not scaled.
  std::uint32_t w = (reference_width * W + 320u) / 640u;
  const std::uint32_t h = (reference_height * H + 240u) / 480u;
  // Compared as signed values, as the widths of the dialogs are.
  if (static_cast<std::int32_t>(w) < minimum_width) w = static_cast<std::uint32_t>(minimum_width);
  // A minimum wider than the screen gives a negative x, so the panel overhangs both sides equally:
  // 700 on 640 starts at -30.
  const PanelRect rect{static_cast<std::int32_t>((std::int64_t{screen.width()} - static_cast<std::int32_t>(w)) / 2),
                       static_cast<std::int32_t>((std::int64_t{screen.height()} - static_cast<std::int32_t>(h)) / 2), w,
                       h};
  TAVU_TRY(fill(canvas, to_sdl(rect), palette::rgba(8, 12, 24, 242)));
  TAVU_TRY(outline(canvas, to_sdl(rect), palette::kAmber));
  return rect;
}

std::expected<std::int32_t, std::string> draw_label_value(Canvas2D& canvas, std::int32_t x, std::int32_t y,
                                                          std::string_view label, std::string_view value,
                                                          std::uint32_t value_colour, std::int32_t scale) {
  TAVU_TRY(draw_bitmap_text(canvas, x, y, label, palette::kLabelGrey, scale, true));
  // The gap grows with the scale, 12 pixels at scale 2. The end returned below lets a caller
  // continue on the same line.
  const std::int32_t vx = x + bitmap_text_width(label, scale) + 6 * scale;
  TAVU_TRY(draw_bitmap_text(canvas, vx, y, value, value_colour, scale, true));
  return vx + bitmap_text_width(value, scale);
}

DrawResult draw_view_text_panel(Canvas2D& canvas, ui2d::Screen screen, std::string_view title, std::string_view hint,
                                std::optional<std::string_view> third_line) {
  const std::int32_t x0 = screen.at({10, 16, 20, 30});
  const std::int32_t y0 = x0;
  const std::int64_t text_width =
      std::max(bitmap_text_width(title, screen.large_text_scale()), bitmap_text_width(hint, screen.small_text_scale()));
  // Title and hint can widen the panel; the third line cannot and is fitted to this width instead.
  // The 12 added at 640x480 is the 6 pixel text inset on both sides.
  const std::int64_t width = std::min<std::int64_t>(
      std::max<std::int64_t>(screen.at({212, 339, 424, 636}), screen.at({12, 20, 24, 36}) + text_width), kSideMax);
  const std::int32_t H = screen.height();
  // The height is 46 or 34 rows of a 480 row reference, rounded: 34 at height 768 gives 54.
  const std::int32_t height = ((third_line ? 46 : 34) * H + 240) / 480;
  const SDL_Rect panel{x0, y0, static_cast<int>(width), height};
  if (auto r = fill(canvas, panel, palette::rgba(8, 12, 24, 220)); !r) return r;
  if (auto r = outline(canvas, panel, palette::rgba(64, 92, 128, 180)); !r) return r;
  const std::int32_t tx = x0 + screen.at({6, 10, 12, 18});
  if (auto r = draw_bitmap_text(canvas, tx, y0 + screen.at({6, 10, 12, 18}), title, palette::kViewPanelTitle,
                                screen.large_text_scale(), true);
      !r) {
    return r;
  }
  if (auto r = draw_bitmap_text(canvas, tx, y0 + screen.at({18, 29, 36, 54}), hint, palette::kViewPanelHint,
                                screen.small_text_scale(), true);
      !r) {
    return r;
  }
  if (!third_line) return {};
  const std::string line = fit_uppercase_text(
      *third_line, static_cast<std::int32_t>(width - screen.at({16, 26, 32, 48})), screen.small_text_scale());
  return draw_bitmap_text(canvas, tx, y0 + screen.at({28, 45, 56, 84}), line, palette::kGreen,
                          screen.small_text_scale(), true);
}

DrawResult draw_framed_panel(Canvas2D& canvas, ui2d::Screen screen, PanelRect rect, std::string_view label, bool active,
                             std::uint32_t colour) {
  // When active, fill and frame share one colour, so the box becomes a solid block and the label
  // turns dark to stand out.
  const std::uint32_t box = active ? palette::with_alpha(colour, 255) : palette::kBoxFill;
  const std::uint32_t frame = active ? palette::with_alpha(colour, 255) : palette::kBoxFrame;
  if (auto r = fill(canvas, to_sdl(rect), box); !r) return r;
  if (auto r = outline(canvas, to_sdl(rect), frame); !r) return r;
  const std::int32_t m = screen.small_text_scale();
  // Centres the label, taking its height as 7 * m. With y 20, height 15 and m 1 the text starts at
  // 20 + 7 - 3 = 24, leaving 4 rows above and below.
  const std::int64_t x = rect.x + std::int64_t{rect.w} / 2 - bitmap_text_width(label, m) / 2;
  const std::int64_t y = rect.y + std::int64_t{rect.h} / 2 - (7 * m) / 2;
  return draw_bitmap_text(canvas, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), label,
                          active ? palette::kDarkText : palette::kLabelGrey, m, true);
}

// Despite the general name, this measures the key texts of the help tables and nothing else.
std::int32_t max_bitmap_text_width(std::int32_t scale) {
  return widest([scale](const HelpRow& row) { return bitmap_text_width(row.key, scale); });
}

std::int32_t max_help_description_width(std::int32_t scale) {
  return widest([scale](const HelpRow& row) { return bitmap_text_width(row.description, scale); });
}

// Adds the widest key to the widest description even when they belong to different rows, because
// the overlay starts its descriptions at one shared x. The gap and the limit repeat the overlay's
// kKeyGap and kColumnWidth.
bool overlay_text_fits(ui2d::Screen screen, std::int32_t scale) {
  const std::int64_t need =
      std::int64_t{max_bitmap_text_width(scale)} + max_help_description_width(scale) + screen.at({8, 13, 16, 24});
  return need <= screen.at({290, 464, 580, 870});
}

// Goes from large to small, so the first scale that fits is the largest. Scale 1 is the fallback
// and is returned untested; a largest below 2 gives 1 at once.
std::int32_t fitting_help_scale(ui2d::Screen screen, std::int32_t largest) {
  // No text of the tables fits past a few hundred; the cap bounds the loop.
  for (std::int32_t s = std::min(largest, 4096); s >= 2; --s) {
    if (overlay_text_fits(screen, s)) return s;
  }
  return 1;
}

}  // namespace tavu::ui2d
