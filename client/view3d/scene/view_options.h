#pragma once
// What the frame composer chooses for one 3D frame, one named member per
// option (the HUD's own record carries the same names), and the switches
// its owner read at the frame's start.

#include <cstdint>

#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/scene/view_settings.h"

namespace tavu::view3d {

struct ViewOptions {
  bool text_panel = false;          // the text panel is shown (the HUD is not hidden)
  bool nameplates = false;          // nameplates over the other aircraft
  bool lead_cue = false;            // the gun sight's lead cue
  std::uint8_t camera_family = 0;   // 0 chase, 1 bomb, 2 POV, 3 focus; above 3 counts as chase
  std::uint8_t panel_variant = 0;   // handed to the instrument panel
  std::uint8_t look_direction = 0;  // 6 is the forward look
  ViewSwitches switches;

  CameraKind camera_kind() const {
    return camera_family <= 3 ? static_cast<CameraKind>(camera_family) : CameraKind::Chase;
  }
};

}  // namespace tavu::view3d
