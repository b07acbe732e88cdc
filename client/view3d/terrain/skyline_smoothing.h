#pragma once
// Pulls a far fine-cell vertex that sits near or above the horizon on screen
// towards the box-averaged ground height, so the terrain's silhouette against
// the sky is smooth while near terrain keeps its exact heights. Results are
// kept per grid sample for the current drawer in its StampBuffer (payload:
// x, y and height as f32 bits), whose cells hold the samples from
// (first_column, first_row) on; samples beyond it are worked out each time.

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
                           const SkylineSmoothSettings& settings, StampBuffer& cache, std::uint64_t first_column = 0,
                           std::uint64_t first_row = 0);

// Starts a new generation of `cache` over columns x rows samples, keeping
// its cells' room from call to call (the old stamps never match a new
// generation); a window too large to hold gets no cells.
void begin_skyline_window(StampBuffer& cache, std::uint64_t columns, std::uint64_t rows);

}  // namespace tavu::view3d
