/*
 * Settles spawn and bomb load requests from session and fleet state, writing each refusal to the
 * status line and leaving the sending to the caller. The spawn step also changes the session's
 * retry tick, so calling it is not a mere query.
 */
#include "client/state/game_rules.h"

#include <fmt/format.h>

#include "client/state/reliable_messages.h"
#include "client/state/session_queries.h"
#include "client/state/spawn_selection.h"
#include "client/state/status_line.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

bool unusable(const AircraftSnapshot& aircraft) { return aircraft.status.fatal || aircraft.status.crashed; }

}  // namespace

std::optional<std::string_view> take_spawn_step(SessionRecord& session, bool requested) {
  bool retry_due = false;
  if (session.spawn_retry_tick && session.tick >= *session.spawn_retry_tick) {
    // Counted from the current tick, not from the missed one, so a long gap yields one retry and
    // not a burst.
    session.spawn_retry_tick = core::sat_add_u32(session.tick, kSpawnRetryTicks);
    retry_due = true;
  }
  if (requested) {
    // Only a player's request is checked against the field's capacity; a retry that falls due by
    // itself goes ahead without this check.
    if (selected_field_is_full(session)) {
      const auto* field = selected_spawn_field(session);
      set_status_text(session, field != nullptr ? fmt::format("field {} full", field->field_id) : "field full");
      return std::nullopt;
    }
  } else if (!retry_due) {
    return std::nullopt;
  }
  return retry_due ? "Making room... retrying spawn" : "spawn requested";
}

bool may_request_bomb_load(SessionRecord& session, const AircraftRecord& fleet) {
  const auto* aircraft = local_aircraft_from_maps(session, fleet);
  if (aircraft == nullptr) {
    set_status_text(session, "spawn required before load_bomb");
  } else if (unusable(*aircraft)) {
    set_status_text(session, "usable aircraft required before load_bomb");
  } else if (aircraft->bombs_remaining >= kBombLoadoutCapacity) {
    set_status_text(session, "bomb loadout full");
  } else {
    return true;
  }
  return false;
}

}  // namespace tavu::state
