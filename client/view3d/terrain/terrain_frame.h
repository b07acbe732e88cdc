#pragma once
// The per-frame records every terrain drawer shares: the square window of
// cells around the camera, the ring frame derived from the ring settings,
// the draw context (skyline sample cache and smoothing settings) and the
// small vocabulary bytes (patch kind, river render mode).

#include <cstdint>
#include <optional>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

// Patch kinds, chosen by the drawer and read by the shader.
inline constexpr std::uint8_t kPatchFineInner = 0;  // inside the morph start or the solid window
inline constexpr std::uint8_t kPatchFineBand = 1;   // beyond the morph start, or the window's edge band
inline constexpr std::uint8_t kPatchFineEdge = 2;   // the window's outermost edge
inline constexpr std::uint8_t kPatchDistantVisual = 4;
inline constexpr std::uint8_t kPatchRingCoarse = 5;  // ring-1 coarse patch or pinned fine cell

// S(x) = s^2 (3 - 2s), s = clamp(x, 0, 1): the one smoothstep of the
// terrain's morphs, fades and skyline weights. NaN gives 0.
inline float smoothstep(float x) {
  const float s = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  if (s != s) return 0.0f;
  return (s * s) * (3.0f - 2.0f * s);
}

struct TerrainViewWindow {
  std::uint64_t centre_column = 0;
  std::uint64_t centre_row = 0;
  std::uint64_t first_column = 0;
  std::uint64_t last_column = 0;
  std::uint64_t first_row = 0;
  std::uint64_t last_row = 0;
  std::int32_t radius = 0;
  std::int32_t wide_radius = 0;
  std::int32_t solid_radius = 0;
  std::int32_t wide_solid_radius = 0;
  bool operator==(const TerrainViewWindow&) const = default;
};

struct TerrainRingFrame {
  std::uint64_t stride = 0;
  float block_size = 0;
  float ring0_radius = 0;
  float ring1_radius = 0;
  float hysteresis = 0;
  float morph_start = 0;
  float inner_radius = 0;
  float fog_start = 0;
  float outer_radius = 0;
  float fog_max = 0;
  float water_fraction_min = 0;
  bool operator==(const TerrainRingFrame&) const = default;
};

// The skyline cache's cells hold the samples from (cache_first_column,
// cache_first_row) on.
struct TerrainDrawContext {
  StampBuffer& skyline_cache;
  const SkylineSmoothSettings& skyline;
  std::uint64_t cache_first_column = 0;
  std::uint64_t cache_first_row = 0;
};

// The cells within `radius` mm of (x, y); none for a grid narrower than two
// samples or a cell size that is not positive.
std::optional<TerrainViewWindow> terrain_view_window(const assets::CanonicalWorld& world, float x, float y,
                                                     float radius, const TerrainSettings& terrain);

TerrainRingFrame ring_frame_from_settings(const TerrainRingSettings& settings, std::int32_t cell_size_mm);

}  // namespace tavu::view3d
