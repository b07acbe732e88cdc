#pragma once
// The terrain's tuning values, read from the environment at every frame's
// start into one `TerrainSettings`: ring settings, the distant-visual layer,
// skyline smoothing and edge blend, fog and fades, the horizon clip, the
// river mode and the visual height scale, with their defaults, bounds and
// derived values, and the one-line summary the frame-phase log writes.
// Readers take a lookup so tests pass their own values; the stage and its
// drawers take the record.

#include <cstdint>
#include <string>

#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/raster/view_projection.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::view3d {

// River render modes.
inline constexpr std::uint8_t kRiverCellFill = 0;
inline constexpr std::uint8_t kRiverGridWater = 1;
inline constexpr std::uint8_t kRiverOff = 2;

struct TerrainRingSettings {
  std::uint64_t stride = 4;
  float ring0_radius = 3000000.0f;
  float ring1_radius = 12000000.0f;
  float morph_band = 900000.0f;
  float hysteresis = 1.0f;  // blocks
  float fog_start = 6000000.0f;
  float fog_end = 12000000.0f;
  float fog_max = 1.0f;
  float water_fraction_min = 0.95f;
  bool ring_mode = true;
  bool operator==(const TerrainRingSettings&) const = default;
};

struct DistantVisualSettings {
  std::uint64_t stride = 4;
  std::uint64_t filter_radius = 2;
  std::uint64_t envelope_radius = 4;
  float radius = 7200000.0f;
  float start = 1800000.0f;
  float overlap = 1200000.0f;
  bool enabled = false;
  bool operator==(const DistantVisualSettings&) const = default;
};

struct SkylineSmoothSettings {
  std::uint64_t radius = 2;
  float maximum = 0.85f;
  float start_fraction = 0.25f;
  float horizon_band = 0.045f;
  float visual_height_scale = 1.0f;
  HorizonPlane horizon_plane;
  bool enabled = false;
  bool cache = true;
  bool operator==(const SkylineSmoothSettings&) const = default;
};

// The visible-radius knobs of the terrain stage.
struct TerrainVisibleRadiusSettings {
  float min_radius = 2880000.0f;
  float max_radius = 4320000.0f;
  float max_agl = 600000.0f;
  bool operator==(const TerrainVisibleRadiusSettings&) const = default;
};

// The fog and fade knobs the patch shader applies per triangle.
struct TerrainFadeSettings {
  float distant_fog_start_fraction = 0.58f;
  float distant_fog_max = 0.0f;
  bool far_fade = true;
  float far_fade_start_fraction = 0.68f;
  float far_fade_max = 0.0f;
  float horizon_cross_fade_min = 0.0f;
  float footprint_edge_fade_max = 1.0f;
  bool operator==(const TerrainFadeSettings&) const = default;
};

struct SkylineEdgeBlendSettings {
  bool enabled = false;
  float terrain_strength = 0.8f;
  float sky_strength = 0.28f;
  float min_depth = 1200000.0f;
  bool operator==(const SkylineEdgeBlendSettings&) const = default;
};

// The smoothing knobs of an unset environment: the switch is on.
inline SkylineSmoothSettings skyline_smooth_knob_defaults() {
  SkylineSmoothSettings s;
  s.enabled = true;
  return s;
}

// Every terrain knob of one frame. `skyline` holds the smoothing knobs as
// read: `enabled` is the switch alone and the horizon plane is the view's
// business (`skyline_smooth_for_view`).
struct TerrainSettings {
  TerrainRingSettings ring;
  DistantVisualSettings distant;
  SkylineSmoothSettings skyline = skyline_smooth_knob_defaults();
  TerrainVisibleRadiusSettings visible_radius;
  TerrainFadeSettings fade;
  SkylineEdgeBlendSettings skyline_edge_blend;
  bool horizon_clip = true;
  float horizon_clip_margin = 24.0f;  // pixels
  float solid_radius_fraction = 0.8f;
  float visual_height_scale = 1.0f;
  std::uint8_t river_mode = kRiverGridWater;
  bool operator==(const TerrainSettings&) const = default;
};
TerrainSettings read_terrain_settings(const support::EnvLookup& lookup);

TerrainRingSettings read_terrain_ring_settings(const support::EnvLookup& lookup);
DistantVisualSettings read_distant_visual_settings(const support::EnvLookup& lookup);
// The smoothing knobs alone (see `TerrainSettings::skyline`).
SkylineSmoothSettings read_skyline_smooth_knobs(const support::EnvLookup& lookup);
// The frame's smoothing: the view's horizon plane; off in ring mode.
SkylineSmoothSettings skyline_smooth_for_view(SkylineSmoothSettings knobs, const ViewProjection& view, bool ring_mode);
SkylineSmoothSettings read_skyline_smooth_settings(const ViewProjection& view, bool ring_mode,
                                                   const support::EnvLookup& lookup);

bool terrain_horizon_clip_enabled(const support::EnvLookup& lookup);
TerrainHorizonClip terrain_horizon_clip(const ViewProjection& view, const TerrainSettings& settings);
bool terrain_skyline_smooth_enabled(const support::EnvLookup& lookup);
float terrain_footprint_edge_fade_max(const support::EnvLookup& lookup);
TerrainFadeSettings read_terrain_fade_settings(const support::EnvLookup& lookup);
TerrainVisibleRadiusSettings read_terrain_visible_radius_settings(const support::EnvLookup& lookup);
float terrain_solid_radius_fraction(const support::EnvLookup& lookup);
SkylineEdgeBlendSettings read_skyline_edge_blend_settings(const support::EnvLookup& lookup);
// 0 cell fill, 1 literal grid water, 2 off.
std::uint8_t read_river_render_mode(const support::EnvLookup& lookup);

// "terrain_env ring_lod=1 ring_stride=4 ...", without a line feed.
// `ring_diag` is the ring diagnostics switch the view keeps from its start.
std::string format_terrain_settings_summary(const support::EnvLookup& lookup, bool ring_diag);
// The same with the ring diagnostics switch read from `lookup` too.
std::string format_terrain_settings_summary(const support::EnvLookup& lookup);

}  // namespace tavu::view3d
