#pragma once
// What the terrain drawers' tests share: a shading target over one list
// and its own drawing buffers and counters, with settings read from a fixed
// environment and no smoothing.

#include <vector>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_patch_shader.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "tests/common/test_env.h"

namespace tavu::view3d::testing {

struct ShadeBench {
  std::vector<ScreenTriangle> list;
  StampBuffer stamps;
  SkylineSmoothSettings smoothing;  // disabled
  TerrainDrawContext draw{stamps, smoothing};
  ViewProjection view;
  TerrainDrawScratch scratch;
  TerrainShadeTarget target;
  RenderStats stats;  // what the shading counts

  ShadeBench(const assets::CanonicalWorld& world, const ViewProjection& camera, bool skyline_diag = true,
             testing_env::Vars env = {})
      : view(camera) {
    target.list = &list;
    target.world = &world;
    target.view = &view;
    target.target = &view;
    target.draw = &draw;
    target.scratch = &scratch;
    target.skyline_diag = skyline_diag;
    target.terrain = read_terrain_settings(testing_env::lookup_of(std::move(env)));
  }
};

// The terrain knobs a fixed environment gives.
inline TerrainSettings terrain_settings_of(testing_env::Vars vars = {}) {
  return read_terrain_settings(testing_env::lookup_of(std::move(vars)));
}

}  // namespace tavu::view3d::testing
