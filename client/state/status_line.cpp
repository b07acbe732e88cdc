#include "client/state/status_line.h"

#include <fmt/format.h>

#include "client/state/session_queries.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::state {
void set_status_text(ClientState& state, std::string_view text) {
  state.session.status_text.assign(text);
  state.session.status_tick = state.session.tick;
}

std::string utf8_lossy(std::string_view bytes) { return support::repair_utf8(bytes); }

std::string window_title_text(std::string_view line) {
  return support::repair_utf8(line, [](char32_t c) { return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)); });
}

std::string format_session_status_line(const ClientState& state) {
  std::string_view aircraft = "ready";
  if (const auto id = local_aircraft_id(state)) {
    aircraft = *id;
  } else if (state.session.focus_aircraft_id) {
    aircraft = *state.session.focus_aircraft_id;
  }
  return fmt::format(
      "tavu_client | callsign={} player={} aircraft={} state={} session={} tick={} resets={} world={} terrain={} | "
      "{} | bundle={}:{}",
      state.session.callsign,
      state.session.local_player_id ? std::string_view(*state.session.local_player_id) : "pending", aircraft,
      local_member_state_label(state),
      state.session.session_id ? std::string_view(*state.session.session_id) : "pending", state.session.tick,
      state.session.session_reset_count,
      state.session.world.world_id ? std::string_view(*state.session.world.world_id) : "flat_default",
      state.session.world.terrain_enabled ? "true" : "false", state.session.status_text, state.session.bundle_source,
      utf8_lossy(support::path_utf8(state.session.bundle_root)));
}

}  // namespace tavu::state
