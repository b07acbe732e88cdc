#pragma once
// The attribution trace (one stderr line per damage, kill, lifecycle or
// membership decision, opted into with TAVU_ATTRIBUTION_TRACE), the damage
// indicators, and forgetting an aircraft.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/protocol/damage_event.h"
#include "client/protocol/strike_events.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

inline constexpr std::string_view kAttributionTraceVariable = "TAVU_ATTRIBUTION_TRACE";

// Damage indicators merge hits at most this many ticks apart.
inline constexpr std::uint32_t kDamageMergeTicks = 30;
// The kill marker shows this long; indicators are held while it shows.
inline constexpr std::uint32_t kKillMarkerTicks = 180;
inline constexpr std::uint32_t kHitFlashTicks = 12;

struct TraceField {
  std::string_view name;
  std::string_view value;
};

// True only for exactly "1", "on", "ON", "yes", "YES", "true", "TRUE".
bool env_flag_opt_in(std::optional<std::string_view> value);

// Trimmed; "none" when empty; ASCII letters, digits and "-.:_" kept, every
// other character "_".
std::string sanitize_trace_token(std::string_view text);

// The trace line (without its line feed) for a phase and its fields.
std::string format_attribution_trace(std::string_view phase, std::span<const TraceField> fields);

// Reads the switch at every call; writes one line when it is on.
void write_attribution_trace(const StateServices& services, std::string_view phase, std::span<const TraceField> fields);
void write_attribution_trace(const StateServices& services, std::string_view phase,
                             std::initializer_list<TraceField> fields);

// Decimal text or "none".
std::string id_text(std::optional<std::uint64_t> id);

void trace_member_event(const StateServices& services, std::string_view phase, std::uint32_t tick,
                        const SessionMemberSnapshot& member);

// Unbinds every member from the aircraft and drops its per-aircraft state;
// true when a presentation track of it was removed.
bool clear_member_aircraft_binding(SessionRecord& session, AircraftRecord& fleet, PresentationRecord& presented,
                                   EffectsRecord& effects, const StateServices& services, std::string_view aircraft_id);

}  // namespace tavu::state
