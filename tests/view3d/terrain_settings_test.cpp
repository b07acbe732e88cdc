// Terrain settings through injected lookups: the summary line, derived fog
// values, clamps of whole numbers and floats, the dependent defaults and the
// horizon clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/view3d/terrain/terrain_settings.h"
#include "tests/common/png_golden.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/sky_cameras.h"

namespace tavu::view3d {
namespace {

using testing_env::lookup_of;

TEST(TerrainSettingsSummary, DefaultLineMatchesTheStoredLine) {
  // Binary mode keeps line endings as stored. The comparison below is byte for byte, so a
  // translated line end would count as a difference.
  std::ifstream in(testing_golden::golden_root() / "view3d" / "terrain_env_default.txt", std::ios::binary);
  // Stops the test when the file cannot be opened; otherwise the summary would be compared with
  // empty text and the real cause would be harder to see.
  ASSERT_TRUE(in) << "missing terrain_env_default.txt";
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(format_terrain_settings_summary(lookup_of({}), false), stored.str());
}

TEST(TerrainSettingsSummary, ReflectsSwitchesAndRounding) {
  // The inputs pair parsing with printing: " off " is trimmed and prints 0, "+09" reads as 9
  // despite its sign and leading zero, 2.26 prints with one decimal as 2.3, and 0.126 with two as
  // 0.13. The last argument, true, gives ring_diag=1. Variables not set here print their defaults.
  const std::string line =
      format_terrain_settings_summary(lookup_of({{"TAVU_TERRAIN_RING_LOD", " off "},
                                                 {"TAVU_TERRAIN_RING_STRIDE_CELLS", "+09"},
                                                 {"TAVU_TERRAIN_RING_HYSTERESIS_BLOCKS", "2.26"},
                                                 {"TAVU_TERRAIN_FOG_MAX", "0.126"},
                                                 {"TAVU_TERRAIN_DISTANT_VISUAL", "ON"},
                                                 {"TAVU_TERRAIN_SKYLINE_SMOOTH", "false"},
                                                 {"TAVU_TERRAIN_FOOTPRINT_EDGE_FADE_MAX", "0.25"}}),
                                      true);
  EXPECT_EQ(line,
            "terrain_env ring_lod=0 ring_stride=9 ring0_mm=3000000 ring1_mm=12000000 morph_band_mm=900000 "
            "hysteresis_blocks=2.3 fog_start_mm=6000000 fog_end_mm=12000000 fog_max=0.13 water_fraction_min=0.95 "
            "ring_diag=1 distant_visual=1 far_lod=0 skyline_smooth=0 footprint_edge_fade_max=0.25");
}

// Fog end falls back to the ring 1 radius when unset, zero or negative, so -7 with a radius of
// 20000000 gives 20000000; a value that is too large stops at 40000000. Fog start defaults to
// 6000000 but stays below fog end, so an end of 5000000 pulls it to 4999999. Stride is held to 2
// through 16, ring 0 goes no lower than 1000000, and text that does not parse leaves the default.
TEST(TerrainSettingsRing, DerivedFogAndClamps) {
  struct Case {
    testing_env::Vars vars;
    float fog_start, fog_end;
    std::uint64_t stride;
    float ring0;
  };
  const Case cases[] = {
      {{}, 6000000, 12000000, 4, 3000000},
      {{{"TAVU_TERRAIN_RING1_RADIUS_MM", "5000000"}}, 4999999, 5000000, 4, 3000000},
      {{{"TAVU_TERRAIN_FOG_END_MM", "0"}}, 6000000, 12000000, 4, 3000000},
      {{{"TAVU_TERRAIN_FOG_END_MM", "-7"}, {"TAVU_TERRAIN_RING1_RADIUS_MM", "20000000"}},
       6000000,
       20000000,
       4,
       3000000},
      {{{"TAVU_TERRAIN_FOG_START_MM", "50000000"}}, 11999999, 12000000, 4, 3000000},
      {{{"TAVU_TERRAIN_FOG_END_MM", "99999999"}, {"TAVU_TERRAIN_FOG_START_MM", "x"}}, 6000000, 40000000, 4, 3000000},
      {{{"TAVU_TERRAIN_RING_STRIDE_CELLS", "1"}, {"TAVU_TERRAIN_RING0_RADIUS_MM", "5"}}, 6000000, 12000000, 2, 1000000},
      {{{"TAVU_TERRAIN_RING_STRIDE_CELLS", "40"}}, 6000000, 12000000, 16, 3000000},
      {{{"TAVU_TERRAIN_RING_STRIDE_CELLS", "four"}}, 6000000, 12000000, 4, 3000000},
  };
  for (const Case& c : cases) {
    const TerrainRingSettings s = read_terrain_ring_settings(lookup_of(c.vars));
    // begin() may be dereferenced only when there is an entry, so the defaults row needs its own
    // label. A row with two variables is labelled by whichever the container yields first.
    const std::string label = c.vars.empty() ? "defaults" : c.vars.begin()->first + "=" + c.vars.begin()->second;
    // Exact float comparison works because the expected values are whole numbers a float can hold;
    // below 2^24 (16777216) even the 1 mm gap between 11999999 and 12000000 survives.
    EXPECT_EQ(s.fog_start, c.fog_start) << label;
    EXPECT_EQ(s.fog_end, c.fog_end) << label;
    EXPECT_EQ(s.stride, c.stride) << label;
    EXPECT_EQ(s.ring0_radius, c.ring0) << label;
  }
}

// An unset filter radius is half the stride rounded down, and an unset envelope radius equals the
// stride. Clamping comes first: 99 becomes 16 and then gives 8 and 16. An explicit radius of 0 is
// kept, while 70 is cut to 16. The switch is strict about spelling: "1" enables it, mixed-case
// "On" does not.
TEST(TerrainSettingsDistantVisual, FilterAndEnvelopeFollowTheClampedStride) {
  struct Case {
    testing_env::Vars vars;
    std::uint64_t stride, filter, envelope;
    bool enabled;
  };
  const Case cases[] = {
      {{}, 4, 2, 4, false},
      {{{"TAVU_TERRAIN_DISTANT_VISUAL_STRIDE_CELLS", "9"}}, 9, 4, 9, false},
      {{{"TAVU_TERRAIN_DISTANT_VISUAL_STRIDE_CELLS", "99"}}, 16, 8, 16, false},
      {{{"TAVU_TERRAIN_DISTANT_VISUAL_FILTER_RADIUS_CELLS", "0"},
        {"TAVU_TERRAIN_DISTANT_VISUAL_ENVELOPE_RADIUS_CELLS", "70"},
        {"TAVU_TERRAIN_DISTANT_VISUAL", "1"}},
       4,
       0,
       16,
       true},
      {{{"TAVU_TERRAIN_DISTANT_VISUAL", "On"}}, 4, 2, 4, false},
  };
  for (const Case& c : cases) {
    const DistantVisualSettings s = read_distant_visual_settings(lookup_of(c.vars));
    EXPECT_EQ(s.stride, c.stride);
    EXPECT_EQ(s.filter_radius, c.filter);
    EXPECT_EQ(s.envelope_radius, c.envelope);
    EXPECT_EQ(s.enabled, c.enabled);
  }
}

TEST(TerrainSettingsSkyline, EffectiveFlagAndClamps) {
  const ViewProjection view = testing::sky_camera(0, 0, 640, 480);
  // Three values sit outside their ranges and move to the nearest bound: 1 drops to 0.98, 20 to
  // 16, and 0 rises to 0.001. The height scale is in range and checks that surrounding spaces are
  // trimmed.
  const auto plain = read_skyline_smooth_settings(view, false,
                                                  lookup_of({{"TAVU_TERRAIN_SKYLINE_SMOOTH_START_FRACTION", "1"},
                                                             {"TAVU_TERRAIN_SKYLINE_SMOOTH_RADIUS_CELLS", "20"},
                                                             {"TAVU_TERRAIN_SKYLINE_SMOOTH_HORIZON_BAND", "0"},
                                                             {"TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", " 2.5 "}}));
  EXPECT_TRUE(plain.enabled);
  EXPECT_TRUE(plain.cache);
  EXPECT_EQ(plain.start_fraction, 0.98f);
  EXPECT_EQ(plain.radius, 16u);
  EXPECT_EQ(plain.horizon_band, 0.001f);
  EXPECT_EQ(plain.visual_height_scale, 2.5f);
  // Exact equality ties smoothing to the same horizon that the clip test below expects for its own
  // view.
  EXPECT_EQ(plain.horizon_plane, horizon_plane(view));
  // Passing true switches smoothing off with no variable set; the next line shows the variable
  // doing the same while the argument is false.
  EXPECT_FALSE(read_skyline_smooth_settings(view, true, lookup_of({})).enabled);
  EXPECT_FALSE(read_skyline_smooth_settings(view, false, lookup_of({{"TAVU_TERRAIN_SKYLINE_SMOOTH", "0"}})).enabled);
  EXPECT_FALSE(
      read_skyline_smooth_settings(view, false, lookup_of({{"TAVU_TERRAIN_SKYLINE_SMOOTH_CACHE", "NO"}})).cache);
}

TEST(TerrainSettingsHorizonClip, MarginRoundsAndClamps) {
  const ViewProjection view = testing::sky_camera(3, 10, 640, 480);
  struct Case {
    std::optional<std::string> margin;
    std::int32_t expected;
  };
  // Halves round up, so 2.5 gives 3, and the result is held to 0 through 256. " 8" yields the
  // default 24 because a leading space is not accepted here, unlike for the height scale above.
  const Case cases[] = {{std::nullopt, 24}, {"2.5", 3}, {"300", 256}, {"-4", 0}, {" 8", 24}};
  for (const Case& c : cases) {
    testing_env::Vars vars;
    // Leaving the key out makes the nullopt row a truly unset variable.
    if (c.margin) vars["TAVU_TERRAIN_HORIZON_CLIP_MARGIN_PX"] = *c.margin;
    const TerrainHorizonClip clip = terrain_horizon_clip(view, read_terrain_settings(lookup_of(vars)));
    EXPECT_EQ(clip.margin, c.expected) << c.margin.value_or("<unset>");
    EXPECT_EQ(clip.plane, horizon_plane(view));
  }
  EXPECT_TRUE(terrain_horizon_clip_enabled(lookup_of({})));
  EXPECT_FALSE(terrain_horizon_clip_enabled(lookup_of({{"TAVU_TERRAIN_HORIZON_CLIP", "off"}})));
}

TEST(TerrainSettingsVisibleRadius, MaximumFollowsAMinimumOnlyWhenSet) {
  const auto unset =
      read_terrain_visible_radius_settings(lookup_of({{"TAVU_TERRAIN_VISIBLE_RADIUS_MIN_MM", "5000000"}}));
  // With only the minimum set, the maximum keeps its default of 4320000, even though that is below
  // the requested 5000000.
  EXPECT_EQ(unset.max_radius, 4320000.0f);
  const auto low = read_terrain_visible_radius_settings(
      lookup_of({{"TAVU_TERRAIN_VISIBLE_RADIUS_MIN_MM", "5000000"}, {"TAVU_TERRAIN_VISIBLE_RADIUS_MAX_MM", "100"}}));
  // Once the maximum is set explicitly, it is raised to the minimum: 100 becomes 5000000.
  EXPECT_EQ(low.max_radius, 5000000.0f);
  EXPECT_EQ(read_terrain_visible_radius_settings(lookup_of({{"TAVU_TERRAIN_VISIBLE_RADIUS_MAX_AGL_MM", "1"}})).max_agl,
            120001.0f);
}

}  // namespace
}  // namespace tavu::view3d
