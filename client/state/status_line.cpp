/*
 * Builds the one-line session summary and turns lines into displayable titles. Ids that are not
 * known yet show a fixed word such as "pending", so the line keeps its shape from the first frame.
 */
#include "client/state/status_line.h"

#include <fmt/format.h>

#include "client/state/session_queries.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::state {
std::string utf8_lossy(std::string_view bytes) { return support::repair_utf8(bytes); }

std::string window_title_text(std::string_view line) {
  // The predicate tells which code points stay: it rejects those below 0x20, 0x7F and 0x80 to
  // 0x9F.
  return support::repair_utf8(line, [](char32_t c) { return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)); });
}

std::string format_session_status_line(const SessionRecord& session, const AircraftRecord& fleet) {
  // The player's own aircraft comes first, then the one the replay viewer follows, and "ready"
  // stands when there is neither.
  std::string_view aircraft = "ready";
  if (const auto id = local_aircraft_id(session)) {
    aircraft = *id;
  } else if (session.focus_aircraft_id) {
    aircraft = *session.focus_aircraft_id;
  }
  return fmt::format(
      "tavu_client | callsign={} player={} aircraft={} state={} session={} tick={} resets={} world={} terrain={} | "
      "{} | bundle={}:{}",
      session.callsign, session.local_player_id ? std::string_view(*session.local_player_id) : "pending", aircraft,
      local_member_state_label(session, fleet), session.session_id ? std::string_view(*session.session_id) : "pending",
      session.tick, session.session_reset_count,
      session.world.world_id ? std::string_view(*session.world.world_id) : "flat_default",
      session.world.terrain_enabled ? "true" : "false", session.status_text, session.bundle_source,
      utf8_lossy(support::path_utf8(session.bundle_root)));
}

}  // namespace tavu::state
