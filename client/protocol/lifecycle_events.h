// What the server decided about the life of an aircraft. Each record is the
// payload of the variant of the same wire name in AuthoritativeEvent and in
// LifecycleSignal. Reasons and causes are the server's free texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// The only aircraft record here that carries the pilot id. Despawn and crash give just the
// aircraft and perhaps an account, so code that needs the pilot then has to have kept it under the
// aircraft id.
struct AircraftSpawnedEvent {
  std::string aircraft_id;
  std::string pilot_id;
  // May be empty even though the pilot id is required, so it cannot serve as the pilot's key.
  std::optional<std::uint64_t> pilot_account_id;

  friend bool operator==(const AircraftSpawnedEvent&, const AircraftSpawnedEvent&) = default;
};

constexpr auto json_descriptor(json::For<AircraftSpawnedEvent>) {
  using R = AircraftSpawnedEvent;
  // The account id is the one entry not marked required, in line with its optional member.
  return json::record<R>("AircraftSpawnedEvent", json::required("aircraft_id", &R::aircraft_id),
                         json::required("pilot_id", &R::pilot_id),
                         json::defaulted("pilot_account_id", &R::pilot_account_id));
}

struct AircraftDespawnedEvent {
  std::string aircraft_id;
  std::optional<std::uint64_t> pilot_account_id;
  // Free text, so show or log it rather than branch on particular wordings.
  std::string reason;

  friend bool operator==(const AircraftDespawnedEvent&, const AircraftDespawnedEvent&) = default;
};

constexpr auto json_descriptor(json::For<AircraftDespawnedEvent>) {
  using R = AircraftDespawnedEvent;
  return json::record<R>("AircraftDespawnedEvent", json::required("aircraft_id", &R::aircraft_id),
                         json::defaulted("pilot_account_id", &R::pilot_account_id),
                         json::required("reason", &R::reason));
}

// Same keys as AircraftDespawnedEvent; another type, another meaning.
struct AircraftCrashedEvent {
  std::string aircraft_id;
  std::optional<std::uint64_t> pilot_account_id;
  std::string reason;

  friend bool operator==(const AircraftCrashedEvent&, const AircraftCrashedEvent&) = default;
};

// The keys equal those of AircraftDespawnedEvent, so once a record is read only its C++ type tells
// a crash from a despawn.
constexpr auto json_descriptor(json::For<AircraftCrashedEvent>) {
  using R = AircraftCrashedEvent;
  return json::record<R>("AircraftCrashedEvent", json::required("aircraft_id", &R::aircraft_id),
                         json::defaulted("pilot_account_id", &R::pilot_account_id),
                         json::required("reason", &R::reason));
}

// Keyed by player, not by aircraft. It holds no aircraft id, so it cannot be matched to a crash or
// despawn through one.
struct FatalityRecordedEvent {
  std::string player_id;
  std::optional<std::uint64_t> account_id;
  std::string cause;

  friend bool operator==(const FatalityRecordedEvent&, const FatalityRecordedEvent&) = default;
};

constexpr auto json_descriptor(json::For<FatalityRecordedEvent>) {
  using R = FatalityRecordedEvent;
  // The keys are `account_id` and `cause` here, where the aircraft records use `pilot_account_id`
  // and `reason`; do not copy entries between them unchanged.
  return json::record<R>("FatalityRecordedEvent", json::required("player_id", &R::player_id),
                         json::defaulted("account_id", &R::account_id), json::required("cause", &R::cause));
}

// Each line pairs with a TAVU_DEFINE_READERS line in lifecycle_events.cpp with the same type and
// name; a new record needs both.
TAVU_DECLARE_READERS(AircraftSpawnedEvent, aircraft_spawned_event)
TAVU_DECLARE_READERS(AircraftDespawnedEvent, aircraft_despawned_event)
TAVU_DECLARE_READERS(AircraftCrashedEvent, aircraft_crashed_event)
TAVU_DECLARE_READERS(FatalityRecordedEvent, fatality_recorded_event)

}  // namespace tavu::protocol
