/*
 * Builds, measures, lays out and paints the rows of the account screens as a vertical stack of
 * items inside a panel. Builder functions fill a UiItem, ui_item_height and spacing_after give its
 * vertical space, layout_ui_items turns a list into rectangles, and render_ui_items paints them.
 * Layouts are matched to items by index, so both must come from the same list in the same order.
 * Nothing is kept between frames: focus, caret and progress arrive in the items, and animation
 * depends on the milliseconds passed in. Drawing stops at the first failed canvas call and hands
 * that result back.
 */
#include "client/account_ui/ui_items.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "client/account_ui/wrap_text.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"

namespace tavu::account_ui {

using ui2d::DrawResult;
using ui2d::PresetValues;
using ui2d::palette::rgba;

namespace {

// screen.at picks one of the four values of an entry, so a column across these tables forms one
// consistent layout. Several entries are tied by arithmetic, and changing one alone shifts drawing
// away from the measured heights.
constexpr PresetValues kMessagePanelWidth{400, 640, 800, 1200};
constexpr PresetValues kInnerTop{20, 32, 40, 60};
constexpr PresetValues kInnerLeft{24, 38, 48, 72};
constexpr PresetValues kInnerWidthReduction{48, 77, 96, 144};
constexpr PresetValues kNormalGap{12, 19, 24, 36};
constexpr PresetValues kTightGap{6, 10, 12, 18};
constexpr PresetValues kLineHeight{9, 14, 18, 27};
// Equals kMessagePanelWidth less kInnerWidthReduction in every column, for example 400 - 48 = 352
// and 640 - 77 = 563. Text is therefore measured at the width a message panel really gives its
// rows.
constexpr PresetValues kMeasuringWidth{352, 563, 704, 1056};
// Same values as kTitleHeight, so a step indicator that directly follows a title is lifted exactly
// onto the title's row.
constexpr PresetValues kStepRaise{10, 16, 20, 30};
constexpr PresetValues kFieldBoxOffset{13, 21, 26, 39};
constexpr PresetValues kFieldBoxHeight{18, 29, 36, 54};
constexpr PresetValues kInset{8, 13, 16, 24};
constexpr PresetValues kBarHeight{4, 6, 8, 12};
constexpr PresetValues kSmallGap{11, 22, 22, 33};
constexpr PresetValues kChipAdvance{17, 34, 34, 51};
constexpr PresetValues kNoticeTop{6, 10, 12, 18};
constexpr PresetValues kNoticeWrapReduction{14, 22, 28, 42};
// Twice kInset in each column: the text inset on the left of a field box plus the same space on
// the right.
constexpr PresetValues kFieldSideReduction{16, 26, 32, 48};
constexpr PresetValues kCaretReserve{5, 10, 10, 15};
// Steps as 7 times 1, 2, 2, 3, unlike the box sizes, which grow 10, 16, 20, 30. Vertical centring
// has to subtract this value and not kLineHeight.
constexpr PresetValues kGlyphHeight{7, 14, 14, 21};

constexpr PresetValues kTitleHeight{10, 16, 20, 30};
constexpr PresetValues kHeadingHeight{20, 32, 40, 60};
constexpr PresetValues kCaptionHeight{9, 14, 18, 27};
// The sum of kFieldBoxOffset and kFieldBoxHeight, for example 13 + 18 = 31 and 21 + 29 = 50.
// Change the three together, or the box no longer ends where the next row's spacing begins.
constexpr PresetValues kFieldHeight{31, 50, 62, 93};
constexpr PresetValues kButtonHeight{22, 35, 44, 66};
constexpr PresetValues kNoticeExtra{12, 19, 24, 36};
constexpr PresetValues kBarRowHeight{8, 13, 16, 24};
constexpr PresetValues kFooterHeight{12, 19, 24, 36};

// Field windows never show more than this many characters.
constexpr std::size_t kFieldWindowCap = 32;

constexpr std::uint32_t kBackground = rgba(8, 11, 15);
constexpr std::uint32_t kPanelFill = rgba(11, 15, 20);
constexpr std::uint32_t kPanelOutline = rgba(28, 39, 51);
constexpr std::uint32_t kAccentBlue = rgba(126, 200, 227);
constexpr std::uint32_t kSlate = rgba(92, 113, 131);
constexpr std::uint32_t kBright = rgba(220, 231, 239);
constexpr std::uint32_t kMutedText = rgba(143, 163, 180);
constexpr std::uint32_t kRedText = rgba(232, 111, 92);
constexpr std::uint32_t kAmberText = rgba(232, 184, 75);
constexpr std::uint32_t kDim = rgba(70, 89, 107);
constexpr std::uint32_t kGreen = rgba(155, 224, 122);
constexpr std::uint32_t kBoxFill = rgba(14, 20, 27);
constexpr std::uint32_t kDarkText = rgba(8, 11, 15);
constexpr std::uint32_t kFrame = rgba(46, 67, 84);
constexpr std::uint32_t kIdleBox = rgba(34, 48, 64);
constexpr std::uint32_t kNoticeFill = rgba(23, 19, 8);
constexpr std::uint32_t kNoticeText = rgba(240, 220, 168);
constexpr std::uint32_t kRule = rgba(22, 32, 43);

// draw_field compares a field's status with this text byte for byte to choose green, so whoever
// sets the status must use the identical string, check mark included.
constexpr std::string_view kAvailableStatus = "\u2713 AVAILABLE";

// Coordinates are computed in 64 bits and saturated here at the last moment, so an extreme
// position sticks at the limit instead of wrapping round to the opposite side.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t text_scale(ui2d::Screen screen) { return screen.small_text_scale(); }

// Counts characters rather than bytes; a multi-byte character such as the check mark would
// otherwise widen the text and upset right alignment.
std::int32_t width_of(std::string_view text, std::int32_t scale) {
  return text_width_for(ui2d::bitmap_character_count(text), scale);
}

// Sets the colour on every call, so no caller depends on the draw colour left behind by an earlier
// one. If setting it fails, the rectangle is not painted in a stale colour.
DrawResult fill(ui2d::Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto set = canvas.set_draw_color(ui2d::color_from_word(colour)); !set) return set;
  return canvas.fill_rect(rect);
}

DrawResult outline(ui2d::Canvas2D& canvas, const SDL_Rect& rect, std::uint32_t colour) {
  if (auto set = canvas.set_draw_color(ui2d::color_from_word(colour)); !set) return set;
  return canvas.outline_rect(rect);
}

// Labels pass true for `upper`, while a field's value passes false so that it appears with the
// case the user typed.
DrawResult text_at(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int64_t x, std::int64_t y, std::string_view text,
                   std::uint32_t colour, bool upper) {
  return ui2d::draw_bitmap_text(canvas, clamp32(x), clamp32(y), text, colour, text_scale(screen), upper);
}

// Ends at `right`.
DrawResult text_ending_at(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int64_t right, std::int64_t y,
                          std::string_view text, std::uint32_t colour) {
  return text_at(canvas, screen, right - width_of(text, text_scale(screen)), y, text, colour, true);
}

DrawResult centred_label(ui2d::Canvas2D& canvas, ui2d::Screen screen, const SDL_Rect& row, std::string_view text,
                         std::uint32_t colour) {
  // A label wider than its row starts at the left edge instead of spilling out on both sides. With
  // a row 100 wide, a label of 40 starts 30 in, while one of 120 would start at -10 and is held at
  // 0.
  const std::int64_t x =
      std::max<std::int64_t>(row.x, row.x + (std::int64_t{row.w} - width_of(text, text_scale(screen))) / 2);
  const std::int64_t y = row.y + (std::int64_t{row.h} - screen.at(kGlyphHeight)) / 2;
  return text_at(canvas, screen, x, y, text, colour, true);
}

// Decides which neighbours sit close together. The rule is not symmetric for buttons: a Button
// after a SecondaryButton or Link is close, but two plain Buttons in a row keep the normal gap.
bool grouped(UiItemKind current, UiItemKind next) {
  const bool next_is_button =
      next == UiItemKind::Button || next == UiItemKind::SecondaryButton || next == UiItemKind::Link;
  if ((current == UiItemKind::SecondaryButton || current == UiItemKind::Link) && next_is_button) return true;
  if (current == UiItemKind::Button && (next == UiItemKind::SecondaryButton || next == UiItemKind::Link)) return true;
  return current == UiItemKind::Field && next == UiItemKind::Field;
}

// The gap below item i, zero after the last one. `tight_everywhere` is the fallback for a panel
// that is too short, and it replaces the normal gaps with tight ones.
std::int32_t spacing_after(ui2d::Screen screen, std::span<const UiItem> items, std::size_t i, bool tight_everywhere) {
  if (i + 1 >= items.size()) return 0;
  const UiItemKind next = items[i + 1].kind;
  // A step indicator has no height and is drawn beside the item above it, so a gap here would be
  // counted twice: once before it and again after it.
  if (next == UiItemKind::StepIndicator) return 0;
  if (tight_everywhere || grouped(items[i].kind, next)) return screen.at(kTightGap);
  return screen.at(kNormalGap);
}

bool takes_focus(const UiItem& item) {
  switch (item.kind) {
    case UiItemKind::Field:
    case UiItemKind::Button:
    case UiItemKind::SecondaryButton: return item.focused;
    // A disabled link gives no focus marks even when its focused flag is set; the other focusable
    // kinds look at the flag alone.
    case UiItemKind::Link: return item.focused && item.enabled;
    default: return false;
  }
}

// One asterisk per character, not per byte, so a caret counted in characters lands on the same
// column in the masked text.
std::string masked_text(std::string_view value) { return std::string(ui2d::bitmap_character_count(value), '*'); }

DrawResult draw_field(ui2d::Canvas2D& canvas, ui2d::Screen screen, const UiItem& item, const SDL_Rect& row) {
  const std::int32_t ts = text_scale(screen);
  if (auto r = text_at(canvas, screen, row.x, row.y, item.text, kSlate, true); !r) return r;
  if (item.status) {
    const std::uint32_t colour = *item.status == kAvailableStatus ? kGreen : kSlate;
    if (auto r = text_ending_at(canvas, screen, std::int64_t{row.x} + row.w, row.y, *item.status, colour); !r) return r;
  }
  const SDL_Rect box =
      ui_rect(row.x, std::int64_t{row.y} + screen.at(kFieldBoxOffset), row.w, screen.at(kFieldBoxHeight));
  if (auto r = fill(canvas, box, kBoxFill); !r) return r;
  // An error outranks focus: a focused field with an error keeps the red frame, and its focus
  // still shows through the caret and the focus marks.
  const std::uint32_t frame = item.error ? kRedText : item.focused ? kAccentBlue : kIdleBox;
  if (auto r = outline(canvas, box, frame); !r) return r;
  const std::string shown_source = item.masked ? masked_text(item.value) : item.value;
  // The window is cut from the masked text, so the real value of a masked field never reaches the
  // drawing call. row.w is passed whole, because field_text_window subtracts the side insets
  // itself.
  const FieldWindow window = field_text_window(screen, shown_source, item.caret, row.w, item.focused);
  const std::int64_t text_x = std::int64_t{row.x} + screen.at(kInset);
  const std::int64_t text_y =
      std::int64_t{row.y} + screen.at(kFieldBoxOffset) + (screen.at(kFieldBoxHeight) - screen.at(kGlyphHeight)) / 2;
  if (auto r = text_at(canvas, screen, text_x, text_y, window.shown, kBright, false); !r) return r;
  if (item.focused) {
    // A character cell is 6 pixels times the text scale, the same cell field_text_window divides
    // by. The two must agree, or the caret drifts away from its character.
    const std::int64_t caret_x = text_x + static_cast<std::int64_t>(window.caret_column) * 6 * ts;
    if (auto r = text_at(canvas, screen, caret_x, text_y, "_", kGreen, false); !r) return r;
  }
  return {};
}

DrawResult draw_notice(ui2d::Canvas2D& canvas, ui2d::Screen screen, const UiItem& item, const SDL_Rect& row) {
  const std::int32_t ts = text_scale(screen);
  if (auto r = fill(canvas, row, kNoticeFill); !r) return r;
  if (auto r = fill(canvas, ui_rect(row.x, row.y, screen.large_text_scale(), row.h), kAmberText); !r) return r;
  // Wraps narrower than the row to leave room for the inset text beside the amber strip; the
  // maximum keeps the width positive in a very narrow row.
  const auto lines =
      wrap_text_lines(item.text, std::max<std::int32_t>(row.w - screen.at(kNoticeWrapReduction), 1), ts, false);
  const std::int64_t x = std::int64_t{row.x} + screen.at(kInset);
  const std::int64_t top = std::int64_t{row.y} + screen.at(kNoticeTop);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t y = top + static_cast<std::int64_t>(i) * screen.at(kLineHeight);
    if (auto r = text_at(canvas, screen, x, y, lines[i], kNoticeText, false); !r) return r;
  }
  std::int64_t chip_x = x;
  // Chips go on the line directly below the last text line. ui_item_height reserves that extra
  // line for every notice, with or without chips.
  const std::int64_t chip_y = top + static_cast<std::int64_t>(lines.size()) * screen.at(kLineHeight);
  for (const UiChip& chip : item.chips) {
    if (auto r = text_at(canvas, screen, chip_x, chip_y, chip.text, chip.highlighted ? kAmberText : kDim, true); !r)
      return r;
    chip_x += std::int64_t{width_of(chip.text, ts)} + screen.at(kChipAdvance);
  }
  return {};
}

DrawResult draw_activity_bar(ui2d::Canvas2D& canvas, ui2d::Screen screen, const SDL_Rect& row,
                             std::uint32_t now_millis) {
  const std::int32_t bar = screen.at(kBarHeight);
  if (auto r = fill(canvas, ui_rect(row.x, row.y, row.w, bar), kIdleBox); !r) return r;
  // The moving segment is a third of the row, at least 1 pixel. Its position advances one pixel
  // per 12 ms: for a row 352 wide the segment is 117, and the cycle has 352 + 117 = 469 steps,
  // about 5.6 seconds. For the first 117 steps it rests at the left edge.
  const std::int64_t segment = std::max<std::int64_t>(row.w / 3, 1);
  const std::int64_t p = (now_millis / 12) % (std::int64_t{row.w} + segment);
  return fill(canvas, ui_rect(row.x + std::max<std::int64_t>(p - segment, 0), row.y, segment, bar), kAccentBlue);
}

DrawResult draw_progress_bar(ui2d::Canvas2D& canvas, ui2d::Screen screen, const UiItem& item, const SDL_Rect& row) {
  const std::int32_t ts = text_scale(screen);
  const std::int64_t label_width = width_of(item.text, ts);
  // The track gets what the right-aligned label and a small gap leave over, so a longer label
  // shortens the bar.
  const std::int64_t track_width = std::max<std::int64_t>(row.w - (label_width + screen.at(kSmallGap)), 1);
  const std::int64_t y = std::int64_t{row.y} + ts;
  if (auto r = fill(canvas, ui_rect(row.x, y, track_width, screen.at(kBarHeight)), kIdleBox); !r) return r;
  const std::int64_t lit = track_width * std::min<std::int64_t>(item.progress, 1000);
  // `lit` is in thousandths of a pixel. Below one whole pixel nothing is drawn, because ui_rect
  // would raise a zero width to 1 and show progress that isn't there. On a track of 300, progress
  // 3 gives 900 and no bar, while 4 gives 1200 and one pixel.
  if (lit >= 1000) {
    if (auto r = fill(canvas, ui_rect(row.x, y, lit / 1000, screen.at(kBarHeight)), kGreen); !r) return r;
  }
  return text_at(canvas, screen, std::int64_t{row.x} + row.w - label_width, row.y, item.text, kDim, true);
}

DrawResult draw_footer(ui2d::Canvas2D& canvas, ui2d::Screen screen, const UiItem& item, const SDL_Rect& row) {
  const std::int64_t right_edge = std::int64_t{row.x} + row.w;
  if (auto set = canvas.set_draw_color(ui2d::color_from_word(kRule)); !set) return set;
  if (auto r = canvas.line(row.x, row.y, clamp32(right_edge), row.y); !r) return r;
  const std::int64_t y = std::int64_t{row.y} + screen.at(kBarHeight);
  if (auto r = text_at(canvas, screen, row.x, y, item.text, kAccentBlue, true); !r) return r;
  if (item.status) {
    // The status ends at the right edge, or a small gap before the right-hand text when there is
    // one, so the two don't overlap.
    const std::int64_t end =
        item.right.empty()
            ? right_edge
            : right_edge - (std::int64_t{width_of(item.right, text_scale(screen))} + screen.at(kSmallGap));
    if (auto r = text_ending_at(canvas, screen, end, y, *item.status, kRedText); !r) return r;
  }
  if (!item.right.empty()) {
    if (auto r = text_ending_at(canvas, screen, right_edge, y, item.right, item.right_bright ? kDim : kFrame); !r)
      return r;
  }
  return {};
}

DrawResult draw_item(ui2d::Canvas2D& canvas, ui2d::Screen screen, const UiItem& item, const SDL_Rect& row,
                     std::uint32_t now_millis) {
  const std::int32_t ts = text_scale(screen);
  switch (item.kind) {
    case UiItemKind::Title:
      return ui2d::draw_bitmap_text_spaced(canvas, row.x, row.y, item.text, kAccentBlue, ts, screen.large_text_scale());
    case UiItemKind::StepIndicator: {
      const std::string text = "STEP " + std::to_string(item.current) + " OF " + std::to_string(item.total);
      return text_ending_at(canvas, screen, std::int64_t{row.x} + row.w, row.y, text,
                            item.current == item.total ? kAccentBlue : kSlate);
    }
    case UiItemKind::Heading:
      return draw_wrapped_text(canvas, screen, row, item.text, kBright, screen.large_text_scale());
    case UiItemKind::Caption: return text_at(canvas, screen, row.x, row.y, item.text, kSlate, true);
    case UiItemKind::Body: return draw_wrapped_text(canvas, screen, row, item.text, kBright, ts);
    case UiItemKind::Muted:
    case UiItemKind::Note: return draw_wrapped_text(canvas, screen, row, item.text, kMutedText, ts);
    case UiItemKind::Error: return draw_wrapped_text(canvas, screen, row, item.text, kRedText, ts);
    case UiItemKind::Warning: return draw_wrapped_text(canvas, screen, row, item.text, kAmberText, ts);
    case UiItemKind::Hint: return draw_wrapped_text(canvas, screen, row, item.text, kDim, ts);
    case UiItemKind::CheckLine: {
      // State 1 is passed, with green text and a check mark, and state 2 is failed, in red. Every
      // other value is shown as neutral.
      const std::uint32_t colour = item.state == 1 ? kGreen : item.state == 2 ? kRedText : kMutedText;
      const std::string text = item.state == 1 ? "\u2713 " + item.text : item.text;
      return draw_wrapped_text(canvas, screen, row, text, colour, ts);
    }
    case UiItemKind::Link: return text_at(canvas, screen, row.x, row.y, item.text, item.enabled ? kSlate : kDim, false);
    case UiItemKind::Button:
      if (auto r = fill(canvas, row, item.primary ? kGreen : kBoxFill); !r) return r;
      if (auto r = outline(canvas, row, kGreen); !r) return r;
      return centred_label(canvas, screen, row, item.text, item.primary ? kDarkText : kSlate);
    case UiItemKind::SecondaryButton:
      if (auto r = outline(canvas, row, kFrame); !r) return r;
      return centred_label(canvas, screen, row, item.text, kBright);
    case UiItemKind::Field: return draw_field(canvas, screen, item, row);
    case UiItemKind::Notice: return draw_notice(canvas, screen, item, row);
    case UiItemKind::ActivityBar: return draw_activity_bar(canvas, screen, row, now_millis);
    case UiItemKind::ProgressBar: return draw_progress_bar(canvas, screen, item, row);
    case UiItemKind::Footer: return draw_footer(canvas, screen, item, row);
  }
  return {};
}

// Draws an outline one pixel outside the focus rectangle, so it surrounds the item's own frame,
// and a marker to its left. In the first preset the marker sits 16 left of a row that starts 24
// inside the panel, which leaves it 8 inside the panel's edge.
DrawResult draw_focus_marks(ui2d::Canvas2D& canvas, ui2d::Screen screen, const SDL_Rect& focus) {
  const SDL_Rect grown = ui_rect(std::int64_t{focus.x} - 1, std::int64_t{focus.y} - 1, std::int64_t{focus.w} + 2,
                                 std::int64_t{focus.h} + 2);
  if (auto r = outline(canvas, grown, kAccentBlue); !r) return r;
  return text_at(canvas, screen, std::int64_t{focus.x} - screen.at(kFieldSideReduction),
                 std::int64_t{focus.y} + (std::int64_t{focus.h} - screen.at(kGlyphHeight)) / 2, "\u25B8", kAccentBlue,
                 false);
}

}  // namespace

// The base of most builders below: it sets kind and text and leaves the remaining members at
// UiItem's defaults.
UiItem ui_text(UiItemKind kind, std::string text) {
  UiItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

UiItem ui_step(std::uint8_t current, std::uint8_t total) {
  UiItem item;
  item.kind = UiItemKind::StepIndicator;
  item.current = current;
  item.total = total;
  return item;
}

// `caret` counts characters, not bytes, since field_text_window compares it with the number of
// characters. A caret past the end is pulled back there when the field is drawn.
UiItem ui_field(std::string label, std::string value, std::optional<std::string> status, std::size_t caret, bool masked,
                bool focused, bool error, bool select_all) {
  UiItem item = ui_text(UiItemKind::Field, std::move(label));
  item.value = std::move(value);
  item.status = std::move(status);
  item.caret = caret;
  item.masked = masked;
  item.focused = focused;
  item.error = error;
  item.select_all = select_all;
  return item;
}

UiItem ui_check_line(std::uint8_t state, std::string text) {
  UiItem item = ui_text(UiItemKind::CheckLine, std::move(text));
  item.state = state;
  return item;
}

UiItem ui_button(std::string label, bool focused, bool primary) {
  UiItem item = ui_text(UiItemKind::Button, std::move(label));
  item.focused = focused;
  item.primary = primary;
  return item;
}

UiItem ui_secondary_button(std::string label, bool focused) {
  UiItem item = ui_text(UiItemKind::SecondaryButton, std::move(label));
  item.focused = focused;
  return item;
}

UiItem ui_link(std::string text, bool focused, bool enabled) {
  UiItem item = ui_text(UiItemKind::Link, std::move(text));
  item.focused = focused;
  item.enabled = enabled;
  return item;
}

UiItem ui_notice(std::string text, std::vector<UiChip> chips) {
  UiItem item = ui_text(UiItemKind::Notice, std::move(text));
  item.chips = std::move(chips);
  return item;
}

UiItem ui_activity_bar() {
  UiItem item;
  item.kind = UiItemKind::ActivityBar;
  return item;
}

// `per_mille` runs from 0 to 1000 for a full bar; larger values are stored as given and capped
// while drawing.
UiItem ui_progress_bar(std::string label, std::uint16_t per_mille) {
  UiItem item = ui_text(UiItemKind::ProgressBar, std::move(label));
  item.progress = per_mille;
  return item;
}

UiItem ui_footer(std::string left, std::optional<std::string> status, std::string right, bool right_bright) {
  UiItem item = ui_text(UiItemKind::Footer, std::move(left));
  item.status = std::move(status);
  item.right = std::move(right);
  item.right_bright = right_bright;
  return item;
}

std::string_view ui_item_kind_name(UiItemKind kind) {
  // Indexed by the numeric value of the kind, so the names must follow the enumerators' order, and
  // a new kind needs its name at the matching position. A value beyond the table yields "?".
  static constexpr std::string_view kNames[] = {"Title",  "StepIndicator",   "Heading",     "Caption", "Body",
                                                "Muted",  "Field",           "CheckLine",   "Error",   "Warning",
                                                "Button", "SecondaryButton", "Link",        "Notice",  "Note",
                                                "Hint",   "ActivityBar",     "ProgressBar", "Footer"};
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : std::string_view("?");
}

// Positions are limited to about plus or minus 2^30 and sizes to 1 through 2^30 - 1, so x + w and
// y + h still fit a 32-bit int. Zero or negative sizes become 1, which means a caller that wants
// nothing drawn must skip the call.
SDL_Rect ui_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  constexpr std::int64_t kLow = -1073741824;
  constexpr std::int64_t kHigh = 1073741823;
  return SDL_Rect{static_cast<int>(std::clamp(x, kLow, kHigh)), static_cast<int>(std::clamp(y, kLow, kHigh)),
                  static_cast<int>(std::clamp<std::int64_t>(w, 1, kHigh)),
                  static_cast<int>(std::clamp<std::int64_t>(h, 1, kHigh))};
}

// Measures at the fixed kMeasuringWidth, not at the width of the row the text ends up in. A panel
// with a narrower inside can wrap the same text into more lines than are counted here.
std::int32_t wrapped_text_height(ui2d::Screen screen, std::string_view text) {
  const auto lines = wrap_text_lines(text, screen.at(kMeasuringWidth), text_scale(screen), false);
  return clamp32(static_cast<std::int64_t>(lines.size()) * screen.at(kLineHeight));
}

// The height that layout reserves for an item. It must keep step with what draw_item paints for
// the same kind, since drawing does not report back how much space it used.
std::int32_t ui_item_height(ui2d::Screen screen, const UiItem& item) {
  switch (item.kind) {
    case UiItemKind::Title: return screen.at(kTitleHeight);
    case UiItemKind::StepIndicator: return 0;
    case UiItemKind::Heading: return screen.at(kHeadingHeight);
    case UiItemKind::Caption: return screen.at(kCaptionHeight);
    case UiItemKind::Field: return screen.at(kFieldHeight);
    case UiItemKind::Button:
    case UiItemKind::SecondaryButton: return screen.at(kButtonHeight);
    case UiItemKind::Body:
    case UiItemKind::Muted:
    case UiItemKind::CheckLine:  // measured without the check mark drawing adds
    case UiItemKind::Error:
    case UiItemKind::Warning:
    case UiItemKind::Link:
    case UiItemKind::Note:
    case UiItemKind::Hint: return wrapped_text_height(screen, item.text);
    case UiItemKind::Notice:
      // Text lines, one line for the chips, and padding. A one-line notice in the first preset
      // takes 9 + 9 + 12 = 30.
      return clamp32(std::int64_t{wrapped_text_height(screen, item.text)} + screen.at(kLineHeight) +
                     screen.at(kNoticeExtra));
    case UiItemKind::ActivityBar:
    case UiItemKind::ProgressBar: return screen.at(kBarRowHeight);
    case UiItemKind::Footer: return screen.at(kFooterHeight);
  }
  return 0;
}

// Total height with normal spacing, where grouped neighbours are already tight. It serves both to
// size the message panel and to decide whether layout_ui_items must tighten the rest.
std::int32_t ui_items_natural_height(ui2d::Screen screen, std::span<const UiItem> items) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    total += ui_item_height(screen, items[i]) + spacing_after(screen, items, i, false);
  return clamp32(total);
}

// Returns one layout per item, in the same order. Tightening is all or nothing: if the natural
// height exceeds the panel less its margin, every non-zero gap becomes the tight one.
std::vector<UiItemLayout> layout_ui_items(ui2d::Screen screen, SDL_Rect panel, std::span<const UiItem> items) {
  const std::int64_t available = std::max<std::int64_t>(std::int64_t{panel.h} - screen.at(kItemsPanelMargin), 0);
  const bool tight = ui_items_natural_height(screen, items) > available;
  const std::int64_t x = std::int64_t{panel.x} + screen.at(kInnerLeft);
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{panel.w} - screen.at(kInnerWidthReduction), 1);
  const std::int64_t bottom = std::int64_t{panel.y} + panel.h;
  std::int64_t cursor = std::int64_t{panel.y} + screen.at(kInnerTop);

  std::vector<UiItemLayout> layouts;
  layouts.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const UiItem& item = items[i];
    const std::int64_t h = ui_item_height(screen, item);
    // Cuts a row at the panel's bottom edge. Rows that start below it get 0 here, which ui_rect
    // raises to 1, so the list keeps its length and the indexes still match.
    const std::int64_t row_h = std::min(h, std::max<std::int64_t>(bottom - cursor, 0));
    const std::int64_t row_y = item.kind == UiItemKind::StepIndicator ? cursor - screen.at(kStepRaise) : cursor;
    UiItemLayout layout;
    layout.row = ui_rect(x, row_y, width, row_h);
    // Focus on a field surrounds its input box, leaving out the label above; for other kinds it is
    // the whole row.
    layout.focus = item.kind == UiItemKind::Field
                       ? ui_rect(x, cursor + screen.at(kFieldBoxOffset), width, screen.at(kFieldBoxHeight))
                       : layout.row;
    layout.focused = takes_focus(item);
    layouts.push_back(layout);
    // Advances by the full height, not the cut one, so later rows keep their true positions
    // instead of piling up at the bottom edge.
    cursor += h + spacing_after(screen, items, i, tight);
  }
  return layouts;
}

std::uint32_t wall_clock_millis() {
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Keeps the low 32 bits, so the value starts again from 0 about every 49.7 days. It suits
  // animation phases, not measuring long spans. A clock set before the epoch gives 0.
  return since < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(since));
}

DrawResult render_ui_items(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items,
                           std::span<const UiItemLayout> layouts, std::uint32_t now_millis) {
  // Stops at the shorter of the two lists, so a mismatch leaves items undrawn instead of reading
  // past the end.
  const std::size_t count = std::min(items.size(), layouts.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (auto r = draw_item(canvas, screen, items[i], layouts[i].row, now_millis); !r) return r;
    if (layouts[i].focused) {
      if (auto r = draw_focus_marks(canvas, screen, layouts[i].focus); !r) return r;
    }
  }
  return {};
}

// Uses the rectangle's position and width; its height is not consulted, so text taller than the
// row continues below it.
DrawResult draw_wrapped_text(ui2d::Canvas2D& canvas, ui2d::Screen screen, SDL_Rect rect, std::string_view text,
                             std::uint32_t colour, std::int32_t scale) {
  const auto lines = wrap_text_lines(text, rect.w, scale, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t y = std::int64_t{rect.y} + static_cast<std::int64_t>(i) * screen.at(kLineHeight);
    if (auto r = ui2d::draw_bitmap_text(canvas, rect.x, clamp32(y), lines[i], colour, scale, false); !r) return r;
  }
  return {};
}

DrawResult draw_message_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items,
                               std::uint32_t now_millis) {
  // A failed colour or clear only leaves last frame's pixels behind the
  // panel; the panel itself still reports its failures.
  if (canvas.set_draw_color(ui2d::color_from_word(kBackground))) (void)canvas.clear();
  const std::int64_t w = screen.at(kMessagePanelWidth);
  // The panel is as tall as its contents plus the margin, up to the screen's height. Up to that
  // limit the space available in layout_ui_items equals the natural height, so spacing tightens
  // only once the screen is too short.
  const std::int64_t h = std::max<std::int64_t>(
      std::min<std::int64_t>(std::int64_t{ui_items_natural_height(screen, items)} + screen.at(kItemsPanelMargin),
                             screen.height()),
      1);
  const SDL_Rect panel = ui_rect((screen.width() - w) / 2, (screen.height() - h) / 2, w, h);
  const auto layouts = layout_ui_items(screen, panel, items);
  if (auto r = fill(canvas, panel, kPanelFill); !r) return r;
  if (auto r = outline(canvas, panel, kPanelOutline); !r) return r;
  return render_ui_items(canvas, screen, items, layouts, now_millis);
}

DrawResult draw_message_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const UiItem> items) {
  return draw_message_screen(canvas, screen, items, wall_clock_millis());
}

// Picks the part of a field's text that fits, along with the caret's column inside that part.
// Caret and column count characters; the column is only meaningful for a focused field.
FieldWindow field_text_window(ui2d::Screen screen, std::string_view text, std::size_t caret, std::int32_t width,
                              bool focused) {
  const std::int32_t ts = text_scale(screen);
  // A focused field gives up extra room so the underscore still fits after the last visible
  // character. With width 352 in the first preset and a scale of 1, room is 352 - 16 - 5 = 331, or
  // 55 cells, which the cap reduces to 32.
  const std::int64_t room =
      std::int64_t{width} - screen.at(kFieldSideReduction) - (focused ? screen.at(kCaretReserve) : 0);
  const std::size_t visible =
      std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(room, 0) / (6 * ts)), kFieldWindowCap);

  std::vector<std::size_t> starts;  // byte offset of each character
  // Recording where each character starts lets the slices below cut between characters, never
  // inside a multi-byte one. The loop relies on every reported length being at least 1.
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    at += ui2d::next_text_character(text.substr(at)).length;
  }
  const std::size_t n = starts.size();
  const std::size_t c = std::min(caret, n);
  const auto slice = [&](std::size_t from, std::size_t count) {
    const std::size_t begin = from < n ? starts[from] : text.size();
    const std::size_t end = from + count < n ? starts[from + count] : text.size();
    return std::string(text.substr(begin, end - begin));
  };
  if (n <= visible) return {std::string(text), c};
  // Less than one cell of room means `visible` is 0. Leaving here keeps the unsigned `visible - 1`
  // below from wrapping to a huge number.
  if (room < 6 * ts) return {std::string(), 0};
  if (focused) {
    // Scrolls just far enough to keep the caret in view, without running past the end of the text.
    // With 20 characters and 10 visible, caret 5 gives start 0 and column 5, caret 15 gives start
    // 6 and column 9, and caret 20 gives start 10 and column 10, just after the last character.
    const std::size_t start = std::min(n - visible, c >= visible - 1 ? c - (visible - 1) : 0);
    return {slice(start, visible), c - start};
  }
  // An unfocused field shows the end of a long text, with three cells given to the dots: with 10
  // visible, the dots and the last 7 characters. Below 4 cells the dots would leave no room for
  // text, so they are dropped.
  if (visible >= 4) return {"..." + slice(n - (visible - 3), visible - 3), 0};
  return {slice(n - visible, visible), 0};
}

}  // namespace tavu::account_ui
