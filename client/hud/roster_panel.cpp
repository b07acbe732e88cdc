/*
 * Draws one roster column from a prepared group and layout, top to bottom: title, header, then
 * pilots and bots as one numbered run of lines. The rows are drawn in the order given, so sorting
 * is the caller's work. A canvas error ends the drawing and is returned.
 */
#include "client/hud/roster_panel.h"

#include <fmt/format.h>

#include "client/hud/ready_room.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

namespace {

namespace palette = ui2d::palette;

// Negative because both columns are measured back from the right edge of the roster column.
constexpr ui2d::PresetValues kKillsColumn{-62, -99, -124, -186};
constexpr ui2d::PresetValues kDeathsColumn{-28, -45, -56, -84};

// A highlighted row that has a side keeps the side's colour and is told apart only by its ">"
// marker; amber is for highlighted rows without a side.
std::uint32_t row_colour(const RosterRow& row) {
  if (row.side_id) return side_colour(*row.side_id);
  return row.highlight ? palette::kAmber : palette::kLightText;
}

}  // namespace

ui2d::DrawResult draw_roster_panel(ui2d::Canvas2D& canvas, ui2d::Screen screen, const RosterGroup& group,
                                   const RosterLayout& layout) {
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t x = layout.x;
  const std::int32_t kills_x = x + layout.width + screen.at(kKillsColumn);
  const std::int32_t deaths_x = x + layout.width + screen.at(kDeathsColumn);
  if (auto r = ui2d::draw_bitmap_text(canvas, x, layout.title_y, group.title, side_colour(group.side_id), s2, true);
      !r) {
    return r;
  }
  if (auto r = ui2d::draw_bitmap_text(canvas, x, layout.header_y, "PLT", palette::kLabelGrey, s2, true); !r) return r;
  if (auto r = ui2d::draw_bitmap_text(canvas, kills_x, layout.header_y, "K", palette::kLabelGrey, s2, true); !r) {
    return r;
  }
  if (auto r = ui2d::draw_bitmap_text(canvas, deaths_x, layout.header_y, "D", palette::kLabelGrey, s2, true); !r) {
    return r;
  }

  const std::uint64_t rows = std::uint64_t{group.members.size()} + group.bots.size();
  const std::uint64_t entries = rows + (group.bots.empty() ? 0 : 1);
  const std::uint64_t limit = layout.row_limit;
  // On overflow one line is kept for the "MORE" count. With 6 pilots, 4 bots and a limit of 8
  // there are 11 entries, so 7 are shown: the pilots and the "BOTS" line, followed by "+4 MORE". A
  // limit of 0 shows no rows and no count.
  const std::uint64_t shown = entries > limit ? (limit == 0 ? 0 : limit - 1) : entries;
  // Names end a small gap before the kills column; the width of "M" is taken off for the marker in
  // front.
  const std::int32_t name_width =
      layout.width + screen.at(kKillsColumn) + screen.at({-8, -13, -16, -24}) - ui2d::bitmap_text_width("M", s2);

  std::uint64_t shown_rows = 0;
  std::int64_t y = layout.first_row_y;
  std::string line;  // marker and name
  for (std::uint64_t n = 0; n < shown; ++n, y += layout.row_pitch) {
    const auto yy = static_cast<std::int32_t>(y);
    const RosterRow* row = nullptr;
    if (n < group.members.size()) {
      row = &group.members[n];
    } else if (n > group.members.size()) {
      // The "BOTS" line takes the index right after the pilots and leaves row null, so the bots
      // start one further on.
      row = &group.bots[n - group.members.size() - 1];
    }
    if (row == nullptr) {
      if (auto r = ui2d::draw_bitmap_text(canvas, x, yy, "BOTS", palette::kLabelGrey, s2, true); !r) return r;
      continue;
    }
    ++shown_rows;
    const std::uint32_t colour = row_colour(*row);
    line = fmt::format("{}{}", row->highlight ? '>' : ' ', ui2d::fit_uppercase_text(row->name, name_width, s2));
    if (auto r = ui2d::draw_bitmap_text(canvas, x, yy, line, colour, s2, true); !r) return r;
    if (auto r = ui2d::draw_bitmap_text(canvas, kills_x, yy, fmt::format("{}", row->kills), colour, s2, true); !r) {
      return r;
    }
    if (auto r = ui2d::draw_bitmap_text(canvas, deaths_x, yy, fmt::format("{}", row->deaths), colour, s2, true); !r) {
      return r;
    }
  }
  if (limit > 0 && shown_rows < rows) {
    // After the loop y is the first free line, the one kept back above.
    return ui2d::draw_bitmap_text(canvas, x, static_cast<std::int32_t>(y), fmt::format("+{} MORE", rows - shown_rows),
                                  palette::kLabelGrey, s2, true);
  }
  return {};
}

}  // namespace tavu::hud
