#pragma once
// The session as the server last described it: run labels, the world, the
// members and their statistics, the server tick, the leaderboard and the
// status line. Changed by the appliers; read by nearly every view.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/server_notices.h"
#include "client/protocol/session_member.h"
#include "client/protocol/world_runtime_snapshot.h"

namespace tavu::state {

using protocol::SessionMemberSnapshot;

struct SessionRecord {
  // Run labels.
  std::string callsign;
  std::string bundle_source;
  std::filesystem::path bundle_root;

  protocol::WorldRuntimeSnapshot world;
  std::optional<std::string> session_id;
  std::optional<std::string> local_player_id;
  std::uint32_t tick = 0;
  presentation::TextKeyMap<SessionMemberSnapshot> members;
  presentation::TextKeyMap<protocol::SessionMemberStatsSnapshot> member_stats;
  std::vector<protocol::LeaderboardRow> leaderboard_rows;
  std::optional<std::string> server_handle;
  std::uint32_t session_reset_count = 0;

  // The status line and the tick it was set at.
  std::string status_text = "connecting";
  std::uint32_t status_tick = 0;

  // The next server tick at which a refused spawn is asked for again.
  std::optional<std::uint32_t> spawn_retry_tick;

  // The aircraft the replay viewer follows.
  std::optional<std::string> focus_aircraft_id;
};

// The status text becomes a copy of `text`, stamped with the current tick.
inline void set_status_text(SessionRecord& session, std::string_view text) {
  session.status_text.assign(text);
  session.status_tick = session.tick;
}

// The replay viewer follows `aircraft_id` (none: nothing). Runs every frame,
// so it copies only when the text changed.
inline void set_focus_aircraft(SessionRecord& session, const std::optional<std::string>& aircraft_id) {
  if (session.focus_aircraft_id != aircraft_id) session.focus_aircraft_id = aircraft_id;
}

}  // namespace tavu::state
