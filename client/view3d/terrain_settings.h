#pragma once
// The terrain's tuning values, rebuilt from the environment every frame:
// ring settings, the distant-visual layer, skyline smoothing and the horizon
// clip, with their defaults, bounds and derived values, and the one-line
// summary the frame-phase log writes. Readers take a lookup (the frame's
// memo by default) so tests pass their own values.

#include <cstdint>
#include <string>

#include "client/view3d/sky_pass.h"
#include "client/view3d/view_projection.h"
#include "client/view3d/view_switches.h"

namespace tavu::view3d {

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

TerrainRingSettings read_terrain_ring_settings(const support::EnvLookup& lookup = frame_env_lookup());
DistantVisualSettings read_distant_visual_settings(const support::EnvLookup& lookup = frame_env_lookup());
SkylineSmoothSettings read_skyline_smooth_settings(const ViewProjection& view, bool ring_mode,
                                                   const support::EnvLookup& lookup = frame_env_lookup());

bool terrain_horizon_clip_enabled(const support::EnvLookup& lookup = frame_env_lookup());
TerrainHorizonClip terrain_horizon_clip(const ViewProjection& view,
                                        const support::EnvLookup& lookup = frame_env_lookup());
bool terrain_skyline_smooth_enabled(const support::EnvLookup& lookup = frame_env_lookup());
float terrain_footprint_edge_fade_max(const support::EnvLookup& lookup = frame_env_lookup());

// The visible-radius knobs of the terrain stage.
struct TerrainVisibleRadiusSettings {
  float min_radius = 2880000.0f;
  float max_radius = 4320000.0f;
  float max_agl = 600000.0f;
  bool operator==(const TerrainVisibleRadiusSettings&) const = default;
};
TerrainVisibleRadiusSettings read_terrain_visible_radius_settings(
    const support::EnvLookup& lookup = frame_env_lookup());
// TAVU_TERRAIN_SOLID_RADIUS_FRACTION, read each time a view window is made.
float terrain_solid_radius_fraction(const support::EnvLookup& lookup = frame_env_lookup());

// "terrain_env ring_lod=1 ring_stride=4 ...", without a line feed.
// `ring_diag` is the ring diagnostics switch (read once per process).
std::string format_terrain_settings_summary(const support::EnvLookup& lookup, bool ring_diag);
std::string format_terrain_settings_summary();

}  // namespace tavu::view3d
