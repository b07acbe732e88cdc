#pragma once
// Pulls a far fine-cell vertex that sits near or above the horizon on screen
// towards the box-averaged ground height, so the terrain's silhouette against
// the sky is smooth while near terrain keeps its exact heights. Results are
// kept per grid sample for the current stage in the stage's StampBuffer
// (payload: x, y and height as f32 bits).

#include <cstdint>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

Vec3 smooth_skyline_vertex(const assets::CanonicalWorld& world, const ViewProjection& camera, const Vec3& vertex,
                           std::uint64_t column, std::uint64_t row, float reach, std::uint8_t kind,
                           const SkylineSmoothSettings& settings, StampBuffer& cache);

}  // namespace tavu::view3d
