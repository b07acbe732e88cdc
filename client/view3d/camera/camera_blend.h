#pragma once
// One frame of a view's camera: the smooth 0.728 s transition after a change
// of camera kind (smoothstep on eye, forward and up), the ground clamp that
// keeps outside cameras 8 m above the terrain, and the kind in effect while
// a blend into the cockpit runs (the old one until 82 % of the ease).

#include "client/view3d/camera/camera_transition.h"

namespace tavu::view3d {

struct BlendedCamera {
  CameraPose pose;
  CameraKind effective_kind = CameraKind::Chase;
};

// `target` is this frame's pose of `kind`; `delta` the time since the last frame.
BlendedCamera advance_camera_transition(CameraTransition& transition, const CameraPose& target, CameraKind kind,
                                        TimeSpan delta, const assets::CanonicalWorld* world);

// The eased progress of the transition: smoothstep of elapsed / duration
// capped at 1 (1 for a zero duration).
float camera_transition_ease(const CameraTransition& transition);

}  // namespace tavu::view3d
