#pragma once
// Where the 3D view's camera sits and looks: the pose of each camera kind
// (chase, bomb, cockpit and focus) with the seven look directions, the terrain
// floors that keep outside cameras above the ground, and the one camera basis
// every camera and the debug camera share.

#include <cstdint>

#include "client/view3d/raster/view_projection.h"

namespace tavu::assets {
struct CanonicalWorld;
}
namespace tavu::protocol {
struct AircraftSnapshot;
}
namespace tavu::scene {
struct ViewScene;
}

namespace tavu::view3d {

struct CameraPose {
  Vec3 eye{};  // mm, world axes, z up
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
  bool operator==(const CameraPose&) const = default;
};

// The labels the frame log prints: "CHASE", "BOMB", "POV", "FOCUS".
enum class CameraKind : std::uint8_t { Chase = 0, Bomb = 1, Pov = 2, Focus = 3 };
const char* camera_kind_label(CameraKind kind);

// 0 back, 1 left, 2 right, 3 up-forward, 4 up-back, 5 up, 6 forward (no look input).
inline constexpr std::uint8_t kLookForward = 6;

struct CameraBasis {
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
};

// forward = direction normalised; right = forward x hint normalised, with the
// hint replaced by (0, 1, 0) when |forward.z| < 0.99, else (1, 0, 0), when
// the first cross product is degenerate, and (1, 0, 0) when still degenerate;
// up = right x forward. A vector no longer than 2^-23 normalises to zero.
CameraBasis look_at_basis(const Vec3& direction, const Vec3& up_hint);

// Ground height for the cameras: the flattened terrain, or 0 without a world.
float camera_ground_height(const assets::CanonicalWorld* world, float x, float y);

// The viewed aircraft's position and unit axes (zero axes when degenerate).
struct AircraftFrame {
  Vec3 position{};
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
};
AircraftFrame aircraft_frame(const protocol::AircraftSnapshot& aircraft);

// The chase family of poses around an aircraft frame, floors applied.
CameraPose chase_camera(const AircraftFrame& frame, std::uint8_t look_direction, const assets::CanonicalWorld* world);

// The camera of a frame: the scene's viewed aircraft (the focused one, else
// the own one), else the overview pose. Never fails.
CameraPose compute_view_camera(const scene::ViewScene& scene, const assets::CanonicalWorld* world, CameraKind kind,
                               std::uint8_t look_direction);

}  // namespace tavu::view3d
