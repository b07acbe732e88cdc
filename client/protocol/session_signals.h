// The `signaling` member of the two session payloads: the whole signal state
// of a snapshot, or what one replicated tick adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/protocol/combat_signal.h"
#include "client/protocol/feed_message.h"
#include "client/protocol/lifecycle_identity_signals.h"
#include "client/protocol/session_member.h"

namespace tavu::protocol {

// The lifecycle state of one aircraft, tied to its pilot by id. The three flags are independent:
// reading rules out no combination, such as crashed while still spawned.
struct AircraftLifecycleSnapshot {
  std::string aircraft_id;
  std::string pilot_id;
  bool is_spawned = false;
  bool fatal = false;
  bool crashed = false;

  friend bool operator==(const AircraftLifecycleSnapshot&, const AircraftLifecycleSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<AircraftLifecycleSnapshot>) {
  using R = AircraftLifecycleSnapshot;
  // All five members are required, so a flag that is left out is an error and does not read as
  // false. In the array form the flags stand in this order, and swapping two here would go
  // unnoticed, since each is a bool.
  return json::record<R>("AircraftLifecycleSnapshot", json::required("aircraft_id", &R::aircraft_id),
                         json::required("pilot_id", &R::pilot_id), json::required("is_spawned", &R::is_spawned),
                         json::required("fatal", &R::fatal), json::required("crashed", &R::crashed));
}

struct AircraftCombatSnapshot {
  std::string aircraft_id;
  std::string pilot_id;
  // Both counts are kept as received; nothing here compares them with an earlier record, so
  // finding what changed is up to the caller.
  std::uint32_t primary_fire_count = 0;
  std::uint32_t secondary_release_count = 0;
  bool trigger_active = false;

  friend bool operator==(const AircraftCombatSnapshot&, const AircraftCombatSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<AircraftCombatSnapshot>) {
  using R = AircraftCombatSnapshot;
  // The two counts are adjacent numbers in the array form: ["a1", "p1", 12, 2, true] is 12 primary
  // shots, 2 secondary releases and an active trigger.
  return json::record<R>("AircraftCombatSnapshot", json::required("aircraft_id", &R::aircraft_id),
                         json::required("pilot_id", &R::pilot_id),
                         json::required("primary_fire_count", &R::primary_fire_count),
                         json::required("secondary_release_count", &R::secondary_release_count),
                         json::required("trigger_active", &R::trigger_active));
}

struct SessionSignalSnapshot {
  // Whole member records, the same type as SessionSnapshot::members. The update has IdentitySignal
  // entries under this name, so the two lists cannot be handled alike.
  std::vector<SessionMemberSnapshot> identity;
  std::vector<AircraftLifecycleSnapshot> lifecycle;
  std::vector<AircraftCombatSnapshot> combat;
  std::vector<SessionMemberStatsSnapshot> member_stats;

  friend bool operator==(const SessionSignalSnapshot&, const SessionSignalSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<SessionSignalSnapshot>) {
  using R = SessionSignalSnapshot;
  // The first three lists must be sent even when empty; a missing `member_stats` reads as an empty
  // list. So [[], [], []] equals a default-constructed snapshot.
  return json::record<R>("SessionSignalSnapshot", json::required("identity", &R::identity),
                         json::required("lifecycle", &R::lifecycle), json::required("combat", &R::combat),
                         json::defaulted("member_stats", &R::member_stats));
}

// `feed` comes before `member_stats`, also in the array form.
struct SessionSignalUpdate {
  // Signals and not records: the first three lists have other element types than their namesakes
  // in SessionSignalSnapshot. Only `member_stats` has the same type in both.
  std::vector<IdentitySignal> identity;
  std::vector<LifecycleSignal> lifecycle;
  std::vector<CombatSignal> combat;
  std::vector<FeedMessage> feed;
  std::vector<SessionMemberStatsSnapshot> member_stats;

  friend bool operator==(const SessionSignalUpdate&, const SessionSignalUpdate&) = default;
};

constexpr auto json_descriptor(json::For<SessionSignalUpdate>) {
  using R = SessionSignalUpdate;
  // Either of the last two lists may be missing and then reads as empty. In the array form, stats
  // without feed messages still need an empty list in the fourth place: [[], [], [], [], [...]].
  // With four entries the last one would be read as `feed`.
  return json::record<R>("SessionSignalUpdate", json::required("identity", &R::identity),
                         json::required("lifecycle", &R::lifecycle), json::required("combat", &R::combat),
                         json::defaulted("feed", &R::feed), json::defaulted("member_stats", &R::member_stats));
}

TAVU_DECLARE_READERS(SessionSignalSnapshot, session_signal_snapshot)
TAVU_DECLARE_READERS(SessionSignalUpdate, session_signal_update)
TAVU_DECLARE_READERS(AircraftLifecycleSnapshot, aircraft_lifecycle_snapshot)
TAVU_DECLARE_READERS(AircraftCombatSnapshot, aircraft_combat_snapshot)

}  // namespace tavu::protocol
