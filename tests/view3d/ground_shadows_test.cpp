// Ground shadows: which buildings cast one, aircraft shadows turned with the
// full attitude and laid on the terrain, the outline shadow, and overlapping
// aircraft shadows darkening once.

#include <gtest/gtest.h>

#include <algorithm>

#include "client/assets/client_asset_set.h"
#include "client/view3d/objects/ground_shadows.h"
#include "client/view3d/raster/shadow_coverage.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

using client_assets::Rgba8;
using client_assets::WorldObjectPlacement;

// Draws ground shadows into a small off-screen layer, or asks for the placed shadow geometry
// directly, and checks pixels, colours and vertex heights. Building tests go through the drawing
// pass and count what it leaves behind. Aircraft tests check the geometry first, on flat ground
// and over a ridge, then the drawn result with the outline and with overlapping shadows. A scene
// holds plain pointers to its world, assets and runtime, so those objects must outlive the
// drawing.
constexpr const char* kHangar = "world/airfield_structure_a";

// Built on first use and kept for the whole run, so the pointer stored in a scene stays valid
// after this returns.
const assets::CanonicalWorld& flat_world() {
  static const assets::CanonicalWorld world = testing::small_world(4, 4, 1000);
  return world;
}

// A flat square shadow mesh of side 1 model unit.
client_assets::MeshAsset flat_square() {
  client_assets::MeshAsset m;
  const client_assets::ModelPosition a{-0.5f, -0.5f, 0}, b{0.5f, -0.5f, 0}, c{0.5f, 0.5f, 0}, d{-0.5f, 0.5f, 0};
  // Two triangles share the diagonal from a to c. With an extent of 1, the scale given to the mesh
  // is directly the side length.
  m.triangles = {{a, b, c, Rgba8{}}, {a, c, d, Rgba8{}}};
  m.extent = 1;
  return m;
}

// Construction does the drawing, so the layer can be read as soon as the object exists. The frame
// is a member with its own initialiser and is therefore ready before the constructor body uses it.
struct ShadowRun {
  testing::FrameLayerScope frame{640, 480};
  ShadowRun(const StructureScene& scene, std::span<const FrameAircraftEntry> aircraft) {
    EXPECT_TRUE(draw_ground_shadows(scene, aircraft, frame.target()));
  }
};

// A 1-unit box building 100 m ahead of an eye 50 m up, with a 60 m shadow square.
std::size_t building_shadow_pixels(float building_scale, bool disabled) {
  auto placement = testing::tied_placement("f1", "s1", kHangar, testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{}),
                                           building_scale, 100000, 0);
  placement.shadow = client_assets::ScaledMesh{flat_square(), 60000};
  client_assets::ClientAssetSet assets;
  assets.world_objects.push_back(placement);
  const auto runtime = testing::runtime_with_slot("f1", "s1", 0, disabled, 100000, 0, 400000);
  StructureScene scene;
  scene.world = &flat_world();
  scene.view = testing::axis_view({0, 0, 50000});
  scene.assets = &assets;
  scene.runtime = &runtime;
  ShadowRun run(scene, {});
  const auto& px = run.frame.layer().pixels;
  for (std::uint32_t p : px) {
    // Zero means untouched. The layer holds red and blue the other way round from the colour
    // constant, hence the swap before comparing.
    if (p != 0) { EXPECT_EQ(p, swap_red_blue(kBuildingShadowColour)); }
  }
  return run.frame.drawn();
}

TEST(GroundShadowsBuildings, OnlyFullMeshBuildingsOfLiveSlotsCastShadows) {
  // Projected size 5.9 px (a bar) casts none; 6 px (a mesh) does.
  EXPECT_EQ(building_shadow_pixels(5900, false), 0u);
  // The limit is inclusive. At this distance 1000 units of scale make one pixel, so 5900 falls
  // just short and 6000 just reaches it.
  EXPECT_GT(building_shadow_pixels(6000, false), 100u);
  // The size that passed above now gives nothing, so the disabled slot alone stops the shadow.
  EXPECT_EQ(building_shadow_pixels(6000, true), 0u);
}

const client_assets::ScaledMesh& builtin_shadow() {
  return client_assets::find_aircraft_assets(testing::builtin_assets(), "aircraft/type_a")->mesh_shadow;
}

// An empty list gives a large negative span, so the check that the level shadow exceeds 5000 also
// proves that triangles came back.
float span_along_y(const std::vector<Triangle3>& triangles) {
  float lo = 1e30f, hi = -1e30f;
  for (const auto& t : triangles) {
    for (const Vec3& v : t) {
      lo = std::min(lo, v[1]);
      hi = std::max(hi, v[1]);
    }
  }
  return hi - lo;
}

TEST(GroundShadowsAircraft, BankedNinetyDegreesCastsAThinShadow) {
  ASSERT_FALSE(builtin_shadow().mesh.triangles.empty());
  // With no world set, the ground height is taken as 0 everywhere.
  const StructureScene scene;
  const auto level =
      place_aircraft_shadow(scene, aircraft_frame(testing::make_aircraft({"a", 0, 0, 30000})), builtin_shadow());
  // The last value is roll in thousandths of a degree. At heading 0 the wings lie along y, so a 90
  // degree roll turns them upright and the y span collapses. Ignoring roll would leave both spans
  // equal.
  const auto banked = place_aircraft_shadow(
      scene, aircraft_frame(testing::make_aircraft({"a", 0, 0, 30000, 0, 0, 90000})), builtin_shadow());
  EXPECT_GT(span_along_y(level), 5000.0f);
  EXPECT_LT(span_along_y(banked), span_along_y(level) / 4);
  for (const auto& t : level) {
    for (const Vec3& v : t) EXPECT_EQ(v[2], 0.0f);  // no world: height 0
  }
}

TEST(GroundShadowsAircraft, ShadowBendsOverARidge) {
  // A ridge along y at x = 0: 20 m high, falling off over 10 m either side.
  const assets::CanonicalWorld ridge = testing::small_world(41, 41, 1000, 20000, [](std::uint32_t c, std::uint32_t) {
    // Column 20 is the crest at 20000, column 25 is at 10000, and columns 10 and 30 reach 0. The
    // cast to a signed type matters: for columns below 20 an unsigned subtraction would wrap to a
    // huge distance.
    const std::int32_t d = std::abs(static_cast<std::int32_t>(c) - 20);
    return std::max(0, 20000 - 2000 * d);
  });
  StructureScene scene;
  scene.world = &ridge;
  const auto tris =
      place_aircraft_shadow(scene, aircraft_frame(testing::make_aircraft({"a", 0, 0, 60000})), builtin_shadow());
  float lo = 1e30f, hi = -1e30f;
  for (const auto& t : tris) {
    for (const Vec3& v : t) {
      // Exact equality holds only if the height is looked up at the vertex's own final x and y.
      EXPECT_EQ(v[2], structure_ground_height(scene, v[0], v[1]));
      lo = std::min(lo, v[2]);
      hi = std::max(hi, v[2]);
    }
  }
  // More than 2 m between lowest and highest vertex shows the shadow follows the slope instead of
  // lying in one plane.
  EXPECT_GT(hi - lo, 2000.0f);
}

TEST(GroundShadowsAircraft, WithoutAShadowMeshTheOutlineIsLaidOnTheGround) {
  const auto aircraft = testing::make_aircraft({"a", 40000, 0, 20000, 0, 0, 0});
  const FrameAircraftEntry list[] = {{&aircraft, 0xFF5C5CF4u, 0}};
  // Assets are left unset, which is what leads to the outline being used in place of a mesh.
  StructureScene scene;
  scene.view = testing::axis_view({0, 0, 30000});
  ShadowRun run(scene, list);
  EXPECT_GT(run.frame.drawn(), 20u);
  for (std::uint32_t p : run.frame.layer().pixels) {
    // The mask drops alpha. The colour is the shadow's own, not the one in the aircraft entry.
    if (p != 0) { EXPECT_EQ(p & 0xFFFFFFu, 0x0A0C10u); }
  }
  const OutlinePoints laid = lay_outline_on_ground(scene, kBuiltinOutline, aircraft_frame(aircraft));
  EXPECT_EQ(laid[4], (Vec3{32000, 0, 0}));  // the fin top, straight down
}

TEST(GroundShadowsAircraft, OverlappingShadowsDarkenOnce) {
  const auto one = testing::make_aircraft({"a", 60000, 0, 20000});
  // Only the height differs. Shadows fall straight down, so 20 m and 25 m give the same footprint.
  const auto two = testing::make_aircraft({"b", 60000, 0, 25000});
  StructureScene scene;
  scene.view = testing::axis_view({0, 0, 30000}, 320.0f);
  scene.assets = &testing::builtin_assets();
  const FrameAircraftEntry single[] = {{&one, 0, 0}};
  const FrameAircraftEntry both[] = {{&one, 0, 0}, {&two, 0, 0}};
  std::vector<std::uint32_t> alone;
  {
    ShadowRun run(scene, single);
    alone = run.frame.layer().pixels;
    EXPECT_GT(run.frame.drawn(), 50u);
    for (std::uint32_t p : alone) {
      if (p != 0) { EXPECT_EQ(p, kAircraftShadowArgb); }
    }
  }
  ShadowRun run(scene, both);
  // Blending the second shadow over the first would darken the shared pixels and break this
  // equality.
  EXPECT_EQ(run.frame.layer().pixels, alone);
}

}  // namespace
}  // namespace tavu::view3d
