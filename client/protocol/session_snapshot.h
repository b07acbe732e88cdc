// The two top-level state payloads of the update lane (and of replay
// keyframes and deltas): the whole session at one tick, and one later tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/authoritative_event.h"
#include "client/protocol/session_member.h"
#include "client/protocol/session_signals.h"
#include "client/protocol/world_runtime_snapshot.h"

namespace tavu::protocol {

// A missing `world` or `signaling` reads as the default-constructed record;
// null is refused for every member.
struct SessionSnapshot {
  std::string session_id;
  std::uint32_t tick = 0;
  std::vector<SessionMemberSnapshot> members;
  std::vector<AircraftSnapshot> aircraft;
  WorldRuntimeSnapshot world;
  SessionSignalSnapshot signaling;

  friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<SessionSnapshot>) {
  using R = SessionSnapshot;
  return json::record<R>("SessionSnapshot", json::required("session_id", &R::session_id),
                         json::required("tick", &R::tick), json::required("members", &R::members),
                         json::required("aircraft", &R::aircraft), json::defaulted("world", &R::world),
                         json::defaulted("signaling", &R::signaling));
}

struct SessionReplicatedUpdate {
  std::string session_id;
  std::uint32_t tick = 0;
  std::vector<AircraftSnapshot> aircraft;
  std::vector<AuthoritativeEvent> events;
  WorldRuntimeSnapshot world;
  SessionSignalUpdate signaling;

  friend bool operator==(const SessionReplicatedUpdate&, const SessionReplicatedUpdate&) = default;
};

constexpr auto json_descriptor(json::For<SessionReplicatedUpdate>) {
  using R = SessionReplicatedUpdate;
  return json::record<R>("SessionReplicatedUpdate", json::required("session_id", &R::session_id),
                         json::required("tick", &R::tick), json::required("aircraft", &R::aircraft),
                         json::required("events", &R::events), json::defaulted("world", &R::world),
                         json::defaulted("signaling", &R::signaling));
}

// Whether an update's world record carries anything (a world id, a default
// spawn field, a tuning mode other than "standard", a side or a field); one
// that carries nothing leaves the world runtime state as it is.
bool world_runtime_carries_state(const WorldRuntimeSnapshot& world);

TAVU_DECLARE_READERS(SessionSnapshot, session_snapshot)
TAVU_DECLARE_READERS(SessionReplicatedUpdate, session_replicated_update)

}  // namespace tavu::protocol
