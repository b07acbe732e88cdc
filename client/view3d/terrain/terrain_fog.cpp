/*
 * Decides how far a terrain triangle fades towards the horizon and blends its colour that way.
 * terrain_fade_amount gives the strength, terrain_fog_target finds the horizon colour at the pixel
 * a point projects to, and blend_towards_fog mixes the two; blend_terrain_fog chains the last two
 * steps for a single point. FogTargetCache stores target colours per vertex under a stamp that
 * begin() advances, so begin() has to run before target() keeps anything.
 */
#include "client/view3d/terrain/terrain_fog.h"

#include <cmath>

#include "client/view3d/raster/byte_lanes.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_settings.h"

namespace tavu::view3d {

namespace {

constexpr std::uint32_t kHorizonGroundRgba = 0xFF577351u;  // (81, 115, 87), 0xAABBGGRR
constexpr std::uint32_t kHazeRgba = 0xFFE6CCBCu;           // (188, 204, 230)

// Each byte of a + (b - a) * t, rounded and clamped.
std::uint32_t mix_bytes(std::uint32_t a, std::uint32_t b, float t) {
  // A NaN t fails both comparisons and takes the slow path, where the NaN test on v turns the byte
  // into 0. Outside 0 to 1 the mix extrapolates: bytes 100 and 200 with t = 2 give 300, clamped to
  // 255.
  if (t >= 0.0f && t <= 1.0f) return lerp_bytes_unit(a, b, t);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 24; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    const float v = fclamp(round_half_away(ca + (cb - ca) * t), 0.0f, 255.0f);
    out |= static_cast<std::uint32_t>(sat_i32(std::isnan(v) ? 0.0f : v)) << shift;
  }
  return out;
}

// Ramp from s0 = q * reach to the reach: 0 before it, 1 at the reach.
float distance_ramp(float q, float reach, float distance) {
  // With q = 0.5 and reach 1000 the ramp starts at 500, so distance 750 gives 0.5. The early
  // return also covers q = 1: only distances beyond the reach get to the division by zero, and the
  // infinity clamps to 1.
  const float s0 = q * reach;
  if (distance <= s0) return 0.0f;
  return fclamp((distance - s0) / (reach - s0), 0.0f, 1.0f);
}

struct Projected {
  float x, y;
};
bool project(const ViewProjection& camera, const Vec3& p, Projected& out) {
  const Vec3 c = to_camera_space(camera, p);
  // Refused before the divisions below, so a point closer than the near depth leaves `out`
  // untouched. Screen y grows downwards, hence the minus.
  if (c[2] < kNearDepth) return false;
  out = {camera.centre_x() + c[0] * camera.focal_x / c[2], camera.centre_y() - c[1] * camera.focal_y / c[2]};
  return true;
}

}  // namespace

float terrain_fade_amount(const TerrainRingFrame* ring, std::uint8_t palette_class, std::uint8_t kind, float reach,
                          float edge_fade, float distance, const TerrainTriangle& triangle,
                          const ViewProjection& camera, const TerrainFadeSettings& fade) {
  // Ring fog answers first, so in ring mode water, patch kind, edge fade and horizon crossing play
  // no part.
  if (ring != nullptr) {
    return smoothstep((distance - ring->fog_start) / (ring->outer_radius - ring->fog_start)) *
           fclamp(ring->fog_max, 0.0f, 1.0f);
  }
  if (palette_class == 121 || palette_class == 122) return 0.0f;
  if (kind == kPatchDistantVisual) {
    const float q = fade.distant_fog_start_fraction;
    const float m = fade.distant_fog_max;
    if (reach <= 0.0f || m <= 0.0f) return 0.0f;
    return smoothstep(distance_ramp(q, reach, distance)) * m;
  }
  if (kind != kPatchFineInner && kind != kPatchFineBand && kind != kPatchFineEdge && kind != kPatchRingCoarse) {
    return 0.0f;
  }
  // Turning the far fade off also drops the edge fade, which is only mixed in at the end.
  if (!fade.far_fade) return 0.0f;
  const float q = fade.far_fade_start_fraction;
  const float m = fade.far_fade_max;
  const float k = fade.horizon_cross_fade_min;
  float g = 0.0f;
  if (reach > 0.0f && m > 0.0f) g = smoothstep(distance_ramp(q, reach, distance)) * m;
  // The cross-fade minimum is applied before the cap, so m wins: g = 0.2, k = 0.4 and m = 0.3 give
  // 0.3. The edge fade has its own cap, and the larger of the two is returned.
  if (triangle_crosses_horizon(camera, triangle)) g = std::isnan(g) ? k : fmax_ign(g, k);
  g = fmin_ign(fmax_ign(g, 0.0f), m);
  const float x = fmin_ign(fade.footprint_edge_fade_max, fmax_ign(edge_fade, 0.0f));
  return std::isnan(g) ? x : fmax_ign(x, g);
}

std::uint32_t terrain_fog_target(const ViewProjection& camera, const GroundFillSettings& ground, const Vec3& point) {
  std::uint32_t target = kHorizonGroundRgba;
  const Vec3 c = to_camera_space(camera, point);
  if (!(c[2] < kNearDepth)) {
    const float sx = camera.centre_x() + c[0] * camera.focal_x / c[2];
    const float sy = camera.centre_y() - c[1] * camera.focal_y / c[2];
    const std::int32_t px = clamp_screen(sat_i32(round_half_away(sx))), py = clamp_screen(sat_i32(round_half_away(sy)));
    const HorizonPlane plane = horizon_plane(camera);
    const float v = plane.at(static_cast<float>(px), static_cast<float>(py));
    const float h = std::sqrt(plane.slope_x * plane.slope_x + plane.slope_y * plane.slope_y);
    // v / h is the signed distance from the horizon line in pixels, so the haze comes in over 32
    // pixels: none at 16 below, half on the line, full at 16 above. With almost no slope there is
    // no line to measure from, and the sign of v decides.
    const float k = h > kEpsilon23 ? smoothstep((v / h + 16.0f) * 0.03125f) : (v > 0.0f ? 1.0f : 0.0f);
    const std::uint32_t below = swap_red_blue(horizon_ground_row_color(plane, py, px, px, ground));
    target = mix_bytes(below, kHazeRgba, k);
  }
  return target;
}

std::uint32_t blend_towards_fog(std::uint32_t colour, std::uint32_t target, float amount) {
  const float w = fclamp(amount, 0.0f, 1.0f);
  return mix_bytes(colour, target, std::isnan(w) ? 0.0f : w);
}

std::uint32_t blend_terrain_fog(const ViewProjection& camera, const GroundFillSettings& ground, const Vec3& point,
                                std::uint32_t colour, float amount) {
  return blend_towards_fog(colour, terrain_fog_target(camera, ground, point), amount);
}

void FogTargetCache::begin() {
  // When the counter wraps, old slots could match a reused stamp, so all are emptied; 0 stays
  // reserved for empty slots.
  if (++stamp_ == 0) {
    slots_.fill(Slot{});
    stamp_ = 1;
  }
}

std::uint32_t FogTargetCache::target(const ViewProjection& camera, const GroundFillSettings& ground,
                                     const Vec3& point) {
  const std::uint32_t x = float_bits(point[0]), y = float_bits(point[1]), z = float_bits(point[2]);
  const std::uint32_t mixed = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (z * 0xC2B2AE3Du);
  Slot& slot = slots_[(mixed ^ (mixed >> 15)) % kSlots];
  // The hash only picks the slot; the full bits decide a hit, so a collision costs a recomputation
  // and not a wrong colour. Without the stamp_ != 0 test, an empty slot would answer for the point
  // (0, 0, 0).
  if (stamp_ != 0 && slot.stamp == stamp_ && slot.x == x && slot.y == y && slot.z == z) return slot.colour;
  const std::uint32_t colour = terrain_fog_target(camera, ground, point);
  if (stamp_ != 0) slot = {x, y, z, stamp_, colour};
  return colour;
}

bool triangle_crosses_horizon(const ViewProjection& camera, const TerrainTriangle& triangle) {
  const HorizonPlane plane = horizon_plane(camera);
  bool above = false, not_above = false;
  for (const Vec3& p : triangle) {
    Projected s{};
    // One vertex closer than the near depth makes the whole answer false, whereas
    // triangle_rises_above_horizon merely skips such a vertex.
    if (!project(camera, p, s)) return false;
    (plane.at(s.x, s.y) > 0.0f ? above : not_above) = true;
  }
  return above && not_above;
}

bool triangle_rises_above_horizon(const ViewProjection& camera, const TerrainTriangle& triangle) {
  const HorizonPlane plane = horizon_plane(camera);
  for (const Vec3& p : triangle) {
    Projected s{};
    if (project(camera, p, s) && plane.at(s.x, s.y) > 0.0f) return true;
  }
  return false;
}

}  // namespace tavu::view3d
