#pragma once
// Overlay test scenes: a cockpit frame context over a session state whose
// local aircraft sits at a known pose, with the camera at its eye, and
// helpers that place other aircraft at a range and bearing from it.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/overlays/view_overlays.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d::testing {

inline constexpr std::int32_t kOwnX = 0;
inline constexpr std::int32_t kOwnY = 0;
inline constexpr std::int32_t kOwnZ = 400000;

// A session with the local aircraft "own" (callsign "own") at (0, 0, 400 m),
// level and heading along yaw 0, ignition on since tick 0, session tick 100.
state::ClientState overlay_state();

// Adds an aircraft `range` mm from the own aircraft, `bearing_deg` to the
// right of its nose and `elevation_deg` above it, level, at rest.
void add_aircraft_at(state::ClientState& state, const std::string& id, float range, float bearing_deg,
                     float elevation_deg = 0, std::string callsign = "");

// A frame context in the cockpit camera looking forward from the own
// aircraft: canvas as given, the state's scene (`kept_scene`, so the state's
// last change comes before this call), the built-in assets, viewport 640 x
// 480 (or the given size), the frame's aircraft list filled.
ViewFrameContext cockpit_frame(ui2d::Canvas2D& canvas, const state::ClientState& state, std::uint32_t width = 640,
                               std::uint32_t height = 480);

// The cockpit camera looking forward, with the listed choices on
// (`&ViewOptions::lead_cue`, `&ViewOptions::nameplates`, ...).
inline ViewOptions cockpit_options(std::initializer_list<bool ViewOptions::*> on = {}) {
  ViewOptions options;
  options.camera_family = static_cast<std::uint8_t>(CameraKind::Pov);
  options.look_direction = kLookForward;
  for (bool ViewOptions::*choice : on) options.*choice = true;
  return options;
}

}  // namespace tavu::view3d::testing
