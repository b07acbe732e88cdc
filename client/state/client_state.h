#pragma once
// The main thread's whole view of the game session as a few owned records:
// the session and world, the aircraft and their histories, the feed, the
// local weapons, the effects, the ownship prediction and the presentation.
// A file that reads one record includes that record's header alone. One per
// client run; never copied, passed by reference.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/state/aircraft_record.h"
#include "client/state/audio_cues.h"
#include "client/state/effects_record.h"
#include "client/state/feed_record.h"
#include "client/state/ownship_record.h"
#include "client/state/presentation_record.h"
#include "client/state/session_population.h"
#include "client/state/session_record.h"
#include "client/state/weapons_record.h"

namespace tavu::state {

struct StateServices;

using presentation::Duration;

struct ClientState {
  ClientState(std::string callsign, std::string bundle_source, std::filesystem::path bundle_root);
  ClientState(ClientState&&) noexcept;
  ClientState& operator=(ClientState&&) noexcept;
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;
  ~ClientState();

  SessionRecord session;
  AircraftRecord fleet;
  FeedRecord feed;
  LocalWeaponsRecord weapons;
  EffectsRecord effects;
  OwnshipRecord ownship;
  PresentationRecord presentation;
};

ClientState new_client_session_state(std::string callsign, std::string bundle_source,
                                     std::filesystem::path bundle_root);

// After a replay jump: drops what the jump left in the local lists.
void reset_session_lists(LocalWeaponsRecord& weapons, EffectsRecord& effects, AircraftRecord& fleet,
                         const SessionRecord& session, StateServices& services);

}  // namespace tavu::state
