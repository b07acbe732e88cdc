#pragma once
// The session roster: a centred panel with one column per side, built from
// the session record's members and their stats.

#include <vector>

#include "client/hud/roster_panel.h"
#include "client/state/session_record.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

struct CollectedRosterRow {
  RosterRow row;
  bool bot = false;
};

// One row per member, in member-key order.
std::vector<CollectedRosterRow> collect_roster_rows(const state::SessionRecord& session);

// The two columns: side_b rows right, every other row left; each list
// ordered by kills (most first), deaths (fewest first), then name bytes.
struct RosterGroups {
  RosterGroup a;
  RosterGroup b;
};
RosterGroups build_roster_groups(const state::SessionRecord& session);

ui2d::DrawResult draw_session_roster(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::SessionRecord& session);

}  // namespace tavu::hud
