/*
 * Session states grow in steps here: scene_state starts one, add_flown_aircraft enters an aircraft
 * with its pilot, make_local picks whose view it is, and kept_scene turns the finished state into
 * the scene a frame points at. The pilot id, "p_" plus the aircraft id, links those steps and has
 * to be spelled alike in them. The two phases in test_view_phases then draw from the frame context
 * alone, taking viewport, aircraft list, projection and meshes from it.
 */
#include "tests/view3d/support/frame_scenes.h"

#include <deque>

#include <gtest/gtest.h>

#include "assets/bundle_source.h"
#include "client/view3d/passes/aircraft_silhouette.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d::testing {

state::ClientState scene_state() { return state::new_client_session_state("ace", "builtin", "/tmp/tavu-view3d-test"); }

const scene::ViewScene& kept_scene(const state::ClientState& state, const assets::CanonicalWorld* world) {
  // A deque never moves its existing elements when one is added at the end, so references returned
  // earlier stay valid; a vector would break them on growth. Nothing is removed, so each call
  // keeps one more scene.
  static std::deque<scene::ViewScene> kept;
  return kept.emplace_back(state::build_view_scene(state, world));
}

const scene::ViewScene& kept_scene(const state::ClientState& state, const client_assets::ClientAssetSet& assets) {
  return kept_scene(state, assets.world ? &assets.world->canonical_world : nullptr);
}

ViewFrameServices scene_services(Renderer& renderer, const testing_env::Vars& env) {
  ViewFrameServices services;
  services.renderer = &renderer;
  services.startup = read_view_startup_settings(testing_env::lookup_of(env), 1);
  return services;
}

ViewOptions scene_options(const testing_env::Vars& env, CameraKind camera, std::uint8_t look) {
  ViewOptions options;
  options.camera_family = static_cast<std::uint8_t>(camera);
  options.look_direction = look;
  options.switches = read_view_switches(testing_env::lookup_of(env));
  return options;
}

protocol::AircraftSnapshot make_aircraft(const AircraftPlacement& placement) {
  protocol::AircraftSnapshot a;
  a.aircraft_id = placement.id;
  a.pilot_id = "p_" + placement.id;
  a.aircraft_profile_id = placement.profile;
  a.is_spawned = true;
  a.position = {placement.x, placement.y, placement.z};
  // The attitude takes pitch, roll, yaw, while AircraftPlacement lists yaw first, so the order
  // here must not be copied from the struct.
  a.attitude = {placement.pitch_mdeg, placement.roll_mdeg, placement.yaw_mdeg};
  a.linear_velocity = {placement.vx, placement.vy, placement.vz};
  return a;
}

void add_flown_aircraft(state::ClientState& state, const AircraftPlacement& placement,
                        std::optional<std::string> side) {
  state.fleet.aircraft[placement.id] = make_aircraft(placement);
  protocol::SessionMemberSnapshot m;
  m.player_id = "p_" + placement.id;
  m.callsign = placement.id;
  m.aircraft_id = placement.id;
  m.side_id = std::move(side);
  // Both maps are written by key, so adding the same id again replaces the aircraft and its member
  // instead of doubling them.
  state.session.members[m.player_id] = m;
}

void make_local(state::ClientState& state, const std::string& aircraft_id) {
  state.session.local_player_id = "p_" + aircraft_id;
}

const client_assets::ClientAssetSet& builtin_assets() {
  // The load runs once. If it fails, the test that asked first records the failure, and later
  // callers get the same empty set without a new one.
  static const client_assets::ClientAssetSet set = [] {
    auto loaded = client_assets::load_client_assets(assets::embedded_release_bundle_source(), [](std::string_view) {});
    EXPECT_TRUE(loaded.has_value());
    return loaded ? std::move(*loaded) : client_assets::ClientAssetSet{};
  }();
  return set;
}

PresentResult fill_test_sky(ViewFrameContext& frame) {
  const ViewportRect& v = frame.viewport;
  return with_pass_layer(*frame.renderer, v.width, v.height, true, [&](PixelLayer& layer) {
    for (std::size_t y = 0; y < layer.height; ++y) {
      // Dividing by height - 1 lets the last row reach exactly 1: with 5 rows, row 2 gives 2 / 4 =
      // 0.5. A single row would divide by zero, so it takes the top colour.
      const float t = layer.height > 1 ? static_cast<float>(y) / static_cast<float>(layer.height - 1) : 0.0f;
      const std::uint32_t c = lerp_argb(0xFF8CB4E6u, 0xFFD2E1F0u, t);
      std::fill_n(layer.pixels.begin() + static_cast<std::ptrdiff_t>(y * layer.width), layer.width, c);
    }
    return present_pass_layer(layer, frame.pass_target());
  });
}

PresentResult draw_test_aircraft(ViewFrameContext& frame) {
  std::vector<ScreenTriangle> triangles;
  for (const FrameAircraftEntry& entry : frame.aircraft) {
    const auto set = frame.assets->aircraft.find(entry.aircraft->aircraft_profile_id);
    // An aircraft whose profile has no entry in the asset set is left out without an error.
    if (set == frame.assets->aircraft.end()) continue;
    const client_assets::ScaledMesh& mesh = set->second.mesh_near;
    const AircraftFrame f = aircraft_frame(*entry.aircraft);
    const auto place = [&](const client_assets::ModelPosition& m) {
      // Model x runs forward, y right and z up. The scale applies to the turned offset only,
      // before the world position is added.
      const Vec3 local = vadd(vadd(vscale(f.forward, m.x), vscale(f.right, m.y)), vscale(f.up, m.z));
      return vadd(f.position, vscale(local, mesh.scale));
    };
    for (const client_assets::MeshTriangle& t : mesh.mesh.triangles) {
      const Triangle3 world{place(t.a), place(t.b), place(t.c)};
      draw_clipped_triangle(frame.renderer->stats(), triangles, frame.projection, frame.projection, world,
                            t.colour.word(), triangles.size(), false, true);
    }
  }
  return with_aircraft_draw_list(std::move(triangles), frame.projection, {}, {}, {}, frame.pass_target());
}

ViewPhases test_view_phases() {
  ViewPhases p;
  p.horizon = fill_test_sky;
  p.aircraft = draw_test_aircraft;
  return p;
}

}  // namespace tavu::view3d::testing
