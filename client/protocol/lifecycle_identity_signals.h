// The lifecycle and identity streams of a replicated update: aircraft
// spawned, despawned or crashed, fatalities; members joined, updated or left.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "client/protocol/lifecycle_events.h"
#include "client/protocol/session_member.h"

namespace tavu::protocol {

// Alternatives in wire order.
struct LifecycleSignal
    : std::variant<AircraftSpawnedEvent, AircraftDespawnedEvent, FatalityRecordedEvent, AircraftCrashedEvent> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<LifecycleSignal>) {
  return json::tagged_enum<LifecycleSignal>("LifecycleSignal", json::variant("aircraft_spawned"),
                                            json::variant("aircraft_despawned"), json::variant("fatality_recorded"),
                                            json::variant("aircraft_crashed"));
}

// The variants of IdentitySignal, in wire order (its index()).
enum class IdentitySignalKind : std::uint8_t {
  MemberJoined,
  MemberUpdated,
  MemberLeft,
};

// Every variant carries the member's whole record; the variant is told by
// index() (IdentitySignalKind), not by the alternative's type.
struct IdentitySignal : std::variant<SessionMemberSnapshot, SessionMemberSnapshot, SessionMemberSnapshot> {
  using variant::variant;

  IdentitySignalKind kind() const { return static_cast<IdentitySignalKind>(index()); }
  const SessionMemberSnapshot& member() const {
    return std::visit([](const SessionMemberSnapshot& m) -> const SessionMemberSnapshot& { return m; },
                      static_cast<const variant&>(*this));
  }
};

constexpr auto json_descriptor(json::For<IdentitySignal>) {
  return json::tagged_enum<IdentitySignal>("IdentitySignal", json::variant("member_joined"),
                                           json::variant("member_updated"), json::variant("member_left"));
}

TAVU_DECLARE_READERS(LifecycleSignal, lifecycle_signal)
TAVU_DECLARE_READERS(std::vector<LifecycleSignal>, lifecycle_signal_list)
TAVU_DECLARE_READERS(IdentitySignal, identity_signal)
TAVU_DECLARE_READERS(std::vector<IdentitySignal>, identity_signal_list)

}  // namespace tavu::protocol
