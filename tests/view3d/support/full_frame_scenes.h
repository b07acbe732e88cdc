#pragma once
// Named whole-frame scenes over the built-in world: a session state that
// names the world (terrain on, every field's slots listed as intact), the
// frame's view options and environment, drawn by render_3d_view_frame with the
// program's phase table and the program's cockpit drawing in the overlay
// steps, through SDL's software renderer. As with the terrain scenes, the
// frame sees only the environment the scene and the caller give.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "client/state/client_state.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/scene/view_frame_context.h"
#include "tests/common/test_env.h"

namespace tavu::view3d::testing {

struct FullFrameScene {
  std::string name;
  state::ClientState state;  // its env is the scene's own variables
  ViewOptions options;       // the switches are read from `env` when the frame is drawn
  testing_env::Vars env;
};

// "takeoff_amanty": the own type_a on Amanty's first spawn slot, rolled out
// of the hangar pair that stands on the slot, seen from the chase camera,
// turned so the field's hangar rows are in view.
// "cockpit_forward": the type_a forward cockpit over Amanty, fully powered,
// the left gun's round of age 1 lighting the glow.
std::vector<std::string> full_frame_scene_names();
// `extra` adds to (and overrides) the scene's own variables.
std::expected<FullFrameScene, std::string> full_frame_scene(std::string_view name, const testing_env::Vars& extra = {});

struct FullFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // read back from the software renderer, ARGB
  RenderStats stats;                  // as the frame left them, before the overlay steps' lines
  std::vector<std::uint32_t> layer;   // the frame layer as the 3D phases left it
  std::vector<float> depths;          // the frame's depth buffer
};

// One whole frame of a named scene at width x height (the UI scale preset
// follows the size for the frame and is 0 again afterwards), drawn with the
// given pool's threads (none: the main thread alone), the terrain keeping its
// state in `terrain` (none: built afresh for the frame).
std::expected<FullFrame, std::string> render_full_frame_scene(std::string_view name, std::uint32_t width,
                                                              std::uint32_t height, const testing_env::Vars& extra = {},
                                                              RenderPool* pool = nullptr,
                                                              TerrainCaches* terrain = nullptr);

}  // namespace tavu::view3d::testing
