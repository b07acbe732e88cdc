// The object passes under load and with hostile values: a frame with 200
// aircraft, 2000 smoke puffs and 1000 rounds completes; meshes and
// placements with non-finite, huge or empty data, and aircraft at the ends
// of the coordinate range, draw nothing outside the layer and never fail.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/assets/client_asset_set.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/objects/aircraft_pass.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/objects/ground_shadows.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/frame/view_frame.h"
#include "client/view3d/objects/weapon_visuals.h"
#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Fills a client state with deterministic heavy traffic and drives a whole frame through it, then
// feeds the separate object passes values chosen to break arithmetic. In the first test the state
// goes through the full frame renderer once per camera kind, and the triangle count proves that
// work was done. In the second, one set of hostile assets, aircraft and shots is shared by the
// shadow, structure, aircraft and weapon passes, which draw in turn into one small frame target.
// Success is judged by the return values and the layer's size, not by pixel colours.
state::ClientState load_case() {
  state::ClientState s = testing::scene_state();
  std::uint32_t seed = 12345;
  // A linear congruential step on wrapping 32-bit arithmetic. Dropping the low 8 bits leaves at
  // most 24, so the cast cannot go negative and the result lies in -200000 to 199999. The fixed
  // seed makes each call of load_case build the same state.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::int32_t>(seed >> 8) % 400000 - 200000;
  };
  for (int i = 0; i < 200; ++i) {
    const std::string id = "a" + std::to_string(i);
    // The braces evaluate left to right, so the draws land in the same fields on every compiler.
    // Altitude stays within 40000 to 79999, and the largest product, 200000 * 1000, still fits in
    // 32 bits.
    testing::add_flown_aircraft(s,
                                {id, next() * 2, next() * 2, 60000 + next() / 10, next() * 1000, next() / 10, next(),
                                 i % 2 ? "aircraft/type_b" : "aircraft/type_a"},
                                i % 3 ? "side_a" : "side_b");
    // For i = 0 the first two points coincide, which puts a zero-length segment in the trails; for
    // i = 199 they lie 199000 apart.
    s.fleet.aircraft_trails[id] = {{0, 0, 60000}, {1000 * i, 0, 60000}, {1000 * i, 1000 * i, 61000}};
  }
  testing::make_local(s, "a0");
  for (int i = 0; i < 2000; ++i) {
    state::SmokePuff p;
    p.position = {next(), next(), 60000 + next() / 10};
    p.size = static_cast<std::uint16_t>(1000 + i);
    // The cast wraps at 256, so the 2000 puffs run through every shade value several times, while
    // the size climbs from 1000 to 2999 without wrapping.
    p.shade = static_cast<std::uint8_t>(i);
    s.effects.smoke_puffs.push_back(p);
  }
  for (int i = 0; i < 1000; ++i) {
    state::LocalShotVisual v;
    // Every fourth round has no owner: i = 4 gives none, i = 5 gives a5. The explicit optional is
    // needed because a string and nullopt share no common type in a conditional.
    v.owner_aircraft_id = i % 4 ? std::optional<std::string>("a" + std::to_string(i % 200)) : std::nullopt;
    v.origin = {next(), next(), 60000};
    v.previous = {v.origin.x + 500, v.origin.y, 60000};
    v.current = {v.origin.x + 1000, v.origin.y + next() / 100, 60000};
    v.age = static_cast<std::uint32_t>(i % 8);
    v.weapon = i % 10 == 0 ? protocol::WeaponSlot::Secondary : protocol::WeaponSlot::Primary;
    v.flight_state = static_cast<state::ShotFlightState>(i % 3);
    v.linger = static_cast<std::uint8_t>(i % 9);
    // Multiples of 10 are also multiples of 5, so each secondary round carries a presented origin,
    // as do the primary rounds at i = 5, 15, 25 and so on.
    if (i % 5 == 0) v.presented_origin = v.origin;
    s.weapons.local_shot_visuals.push_back(v);
  }
  for (int i = 0; i < 32; ++i)
    s.weapons.bomb_impact_markers.push_back({{next(), next(), 0}, static_cast<std::uint8_t>(i * 4)});
  return s;
}

TEST(ObjectsRobustness, LoadCaseFrameCompletes) {
  for (const CameraKind kind : {CameraKind::Chase, CameraKind::Pov}) {
    const state::ClientState s = load_case();
    ui2d::RecordingCanvas canvas;
    OverlayTextureCache cache = new_overlay_texture_cache(canvas);
    ViewPhases phases = default_view_phases();
    // The sky phase is swapped for the test fill before the services take the address of phases,
    // which must stay alive until the render call returns.
    phases.horizon = testing::fill_test_sky;
    Renderer renderer;
    const testing_env::Vars env = {
        {"TAVU_WORLD_TRAILS", "1"}, {"TAVU_POV_CAMERA_DEBUG", "1"}, {"TAVU_AIRCRAFT_WIREFRAME", "1"}};
    ViewFrameServices services = testing::scene_services(renderer, env);
    services.phases = &phases;
    ReticleCueState reticle;
    ASSERT_TRUE(render_3d_view_frame(cache, canvas, testing::kept_scene(s, testing::builtin_assets()),
                                     testing::builtin_assets(), {0, 0, 320, 240}, testing::scene_options(env, kind),
                                     nullptr, reticle, {}, services));
    // A frame that drew nothing would also complete, so the count shows that geometry reached the
    // rasterizer. The renderer is new for each camera kind, so one view cannot pass on the other's
    // triangles.
    EXPECT_GT(renderer.stats().tris_submitted(), 0u);
  }
}

// Only single coordinates and the summary fields take v; the other box vertices stay ordinary. A
// primitive therefore mixes good and bad corners, and the bounds disagree with the geometry. The
// box must have at least four triangles and one edge for these indices.
client_assets::MeshAsset hostile_mesh(float v) {
  client_assets::MeshAsset m = testing::box_mesh(1, 1, 1, {200, 100, 50, 255});
  m.triangles[0].a.x = v;
  m.triangles[3].b.z = v;
  m.edges[0].a.y = v;
  m.radius = v;
  m.min_z = v;
  m.extent = v;
  return m;
}

TEST(ObjectsRobustness, HostileMeshesAndPlacements) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const assets::CanonicalWorld world = testing::small_world(4, 4, 1000);
  const auto runtime = testing::runtime_with_slot("f1", "s1", 9999, false);
  client_assets::ClientAssetSet assets;
  for (const float v : {nan, inf, -inf, 1e30f, -1e30f, 0.0f}) {
    // Scales matter in combination with v: infinity times 0 gives NaN, and 1e30 times 1e30
    // overflows a float to infinity. Six values by four scales give 24 pairs, each adding one tied
    // and one free placement.
    for (const float scale : {0.0f, 1.0f, 1e30f, nan}) {
      auto tied = testing::tied_placement("f1", "s1", "world/airfield_structure_b", hostile_mesh(v), scale, 5000, 0);
      tied.shadow = client_assets::ScaledMesh{hostile_mesh(v), scale};
      tied.yaw = v;
      tied.z = v;
      assets.world_objects.push_back(tied);
      auto free = testing::free_placement(client_assets::WorldObjectGroup::airfield_hangar,
                                          client_assets::WorldObjectConfidence::high, hostile_mesh(v), scale, v, 0);
      // Here the shadow is present but its mesh is empty, unlike the tied placement, whose shadow
      // repeats the hostile mesh.
      free.shadow = client_assets::ScaledMesh{{}, scale};
      assets.world_objects.push_back(free);
    }
  }
  assets.world_objects.push_back(testing::tied_placement("f1", "s1", "world/x", {}, 1, 3000, 0));
  assets.aircraft["aircraft/type_a"].mesh_near = {hostile_mesh(nan), 1e30f};
  assets.aircraft["aircraft/type_a"].mesh_shadow = {hostile_mesh(inf), 1};
  assets.bomb_body = client_assets::ScaledMesh{hostile_mesh(-inf), 0};

  std::vector<protocol::AircraftSnapshot> records;
  const std::int32_t big = std::numeric_limits<std::int32_t>::max(), small = std::numeric_limits<std::int32_t>::min();
  // The first two records sit at opposite ends of the range; their x difference, 4294967295, does
  // not fit in 32 signed bits. The last two are ordinary positions, so the list mixes both kinds.
  for (const auto& p : {protocol::FixedVec3{big, big, big}, protocol::FixedVec3{small, 0, small},
                        protocol::FixedVec3{3000, 0, 100}, protocol::FixedVec3{0, 0, 0}}) {
    auto a = testing::make_aircraft({"x", p.x, p.y, p.z, 45000, 90000, 180000});
    records.push_back(a);
  }
  std::vector<FrameAircraftEntry> list;
  // Entries point into records, so that vector must be complete before this loop: a later
  // push_back could move the snapshots. Iterating by reference matters too, since the address of a
  // loop copy would dangle.
  for (const auto& r : records) list.push_back({&r, 0xFFFFFFFFu, 0});

  testing::FrameLayerScope frame(64, 48);
  StructureScene scene;
  scene.world = &world;
  scene.view = testing::axis_view({0, 0, 2000}, 32, 64, 48);
  scene.assets = &assets;
  scene.runtime = &runtime;
  EXPECT_TRUE(draw_ground_shadows(scene, list, frame.target()));
  EXPECT_TRUE(draw_airfield_structures(scene, frame.target()));
  AircraftPassInput in;
  in.assets = &assets;
  in.view = scene.view;
  in.list = list;
  EXPECT_TRUE(draw_aircraft(in, frame.target()));

  state::ClientState s = testing::scene_state();
  for (const auto& p : {protocol::FixedVec3{big, big, big}, protocol::FixedVec3{small, small, small},
                        protocol::FixedVec3{3000, 0, 2000}}) {
    state::LocalShotVisual v;
    // Origin, previous and current coincide, so the round has no direction of travel and a length
    // of 0, below the minimum tracer length of 400 set further down.
    v.origin = v.previous = v.current = p;
    v.presented_origin = p;
    v.presented_velocity = protocol::FixedVec3{big, small, small};
    for (std::uint8_t k = 0; k < 2; ++k) {
      v.weapon = k ? protocol::WeaponSlot::Secondary : protocol::WeaponSlot::Primary;
      // The last age is the largest 32-bit value, where adding one wraps to 0. Three positions,
      // two weapons and four ages make 24 rounds.
      for (std::uint32_t age : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        v.age = age;
        s.weapons.local_shot_visuals.push_back(v);
      }
    }
    s.weapons.bomb_impact_markers.push_back({p, 0});
  }
  WeaponVisualsInput w;
  w.scene = &testing::kept_scene(s);
  w.assets = &assets;
  w.view = scene.view;
  w.min_tracer_length = 400;
  w.preset = 200;
  std::vector<MuzzleFlashMark> marks;
  EXPECT_TRUE(draw_local_weapon_visuals(w, marks, frame.target()));
  // The layer must still hold its 3072 words after all four passes.
  EXPECT_EQ(frame.layer().pixels.size(), 64u * 48u);
}

}  // namespace
}  // namespace tavu::view3d
