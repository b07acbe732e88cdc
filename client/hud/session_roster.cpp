/*
 * Turns the session's members into two sorted side columns and draws them in a framed, centred
 * box. Collecting marks the bots and the local player, grouping splits the rows by side and sorts
 * them, and draw_roster_panel draws each column. The groups are rebuilt on each draw, so nothing
 * has to be kept in step with the session. Box and divider are drawn before the columns, which
 * therefore lie on top.
 */
#include "client/hud/session_roster.h"

#include <algorithm>
#include <cstdint>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "support/text.h"

namespace tavu::hud {

namespace {

namespace palette = ui2d::palette;

// The comparison is strict: 8999999999 itself is not a bot, 9000000000 is.
constexpr std::uint64_t kBotAccountIdFloor = 8999999999;

bool starts_with_bot_prefix(std::string_view callsign) {
  return support::starts_with_ascii_case_insensitive(callsign, "bot_");
}

// The side id serves as the title when the session lists no such side. A listed side with an empty
// display name gives an empty title.
std::string side_title(const state::SessionRecord& session, std::string_view side_id) {
  std::string title(side_id);
  for (const auto& side : session.world.sides) {
    if (side.side_id == side_id) {
      // The first eight characters, never a split sequence.
      std::size_t at = 0;
      for (int i = 0; i < 8 && at < side.display_name.size(); ++i) {
        at += ui2d::next_text_character(std::string_view(side.display_name).substr(at)).length;
      }
      title = side.display_name.substr(0, at);
      break;
    }
  }
  return support::ascii_upper(title);
}

// Most kills first, then fewest deaths, then name: 3 kills and 1 death comes before 3 and 2, which
// comes before 2 and 0. Rows equal in all three keep the order they were collected in.
void order_rows(std::vector<RosterRow>& rows) {
  std::ranges::stable_sort(rows, [](const RosterRow& l, const RosterRow& r) {
    if (l.kills != r.kills) return l.kills > r.kills;
    if (l.deaths != r.deaths) return l.deaths < r.deaths;
    return l.name < r.name;
  });
}

}  // namespace

std::vector<CollectedRosterRow> collect_roster_rows(const state::SessionRecord& session) {
  std::vector<CollectedRosterRow> rows;
  rows.reserve(session.members.size());
  for (const auto& [player_id, member] : session.members) {
    CollectedRosterRow out;
    out.row.name = member.callsign;
    out.row.side_id = member.side_id;
    // A member without stats keeps the row's defaults of zero kills and deaths.
    if (const auto stats = session.member_stats.find(member.player_id); stats != session.member_stats.end()) {
      out.row.kills = stats->second.kills;
      out.row.deaths = stats->second.deaths;
    }
    out.row.highlight = session.local_player_id && *session.local_player_id == member.player_id;
    // Either sign is enough: an account id above the floor, or a callsign starting with "bot_" in
    // any case.
    out.bot = (member.account_id && *member.account_id > kBotAccountIdFloor) || starts_with_bot_prefix(member.callsign);
    rows.push_back(std::move(out));
  }
  return rows;
}

RosterGroups build_roster_groups(const state::SessionRecord& session) {
  RosterGroups groups;
  groups.a.side_id = "side_a";
  groups.b.side_id = "side_b";
  groups.a.title = side_title(session, "side_a");
  groups.b.title = side_title(session, "side_b");
  for (CollectedRosterRow& collected : collect_roster_rows(session)) {
    // Whoever is not on side_b lands in the first column, members without a side included. The
    // side is read before the row is moved out.
    RosterGroup& group = collected.row.side_id && *collected.row.side_id == "side_b" ? groups.b : groups.a;
    (collected.bot ? group.bots : group.members).push_back(std::move(collected.row));
  }
  for (RosterGroup* group : {&groups.a, &groups.b}) {
    order_rows(group->members);
    order_rows(group->bots);
  }
  return groups;
}

ui2d::DrawResult draw_session_roster(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::SessionRecord& session) {
  const std::int32_t wp = screen.at({608, 973, 1216, 1824});
  const std::int32_t hp = screen.at({320, 512, 640, 960});
  const std::int32_t y0 = screen.at({34, 54, 68, 102});
  const std::int32_t gap = screen.at({20, 32, 40, 60});
  const std::int32_t pitch = screen.at({20, 31, 40, 60});
  const std::int32_t s2 = screen.large_text_scale();
  const std::int32_t x0 = (screen.width() - wp) / 2;

  if (auto r = canvas.set_draw_color({8, 12, 24, 238}); !r) return r;
  if (auto r = canvas.fill_rect({x0, y0, wp, hp}); !r) return r;
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(palette::kSkyBlue)); !r) return r;
  if (auto r = canvas.outline_rect({x0, y0, wp, hp}); !r) return r;
  if (auto r = ui2d::draw_bitmap_text(canvas, x0 + screen.at({14, 22, 28, 42}), y0 + screen.at({12, 19, 24, 36}),
                                      "SESSION ROSTER", palette::kSkyBlue, s2, true);
      !r) {
    return r;
  }
  // The second offset is the width of "M CLOSE" itself: 7 characters at scale 2 take 7 * 12 - 2 =
  // 82. A different text needs new values to stay right-aligned.
  if (auto r =
          ui2d::draw_bitmap_text(canvas, x0 + wp + screen.at({-14, -22, -28, -42}) + screen.at({-82, -123, -164, -246}),
                                 y0 + screen.at({18, 29, 36, 54}), "M CLOSE", palette::kLabelGrey, s2, true);
      !r) {
    return r;
  }

  // With the first values, (608 - 20 - 32) / 2 = 278: the box less the gap and the two side
  // margins, shared by both columns.
  const std::int32_t column_width = (wp - gap + screen.at({-32, -51, -64, -96})) >> 1;
  const std::int32_t left_x = x0 + screen.at({16, 26, 32, 48});
  const std::int32_t right_x = left_x + column_width + gap;
  const std::int32_t title_y = y0 + screen.at({46, 74, 92, 138});
  const std::int32_t header_y = title_y + screen.at({20, 32, 40, 60});
  const std::int32_t first_row_y = header_y + screen.at({20, 32, 40, 60});
  const std::int32_t bottom = y0 + hp + screen.at({-14, -22, -28, -42});
  // With the first values, bottom is 34 + 320 - 14 = 340 and the first row 120, so 220 / 20 = 11
  // lines fit. The limit is held at 1 or more, since 0 would also suppress the "MORE" line.
  const auto limit16 = static_cast<std::int16_t>(static_cast<std::int16_t>(bottom - first_row_y) / pitch);
  const std::uint64_t row_limit = static_cast<std::uint64_t>(std::max<std::int16_t>(limit16, 1));

  const std::int32_t divider_x = left_x + column_width + gap / 2;
  if (auto r = canvas.set_draw_color({72, 178, 218, 80}); !r) return r;
  if (auto r = canvas.line(divider_x, title_y + screen.at({-4, -6, -8, -12}), divider_x, bottom); !r) return r;

  const RosterGroups groups = build_roster_groups(session);
  // Filled by position, so the values have to follow the field order of RosterLayout. The second
  // column reuses it with only x changed, which keeps the rows of both sides level.
  RosterLayout layout{row_limit, left_x, title_y, header_y, first_row_y, pitch, column_width};
  if (auto r = draw_roster_panel(canvas, screen, groups.a, layout); !r) return r;
  layout.x = right_x;
  return draw_roster_panel(canvas, screen, groups.b, layout);
}

}  // namespace tavu::hud
