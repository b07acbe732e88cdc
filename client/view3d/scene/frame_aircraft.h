#pragma once
// The frame's aircraft list: every aircraft to draw (as presented), its
// marker colour by side and its squared distance from the eye, far first.
// Built once per frame and shared by the shadow, trail and aircraft phases.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/scene/view_scene.h"
#include "client/view3d/camera/camera_pose.h"

namespace tavu::view3d {

struct FrameAircraftEntry {
  const protocol::AircraftSnapshot* aircraft = nullptr;  // the presented record
  std::uint32_t colour = 0;                              // 0xAABBGGRR
  float distance_sq = 0;                                 // mm^2 from the eye
  const scene::SceneAircraft* entry = nullptr;           // its entry in the scene; none: no trail
};

inline constexpr std::uint32_t kMarkerLocal = 0xFF8CE664u;
inline constexpr std::uint32_t kMarkerFatal = 0xFF488CFFu;
inline constexpr std::uint32_t kMarkerNoSide = 0xFFAEA6A0u;
inline constexpr std::uint32_t kMarkerSideA = 0xFF5C5CF4u;
inline constexpr std::uint32_t kMarkerSideB = 0xFF40362Eu;
inline constexpr std::uint32_t kMarkerOtherSide = 0xFFF0AA78u;

// The marker colour of an aircraft: local, fatal, then by its side.
std::uint32_t marker_colour(const scene::SceneAircraft& aircraft);

// In key order; in the cockpit camera the local aircraft and the focused one
// (the camera rides it) are left out unless the POV debug switch is on.
// Unsorted.
std::vector<FrameAircraftEntry> collect_aircraft_markers(CameraKind kind, bool pov_debug, const scene::ViewScene& scene,
                                                         const Vec3& eye);

// Stable sort by squared distance, largest first.
void sort_far_first(std::vector<FrameAircraftEntry>& entries);

}  // namespace tavu::view3d
