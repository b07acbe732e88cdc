/*
 * Turns environment text, reached through a lookup the caller passes in, into the terrain's
 * settings records. The small readers each fill one record, and read_terrain_settings gathers them
 * into the record a frame works from. Some values are derived from ones read just before them, so
 * the order of lines inside a reader matters. Two steps need the frame's view and are kept apart
 * from the reading: the horizon plane for skyline smoothing and the one for the horizon clip.
 * Nothing is stored here between calls, so a changed environment shows up at the next read.
 */
#include "client/view3d/terrain/terrain_settings.h"

#include <cmath>

#include <fmt/format.h>

#include "assets/view_settings.h"
#include "client/view3d/raster/raster_math.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// A parsed whole number lowered to `high` (and raised to `low`), or the default.
std::uint64_t whole_knob(const support::EnvLookup& lookup, std::string_view name, std::uint64_t fallback,
                         std::uint64_t low, std::uint64_t high) {
  const auto value = env_unsigned_value(lookup, name);
  // The default is returned as it is, without the bounds, so a caller that passes a computed
  // default must keep it in range itself.
  if (!value) return fallback;
  // Out-of-range numbers are pulled to the nearer bound, not rejected: with bounds 2 and 16, a 1
  // becomes 2 and a 40 becomes 16.
  return *value < low ? low : (*value > high ? high : *value);
}

}  // namespace

TerrainRingSettings read_terrain_ring_settings(const support::EnvLookup& lookup) {
  TerrainRingSettings s;
  s.stride = whole_knob(lookup, "TAVU_TERRAIN_RING_STRIDE_CELLS", 4, 2, 16);
  s.ring0_radius = env_float_knob(lookup, "TAVU_TERRAIN_RING0_RADIUS_MM", 3000000.0f, 1000000.0f, 20000000.0f);
  s.ring1_radius = env_float_knob(lookup, "TAVU_TERRAIN_RING1_RADIUS_MM", 12000000.0f, 2880000.0f, 40000000.0f);
  s.morph_band = env_float_knob(lookup, "TAVU_TERRAIN_RING_MORPH_BAND_MM", 900000.0f, 0.0f, 10000000.0f);
  s.hysteresis = env_float_knob(lookup, "TAVU_TERRAIN_RING_HYSTERESIS_BLOCKS", 1.0f, 0.0f, 4.0f);
  s.water_fraction_min = env_float_knob(lookup, "TAVU_TERRAIN_RING_WATER_FRACTION_MIN", 0.95f, 0.0f, 1.0f);
  // Fog end 0 (or unset) means the ring-1 radius; the fog always starts at
  // least 1 mm before it ends.
  const float fog_end = env_float_knob(lookup, "TAVU_TERRAIN_FOG_END_MM", 0.0f, 0.0f, 40000000.0f);
  // Needs ring1_radius to be read already. With a ring-1 radius of 20000000 and no fog end given,
  // the fog ends at 20000000 too.
  s.fog_end = fog_end > 0.0f ? fog_end : s.ring1_radius;
  const float fog_start = env_float_knob(lookup, "TAVU_TERRAIN_FOG_START_MM", 6000000.0f, 0.0f, 40000000.0f);
  // A fog end below the start pulls the start down with it: an end of 5000000 with the default
  // start of 6000000 gives a start of 4999999.
  s.fog_start = fmin_ign(s.fog_end - 1.0f, fog_start);
  s.fog_max = env_float_knob(lookup, "TAVU_TERRAIN_FOG_MAX", 1.0f, 0.0f, 1.0f);
  // Ring mode is on unless it is switched off, so an unset variable selects the rings.
  s.ring_mode = env_value_is_not_off(lookup, "TAVU_TERRAIN_RING_LOD");
  return s;
}

DistantVisualSettings read_distant_visual_settings(const support::EnvLookup& lookup) {
  DistantVisualSettings s;
  s.stride = whole_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_STRIDE_CELLS", 4, 2, 16);
  // Both radii take their defaults from the stride just read, so the stride must come first. A
  // stride of 6 gives a filter radius of 3 and an envelope radius of 6; an odd stride of 5 gives 2
  // and 5. The largest stride, 16, still keeps both defaults within their own bound of 16.
  s.filter_radius = whole_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_FILTER_RADIUS_CELLS", s.stride / 2, 0, 16);
  s.envelope_radius = whole_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_ENVELOPE_RADIUS_CELLS", s.stride, 0, 16);
  s.radius = env_float_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_RADIUS_MM", 7200000.0f, 2880000.0f, 20000000.0f);
  s.start = env_float_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_START_MM", 1800000.0f, 0.0f, 20000000.0f);
  s.overlap = env_float_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_OVERLAP_MM", 1200000.0f, 0.0f, 10000000.0f);
  // Opt-in, unlike ring mode: unset means no distant layer. The stage also ignores this switch
  // while ring mode is on.
  s.enabled = env_value_is_on(lookup, "TAVU_TERRAIN_DISTANT_VISUAL");
  return s;
}

// Needs no view, so the horizon plane keeps its default value here until skyline_smooth_for_view
// fills it in.
SkylineSmoothSettings read_skyline_smooth_knobs(const support::EnvLookup& lookup) {
  SkylineSmoothSettings s;
  s.radius = whole_knob(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH_RADIUS_CELLS", 2, 0, 16);
  s.maximum = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH_MAX", 0.85f, 0.0f, 1.0f);
  s.start_fraction = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH_START_FRACTION", 0.25f, 0.0f, 0.98f);
  s.horizon_band = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH_HORIZON_BAND", 0.045f, 0.001f, 1.0f);
  // The same reader supplies TerrainSettings::visual_height_scale, which keeps the smoothing and
  // the patch grids on one height scale.
  s.visual_height_scale = assets::terrain_visual_height_scale(lookup);
  s.enabled = terrain_skyline_smooth_enabled(lookup);
  s.cache = env_value_is_not_off(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH_CACHE");
  return s;
}

// The knobs come in by value, so the settings record they were read into keeps the bare switch and
// can serve another view.
SkylineSmoothSettings skyline_smooth_for_view(SkylineSmoothSettings knobs, const ViewProjection& view, bool ring_mode) {
  knobs.horizon_plane = horizon_plane(view);
  // Smoothing serves the terrain drawn without rings only.
  knobs.enabled = knobs.enabled && !ring_mode;
  return knobs;
}

SkylineSmoothSettings read_skyline_smooth_settings(const ViewProjection& view, bool ring_mode,
                                                   const support::EnvLookup& lookup) {
  // Joins the two halves for callers that hold a lookup rather than a finished settings record.
  return skyline_smooth_for_view(read_skyline_smooth_knobs(lookup), view, ring_mode);
}

bool terrain_horizon_clip_enabled(const support::EnvLookup& lookup) {
  return env_value_is_not_off(lookup, "TAVU_TERRAIN_HORIZON_CLIP");
}

TerrainHorizonClip terrain_horizon_clip(const ViewProjection& view, const TerrainSettings& settings) {
  // The margin is a float knob but the clip takes whole pixels. std::round sends halves away from
  // zero, so 24.5 becomes 25.
  return {horizon_plane(view), sat_i32(std::round(settings.horizon_clip_margin))};
}

bool terrain_skyline_smooth_enabled(const support::EnvLookup& lookup) {
  return env_value_is_not_off(lookup, "TAVU_TERRAIN_SKYLINE_SMOOTH");
}

float terrain_footprint_edge_fade_max(const support::EnvLookup& lookup) {
  return env_float_knob(lookup, "TAVU_TERRAIN_FOOTPRINT_EDGE_FADE_MAX", 1.0f, 0.0f, 1.0f);
}

TerrainVisibleRadiusSettings read_terrain_visible_radius_settings(const support::EnvLookup& lookup) {
  TerrainVisibleRadiusSettings s;
  s.min_radius = env_float_knob(lookup, "TAVU_TERRAIN_VISIBLE_RADIUS_MIN_MM", 2880000.0f, 1.0f, 20000000.0f);
  // The minimum radius just read is the lower bound here, which is why it has to be read first:
  // the growth from minimum to maximum in terrain_visible_radius relies on that order.
  s.max_radius = env_float_knob(lookup, "TAVU_TERRAIN_VISIBLE_RADIUS_MAX_MM", 4320000.0f, s.min_radius, 20000000.0f);
  // The lower bound sits 1 mm above the 120000 mm at which terrain_visible_radius starts to grow
  // the radius. At that bound its divisor, max_agl - 120000, is 1 and not zero.
  s.max_agl = env_float_knob(lookup, "TAVU_TERRAIN_VISIBLE_RADIUS_MAX_AGL_MM", 600000.0f, 120001.0f, 10000000.0f);
  return s;
}

float terrain_solid_radius_fraction(const support::EnvLookup& lookup) {
  return env_float_knob(lookup, "TAVU_TERRAIN_SOLID_RADIUS_FRACTION", 0.8f, 0.0f, 1.0f);
}

TerrainFadeSettings read_terrain_fade_settings(const support::EnvLookup& lookup) {
  TerrainFadeSettings s;
  s.distant_fog_start_fraction =
      env_float_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_FOG_START_FRACTION", 0.58f, 0.0f, 0.98f);
  s.distant_fog_max = env_float_knob(lookup, "TAVU_TERRAIN_DISTANT_VISUAL_FOG_MAX", 0.0f, 0.0f, 1.0f);
  s.far_fade = env_value_is_not_off(lookup, "TAVU_TERRAIN_FAR_FADE");
  s.far_fade_start_fraction = env_float_knob(lookup, "TAVU_TERRAIN_FAR_FADE_START_FRACTION", 0.68f, 0.0f, 0.98f);
  s.far_fade_max = env_float_knob(lookup, "TAVU_TERRAIN_FAR_FADE_MAX", 0.0f, 0.0f, 1.0f);
  s.horizon_cross_fade_min = env_float_knob(lookup, "TAVU_TERRAIN_HORIZON_CROSS_FADE_MIN", 0.0f, 0.0f, 1.0f);
  // Goes through the shared reader, so this record and the summary line use the same default and
  // bounds.
  s.footprint_edge_fade_max = terrain_footprint_edge_fade_max(lookup);
  return s;
}

SkylineEdgeBlendSettings read_skyline_edge_blend_settings(const support::EnvLookup& lookup) {
  SkylineEdgeBlendSettings s;
  // Off when unset, whereas skyline smoothing is on when unset; the two switches are independent.
  s.enabled = env_value_is_on(lookup, "TAVU_TERRAIN_SKYLINE_EDGE_BLEND");
  s.terrain_strength = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_EDGE_BLEND_STRENGTH", 0.8f, 0.0f, 1.0f);
  s.sky_strength = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_EDGE_SKY_BLEND_STRENGTH", 0.28f, 0.0f, 1.0f);
  s.min_depth = env_float_knob(lookup, "TAVU_TERRAIN_SKYLINE_EDGE_BLEND_MIN_DEPTH_MM", 1200000.0f, 0.0f, 5e7f);
  return s;
}

std::uint8_t read_river_render_mode(const support::EnvLookup& lookup) {
  // Cell fill becomes the base in just one case: TAVU_RIVER_GRID_WATER is on and
  // TAVU_RIVER_RAW_GRID_WATER is not. With both unset, or with both on, the base is literal grid
  // water.
  const bool base_literal =
      env_value_is_on(lookup, "TAVU_RIVER_RAW_GRID_WATER") || !env_value_is_on(lookup, "TAVU_RIVER_GRID_WATER");
  const std::uint8_t base = base_literal ? kRiverGridWater : kRiverCellFill;
  const auto value = support::env_text(lookup, "TAVU_RIVER_RENDER_MODE");
  if (!value) return base;
  // Trimming and lowering come before the comparisons, so " Fill " counts as "fill".
  const std::string word = support::ascii_lower(support::trim_unicode_white_space(*value));
  // The words are not the numbers of the constants: "0" means off, although kRiverOff is 2 and the
  // constant with value 0 is cell fill.
  if (word == "0" || word == "off" || word == "none") return kRiverOff;
  if (word == "fill" || word == "cell_fill" || word == "grid_cell_fill") return kRiverCellFill;
  if (word == "literal" || word == "raw_grid" || word == "grid_literal") return kRiverGridWater;
  // Unknown words, "1" and "2" among them, fall back to the base chosen by the two older-style
  // switches and are not reported.
  return base;
}

TerrainSettings read_terrain_settings(const support::EnvLookup& lookup) {
  TerrainSettings s;
  s.ring = read_terrain_ring_settings(lookup);
  s.distant = read_distant_visual_settings(lookup);
  // Stored as read, before any view is known. The stage applies the ring-mode rule and the horizon
  // plane for each frame.
  s.skyline = read_skyline_smooth_knobs(lookup);
  s.visible_radius = read_terrain_visible_radius_settings(lookup);
  s.fade = read_terrain_fade_settings(lookup);
  s.skyline_edge_blend = read_skyline_edge_blend_settings(lookup);
  s.horizon_clip = terrain_horizon_clip_enabled(lookup);
  s.horizon_clip_margin = env_float_knob(lookup, "TAVU_TERRAIN_HORIZON_CLIP_MARGIN_PX", 24.0f, 0.0f, 256.0f);
  s.solid_radius_fraction = terrain_solid_radius_fraction(lookup);
  s.visual_height_scale = assets::terrain_visual_height_scale(lookup);
  s.river_mode = read_river_render_mode(lookup);
  return s;
}

// Reads the lookup afresh instead of taking a frame's record, so the line tells what the
// environment says now. With nothing set it contains "ring0_mm=3000000", "hysteresis_blocks=1.0"
// and "water_fraction_min=0.95". The far_lod=0 part is fixed text with no knob behind it.
std::string format_terrain_settings_summary(const support::EnvLookup& lookup, bool ring_diag) {
  const TerrainRingSettings s = read_terrain_ring_settings(lookup);
  // fmt rounds half to even on the binary value; the values are f32 widened
  // exactly to double, so "{:.0f}" is the nearest whole number of that value.
  return fmt::format(
      "terrain_env ring_lod={} ring_stride={} ring0_mm={:.0f} ring1_mm={:.0f} morph_band_mm={:.0f} "
      "hysteresis_blocks={:.1f} fog_start_mm={:.0f} fog_end_mm={:.0f} fog_max={:.2f} water_fraction_min={:.2f} "
      "ring_diag={} distant_visual={} far_lod=0 skyline_smooth={} footprint_edge_fade_max={:.2f}",
      s.ring_mode ? 1 : 0, s.stride, double{s.ring0_radius}, double{s.ring1_radius}, double{s.morph_band},
      double{s.hysteresis}, double{s.fog_start}, double{s.fog_end}, double{s.fog_max}, double{s.water_fraction_min},
      ring_diag ? 1 : 0, env_value_is_on(lookup, "TAVU_TERRAIN_DISTANT_VISUAL") ? 1 : 0,
      terrain_skyline_smooth_enabled(lookup) ? 1 : 0, double{terrain_footprint_edge_fade_max(lookup)});
}

std::string format_terrain_settings_summary(const support::EnvLookup& lookup) {
  // Tests for presence, not for an on or off word, as read_terrain_stage_switches does for the
  // same variable.
  return format_terrain_settings_summary(lookup, env_present(lookup, "TAVU_TERRAIN_RING_DIAG"));
}

}  // namespace tavu::view3d
