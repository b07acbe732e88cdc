#pragma once
// The camera state a view keeps across frames: the running transition
// between camera kinds, the pose drawn last and the kind of the last frame.
// A plain value: its owner (the frame composer, or replay playback) hands the
// same record to every frame of its view.

#include <cstdint>
#include <optional>

#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::view3d {

// A nanosecond count of 1,000,000,000 in `elapsed` marks "no transition".
inline constexpr std::uint32_t kNoTransitionNanos = 1000000000u;
inline constexpr TimeSpan kCameraTransitionDuration{0, 728000000u};

struct CameraTransition {
  TimeSpan elapsed{0, kNoTransitionNanos};
  TimeSpan duration = kCameraTransitionDuration;
  CameraPose from;
  CameraKind previous_kind = CameraKind::Chase;
  std::optional<CameraPose> presented;
  CameraKind stored_kind = CameraKind::Chase;

  bool running() const { return elapsed.nanos != kNoTransitionNanos; }
  bool operator==(const CameraTransition&) const = default;
};

}  // namespace tavu::view3d
