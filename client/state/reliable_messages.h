#pragma once
// What each reliable message from the server does to the session state:
// status line, feed lines, chat, leaderboard, handle, identity, spawn-field
// counts and the automatic spawn retry.
#include <vector>

#include "client/protocol/server_messages.h"
#include "client/protocol/world_runtime_fields.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

// After a making_room refusal the spawn is re-sent this many ticks later.
inline constexpr std::uint32_t kSpawnRetryTicks = 30;

inline constexpr std::string_view kUpdateRequiredText = "UPDATE REQUIRED: restart to open the upgrade page";
inline constexpr std::string_view kArenaFullText = "Arena full - human capacity reached; retry when a pilot leaves.";
inline constexpr std::string_view kMakingRoomText = "Making room... bots are leaving; spawn will retry automatically.";

// Never fails; every variant and code has a text.
void apply_reliable_message(SessionRecord& session, FeedRecord& feed, LocalWeaponsRecord& weapons,
                            StateServices& services, protocol::ServerReliableMessage message);

// The first field with the rejection's field id takes its availability counts.
void apply_spawn_rejection_availability(std::vector<protocol::WorldRuntimeFieldSnapshot>& fields,
                                        const protocol::SpawnRejection& rejection);

}  // namespace tavu::state
