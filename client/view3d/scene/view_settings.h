#pragma once
// The 3D view's switches and tuning values for one frame, in one record the
// frame entry fills before its first phase and hands down to every pass;
// nothing below the entry reads the environment. Most values are read anew
// at every frame's start, so a change takes effect on the next frame; the
// ones the view reads once per process are copied in from where they are
// kept, so a change to them needs a restart.

#include <cstdint>
#include <optional>
#include <string>

#include "client/view3d/passes/aircraft_edge_blend.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "support/env.h"

namespace tavu::view3d {

struct ViewSettings {
  // Read at every frame's start.
  TerrainSettings terrain;
  SkySettings sky;                                  // `banded`; its ground fill is kept
  bool world_trails = false;                        // TAVU_WORLD_TRAILS, trimmed, any letter case
  bool smoke_render = true;                         // TAVU_SMOKE_RENDER
  bool aircraft_wireframe = false;                  // TAVU_AIRCRAFT_WIREFRAME
  bool pov_camera_debug = false;                    // TAVU_POV_CAMERA_DEBUG
  bool pov_gun_calibration_debug = false;           // TAVU_POV_GUN_CALIBRATION_DEBUG, trimmed, any letter case
  bool render_stats = false;                        // TAVU_RENDER_STATS, present
  std::optional<std::string> debug_camera;          // TAVU_DEBUG_CAMERA as set
  bool ground_visual_diag = false;                  // TAVU_GROUND_VISUAL_DIAG
  std::uint64_t ground_visual_diag_frame_mod = 15;  // TAVU_GROUND_VISUAL_DIAG_FRAME_MOD, never 0

  // Kept from their first reading.
  TerrainStageSwitches terrain_switches;  // the diagnostics presence switches and the variant depth mode
  MeshShade mesh_shade;                   // the flat shading light and the subpixel switch
  AircraftEdgeBlendSettings aircraft_edge_blend;
  bool operator==(const ViewSettings&) const = default;
};

// Every value from `lookup`, the kept ones included: what a test or tool
// hands a pass to steer it without the process environment.
ViewSettings read_view_settings(const support::EnvLookup& lookup);

// The frame entry's record: the per-frame values from `lookup`, the kept ones
// as this process keeps them (read with `lookup` on first use
// where the view has always done so, else from the process environment).
ViewSettings frame_view_settings(const support::EnvLookup& lookup);

}  // namespace tavu::view3d
