#pragma once
// How far the terrain is faded towards the horizon colours the sky pass
// paints, per shader triangle (ring fog, distant-visual fog, far fade with a
// horizon cross-fade minimum, and the fine cells' edge fade), the blend
// itself, and the two horizon tests of a triangle. The knobs come with the
// frame's terrain settings; the ground below the horizon is the frame's
// ground fill, as the sky pass paints it.

#include <array>
#include <cstdint>

#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/terrain/terrain_frame.h"
#include "client/view3d/raster/view_projection.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::view3d {

using TerrainTriangle = std::array<Vec3, 3>;

// `ring` is null outside ring mode; `palette_class` after grid-water
// suppression; `reach` and `distance` in mm; `edge_fade` the drawer's.
float terrain_fade_amount(const TerrainRingFrame* ring, std::uint8_t palette_class, std::uint8_t kind, float reach,
                          float edge_fade, float distance, const TerrainTriangle& triangle,
                          const ViewProjection& camera, const TerrainFadeSettings& fade);

// `colour` 0xAABBGGRR towards the horizon colour at the point's pixel:
// haze above the horizon, the sky pass's ground row colour below it.
std::uint32_t blend_terrain_fog(const ViewProjection& camera, const GroundFillSettings& ground, const Vec3& point,
                                std::uint32_t colour, float amount);

// The blend's two halves: the horizon colour at the point's pixel (a
// function of the camera, the ground fill and the point alone), and the
// blend towards it.
std::uint32_t terrain_fog_target(const ViewProjection& camera, const GroundFillSettings& ground, const Vec3& point);
std::uint32_t blend_towards_fog(std::uint32_t colour, std::uint32_t target, float amount);

// The horizon colours of the points of one camera: a vertex is shared by up
// to six triangles, so each is worked out once. Direct-mapped on the point's
// exact bits; begin() forgets everything (call it for every new camera or
// ground fill).
class FogTargetCache {
 public:
  void begin();
  std::uint32_t target(const ViewProjection& camera, const GroundFillSettings& ground, const Vec3& point);

 private:
  struct Slot {
    std::uint32_t x = 0, y = 0, z = 0;
    std::uint32_t stamp = 0;  // 0: empty
    std::uint32_t colour = 0;
  };
  static constexpr std::size_t kSlots = 4096;
  std::array<Slot, kSlots> slots_{};
  std::uint32_t stamp_ = 0;
};

bool triangle_crosses_horizon(const ViewProjection& camera, const TerrainTriangle& triangle);
bool triangle_rises_above_horizon(const ViewProjection& camera, const TerrainTriangle& triangle);

}  // namespace tavu::view3d
