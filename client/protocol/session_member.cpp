/*
 * Defines the readers for members, their stats and avatars, with a separate pair for an avatar
 * that may be absent.
 */
#include "client/protocol/session_member.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(SessionMemberSnapshot, session_member_snapshot)
TAVU_DEFINE_READERS(SessionMemberStatsSnapshot, session_member_stats_snapshot)
TAVU_DEFINE_READERS(AccountAvatarSnapshot, account_avatar_snapshot)
TAVU_DEFINE_READERS(std::optional<AccountAvatarSnapshot>, optional_account_avatar_snapshot)

}  // namespace tavu::protocol
