#pragma once
// One wheel squeak per touchdown of the local aircraft: a latch per aircraft
// is set when the squeak is queued and released only once no probe touches
// and the aircraft is well clear of the ground, so bounces stay silent.
#include <cstdint>

#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state {

inline constexpr std::string_view kGroundContactTraceVariable = "TAVU_GROUND_CONTACT_AUDIO_TRACE";
inline constexpr std::int32_t kGroundContactReleaseHeightMm = 5000;

void update_ground_contact_audio(AircraftRecord& fleet, const SessionRecord& session, StateServices& services);

}  // namespace tavu::state
