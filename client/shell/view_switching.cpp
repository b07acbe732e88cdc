/*
 * Works out the next view from the change in the local aircraft; it keeps no state, so the caller
 * must store the result.
 */
#include "client/shell/view_switching.h"

namespace tavu::shell {

std::string_view camera_label(std::uint8_t camera) {
  switch (camera) {
    case kCameraBomb: return "BOMB";
    case kCameraPov: return "POV";
    case kCameraFocus: return "FOCUS";
    default: return "CHASE";
  }
}

ViewSwitchResult switch_view(ViewChoice view, const LocalAircraftChange& change) {
  ViewSwitchResult result{view, false};
  const bool appeared = !change.existed_before && change.exists_now;
  const bool disappeared = change.existed_before && !change.exists_now;
  if (appeared) {
    result.view.map_open = false;
    result.view.camera = kCameraPov;
    result.reset_camera_state = true;
  }
  if (disappeared) {
    result.view.map_open = true;
    result.view.zoom_without_aircraft = 1;
  }
  // Comes last so that it wins: an aircraft that appears already fatally hit gets the chase
  // camera, not the cockpit.
  if (change.fatal_now && !change.fatal_before) result.view.camera = kCameraChase;
  return result;
}

}  // namespace tavu::shell
