/*
 * Looks things up for one frame's scene; results point into the scene or the caller's loaded
 * world, and null means no match.
 */
#include "client/scene/view_scene.h"

#include <algorithm>

#include "assets/canonical_world.h"

namespace tavu::scene {

const assets::CanonicalWorld* scene_world(const ViewScene& scene, const assets::CanonicalWorld* loaded) {
  if (loaded == nullptr || scene.world == nullptr || !scene.world->terrain_enabled || !scene.world->world_id) {
    return nullptr;
  }
  return *scene.world->world_id == loaded->definition.world_id ? loaded : nullptr;
}

const SceneAircraft* find_scene_aircraft(const ViewScene& scene, std::string_view id) {
  const auto it = std::lower_bound(scene.aircraft.begin(), scene.aircraft.end(), id,
                                   [](const SceneAircraft& a, std::string_view key) { return a.id < key; });
  // lower_bound stops at the first id not below the key, possibly a larger one, hence the equality
  // check.
  return it != scene.aircraft.end() && it->id == id ? &*it : nullptr;
}

}  // namespace tavu::scene
