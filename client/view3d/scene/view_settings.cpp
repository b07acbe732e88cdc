/*
 * Gathers the view's settings through environment lookups in two groups and merges them into one
 * ViewSettings. Switches and startup values are read separately, so a caller can refresh the first
 * and keep the second; the merge only copies and looks nothing up.
 */
#include "client/view3d/scene/view_settings.h"

#include "client/view3d/raster/render_pool.h"

namespace tavu::view3d {

ViewSwitches read_view_switches(const support::EnvLookup& lookup) {
  ViewSwitches s;
  s.terrain = read_terrain_settings(lookup);
  s.sky_banded = env_value_is_not_off(lookup, "TAVU_FAST_HORIZON_SKY");
  s.world_trails = env_flag_on_trimmed(lookup, "TAVU_WORLD_TRAILS");
  s.smoke_render = smoke_render_enabled(lookup);
  s.aircraft_wireframe = env_value_is_on(lookup, "TAVU_AIRCRAFT_WIREFRAME");
  s.pov_camera_debug = env_value_is_on(lookup, "TAVU_POV_CAMERA_DEBUG");
  s.pov_gun_calibration_debug = env_flag_on_trimmed(lookup, "TAVU_POV_GUN_CALIBRATION_DEBUG");
  s.render_stats = env_present(lookup, "TAVU_RENDER_STATS");
  s.debug_camera = support::env_text(lookup, "TAVU_DEBUG_CAMERA");
  s.ground_visual_diag = env_value_is_on(lookup, "TAVU_GROUND_VISUAL_DIAG");
  // Unset and 0 both end as 15, so the stored value is never 0; a setting of 4 stays 4.
  const std::uint64_t mod = env_unsigned_value(lookup, "TAVU_GROUND_VISUAL_DIAG_FRAME_MOD").value_or(15);
  s.ground_visual_diag_frame_mod = mod == 0 ? 15 : mod;
  return s;
}

ViewStartupSettings read_view_startup_settings(const support::EnvLookup& lookup, unsigned hardware_threads) {
  ViewStartupSettings s;
  s.ground_fill = read_ground_fill_settings(lookup);
  s.terrain_switches = read_terrain_stage_switches(lookup);
  // Filled by position, so the two reads must keep the order of the members they fill.
  s.mesh_shade = {read_aircraft_flat_shade_settings(lookup), read_aircraft_subpixel(lookup)};
  s.aircraft_edge_blend = read_aircraft_edge_blend_settings(lookup);
  s.render_threads = render_thread_count(lookup, hardware_threads);
  s.render_cpu_budget = render_cpu_budget(lookup);
  s.reticle_cue_log = read_reticle_cue_log_settings(lookup);
  return s;
}

// Thread count, CPU budget and cue log settings are not carried over and must be taken from
// startup directly. A new switch needs a copy here too, or the frame sees its default.
ViewSettings frame_view_settings(const ViewSwitches& switches, const ViewStartupSettings& startup) {
  ViewSettings s;
  s.terrain = switches.terrain;
  s.sky = {switches.sky_banded, startup.ground_fill};
  s.world_trails = switches.world_trails;
  s.smoke_render = switches.smoke_render;
  s.aircraft_wireframe = switches.aircraft_wireframe;
  s.pov_camera_debug = switches.pov_camera_debug;
  s.pov_gun_calibration_debug = switches.pov_gun_calibration_debug;
  s.render_stats = switches.render_stats;
  s.debug_camera = switches.debug_camera;
  s.ground_visual_diag = switches.ground_visual_diag;
  s.ground_visual_diag_frame_mod = switches.ground_visual_diag_frame_mod;
  s.terrain_switches = startup.terrain_switches;
  s.mesh_shade = startup.mesh_shade;
  s.aircraft_edge_blend = startup.aircraft_edge_blend;
  return s;
}

ViewSettings read_view_settings(const support::EnvLookup& lookup) {
  // The thread count of 1 cannot affect the result, since the merge leaves render_threads out.
  return frame_view_settings(read_view_switches(lookup), read_view_startup_settings(lookup, 1));
}

}  // namespace tavu::view3d
