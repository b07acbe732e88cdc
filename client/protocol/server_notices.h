// Notices, the leaderboard and session lifecycle notices from the server.
// Only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"

namespace tavu::protocol {

// Holds a single text. The member is required, so a notice without it fails to read instead of
// giving an empty one.
struct ServerNotice {
  std::string detail;
  friend bool operator==(const ServerNotice&, const ServerNotice&) = default;
};

constexpr auto json_descriptor(json::For<ServerNotice>) {
  return json::record<ServerNotice>("ServerNotice", json::required("detail", &ServerNotice::detail));
}
// The second argument is the stem of the function names: the pair is read_server_notice_json and
// read_server_notice_content.
TAVU_DECLARE_READERS(ServerNotice, server_notice)

// Kept as the server sent it: ranks are neither checked nor sorted.
struct LeaderboardRow {
  std::uint32_t rank = 0;
  // As wide as ServerAuthenticationAck::account_id, so the two compare without a conversion.
  std::uint64_t account_id = 0;
  std::string callsign;
  // Both counts are 64 bits wide here but 32 in SessionMemberStatsSnapshot, so copying a row into
  // one would narrow them.
  std::uint64_t kills = 0;
  std::uint64_t deaths = 0;
  friend bool operator==(const LeaderboardRow&, const LeaderboardRow&) = default;
};

constexpr auto json_descriptor(json::For<LeaderboardRow>) {
  using R = LeaderboardRow;
  // The order is also that of the array form: [1, 42, "Ace", 3, 2] is rank 1, account 42, 3 kills
  // and 2 deaths. Swapping kills and deaths here would swap them silently, as both are numbers.
  return json::record<R>("LeaderboardRow", json::required("rank", &R::rank),
                         json::required("account_id", &R::account_id), json::required("callsign", &R::callsign),
                         json::required("kills", &R::kills), json::required("deaths", &R::deaths));
}
TAVU_DECLARE_READERS(LeaderboardRow, leaderboard_row)

struct LeaderboardSnapshot {
  // Equality takes the order into account: the same rows in another order make a different
  // snapshot.
  std::vector<LeaderboardRow> rows;
  friend bool operator==(const LeaderboardSnapshot&, const LeaderboardSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<LeaderboardSnapshot>) {
  return json::record<LeaderboardSnapshot>("LeaderboardSnapshot", json::required("rows", &LeaderboardSnapshot::rows));
}
TAVU_DECLARE_READERS(LeaderboardSnapshot, leaderboard_snapshot)

enum class SessionLifecycleState : std::uint8_t { Created, Joined, Left, Closed, Resumed };

constexpr auto json_descriptor(json::For<SessionLifecycleState>) {
  using S = SessionLifecycleState;
  // The wire names are lower case, unlike those of session_lifecycle_state_name. A new state needs
  // an entry here and one in that table.
  return json::unit_enum<S>({{"created", S::Created},
                             {"joined", S::Joined},
                             {"left", S::Left},
                             {"closed", S::Closed},
                             {"resumed", S::Resumed}});
}

// "Created", "Joined", ...: for log lines only.
std::string_view session_lifecycle_state_name(SessionLifecycleState state);

struct SessionLifecycleNotice {
  std::string session_id;
  // The initial value serves only notices built in code; a notice that is read must state it.
  SessionLifecycleState state = SessionLifecycleState::Created;
  std::optional<std::string> detail;  // for Joined: the local player's id
  friend bool operator==(const SessionLifecycleNotice&, const SessionLifecycleNotice&) = default;
};

constexpr auto json_descriptor(json::For<SessionLifecycleNotice>) {
  using R = SessionLifecycleNotice;
  // In the array form `detail` keeps its place even when there is none: ["s1", "left", null].
  return json::record<R>("SessionLifecycleNotice", json::required("session_id", &R::session_id),
                         json::required("state", &R::state), json::optional("detail", &R::detail));
}
TAVU_DECLARE_READERS(SessionLifecycleNotice, session_lifecycle_notice)

}  // namespace tavu::protocol
