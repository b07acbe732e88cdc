#pragma once
// The debug camera: TAVU_DEBUG_CAMERA, read every frame, places the eye and
// the target by hand ("eye=x,y,z;target=x,y,z"), overriding the view's camera
// for that frame without touching its transition state.

#include <optional>
#include <string_view>

#include "client/view3d/camera/camera_pose.h"

namespace tavu::view3d {

struct DebugCameraPoints {
  std::optional<Vec3> eye;
  std::optional<Vec3> target;
  bool operator==(const DebugCameraPoints&) const = default;
};

// Entries split at ";", trimmed, split at the first "=" (key and value
// trimmed). An entry without "=" or with a key other than "eye" or "target"
// cancels the debug camera (nothing). A value that is not exactly three
// numbers leaves its key unset; a later entry of a key replaces an earlier one.
std::optional<DebugCameraPoints> parse_debug_camera(std::string_view text);

// The pose when both points are set and lie more than 1 mm apart: eye at
// least 8 m and target at least 2 m above the ground, looking at the target.
std::optional<CameraPose> debug_camera_pose(std::string_view text, const assets::CanonicalWorld* world);

}  // namespace tavu::view3d
