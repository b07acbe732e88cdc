#include "client/view3d/scene/frame_aircraft.h"

#include <algorithm>

#include "client/state/client_state.h"
#include "client/state/session_queries.h"

namespace tavu::view3d {

namespace {

std::uint32_t marker_colour(const state::ClientState& state, const protocol::AircraftSnapshot& record, bool local) {
  if (local) return kMarkerLocal;
  if (record.status.fatal) return kMarkerFatal;
  const auto side = state::side_id_for_aircraft(state.session, record.aircraft_id);
  if (!side) return kMarkerNoSide;
  if (*side == "side_a") return kMarkerSideA;
  if (*side == "side_b") return kMarkerSideB;
  return kMarkerOtherSide;
}

}  // namespace

std::vector<FrameAircraftEntry> collect_aircraft_markers(CameraKind kind, bool pov_debug,
                                                         std::optional<std::string_view> local_id,
                                                         const state::ClientState& state, const Vec3& eye) {
  std::vector<FrameAircraftEntry> out;
  out.reserve(4);
  // The cockpit camera sits inside the aircraft it rides: the focused one
  // when the map holds it (a replay's, say), else the local one. That
  // aircraft's own mesh would wall the eye in, so it is left out like the
  // local one.
  const auto& focus = state.session.focus_aircraft_id;
  const bool hide_ridden = kind == CameraKind::Pov && !pov_debug;
  for (const auto& [id, record] : state.fleet.aircraft) {
    const bool local = local_id && id == *local_id;
    if (hide_ridden && (local || (focus && id == *focus))) continue;
    const protocol::AircraftSnapshot& shown =
        state::aircraft_for_view(state.session, state.ownship, state.presentation, record);
    const float dx = eye[0] - static_cast<float>(shown.position.x);
    const float dy = eye[1] - static_cast<float>(shown.position.y);
    const float dz = eye[2] - static_cast<float>(shown.position.z);
    out.push_back({&shown, marker_colour(state, shown, local), dx * dx + dy * dy + dz * dz});
  }
  return out;
}

void sort_far_first(std::vector<FrameAircraftEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const FrameAircraftEntry& a, const FrameAircraftEntry& b) {
    return a.distance_sq > b.distance_sq;
  });
}

}  // namespace tavu::view3d
