/*
 * Defines the readers for notices, leaderboards and session lifecycle notices, and names lifecycle
 * states for logs.
 */
#include "client/protocol/server_notices.h"

#include <array>

#include "support/json/read.h"

namespace tavu::protocol {

std::string_view session_lifecycle_state_name(SessionLifecycleState state) {
  static constexpr std::array<std::string_view, 5> kNames = {"Created", "Joined", "Left", "Closed", "Resumed"};
  // The enum value is the index, so Left, 2, gives "Left"; both lists must keep one order.
  return kNames[static_cast<std::size_t>(state)];
}

TAVU_DEFINE_READERS(ServerNotice, server_notice)
TAVU_DEFINE_READERS(LeaderboardRow, leaderboard_row)
TAVU_DEFINE_READERS(LeaderboardSnapshot, leaderboard_snapshot)
TAVU_DEFINE_READERS(SessionLifecycleNotice, session_lifecycle_notice)

}  // namespace tavu::protocol
