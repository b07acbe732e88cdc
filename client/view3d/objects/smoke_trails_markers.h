#pragma once
// Four small world passes: smoke puffs as depth-sorted splats, aircraft
// trails as translucent segments, the local aircraft's axes and rings (a
// debugging marker), and the flat reference grid drawn when no world is
// loaded.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/scene/view_scene.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/scene/view_frame_context.h"
#include "client/view3d/raster/primitives.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

// Shades of palette indices 16..31.
inline constexpr std::array<std::uint8_t, 16> kSmokeGreyRamp{0,   16,  32,  44,  60,  77,  93,  109,
                                                             121, 138, 154, 170, 186, 199, 215, 231};
inline constexpr ui2d::PresetValues kSmokeMinimumSize{1, 2, 2, 3};
inline constexpr std::size_t kGroundGridSegmentCount = 5328;

// The colour of a palette index: the world palette's entry when it has one,
// the grey ramp for 16..31, else mid grey; alpha 255.
std::uint32_t smoke_colour(const assets::CanonicalWorld* world, std::uint8_t index);

// One splat per puff at least 1000 mm ahead, far first (equal depths in list order).
std::vector<ParticleSplat> build_smoke_splats(std::span<const scene::SmokePuff> puffs,
                                              const assets::CanonicalWorld* world, const ViewProjection& view,
                                              std::uint8_t ui_preset);
PresentResult draw_smoke_particles(std::span<const scene::SmokePuff> puffs, const assets::CanonicalWorld* world,
                                   const ViewProjection& view, std::uint8_t ui_preset, const PassTarget& target);

struct TrailEntry {
  std::span<const protocol::FixedVec3> points;  // under two points: nothing drawn
  std::uint32_t colour = 0;                     // 0xAABBGGRR; drawn with alpha 110
};
std::vector<WorldSegment> build_trail_segments(std::span<const TrailEntry> entries);
PresentResult trail_segments_from_points(std::span<const TrailEntry> entries, const ViewProjection& view,
                                         const PassTarget& target);

// Sixteen segments of a 700 mm ring.
void build_ring_marker_segments(std::vector<WorldSegment>& segments, const Vec3& centre, const Vec3& first_axis,
                                const Vec3& second_axis);
// The 52 segments of the marker of an aircraft: three axes, three rings, the stem.
std::vector<WorldSegment> build_ring_marker(const protocol::AircraftSnapshot& aircraft);
// Around the scene's own aircraft; nothing without one.
PresentResult draw_ring_marker(const scene::ViewScene& scene, const ViewProjection& view, const PassTarget& target);

// All 5328 grid segments in drawing order.
std::vector<WorldSegment> build_ground_grid_segments();
// Each segment through its own pass; the first failure ends the grid.
PresentResult draw_ground_reference_grid(const ViewProjection& view, const PassTarget& target);

// The frame's phases: smoke, trails (one entry per listed aircraft in its
// marker colour), the ring marker and the ground grid.
PresentResult smoke_phase(ViewFrameContext& frame);
PresentResult trail_phase(ViewFrameContext& frame);
PresentResult ring_marker_phase(ViewFrameContext& frame);
PresentResult ground_grid_phase(ViewFrameContext& frame);

}  // namespace tavu::view3d
