#pragma once
// The ready room's side and spawn-field choice as the client sees it: the
// next side or field to propose, which field counts as selected, and the
// short texts and full test the HUD and the spawn rule use. Pure reads of
// the session state; the server owns the choice itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/state/client_state.h"

namespace tavu::state {

using protocol::WorldRuntimeFieldSnapshot;

// Direction -1 steps back; any value of 0 or more steps forward.
std::optional<std::string> cycle_side_selection(const SessionRecord& session, const AircraftRecord& fleet,
                                                std::int32_t direction);
std::optional<std::string> cycle_field_selection(const SessionRecord& session, const AircraftRecord& fleet,
                                                 std::int32_t direction);

// The fields a player of `member_side` may choose, in list order.
std::vector<const WorldRuntimeFieldSnapshot*> eligible_spawn_fields(
    const std::vector<WorldRuntimeFieldSnapshot>& fields, const std::optional<std::string>& member_side);

// The member's field, else the default field, else the first field.
const WorldRuntimeFieldSnapshot* selected_spawn_field(const SessionRecord& session);

std::string field_status_label(const SessionRecord& session);
bool selected_field_is_full(const SessionRecord& session);
std::string selected_field_name_text(const SessionRecord& session);

}  // namespace tavu::state
