#pragma once
// The forward cockpit overlay choice of a frame: in the cockpit camera with
// the forward look, the viewed aircraft's type names its overlay, which is
// used only when the loaded asset carries the content digest the program
// expects for it. Preset 4 means no overlay.

#include <cstdint>
#include <string_view>

#include "client/view3d/camera/camera_pose.h"

namespace tavu::client_assets {
struct ClientAssetSet;
}

namespace tavu::view3d {

inline constexpr std::uint8_t kNoForwardOverlay = 4;

struct ForwardViewOverlay {
  const protocol::AircraftSnapshot* aircraft = nullptr;
  std::string_view profile_id;   // "aircraft/type_a" or "aircraft/type_b"
  std::string_view overlay_key;  // "<profile>/view_overlay_forward"
  std::string_view digest;       // 64 lowercase hexadecimal characters
  std::uint32_t left_muzzle_x = 248, left_muzzle_y = 279;
  std::uint32_t right_muzzle_x = 392, right_muzzle_y = 279;
  std::uint8_t preset = kNoForwardOverlay;  // render-target preset 0..3, or 4
  bool chosen() const { return preset != kNoForwardOverlay; }
};

// The content digest expected for a type's forward overlay; empty for other ids.
std::string_view expected_forward_overlay_digest(std::string_view profile_id);

// `ui_scale` values of 4 and above count as 0.
ForwardViewOverlay choose_forward_view_overlay(const scene::ViewScene& scene,
                                               const client_assets::ClientAssetSet& assets, CameraKind effective_kind,
                                               std::uint8_t look_direction, std::uint8_t ui_scale);

}  // namespace tavu::view3d
