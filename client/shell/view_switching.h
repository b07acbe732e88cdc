#pragma once
// How the view follows the local aircraft: the map gives way when it
// appears, the camera goes to the cockpit when it appears and behind it
// when it is hit fatally, and the map comes back when it is gone.

#include <cstdint>
#include <string_view>

namespace tavu::shell {

// Camera labels of the main view by index.
inline constexpr std::uint8_t kCameraChase = 0;
inline constexpr std::uint8_t kCameraBomb = 1;
inline constexpr std::uint8_t kCameraPov = 2;
inline constexpr std::uint8_t kCameraFocus = 3;
std::string_view camera_label(std::uint8_t camera);

struct ViewChoice {
  bool map_open = false;
  std::uint8_t camera = kCameraChase;
  std::uint8_t zoom_without_aircraft = 1;
};

struct LocalAircraftChange {
  bool existed_before = false;
  bool exists_now = false;
  bool fatal_before = false;
  bool fatal_now = false;
};

struct ViewSwitchResult {
  ViewChoice view;
  // The view's camera state must start over at the new camera.
  bool reset_camera_state = false;
};

ViewSwitchResult switch_view(ViewChoice view, const LocalAircraftChange& change);

}  // namespace tavu::shell
