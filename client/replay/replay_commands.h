// The review commands a replay takes from keys and from the scripted list,
// and their effect on the session, the status text and the main view's
// camera.
#pragma once

#include <cstdint>
#include <string>

#include "client/replay/replay_load.h"
#include "client/state/state_services.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/camera/camera_transition.h"

namespace tavu::state {
struct ClientState;
}  // namespace tavu::state

namespace tavu::replay {

// The main view's camera: CHASE 0, BOMB 1, POV 2, FOCUS 3.
using CameraMode = view3d::CameraKind;

// The camera after `mode` in the V-key cycle CHASE, BOMB, FOCUS, POV.
CameraMode next_camera_mode(CameraMode mode);

enum class ReplayCommandKind : std::uint8_t { Pause, Play, Restart, Scrub, Step, Speed, SpeedReset, Focus, CameraNext };

struct ReplayControlCommand {
  ReplayCommandKind kind = ReplayCommandKind::Pause;
  // Seconds (Scrub), ticks (Step), the step (Speed, only its sign counts;
  // -128..127), or the focus delta (Focus); 0 for the others.
  std::int32_t value = 0;

  static ReplayControlCommand pause() { return {ReplayCommandKind::Pause, 0}; }
  static ReplayControlCommand play() { return {ReplayCommandKind::Play, 0}; }
  static ReplayControlCommand restart() { return {ReplayCommandKind::Restart, 0}; }
  static ReplayControlCommand scrub(std::int32_t seconds) { return {ReplayCommandKind::Scrub, seconds}; }
  static ReplayControlCommand step(std::int32_t ticks) { return {ReplayCommandKind::Step, ticks}; }
  static ReplayControlCommand speed(std::int8_t step) { return {ReplayCommandKind::Speed, step}; }
  static ReplayControlCommand speed_reset() { return {ReplayCommandKind::SpeedReset, 0}; }
  static ReplayControlCommand focus(std::int32_t delta) { return {ReplayCommandKind::Focus, delta}; }
  static ReplayControlCommand camera_next() { return {ReplayCommandKind::CameraNext, 0}; }

  bool operator==(const ReplayControlCommand&) const = default;
};

// "pause", "play", "restart", "scrub:{}", "step:{}", "speed:{}",
// "speed:reset", "focus:{}", "camera:next".
std::string format_replay_command(const ReplayControlCommand& command);

// What the run loop owns and a command may change besides the session.
struct ReplayViewControls {
  CameraMode& camera;
  view3d::CameraTransition& camera_rig;
  bool& map_open;
};

// Applies one command; it never fails. Scrub, step and focus leave the status
// text to the operations they call; the others set "replay ..." texts.
void apply_replay_command(const ReplayControlCommand& command, ReplaySession& session, state::ClientState& state,
                          state::StateServices& services, const ReplayViewControls& view);

}  // namespace tavu::replay
