/*
 * Copies a replay session's position, range, speed, focus and warnings into one value record that
 * no longer refers to the session.
 */
#include "client/replay/replay_status.h"

#include "client/replay/replay_playback.h"

namespace tavu::replay {

// Returns a reference into the session's manifest, valid only while that stays unchanged.
const std::string& replay_status_label(const ReplaySession& session) {
  return session.manifest.label ? *session.manifest.label : session.manifest.capture_id;
}

ReplayPlaybackStatus replay_playback_status(const ReplaySession& session) {
  const ReplayRange range = replay_playback_range(session);
  ReplayPlaybackStatus s;
  s.label = replay_status_label(session);
  s.tick = session.tick;
  s.first_tick = range.first;
  s.last_tick = range.last;
  s.playing = session.playing;
  s.speed_label = std::string(replay_speed(session).label);
  s.focus = session.focus;
  // Listed gaps mark a replay degraded even when the manifest's own flag is off.
  s.degraded = session.manifest.degraded || !session.manifest.gaps.empty();
  s.warning_count = session.warnings.size();
  return s;
}

}  // namespace tavu::replay
