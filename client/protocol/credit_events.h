// Kill and assist credits for a destroyed aircraft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// One confirmed kill. Both aircraft are named by required ids, while either account id may be
// absent, so test the optionals before use.
struct KillConfirmedEvent {
  std::string attacker_aircraft_id;
  // An empty optional means no account id; 0 is a different value and does not stand for absence.
  std::optional<std::uint64_t> attacker_account_id;
  std::string victim_aircraft_id;
  std::optional<std::uint64_t> victim_account_id;

  friend bool operator==(const KillConfirmedEvent&, const KillConfirmedEvent&) = default;
};

// Found through the json::For tag: argument-dependent lookup searches the record's own namespace,
// so the overload has to stay in tavu::protocol.
constexpr auto json_descriptor(json::For<KillConfirmedEvent>) {
  using R = KillConfirmedEvent;
  // The wire keys are literals, separate from the member names. Renaming a member leaves the
  // format alone; changing a literal changes it.
  return json::record<R>("KillConfirmedEvent", json::required("attacker_aircraft_id", &R::attacker_aircraft_id),
                         json::defaulted("attacker_account_id", &R::attacker_account_id),
                         json::required("victim_aircraft_id", &R::victim_aircraft_id),
                         json::defaulted("victim_account_id", &R::victim_account_id));
}

// The shape of KillConfirmedEvent with the assistant in the attacker's place. It is a distinct
// type, so one credit cannot be passed as the other.
struct AssistCreditedEvent {
  std::string assistant_aircraft_id;
  std::optional<std::uint64_t> assistant_account_id;
  std::string victim_aircraft_id;
  std::optional<std::uint64_t> victim_account_id;

  friend bool operator==(const AssistCreditedEvent&, const AssistCreditedEvent&) = default;
};

constexpr auto json_descriptor(json::For<AssistCreditedEvent>) {
  using R = AssistCreditedEvent;
  return json::record<R>("AssistCreditedEvent", json::required("assistant_aircraft_id", &R::assistant_aircraft_id),
                         json::defaulted("assistant_account_id", &R::assistant_account_id),
                         json::required("victim_aircraft_id", &R::victim_aircraft_id),
                         json::defaulted("victim_account_id", &R::victim_account_id));
}

TAVU_DECLARE_READERS(KillConfirmedEvent, kill_confirmed_event)
TAVU_DECLARE_READERS(AssistCreditedEvent, assist_credited_event)

}  // namespace tavu::protocol
