#include "client/view3d/scene/frame_aircraft.h"

#include <algorithm>

namespace tavu::view3d {

std::uint32_t marker_colour(const scene::SceneAircraft& aircraft) {
  if (aircraft.local) return kMarkerLocal;
  if (aircraft.shown != nullptr && aircraft.shown->status.fatal) return kMarkerFatal;
  if (!aircraft.side_id) return kMarkerNoSide;
  if (*aircraft.side_id == "side_a") return kMarkerSideA;
  if (*aircraft.side_id == "side_b") return kMarkerSideB;
  return kMarkerOtherSide;
}

std::vector<FrameAircraftEntry> collect_aircraft_markers(CameraKind kind, bool pov_debug, const scene::ViewScene& scene,
                                                         const Vec3& eye) {
  std::vector<FrameAircraftEntry> out;
  out.reserve(4);
  // The cockpit camera sits inside the aircraft it rides: the focused one
  // when the map holds it (a replay's, say), else the local one. That
  // aircraft's own mesh would wall the eye in, so it is left out like the
  // local one.
  const auto& focus = scene.focus_aircraft_id;
  const bool hide_ridden = kind == CameraKind::Pov && !pov_debug;
  for (const scene::SceneAircraft& a : scene.aircraft) {
    if (a.shown == nullptr) continue;
    if (hide_ridden && (a.local || (focus && a.id == *focus))) continue;
    const protocol::AircraftSnapshot& shown = *a.shown;
    const float dx = eye[0] - static_cast<float>(shown.position.x);
    const float dy = eye[1] - static_cast<float>(shown.position.y);
    const float dz = eye[2] - static_cast<float>(shown.position.z);
    out.push_back({&shown, marker_colour(a), dx * dx + dy * dy + dz * dz, &a});
  }
  return out;
}

void sort_far_first(std::vector<FrameAircraftEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const FrameAircraftEntry& a, const FrameAircraftEntry& b) {
    return a.distance_sq > b.distance_sq;
  });
}

}  // namespace tavu::view3d
