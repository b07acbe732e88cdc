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

using core::sat_add_u32;

// One hit merged into an indicator: hits at most 30 ticks apart add up.
void merge_indicator(std::optional<DamageIndicator>& indicator, std::uint32_t tick, std::uint32_t amount,
                     std::uint32_t hold, bool outgoing) {
  std::uint32_t total = amount;
  if (indicator && ticks_since(tick, indicator->last_tick) <= kDamageMergeTicks) {
    total = sat_add_u32(indicator->amount, amount);
  }
  indicator = DamageIndicator{total, tick, hold, outgoing};
}

template <class Container>
void erase_key(Container& c, std::string_view key) {
  if (auto it = c.find(key); it != c.end()) c.erase(it);
}

}  // namespace

bool env_flag_opt_in(std::optional<std::string_view> value) {
  if (!value) return false;
  static constexpr std::string_view kWords[] = {"1", "on", "ON", "yes", "YES", "true", "TRUE"};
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
  if (!env_flag_opt_in(value ? std::optional<std::string_view>(*value) : std::nullopt)) return;
  write_state_event_line(services, format_attribution_trace(phase, fields));
}

std::string id_text(std::optional<std::uint64_t> id) { return id ? std::to_string(*id) : std::string("none"); }

void trace_member_event(const StateServices& services, std::string_view phase, std::uint32_t tick,
                        const SessionMemberSnapshot& member) {
  const std::string tick_text = std::to_string(tick);
  const std::string account = id_text(member.account_id);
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

std::optional<std::string> structural_strike_key(const protocol::StructuralStrikeEvent& event) {
  switch (event.kind) {
    case protocol::StrikeTargetKind::Terrain: return std::nullopt;
    case protocol::StrikeTargetKind::StaticObject:
      return fmt::format("static:{}:{}", event.aircraft_id, event.object_id ? *event.object_id : "unknown");
    case protocol::StrikeTargetKind::Aircraft: {
      if (!event.other_aircraft_id) return std::nullopt;
      std::string_view a = event.aircraft_id;
      std::string_view b = *event.other_aircraft_id;
      if (b < a) std::swap(a, b);
      return fmt::format("aircraft:{}:{}", a, b);
    }
  }
  return std::nullopt;
}

void apply_damage_applied_event(ClientState& state, StateServices& services, const protocol::DamageAppliedEvent& event,
                                std::optional<std::string_view> local_aircraft_id, bool& incoming_hit_sounded,
                                bool& outgoing_hit_sounded, std::string_view phase) {
  const auto* source_aircraft = std::get_if<protocol::DamageSourceAircraft>(&event.source);
  const std::string_view source = source_aircraft ? std::string_view(source_aircraft->aircraft_id) : "world";
  {
    const std::string tick_text = std::to_string(state.session.tick);
    const std::string source_account = id_text(event.source_account_id);
    const std::string target_account = id_text(event.target_account_id);
    const std::string amount = std::to_string(event.amount);
    write_attribution_trace(services, phase,
                            {{"tick", tick_text},
                             {"source_aircraft_id", source},
                             {"source_account_id", source_account},
                             {"target_aircraft_id", event.target_aircraft_id},
                             {"target_account_id", target_account},
                             {"amount", amount},
                             {"local_aircraft_id", local_aircraft_id ? *local_aircraft_id : "none"}});
  }
  set_status_text(state, fmt::format("{} damaged {}", source, event.target_aircraft_id));
  if (!local_aircraft_id) return;

  std::uint32_t hold = 0;
  if (state.weapons.kill_marker_tick) {
    const std::uint32_t elapsed = ticks_since(state.session.tick, *state.weapons.kill_marker_tick);
    if (elapsed < kKillMarkerTicks) hold = kKillMarkerTicks - elapsed;
  }
  if (event.target_aircraft_id == *local_aircraft_id) {
    if (event.amount != 0)
      merge_indicator(state.weapons.damage_in_indicator, state.session.tick, event.amount, hold, false);
    if (source_aircraft != nullptr && !incoming_hit_sounded) {
      services.audio_cues.push_back(AudioCue{kCueImpact, 0});
      incoming_hit_sounded = true;
    }
    state.weapons.hit_flash_countdown = kHitFlashTicks;
  }
  // Damage the local aircraft does to itself counts only as damage taken.
  if (source_aircraft != nullptr && source_aircraft->aircraft_id == *local_aircraft_id &&
      event.target_aircraft_id != *local_aircraft_id) {
    if (event.amount != 0)
      merge_indicator(state.weapons.hit_out_indicator, state.session.tick, event.amount, hold, true);
    if (!outgoing_hit_sounded) {
      services.audio_cues.push_back(AudioCue{kCueImpact, 0});
      outgoing_hit_sounded = true;
    }
  }
}

bool clear_member_aircraft_binding(ClientState& state, const StateServices& services, std::string_view aircraft_id) {
  const std::string id(aircraft_id);  // the caller's text may live in a table cleared below
  const std::string tick_text = std::to_string(state.session.tick);
  for (auto& [key, member] : state.session.members) {
    if (!member.aircraft_id || *member.aircraft_id != id) continue;
    write_attribution_trace(
        services, "clear_member_aircraft_binding",
        {{"tick", tick_text}, {"player_id", member.player_id}, {"callsign", member.callsign}, {"aircraft_id", id}});
    member.aircraft_id.reset();
  }
  erase_key(state.fleet.aircraft, id);
  erase_key(state.fleet.aircraft_update_ticks, id);
  erase_key(state.fleet.aircraft_trails, id);
  erase_key(state.presentation.aircraft, id);
  erase_key(state.presentation.trails, id);
  erase_key(state.fleet.remote_weapon_counts, id);
  erase_key(state.fleet.ground_contact_latches, id);
  erase_key(state.effects.smoke_emission_counters, id);
  std::erase_if(state.effects.deferred_weapon_events,
                [&](const DeferredWeaponEvent& e) { return e.aircraft_id == id; });
  std::erase_if(state.effects.deferred_presentation_events,
                [&](const DeferredPresentationEvent& e) { return deferred_event_aircraft_id(e) == id; });
  return state.presentation.store.tracks.erase(id) > 0;
}

}  // namespace tavu::state
