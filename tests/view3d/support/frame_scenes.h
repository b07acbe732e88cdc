#pragma once
// Test scenes for whole 3D frames: a session state with aircraft and members,
// the built-in asset set (loaded once), and a phase table whose horizon fills
// a plain sky gradient and whose aircraft phase draws the built-in near
// meshes through the clipper and the aircraft draw list.

#include <cstdint>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/state/client_state.h"
#include "client/state/view_scene.h"
#include "client/view3d/frame/view_frame.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/frame/view_phases.h"
#include "tests/common/test_env.h"

namespace tavu::view3d::testing {

state::ClientState scene_state();
// The state's scene as the program builds it (over `world`, none: no world),
// kept until the test program ends so that frame contexts may point at it.
// It borrows the state: build it after the state's last change.
const scene::ViewScene& kept_scene(const state::ClientState& state, const assets::CanonicalWorld* world = nullptr);
// The same over the built-in assets' world.
const scene::ViewScene& kept_scene(const state::ClientState& state, const client_assets::ClientAssetSet& assets);
// Frame services that draw with `renderer`, with the start-up settings a
// view would read from `env` alone.
ViewFrameServices scene_services(Renderer& renderer, const testing_env::Vars& env = {});
// A frame's options: the camera and look as given, nothing else chosen, and
// the switches its owner would read from `env` alone.
ViewOptions scene_options(const testing_env::Vars& env = {}, CameraKind camera = CameraKind::Chase,
                          std::uint8_t look = 0);

struct AircraftPlacement {
  std::string id;
  std::int32_t x = 0, y = 0, z = 0;
  std::int32_t yaw_mdeg = 0, pitch_mdeg = 0, roll_mdeg = 0;
  std::string profile = "aircraft/type_a";
  std::int32_t vx = 0, vy = 0, vz = 0;  // mm/s
};
protocol::AircraftSnapshot make_aircraft(const AircraftPlacement& placement);

// Adds the aircraft and a member flying it (player id "p_<aircraft id>").
void add_flown_aircraft(state::ClientState& state, const AircraftPlacement& placement,
                        std::optional<std::string> side = std::nullopt);
// Makes the member of `aircraft_id` the local player.
void make_local(state::ClientState& state, const std::string& aircraft_id);

const client_assets::ClientAssetSet& builtin_assets();

// Sky rows from 0xFF8CB4E6 at the top to 0xFFD2E1F0 at the bottom (ARGB).
PresentResult fill_test_sky(ViewFrameContext& frame);
// Each listed aircraft's near mesh, flat shaded by its triangle colours.
PresentResult draw_test_aircraft(ViewFrameContext& frame);
ViewPhases test_view_phases();

}  // namespace tavu::view3d::testing
