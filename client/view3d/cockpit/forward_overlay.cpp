/*
 * Decides whether the frame gets a forward cockpit overlay and, if so, which one. The camera and
 * look are checked first, then the viewed aircraft's type selects a key and an expected digest,
 * and the loaded asset must match both. A failed check returns the default value, whose preset
 * means no overlay.
 */
#include "client/view3d/cockpit/forward_overlay.h"

#include "client/assets/client_asset_set.h"
#include "client/protocol/wire_rules.h"
#include "client/scene/view_scene.h"
#include "core/aircraft_profile_ids.h"
#include "client/view3d/cockpit/forward_overlay_digests.h"

namespace tavu::view3d {

namespace {

constexpr std::string_view kTypeA = core::kDefaultAircraftProfileId;
constexpr std::string_view kTypeB = core::kSecondAircraftProfileId;
constexpr std::string_view kOverlayKeyA = "aircraft/type_a/view_overlay_forward";
constexpr std::string_view kOverlayKeyB = "aircraft/type_b/view_overlay_forward";

}  // namespace

// The result for an unknown id is empty, so callers must not take it for a digest.
std::string_view expected_forward_overlay_digest(std::string_view profile_id) {
  if (profile_id == kTypeA) return generated::kForwardOverlayDigestTypeA;
  if (profile_id == kTypeB) return generated::kForwardOverlayDigestTypeB;
  return {};
}

ForwardViewOverlay choose_forward_view_overlay(const scene::ViewScene& scene,
                                               const client_assets::ClientAssetSet& assets, CameraKind effective_kind,
                                               std::uint8_t look_direction, std::uint8_t ui_scale) {
  ForwardViewOverlay none;
  if (look_direction != kLookForward || effective_kind != CameraKind::Pov) return none;
  const protocol::AircraftSnapshot* viewed = scene.viewed;
  if (viewed == nullptr) return none;
  const std::string& profile = viewed->aircraft_profile_id;
  std::string_view profile_id;
  std::string_view key;
  if (profile == kTypeA) {
    // The views point at the constants and not at the snapshot's string, so they stay valid after
    // the snapshot is gone.
    profile_id = kTypeA;
    key = kOverlayKeyA;
  } else if (profile == kTypeB) {
    profile_id = kTypeB;
    key = kOverlayKeyB;
  } else {
    return none;
  }
  const std::string_view digest = expected_forward_overlay_digest(profile_id);
  const auto set = assets.aircraft.find(profile_id);
  if (set == assets.aircraft.end() || !set->second.overlay_forward) return none;
  if (set->second.overlay_forward_asset_id != key) return none;
  // The recorded digest has to be present, 64 characters long and equal to the expected one.
  if (!set->second.overlay_forward_sha256 || set->second.overlay_forward_sha256->size() != 64 ||
      *set->second.overlay_forward_sha256 != digest) {
    return none;
  }
  ForwardViewOverlay out;
  // The pointer is borrowed from the scene and is not kept alive by the result.
  out.aircraft = viewed;
  out.profile_id = profile_id;
  out.overlay_key = key;
  out.digest = digest;
  out.preset = ui2d::screen_preset_index(ui_scale);
  return out;
}

}  // namespace tavu::view3d
