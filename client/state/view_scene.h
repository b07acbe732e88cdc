#pragma once
// The one place the session becomes the 3D view's scene: the view's own
// questions about the session (which record of each aircraft is drawn, whose
// aircraft is own, which one the cameras follow, where a bomb would land)
// are settled here, so every pass of the view reads the same answers.
#include "client/scene/view_scene.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::state {

struct ClientState;

// `loaded_world` is the content's world, or none; the scene's world choice
// (`scene::scene_world`) decides whether the bomb prediction runs over its
// terrain. `bomb_sight`: the frame is seen from the bomb camera, the one
// reader of the predicted impact; without it the prediction is skipped (it
// walks the bomb's fall tick by tick). The scene points into `state` and is
// valid until the state next changes.
scene::ViewScene build_view_scene(const ClientState& state, const assets::CanonicalWorld* loaded_world,
                                  bool bomb_sight = true);

}  // namespace tavu::state
