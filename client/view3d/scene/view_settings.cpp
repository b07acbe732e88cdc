#include "client/view3d/scene/view_settings.h"

#include "client/view3d/tuning/view_switches.h"

namespace tavu::view3d {

namespace {

void read_frame_values(ViewSettings& s, const support::EnvLookup& lookup) {
  s.terrain = read_terrain_settings(lookup);
  s.sky.banded = env_value_is_not_off(lookup, "TAVU_FAST_HORIZON_SKY");
  s.world_trails = env_flag_on_trimmed(lookup, "TAVU_WORLD_TRAILS");
  s.smoke_render = smoke_render_enabled(lookup);
  s.aircraft_wireframe = env_value_is_on(lookup, "TAVU_AIRCRAFT_WIREFRAME");
  s.pov_camera_debug = env_value_is_on(lookup, "TAVU_POV_CAMERA_DEBUG");
  s.pov_gun_calibration_debug = env_flag_on_trimmed(lookup, "TAVU_POV_GUN_CALIBRATION_DEBUG");
  s.render_stats = env_present(lookup, "TAVU_RENDER_STATS");
  s.debug_camera = support::env_text(lookup, "TAVU_DEBUG_CAMERA");
  s.ground_visual_diag = env_value_is_on(lookup, "TAVU_GROUND_VISUAL_DIAG");
  const std::uint64_t mod = env_unsigned_value(lookup, "TAVU_GROUND_VISUAL_DIAG_FRAME_MOD").value_or(15);
  s.ground_visual_diag_frame_mod = mod == 0 ? 15 : mod;
}

}  // namespace

ViewSettings read_view_settings(const support::EnvLookup& lookup) {
  ViewSettings s;
  read_frame_values(s, lookup);
  s.sky.ground_fill = read_ground_fill_settings(lookup);
  s.terrain_switches = read_terrain_stage_switches(lookup);
  s.mesh_shade = {read_aircraft_flat_shade_settings(lookup), read_aircraft_subpixel(lookup)};
  s.aircraft_edge_blend = read_aircraft_edge_blend_settings(lookup);
  return s;
}

ViewSettings frame_view_settings(const support::EnvLookup& lookup) {
  ViewSettings s;
  read_frame_values(s, lookup);
  s.sky.ground_fill = ground_fill_settings();
  s.terrain_switches = kept_terrain_stage_switches();
  s.mesh_shade = kept_mesh_shade(lookup);
  s.aircraft_edge_blend = aircraft_edge_blend_settings(lookup);
  return s;
}

}  // namespace tavu::view3d
