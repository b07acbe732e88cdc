// One thing the server's simulation decided in a tick, tagged by "type" and
// "payload": the element of the `events` list of a replicated update and of
// the `e` list of a movement update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/protocol/credit_events.h"
#include "client/protocol/damage_event.h"
#include "client/protocol/lifecycle_events.h"
#include "client/protocol/strike_events.h"

namespace tavu::protocol {

// Links an applied input to the player and the aircraft it concerns. The two ids are separate
// texts, so neither may be used in place of the other.
struct ControlInputAppliedEvent {
  std::string player_id;
  // May be missing from the document; player_id is the identification that has to be there.
  std::optional<std::uint64_t> account_id;
  std::string aircraft_id;
  // Like applied_input_seq in AircraftSnapshot, an empty value differs from sequence 0, so check
  // for presence before comparing it with a sent input.
  std::optional<std::uint32_t> input_seq;

  friend bool operator==(const ControlInputAppliedEvent&, const ControlInputAppliedEvent&) = default;
};

constexpr auto json_descriptor(json::For<ControlInputAppliedEvent>) {
  using R = ControlInputAppliedEvent;
  return json::record<R>("ControlInputAppliedEvent", json::required("player_id", &R::player_id),
                         json::defaulted("account_id", &R::account_id), json::required("aircraft_id", &R::aircraft_id),
                         json::defaulted("input_seq", &R::input_seq));
}

// Both members are required on the wire, so a reset always names its session and gives a reason
// text.
struct SessionResetEvent {
  std::string session_id;
  std::string reason;

  friend bool operator==(const SessionResetEvent&, const SessionResetEvent&) = default;
};

constexpr auto json_descriptor(json::For<SessionResetEvent>) {
  using R = SessionResetEvent;
  return json::record<R>("SessionResetEvent", json::required("session_id", &R::session_id),
                         json::required("reason", &R::reason));
}

// Alternatives in wire order; every variant carries its payload record.
struct AuthoritativeEvent
    : std::variant<ControlInputAppliedEvent, AircraftSpawnedEvent, AircraftDespawnedEvent, StructuralStrikeEvent,
                   DamageAppliedEvent, KillConfirmedEvent, AssistCreditedEvent, FatalityRecordedEvent,
                   AircraftCrashedEvent, SessionResetEvent> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<AuthoritativeEvent>) {
  // Names pair with the variant's alternatives by position: the third, "aircraft_despawned",
  // selects AircraftDespawnedEvent. A new event must take the same place in both lists, or a
  // payload would be read as the wrong record.
  return json::tagged_enum<AuthoritativeEvent>(
      "AuthoritativeEvent", json::variant("control_input_applied"), json::variant("aircraft_spawned"),
      json::variant("aircraft_despawned"), json::variant("structural_strike"), json::variant("damage_applied"),
      json::variant("kill_confirmed"), json::variant("assist_credited"), json::variant("fatality_recorded"),
      json::variant("aircraft_crashed"), json::variant("session_reset"));
}

// The list has a reader of its own besides the one for a single event, so a caller can read an
// update's events in one call.
TAVU_DECLARE_READERS(AuthoritativeEvent, authoritative_event)
TAVU_DECLARE_READERS(std::vector<AuthoritativeEvent>, authoritative_event_list)
TAVU_DECLARE_READERS(ControlInputAppliedEvent, control_input_applied_event)
TAVU_DECLARE_READERS(SessionResetEvent, session_reset_event)

}  // namespace tavu::protocol
