/*
 * Turns a scene name into a world, a camera pose and a set of variables, then draws it in memory.
 * terrain_scene derives the pose from the world's own data, render_terrain_scene merges the
 * caller's variables over the scene's, and render_scene_frame draws the sky, then the terrain, and
 * presents the layer. Errors travel back as text, and a failed pass keeps the later ones from
 * running. The scene merely points at the world, while the terrain caches belong to the caller and
 * can carry over between frames.
 */
#include "tests/view3d/support/terrain_scenes.h"

#include <algorithm>
#include <cmath>

#include "assets/terrain_queries.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d::testing {
namespace {

constexpr float kDegree = 3.14159265f / 180.0f;

float ground_at(const assets::CanonicalWorld& world, float x, float y) {
  return assets::terrain_height_flattened(world, x, y).height;
}

// Points into the object behind builtin_assets, and a scene keeps the address of the world inside
// it, so that object must outlive every scene.
const client_assets::LoadedWorld* loaded_world() {
  const auto& assets = builtin_assets();
  return assets.world ? &*assets.world : nullptr;
}

}  // namespace

ViewProjection scene_camera(Vec3 eye, float heading_deg, float pitch_deg, std::uint32_t width, std::uint32_t height) {
  const float h = heading_deg * kDegree, p = pitch_deg * kDegree;
  const float ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p);
  ViewProjection v;
  v.viewport_width = width;
  v.viewport_height = height;
  v.eye = eye;
  v.forward = {cp * ch, cp * sh, sp};
  // Right stays horizontal at any pitch, so unlike look_at this also works straight up or down.
  // Heading 0 and pitch 0 give forward (1, 0, 0), right (0, -1, 0) and up (0, 0, 1).
  v.right = {sh, -ch, 0};
  v.up = {-sp * ch, -sp * sh, cp};
  v.focal_x = static_cast<float>(width) / 640.0f * 350.0f;
  v.focal_y = static_cast<float>(height) / 480.0f * 317.0f;
  return v;
}

std::vector<std::string> terrain_scene_names() {
  return {"terrain_takeoff", "terrain_river_low_pass", "terrain_high_plain"};
}

std::expected<TerrainScene, std::string> terrain_scene(std::string_view name, std::uint32_t width,
                                                       std::uint32_t height) {
  const client_assets::LoadedWorld* loaded = loaded_world();
  if (loaded == nullptr) return std::unexpected("the built-in world did not load");
  const assets::CanonicalWorld& world = loaded->canonical_world;
  TerrainScene scene;
  scene.name = std::string(name);
  scene.world = &world;
  scene.rivers_present = loaded->rivers && !loaded->rivers->empty();
  if (name == "terrain_takeoff") {
    // The west end of Amanty's flattened field, 3 m up, looking east along the runway.
    const auto zone = std::find_if(world.flatten_zones.begin(), world.flatten_zones.end(), [](const auto& z) {
      // The zone is recognised by its exact centre in millimetres, so moving it in the world data
      // makes this scene fail with an error.
      return z.center_x_mm == -2400000 && z.center_y_mm == -3150000;
    });
    if (zone == world.flatten_zones.end()) return std::unexpected("no flatten zone at Amanty");
    // Starts 30 m inside the zone's west edge: with a half extent of 1,000,000 mm, x would be
    // -2,400,000 - 1,000,000 + 30,000 = -3,370,000.
    const float x = static_cast<float>(zone->center_x_mm - zone->half_extent_x_mm + 30000);
    const float y = static_cast<float>(zone->center_y_mm);
    scene.view = scene_camera({x, y, ground_at(world, x, y) + 3000.0f}, 0.0f, 0.0f, width, height);
    return scene;
  }
  if (name == "terrain_river_low_pass") {
    if (!loaded->rivers || loaded->rivers->empty()) return std::unexpected("the built-in world has no rivers");
    // Longest means the most points, not the greatest distance; among equals the first river wins.
    const auto longest =
        std::max_element(loaded->rivers->begin(), loaded->rivers->end(),
                         [](const auto& a, const auto& b) { return a.points.size() < b.points.size(); });
    if (longest->points.size() < 2) return std::unexpected("the longest river has fewer than two points");
    const auto& a = longest->points[0];
    const auto& b = longest->points[1];
    // Dividing radians by kDegree gives degrees, which scene_camera expects. A second point
    // equally far east and north of the first gives a heading of 45.
    const float heading = std::atan2(b.y - a.y, b.x - a.x) / kDegree;
    scene.view = scene_camera({a.x, a.y, ground_at(world, a.x, a.y) + 60000.0f}, heading, -5.0f, width, height);
    return scene;
  }
  if (name == "terrain_high_plain") {
    const auto& g = world.terrain_grid;
    // The middle of the grid: n samples span n - 1 cells, and the bias shifts grid coordinates to
    // world ones. With 641 samples of 150,000 mm cells, x is 640 * 150,000 / 2 = 48,000,000 minus
    // the bias.
    const float x = (static_cast<float>(g.width - 1) * static_cast<float>(g.cell_size_mm)) / 2.0f -
                    static_cast<float>(g.world_x_bias_mm);
    const float y = (static_cast<float>(g.height - 1) * static_cast<float>(g.cell_size_mm)) / 2.0f -
                    static_cast<float>(g.world_y_bias_mm);
    scene.view = scene_camera({x, y, ground_at(world, x, y) + 2000000.0f}, 90.0f, -20.0f, width, height);
    scene.env = {{"TAVU_TERRAIN_RING_LOD", "off"}, {"TAVU_TERRAIN_DISTANT_VISUAL", "on"}};
    return scene;
  }
  return std::unexpected("unknown scene \"" + std::string(name) + "\"");
}

std::expected<SceneFrame, std::string> render_scene_frame(TerrainCaches& caches, const assets::CanonicalWorld* world,
                                                          bool rivers_present, const ViewProjection& view,
                                                          const testing_env::Vars& env, RenderPool* pool) {
  const std::uint32_t width = view.viewport_width, height = view.viewport_height;
  if (width == 0 || height == 0) return std::unexpected("empty target");
  // Settings come from `env` through the lookup, so the caller has to pass every variable that
  // should count.
  const ViewSettings settings = read_view_settings(testing_env::lookup_of(env));
  testing_canvas::SoftwareCanvas sw(static_cast<int>(width), static_cast<int>(height));
  sw.clear_black();
  OverlayTextureCache cache = new_overlay_texture_cache(sw.canvas());
  const ViewportRect viewport = view.viewport();

  Renderer renderer;
  renderer.reset_frame_layer(width, height);
  renderer.set_single_layer(true);
  PresentResult result = with_pass_layer(renderer, width, height, true, [&](PixelLayer& layer) {
    return draw_sky_layer(renderer, layer, sw.canvas(), cache, world, view, viewport, settings.sky);
  });
  // Terrain is drawn over the sky, so it runs only once the sky pass has succeeded; otherwise the
  // sky's error stays in `result` and is returned below.
  if (result) {
    renderer.reset_frame_depth(width, height);
    const TerrainPhaseInput input{world, rivers_present, view, viewport, pool};
    renderer.set_phase(static_cast<std::uint8_t>(RenderPhase::Terrain));
    result = render_terrain_phase(renderer, caches, input, sw.canvas(), cache, settings.terrain,
                                  settings.terrain_switches, settings.sky.ground_fill);
  }
  SceneFrame frame;
  frame.layer = renderer.frame_layer();
  frame.depth = renderer.depth();
  frame.stats = renderer.stats();
  // Copied element by element because the renderer is local and its sample list goes away on
  // return.
  frame.skyline_samples.assign(renderer.skyline_samples().kept().begin(), renderer.skyline_samples().kept().end());
  if (!result) { return std::unexpected(result.error()); }
  if (auto presented = present_frame_layer(renderer, cache, sw.canvas(), viewport); !presented) {
    return std::unexpected(presented.error());
  }
  // Read after presenting; before that the canvas does not yet hold the finished layer.
  frame.presented = sw.pixels();
  return frame;
}

std::expected<SceneFrame, std::string> render_terrain_scene(TerrainCaches& caches, std::string_view name,
                                                            std::uint32_t width, std::uint32_t height,
                                                            const testing_env::Vars& extra) {
  auto scene = terrain_scene(name, width, height);
  if (!scene) return std::unexpected(scene.error());
  testing_env::Vars env = scene->env;
  // Assigning by key lets the caller win: passing TAVU_TERRAIN_RING_LOD as "on" to
  // terrain_high_plain replaces its "off" and leaves its other variable alone.
  for (const auto& [k, v] : extra) env[k] = v;
  return render_scene_frame(caches, scene->world, scene->rivers_present, scene->view, env);
}

}  // namespace tavu::view3d::testing
