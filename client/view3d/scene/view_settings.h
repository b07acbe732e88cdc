#pragma once
// The 3D view's switches and tuning values, in two records by when they are
// read, and the one record a frame hands down to every pass:
// - `ViewSwitches`: read by the view's owner at every frame's start and
//   handed in with the frame's options, so a change takes effect on the
//   next frame;
// - `ViewStartupSettings`: read once when the view is made and kept by it,
//   so a change needs a restart (or the view's setter);
// - `ViewSettings`: both, as the frame's passes read them.
// Nothing below the view's owner reads the environment during a frame.

#include <cstdint>
#include <optional>
#include <string>

#include "client/view3d/passes/aircraft_edge_blend.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/tuning/view_switches.h"
#include "support/env.h"

namespace tavu::view3d {

// Read at every frame's start.
struct ViewSwitches {
  TerrainSettings terrain;
  bool sky_banded = true;                           // TAVU_FAST_HORIZON_SKY
  bool world_trails = false;                        // TAVU_WORLD_TRAILS, trimmed, any letter case
  bool smoke_render = true;                         // TAVU_SMOKE_RENDER
  bool aircraft_wireframe = false;                  // TAVU_AIRCRAFT_WIREFRAME
  bool pov_camera_debug = false;                    // TAVU_POV_CAMERA_DEBUG
  bool pov_gun_calibration_debug = false;           // TAVU_POV_GUN_CALIBRATION_DEBUG, trimmed, any letter case
  bool render_stats = false;                        // TAVU_RENDER_STATS, present
  std::optional<std::string> debug_camera;          // TAVU_DEBUG_CAMERA as set
  bool ground_visual_diag = false;                  // TAVU_GROUND_VISUAL_DIAG
  std::uint64_t ground_visual_diag_frame_mod = 15;  // TAVU_GROUND_VISUAL_DIAG_FRAME_MOD, never 0
  bool operator==(const ViewSwitches&) const = default;
};
ViewSwitches read_view_switches(const support::EnvLookup& lookup);

// Read once when the view is made.
struct ViewStartupSettings {
  GroundFillSettings ground_fill;         // the sky's ground
  TerrainStageSwitches terrain_switches;  // the diagnostics presence switches and the variant depth mode
  MeshShade mesh_shade;                   // the flat shading light and the subpixel switch
  AircraftEdgeBlendSettings aircraft_edge_blend;
  // Threads that draw the view, the main thread counted (TAVU_RENDER_THREADS,
  // else the processors the process may use, at most 8).
  unsigned render_threads = 1;
  // Their processor-time budget (RenderPoolOptions::cpu_budget): none where
  // TAVU_RENDER_THREADS asks for a number.
  double render_cpu_budget = 0;
  ReticleCueLogSettings reticle_cue_log;
  bool operator==(const ViewStartupSettings&) const = default;
};
// `hardware_threads`: the processors the process may use.
ViewStartupSettings read_view_startup_settings(const support::EnvLookup& lookup, unsigned hardware_threads);

// What a frame's passes read.
struct ViewSettings {
  // Read at every frame's start.
  TerrainSettings terrain;
  SkySettings sky;  // `banded`; its ground fill is kept
  bool world_trails = false;
  bool smoke_render = true;
  bool aircraft_wireframe = false;
  bool pov_camera_debug = false;
  bool pov_gun_calibration_debug = false;
  bool render_stats = false;
  std::optional<std::string> debug_camera;
  bool ground_visual_diag = false;
  std::uint64_t ground_visual_diag_frame_mod = 15;

  // Kept from the view's start.
  TerrainStageSwitches terrain_switches;
  MeshShade mesh_shade;
  AircraftEdgeBlendSettings aircraft_edge_blend;
  bool operator==(const ViewSettings&) const = default;
};

// The frame's record from its switches and the view's kept settings.
ViewSettings frame_view_settings(const ViewSwitches& switches, const ViewStartupSettings& startup);

// Every value from `lookup`: what a test or tool hands a pass to steer it
// without a view.
ViewSettings read_view_settings(const support::EnvLookup& lookup);

}  // namespace tavu::view3d
