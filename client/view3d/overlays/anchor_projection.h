#pragma once
// The nameplate anchor's inner loop: many model corners placed on an
// aircraft and projected with the overlay projection, reduced to the
// smallest x, largest x and smallest y. Eight or four corners go at a time
// where the CPU has the lanes; every lane does the same single-precision
// operations in the same order as the one-corner route, so every way gives
// the same box, bit for bit.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "client/view3d/raster/view_projection.h"

namespace tavu::client_assets {
struct MeshAsset;
struct ScaledMesh;
}  // namespace tavu::client_assets

namespace tavu::view3d {

struct AircraftFrame;

// Corners by coordinate, already multiplied by their mesh's scale (the same
// product the one-corner route takes), padded with copies of the last corner
// to a multiple of eight (a corner counted twice leaves the box as it is).
struct AnchorCorners {
  std::vector<float> x, y, z;
};
// Every distinct corner of a mesh's edges and triangles, times `scale`.
AnchorCorners anchor_corners(const client_assets::MeshAsset& mesh, float scale);
// The given corners (already scaled) as they are, padded.
AnchorCorners anchor_corners(std::span<const Vec3> scaled);

// The corner lists of the meshes the nameplates met, kept across frames by
// the renderer. A list is rebuilt when its mesh's sizes or scale change.
class CornerLists {
 public:
  const AnchorCorners& of(const client_assets::ScaledMesh& mesh);

 private:
  struct Key {
    const client_assets::MeshAsset* mesh;
    std::size_t edges, triangles;
    std::array<std::uint32_t, 3> bits;  // extent, radius, scale
    bool operator==(const Key&) const = default;
  };
  std::vector<std::pair<Key, AnchorCorners>> lists_;
};

// The extremes of the projected points before rounding. A coordinate that is
// not a number counts as 0: it rounds to 0 point by point, and rounding is
// monotonic, so the rounded extremes come out the same.
struct AnchorExtremes {
  bool any = false;
  float min_x = 0, max_x = 0, min_y = 0;
  void add(float x, float y);
  // Joins the extremes of another run of points.
  void join(const AnchorExtremes& other);
  bool operator==(const AnchorExtremes&) const = default;
};

// How many corners go at a time: one (the plain route), four (SSE2, part of
// every x86-64 CPU) or eight (AVX, when the CPU has it).
enum class AnchorLanes : std::uint8_t { One, Four, Eight };
// Whether this build and CPU can take the lanes.
bool anchor_lanes_available(AnchorLanes lanes);
// The widest available, chosen once.
AnchorLanes widest_anchor_lanes();

// Adds every corner placed on the aircraft (position + right x + forward y +
// up z) and projected in front of the near plane.
void add_projected_corners(const ViewProjection& view, const AircraftFrame& aircraft, const AnchorCorners& corners,
                           AnchorExtremes& box, AnchorLanes lanes);
inline void add_projected_corners(const ViewProjection& view, const AircraftFrame& aircraft,
                                  const AnchorCorners& corners, AnchorExtremes& box) {
  add_projected_corners(view, aircraft, corners, box, widest_anchor_lanes());
}

}  // namespace tavu::view3d
