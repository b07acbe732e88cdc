// The replay's display snapshot: what the frame composer shows in its
// status box and what the review checkpoint lines print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/replay/replay_load.h"

namespace tavu::replay {

struct ReplayPlaybackStatus {
  std::string label;  // the manifest's label, else its capture id
  std::uint32_t tick = 0;
  std::uint32_t first_tick = 0;
  std::uint32_t last_tick = 0;
  bool playing = false;
  std::string speed_label;
  std::optional<std::string> focus;
  bool degraded = false;  // flagged, or gaps listed
  std::uint64_t warning_count = 0;
  bool operator==(const ReplayPlaybackStatus&) const = default;
};

const std::string& replay_status_label(const ReplaySession& session);

ReplayPlaybackStatus replay_playback_status(const ReplaySession& session);

// The status as the frame composer's own record of the same fields (its
// `current_tick` and `focus_name`), so the composer needs no replay link and
// this area none to the composer: the caller names the record type.
template <typename View>
View replay_status_view(const ReplayPlaybackStatus& s) {
  View v;
  v.label = s.label;
  v.playing = s.playing;
  v.current_tick = s.tick;
  v.first_tick = s.first_tick;
  v.last_tick = s.last_tick;
  v.speed_label = s.speed_label;
  v.focus_name = s.focus;
  v.degraded = s.degraded;
  v.warning_count = s.warning_count;
  return v;
}

}  // namespace tavu::replay
