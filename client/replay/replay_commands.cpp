/*
 * Turns review commands into their text form and into changes on a running replay. Applying one
 * switches on its kind: pause, play and speed edit the session directly, while restart, scrub,
 * step and focus hand over to the seek and focus operations. The camera command writes through the
 * references in the view controls, so the run loop's own camera, rig and map flag change.
 */
#include "client/replay/replay_commands.h"

#include <fmt/format.h>

#include "client/replay/replay_focus.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_seek.h"
#include "client/state/client_state.h"
#include "client/state/status_line.h"

namespace tavu::replay {

// The cycle is not the numeric order: from BOMB (1) it goes to FOCUS (3), then back to POV (2), so
// adding one to the value would not give it.
CameraMode next_camera_mode(CameraMode mode) {
  switch (mode) {
    case CameraMode::Chase: return CameraMode::Bomb;
    case CameraMode::Bomb: return CameraMode::Focus;
    case CameraMode::Focus: return CameraMode::Pov;
    case CameraMode::Pov: return CameraMode::Chase;
  }
  // A byte outside the four reads as CHASE, as its label does.
  return CameraMode::Bomb;
}

// The value is printed with its sign, so a scrub of -5 seconds gives "scrub:-5".
std::string format_replay_command(const ReplayControlCommand& c) {
  switch (c.kind) {
    case ReplayCommandKind::Pause: return "pause";
    case ReplayCommandKind::Play: return "play";
    case ReplayCommandKind::Restart: return "restart";
    case ReplayCommandKind::Scrub: return fmt::format("scrub:{}", c.value);
    case ReplayCommandKind::Step: return fmt::format("step:{}", c.value);
    case ReplayCommandKind::Speed: return fmt::format("speed:{}", c.value);
    case ReplayCommandKind::SpeedReset: return "speed:reset";
    case ReplayCommandKind::Focus: return fmt::format("focus:{}", c.value);
    case ReplayCommandKind::CameraNext: return "camera:next";
  }
  // Reached only for a kind outside the enum, which apply_replay_command ignores.
  return "pause";
}

void apply_replay_command(const ReplayControlCommand& c, ReplaySession& session, state::ClientState& state,
                          state::StateServices& services, const ReplayViewControls& view) {
  switch (c.kind) {
    case ReplayCommandKind::Pause:
      // The remainder is cleared only when the state really changes; a repeated pause just sets
      // the text again.
      if (session.playing) {
        session.playing = false;
        session.tick_remainder = 0.0;
      }
      state::set_status_text(state.session, "replay pause");
      return;
    case ReplayCommandKind::Play:
      if (!session.playing) {
        session.playing = true;
        session.tick_remainder = 0.0;
      }
      state::set_status_text(state.session, "replay play");
      return;
    case ReplayCommandKind::Restart:
      restart_replay(session, state, services);
      state::set_status_text(state.session, "replay restart");
      return;
    case ReplayCommandKind::Scrub: scrub_replay_seconds(session, c.value, state, services); return;
    case ReplayCommandKind::Step: step_replay_ticks(session, c.value, state, services); return;
    case ReplayCommandKind::Speed:
      // Zero counts as a step up, and the size is ignored: 5 moves one speed, like 1.
      if (c.value >= 0) {
        session.speed_index = std::min(session.speed_index + 1, kReplaySpeedLast);
      } else if (session.speed_index > 0) {
        // An index past the last speed is first pulled to last + 1, so stepping down lands on the
        // last speed.
        session.speed_index = std::min(session.speed_index, kReplaySpeedLast + 1) - 1;
      }
      state::set_status_text(state.session, fmt::format("replay speed {}", replay_speed(session).label));
      return;
    case ReplayCommandKind::SpeedReset:
      session.speed_index = kReplaySpeedReset;
      state::set_status_text(state.session, "replay speed 1x");
      return;
    case ReplayCommandKind::Focus: cycle_replay_focus(session, state, c.value); return;
    case ReplayCommandKind::CameraNext: {
      view.camera = next_camera_mode(view.camera);
      // As after the V key in live play: no blend, no remembered pose, so
      // the new camera shows at once.
      view.camera_rig = view3d::CameraTransition{};
      // Both kinds are copied from the camera, so it must already hold the new mode.
      view.camera_rig.stored_kind = view.camera;
      view.camera_rig.previous_kind = view.camera;
      view.map_open = false;
      state::set_status_text(state.session, fmt::format("replay camera {}", view3d::camera_kind_label(view.camera)));
      return;
    }
  }
}

}  // namespace tavu::replay
