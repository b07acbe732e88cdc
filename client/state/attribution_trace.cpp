/*
 * Formats trace lines of name=value fields and wipes an aircraft out of the session's records. A
 * trace runs through write_attribution_trace, which reads the environment switch first and formats
 * only when it is on, so a disabled trace costs little more than its arguments. Names and values
 * pass through sanitize_trace_token, so a space inside a callsign cannot split a field. TraceField
 * only borrows its text, so callers keep converted numbers in named strings until the call
 * returns.
 */
#include "client/state/attribution_trace.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/state/session_queries.h"
#include "client/state/status_line.h"
#include "core/fixed_math.h"
#include "support/env.h"
#include "support/text.h"

namespace tavu::state {
namespace {

// Erasing through the iterator needs only a find that accepts a string_view; an absent key changes
// nothing.
template <class Container>
void erase_key(Container& c, std::string_view key) {
  if (auto it = c.find(key); it != c.end()) c.erase(it);
}

}  // namespace

bool env_flag_opt_in(std::optional<std::string_view> value) {
  if (!value) return false;
  static constexpr std::string_view kWords[] = {"1", "on", "ON", "yes", "YES", "true", "TRUE"};
  // The match is exact, so "True" or "1 " leaves the switch off, as an unset variable does.
  return std::find(std::begin(kWords), std::end(kWords), *value) != std::end(kWords);
}

std::string sanitize_trace_token(std::string_view text) {
  return support::log_token(text, {.punctuation = "-.:_", .empty_word = "none", .trim_white_space = true});
}

std::string format_attribution_trace(std::string_view phase, std::span<const TraceField> fields) {
  std::string line = "client_attribution_trace phase=";
  line += sanitize_trace_token(phase);
  for (const TraceField& f : fields) {
    line += ' ';
    line += sanitize_trace_token(f.name);
    line += '=';
    line += sanitize_trace_token(f.value);
  }
  return line;
}

void write_attribution_trace(const StateServices& services, std::string_view phase,
                             std::span<const TraceField> fields) {
  const auto value = services.env ? support::env_text(services.env, kAttributionTraceVariable) : std::nullopt;
  // The view points into value, which therefore has to stay a named local until the check is done.
  if (!env_flag_opt_in(value ? std::optional<std::string_view>(*value) : std::nullopt)) return;
  write_state_event_line(services, format_attribution_trace(phase, fields));
}

void write_attribution_trace(const StateServices& services, std::string_view phase,
                             std::initializer_list<TraceField> fields) {
  // The list's backing array lives until the caller's full expression ends, so the span is good
  // for this call but must not be kept.
  write_attribution_trace(services, phase, std::span<const TraceField>(fields.begin(), fields.size()));
}

// An id of 0 prints as "0"; only an absent id gives "none".
std::string id_text(std::optional<std::uint64_t> id) { return id ? std::to_string(*id) : std::string("none"); }

void trace_member_event(const StateServices& services, std::string_view phase, std::uint32_t tick,
                        const SessionMemberSnapshot& member) {
  const std::string tick_text = std::to_string(tick);
  const std::string account = id_text(member.account_id);
  // Takes the optional by reference because the returned view points into the member's own string.
  auto or_none = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : "none"; };
  write_attribution_trace(services, phase,
                          {{"tick", tick_text},
                           {"player_id", member.player_id},
                           {"account_id", account},
                           {"callsign", member.callsign},
                           {"aircraft_id", or_none(member.aircraft_id)},
                           {"side_id", or_none(member.side_id)},
                           {"spawn_field_id", or_none(member.selected_spawn_field_id)}});
}

bool clear_member_aircraft_binding(SessionRecord& session, AircraftRecord& fleet, PresentationRecord& presented,
                                   EffectsRecord& effects, const StateServices& services,
                                   std::string_view aircraft_id) {
  const std::string id(aircraft_id);  // the caller's text may live in a table cleared below
  const std::string tick_text = std::to_string(session.tick);
  for (auto& [key, member] : session.members) {
    // The loop goes on after a match, since several members may hold the same id.
    if (!member.aircraft_id || *member.aircraft_id != id) continue;
    write_attribution_trace(
        services, "clear_member_aircraft_binding",
        {{"tick", tick_text}, {"player_id", member.player_id}, {"callsign", member.callsign}, {"aircraft_id", id}});
    member.aircraft_id.reset();
  }
  // These erasures run even when no member was bound to the aircraft.
  erase_key(fleet.aircraft, id);
  erase_key(fleet.aircraft_update_ticks, id);
  erase_key(fleet.aircraft_trails, id);
  erase_key(presented.aircraft, id);
  erase_key(presented.trails, id);
  erase_key(fleet.remote_weapon_counts, id);
  erase_key(fleet.ground_contact_latches, id);
  erase_key(effects.smoke_emission_counters, id);
  // Queued events name the aircraft by id; left in place they would outlast its table entries.
  std::erase_if(effects.deferred_weapon_events, [&](const DeferredWeaponEvent& e) { return e.aircraft_id == id; });
  std::erase_if(effects.deferred_presentation_events,
                [&](const DeferredPresentationEvent& e) { return deferred_event_aircraft_id(e) == id; });
  // Reports the track alone: the result is false when only the other tables knew the aircraft.
  return presented.store.tracks.erase(id) > 0;
}

}  // namespace tavu::state
