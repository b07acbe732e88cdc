#pragma once
// The game's rules for the player's requests that the client settles before
// anything is sent: when a refused spawn is asked for again, whether a spawn
// or a bomb load may be asked for, and the status text of each outcome. The
// shell sends what these allow and shows the text once the command went out.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/state/client_state.h"

namespace tavu::state {

// Bombs an aircraft can carry; a load request beyond it is refused locally.
inline constexpr std::uint8_t kBombLoadoutCapacity = 4;

inline constexpr std::string_view kLoadBombCommand = "load_bomb";
inline constexpr std::string_view kLoadBombRequestedText = "load bomb requested";

// This frame's spawn step. The retry clock runs whether or not the player
// pressed anything: once its tick has come it is set again and a retry is
// due. A request for a full field is refused on the status line. The text
// to show once a spawn request went out, or none when none is to be sent.
std::optional<std::string_view> take_spawn_step(SessionRecord& session, bool requested);

// True when a bomb load may be asked for; otherwise the refusal is on the
// status line.
bool may_request_bomb_load(SessionRecord& session, const AircraftRecord& fleet);

}  // namespace tavu::state
