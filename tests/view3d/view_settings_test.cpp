// The frame's settings record: each value from its variable through the
// view's readers, the record's own defaults equal to an empty environment's,
// and the split between the switches read every frame and the settings the
// view keeps from its start.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/view3d/raster/render_pool.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/test_env.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

TEST(ViewSettingsRecord, DefaultsAreAnEmptyEnvironmentsValues) {
  // Passes and tests that take a default record draw as an unset environment does.
  EXPECT_EQ(read_view_settings(lookup_of({})), ViewSettings{});
  EXPECT_EQ(read_terrain_settings(lookup_of({})), TerrainSettings{});
}

// Each row sets a single variable and leaves the rest unset, so a row cannot depend on another
// one.
TEST(ViewSettingsRecord, EachValueFollowsItsVariable) {
  struct Case {
    const char* name;
    const char* value;
    // A predicate per row lets one table check fields of different types and depths in the record.
    std::function<bool(const ViewSettings&)> holds;
  };
  // The variables do not share one way of reading. Most words are taken without regard to case or
  // outer blanks, and "maybe" leaves the sky at its default. The wireframe accepts "on" but not
  // "On", and the ground diagnostics accept "1" but not " 1". An empty value is enough to turn on
  // the render statistics and the ring diagnostics. The debug camera text is kept with its blanks.
  // Numbers out of range mostly go to the nearest limit, as 300 to 256 or -1 to 0, but a frame
  // modulus of 0 falls back to 15.
  const Case cases[] = {
      {"TAVU_FAST_HORIZON_SKY", " OFF ", [](const ViewSettings& s) { return !s.sky.banded; }},
      {"TAVU_FAST_HORIZON_SKY", "maybe", [](const ViewSettings& s) { return s.sky.banded; }},
      {"TAVU_WORLD_TRAILS", " YeS ", [](const ViewSettings& s) { return s.world_trails; }},
      {"TAVU_SMOKE_RENDER", " off ", [](const ViewSettings& s) { return !s.smoke_render; }},
      {"TAVU_AIRCRAFT_WIREFRAME", "on", [](const ViewSettings& s) { return s.aircraft_wireframe; }},
      {"TAVU_AIRCRAFT_WIREFRAME", "On", [](const ViewSettings& s) { return !s.aircraft_wireframe; }},
      {"TAVU_POV_CAMERA_DEBUG", "TRUE", [](const ViewSettings& s) { return s.pov_camera_debug; }},
      {"TAVU_POV_GUN_CALIBRATION_DEBUG", " Yes ", [](const ViewSettings& s) { return s.pov_gun_calibration_debug; }},
      {"TAVU_RENDER_STATS", "", [](const ViewSettings& s) { return s.render_stats; }},
      {"TAVU_DEBUG_CAMERA", " eye=1,2,3 ", [](const ViewSettings& s) { return s.debug_camera == " eye=1,2,3 "; }},
      {"TAVU_GROUND_VISUAL_DIAG", "1", [](const ViewSettings& s) { return s.ground_visual_diag; }},
      {"TAVU_GROUND_VISUAL_DIAG", " 1", [](const ViewSettings& s) { return !s.ground_visual_diag; }},
      {"TAVU_GROUND_VISUAL_DIAG_FRAME_MOD", "+7",
       [](const ViewSettings& s) { return s.ground_visual_diag_frame_mod == 7; }},
      {"TAVU_GROUND_VISUAL_DIAG_FRAME_MOD", "0",
       [](const ViewSettings& s) { return s.ground_visual_diag_frame_mod == 15; }},
      {"TAVU_TERRAIN_HORIZON_CLIP", "no", [](const ViewSettings& s) { return !s.terrain.horizon_clip; }},
      {"TAVU_TERRAIN_HORIZON_CLIP_MARGIN_PX", "300",
       [](const ViewSettings& s) { return s.terrain.horizon_clip_margin == 256.0f; }},
      {"TAVU_TERRAIN_SOLID_RADIUS_FRACTION", "0.5",
       [](const ViewSettings& s) { return s.terrain.solid_radius_fraction == 0.5f; }},
      {"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", " 2 ",
       [](const ViewSettings& s) { return s.terrain.visual_height_scale == 2.0f; }},
      {"TAVU_RIVER_RENDER_MODE", "none", [](const ViewSettings& s) { return s.terrain.river_mode == kRiverOff; }},
      {"TAVU_TERRAIN_FAR_FADE", "OFF", [](const ViewSettings& s) { return !s.terrain.fade.far_fade; }},
      {"TAVU_TERRAIN_FAR_FADE_MAX", "7", [](const ViewSettings& s) { return s.terrain.fade.far_fade_max == 1.0f; }},
      {"TAVU_TERRAIN_FOOTPRINT_EDGE_FADE_MAX", "0.25",
       [](const ViewSettings& s) { return s.terrain.fade.footprint_edge_fade_max == 0.25f; }},
      {"TAVU_TERRAIN_SKYLINE_EDGE_BLEND", "yes",
       [](const ViewSettings& s) { return s.terrain.skyline_edge_blend.enabled; }},
      {"TAVU_TERRAIN_SKYLINE_SMOOTH", "0", [](const ViewSettings& s) { return !s.terrain.skyline.enabled; }},
      {"TAVU_TERRAIN_VISIBLE_RADIUS_MAX_AGL_MM", "1",
       [](const ViewSettings& s) { return s.terrain.visible_radius.max_agl == 120001.0f; }},
      {"TAVU_TERRAIN_RING_LOD", " off ", [](const ViewSettings& s) { return !s.terrain.ring.ring_mode; }},
      {"TAVU_TERRAIN_DISTANT_VISUAL", "1", [](const ViewSettings& s) { return s.terrain.distant.enabled; }},
      {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_G", "300",
       [](const ViewSettings& s) { return s.sky.ground_fill.bottom[1] == 255; }},
      {"TAVU_TERRAIN_RING_DIAG", "", [](const ViewSettings& s) { return s.terrain_switches.ring_diag; }},
      {"TAVU_TERRAIN_VARIANT_DEPTH", " view ",
       [](const ViewSettings& s) { return s.terrain_switches.variant == VariantDepthMode::View; }},
      {"TAVU_AIRCRAFT_SUBPIXEL", " 0 ", [](const ViewSettings& s) { return !s.mesh_shade.subpixel; }},
      {"TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT", "-1",
       [](const ViewSettings& s) { return s.mesh_shade.light.ambient == 0.0f; }},
      {"TAVU_AIRCRAFT_EDGE_BLEND_STRENGTH", "0.5",
       [](const ViewSettings& s) { return s.aircraft_edge_blend.edge_strength == 0.5f; }},
  };
  for (const Case& c : cases) {
    // The message repeats the variable with its value in quotes, so that blanks in a failing row
    // can be seen.
    EXPECT_TRUE(c.holds(read_view_settings(lookup_of({{c.name, c.value}})))) << c.name << "=\"" << c.value << "\"";
  }
}

TEST(ViewSettingsRecord, TheFrameTakesItsSwitchesAndTheViewsKeptSettings) {
  // The first two variables belong to the switches read every frame, the other five to the
  // settings kept from the start. One environment thus serves both directions of the test.
  const testing_env::Vars changed = {{"TAVU_FAST_HORIZON_SKY", "off"},
                                     {"TAVU_TERRAIN_FOG_MAX", "0.25"},
                                     {"TAVU_TERRAIN_RING_DIAG", ""},
                                     {"TAVU_AIRCRAFT_SUBPIXEL", "0"},
                                     {"TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT", "0.1"},
                                     {"TAVU_AIRCRAFT_EDGE_BLEND_STRENGTH", "0.9"},
                                     {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_R", "1"}};
  // Each half is read once from the empty and once from the changed environment, so that the
  // frames below can mix an old half with a new one.
  const ViewSwitches switches_before = read_view_switches(lookup_of({}));
  const ViewSwitches switches_after = read_view_switches(lookup_of(changed));
  // The processor count is the same in both readings, so only the variables can make the two kept
  // records differ.
  const ViewStartupSettings kept_before = read_view_startup_settings(lookup_of({}), 4);
  const ViewStartupSettings kept_after = read_view_startup_settings(lookup_of(changed), 4);
  const ViewSettings unchanged = frame_view_settings(switches_before, kept_before);

  // A frame whose switches changed sees the change ...
  const ViewSettings next_frame = frame_view_settings(switches_after, kept_before);
  EXPECT_TRUE(unchanged.sky.banded);
  EXPECT_FALSE(next_frame.sky.banded);
  EXPECT_EQ(next_frame.terrain, read_terrain_settings(lookup_of(changed)));
  // The equality above would also hold if the fog variable were ignored by both readers; this line
  // shows that it has an effect.
  EXPECT_NE(next_frame.terrain, unchanged.terrain);
  // ... but not of what the view kept from its start.
  EXPECT_EQ(next_frame.mesh_shade, unchanged.mesh_shade);
  EXPECT_EQ(next_frame.aircraft_edge_blend, unchanged.aircraft_edge_blend);
  // Despite its name, this part is among the kept settings: the ring diagnostics variable is set
  // in the new environment, but the frame does not follow it.
  EXPECT_EQ(next_frame.terrain_switches, unchanged.terrain_switches);
  // The sky record has two sources: banded follows the switches of each frame, while the ground
  // fill stays as it was at the start.
  EXPECT_EQ(next_frame.sky.ground_fill, unchanged.sky.ground_fill);

  // Kept settings read elsewhere change those alone.
  const ViewSettings restarted = frame_view_settings(switches_before, kept_after);
  EXPECT_TRUE(restarted.sky.banded);
  // The terrain stays as it was although the fog variable is set in the environment behind
  // kept_after, because terrain comes from the switches alone.
  EXPECT_EQ(restarted.terrain, unchanged.terrain);
  EXPECT_FALSE(restarted.mesh_shade.subpixel);
  EXPECT_EQ(restarted.mesh_shade.light.ambient, 0.1f);
  EXPECT_EQ(restarted.aircraft_edge_blend.edge_strength, 0.9f);
  // The variable is set to an empty text, which counts as on.
  EXPECT_TRUE(restarted.terrain_switches.ring_diag);
  EXPECT_EQ(restarted.sky.ground_fill.bottom[0], 1);
}

TEST(ViewSettingsRecord, StartUpThreadsAndCueLog) {
  struct Case {
    testing_env::Vars env;
    unsigned hardware;
    unsigned threads;
    double cpu_budget;  // asked-for threads draw wherever they are quicker
  };
  // Without a request the count follows the processors up to 8. A request may exceed them: 12
  // threads on 4 processors stay 12. 999 is cut to the maximum but still counts as a request, so
  // its budget is 0, whereas "0" is treated like no request and keeps the default budget.
  const Case cases[] = {
      {{}, 4, 4, kDefaultRenderCpuBudget},
      {{}, 32, 8, kDefaultRenderCpuBudget},  // the processors, at most 8
      {{{"TAVU_RENDER_THREADS", "1"}}, 32, 1, 0},
      {{{"TAVU_RENDER_THREADS", "12"}}, 4, 12, 0},
      {{{"TAVU_RENDER_THREADS", "0"}}, 2, 2, kDefaultRenderCpuBudget},  // not a count: the processors
      {{{"TAVU_RENDER_THREADS", "999"}}, 2, kMaxRenderThreads, 0},
  };
  for (const Case& c : cases) {
    const ViewStartupSettings s = read_view_startup_settings(lookup_of(c.env), c.hardware);
    EXPECT_EQ(s.render_threads, c.threads);
    // The budget is checked along with the count, because the count alone does not tell a request
    // from the default: 2 threads could come from either.
    EXPECT_EQ(s.render_cpu_budget, c.cpu_budget);
  }
  const ViewStartupSettings off = read_view_startup_settings(lookup_of({{"TAVU_RETICLE_CUE_LOG_PATH", "x.log"}}), 1);
  // A path alone does not turn the log on, and it is not stored either: the whole record equals
  // the default one.
  EXPECT_EQ(off.reticle_cue_log, ReticleCueLogSettings{});
  const ViewStartupSettings on = read_view_startup_settings(
      lookup_of({{"TAVU_RETICLE_CUE_LOG", " Yes "}, {"TAVU_RETICLE_CUE_LOG_PATH", "x.log"}}), 1);
  EXPECT_EQ(on.reticle_cue_log, (ReticleCueLogSettings{true, "x.log"}));
  // Turning the log on without naming a path gives the default path, so an enabled log has
  // somewhere to write.
  EXPECT_EQ(read_view_startup_settings(lookup_of({{"TAVU_RETICLE_CUE_LOG", "1"}}), 1).reticle_cue_log.path,
            kDefaultReticleCueLogPath);
}

}  // namespace
}  // namespace tavu::view3d
