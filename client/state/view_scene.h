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
// terrain. The scene points into `state` and is valid until the state next
// changes.
scene::ViewScene build_view_scene(const ClientState& state, const assets::CanonicalWorld* loaded_world);

}  // namespace tavu::state
