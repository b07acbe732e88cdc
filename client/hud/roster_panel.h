#pragma once
// One side's column of the session roster: title, header, pilots, then the
// bots, with kills and deaths; rows past the limit are counted in a
// "+{} MORE" line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

struct RosterRow {
  std::string name;
  std::optional<std::string> side_id;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  bool highlight = false;
};

struct RosterGroup {
  std::string side_id;
  std::string title;
  std::vector<RosterRow> members;
  std::vector<RosterRow> bots;
};

struct RosterLayout {
  std::uint64_t row_limit = 0;  // counts the "BOTS" line
  std::int32_t x = 0;
  std::int32_t title_y = 0;
  std::int32_t header_y = 0;
  std::int32_t first_row_y = 0;
  std::int32_t row_pitch = 0;
  std::int32_t width = 0;
};

ui2d::DrawResult draw_roster_panel(ui2d::Canvas2D& canvas, ui2d::Screen screen, const RosterGroup& group,
                                   const RosterLayout& layout);

}  // namespace tavu::hud
