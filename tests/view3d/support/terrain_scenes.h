#pragma once
// Named terrain scenes rendered headlessly: the sky pass and the terrain
// phase into the frame layer in single-layer mode, with the camera pose
// given directly, then presented once through SDL's software renderer. The
// frame sees only the environment the scene and the caller give (also for
// the switches the product reads once), so a developer's TAVU_* variables
// cannot change a picture.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assets/canonical_world.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/raster/view_projection.h"
#include "tests/common/test_env.h"

namespace tavu::view3d::testing {

struct TerrainScene {
  std::string name;
  const assets::CanonicalWorld* world = nullptr;
  bool rivers_present = false;
  ViewProjection view;
  testing_env::Vars env;  // the scene's own variables
};

// "terrain_takeoff", "terrain_river_low_pass", "terrain_high_plain".
std::vector<std::string> terrain_scene_names();
std::expected<TerrainScene, std::string> terrain_scene(std::string_view name, std::uint32_t width,
                                                       std::uint32_t height);

// A camera at `eye`, heading in degrees counter-clockwise from +x (east),
// pitched up by `pitch`, with the reference focal lengths.
ViewProjection scene_camera(Vec3 eye, float heading_deg, float pitch_deg, std::uint32_t width, std::uint32_t height);

struct SceneFrame {
  PixelLayer layer;                      // the frame layer, ARGB
  std::vector<float> depth;              // the depth scratch after the terrain phase
  std::vector<std::uint32_t> presented;  // read back from the software renderer
  RenderStats stats;
  std::vector<SkylineDiagSample> skyline_samples;  // the frame's clip offender list
};

// One frame of sky and terrain, the terrain keeping its state in `caches`
// and drawn with the pool's threads (none: the calling thread alone).
// `env` is the whole environment the frame sees.
std::expected<SceneFrame, std::string> render_scene_frame(TerrainCaches& caches, const assets::CanonicalWorld* world,
                                                          bool rivers_present, const ViewProjection& view,
                                                          const testing_env::Vars& env, RenderPool* pool = nullptr);
// A named scene; `extra` adds to (and overrides) the scene's own variables.
std::expected<SceneFrame, std::string> render_terrain_scene(TerrainCaches& caches, std::string_view name,
                                                            std::uint32_t width, std::uint32_t height,
                                                            const testing_env::Vars& extra = {});

}  // namespace tavu::view3d::testing
