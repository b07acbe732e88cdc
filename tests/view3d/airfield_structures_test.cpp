// Airfield structures: visibility (fields by size and ground height, free
// objects by kind and tier), level of detail, the service-slot colour rules,
// bars, points and the bounding-sphere cull.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "client/assets/client_asset_set.h"
#include "client/view3d/objects/airfield_structures.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

using client_assets::Rgba8;
using client_assets::WorldObjectConfidence;
using client_assets::WorldObjectGroup;
using client_assets::WorldObjectPlacement;

// This id gets the building rules: a bar at middle sizes and the grey colour of damaged buildings.
// The tests use "world/taxi_strip" as the contrast, which becomes a point instead.
constexpr const char* kHangar = "world/airfield_structure_a";

const assets::CanonicalWorld& flat_world() {
  // Kept static because scenes store only a pointer to the world, and the default argument of
  // scene_at hands out this one.
  static const assets::CanonicalWorld world = testing::small_world(4, 4, 1000);
  return world;
}

WorldObjectPlacement free_box(WorldObjectGroup group, float scale, float x, float y = 0,
                              WorldObjectConfidence tier = WorldObjectConfidence::high) {
  // The box is given by half sizes, so at 0.5 its edge is one model unit, and scale is then the
  // edge length in millimetres.
  return testing::free_placement(group, tier, testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{90, 80, 70, 255}), scale, x, y);
}

TEST(AirfieldStructuresLod, ClassBySizeAndKind) {
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{});
  const WorldObjectPlacement building = testing::tied_placement("f", "s", kHangar, mesh, 1, 0, 0);
  const WorldObjectPlacement other = testing::tied_placement("f", "s", "world/taxi_strip", mesh, 1, 0, 0);
  const WorldObjectPlacement hangar = free_box(WorldObjectGroup::airfield_hangar, 1, 0);
  const WorldObjectPlacement trees = free_box(WorldObjectGroup::vegetation_cluster, 1, 0);
  const WorldObjectPlacement edge = free_box(WorldObjectGroup::field_edge_vegetation, 1, 0);
  struct Case {
    const WorldObjectPlacement* p;
    float size;
    int expected;
  };
  // The classes are 0 for nothing, 1 for a point, 2 for a bar and 3 for the mesh. Buildings and
  // free hangars reach the mesh at size 6, the other kinds at 12. Vegetation has no stage in
  // between: at 11.9 it is still absent and at 12 it is a full mesh.
  const Case cases[] = {{&building, 0.99f, 0}, {&building, 1.0f, 2}, {&building, 5.9f, 2}, {&building, 6.0f, 3},
                        {&other, 0.5f, 0},     {&other, 1.0f, 1},    {&other, 11.9f, 1},   {&other, 12.0f, 3},
                        {&hangar, 5.9f, 2},    {&hangar, 6.0f, 3},   {&trees, 11.9f, 0},   {&trees, 12.0f, 3},
                        {&edge, 1.0f, 0},      {&edge, 40.0f, 3}};
  for (const Case& c : cases) EXPECT_EQ(structure_lod_class(*c.p, c.size), c.expected) << c.size;
}

TEST(AirfieldStructuresColour, BuildingGreyAndDamageDarkening) {
  struct Case {
    std::uint32_t colour;
    bool building;
    std::uint8_t state;
    std::uint16_t current;
    std::uint32_t expected;
  };
  // Colours are packed as alpha, blue, green, red from the top byte down, and alpha passes through
  // unchanged. With N = 650, red goes from 150 to 150 - 122 * 0.65 = 70.7, which rounds to 71 or
  // 0x47. Green ends at 69 and blue at 66. With N = 92, red is 150 - 11.2 = 138.8, stored as 139
  // or 0x8B.
  const Case cases[] = {
      {0x7F200A14u, true, 0, 0, 0x7F919696u},   // (20, 10, 32) reads as (150, 150, 145)
      {0x7F210A14u, true, 0, 0, 0x7F210A14u},   // blue 33 keeps its colour
      {0x7F200A14u, false, 0, 0, 0x7F200A14u},  // not a building
      // N = 650 from 700 on: 650/1000 of the way to (28, 26, 24).
      {0xFF919696u, true, 1, 700, 0xFF424547u},
      {0xFF919696u, true, 1, 9000, 0xFF424547u},
      // current 100: N = 92.
      {0xFF919696u, true, 1, 100, 0xFF868B8Bu},
      // A disabled slot's state (2) does not darken.
      {0xFF919696u, true, 2, 700, 0xFF919696u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(structure_triangle_colour(c.colour, c.building, c.state, c.current), c.expected) << std::hex << c.colour;
  }
  // A damaged building's grey matches the damaged bar drawn for it from afar.
  for (const std::uint16_t current : {1, 100, 350, 699, 700, 65535}) {
    // Black is dark enough to be read as the building grey, and that has to happen before the
    // darkening. Darkening black itself would give a colour that does not match the bar. The
    // values run from the lowest step through both sides of the 700 limit to the largest the type
    // holds.
    EXPECT_EQ(structure_triangle_colour(0xFF000000u, true, 1, current), damaged_structure_colour(current)) << current;
  }
}

StructureScene scene_at(Vec3 eye, const protocol::WorldRuntimeSnapshot* runtime,
                        const assets::CanonicalWorld* world = &flat_world()) {
  // The scene keeps pointers to the world and the runtime, so both must live as long as it is
  // used. A null runtime is enough for free objects, which belong to no field.
  StructureScene s;
  s.world = world;
  s.view = testing::axis_view(eye);
  s.runtime = runtime;
  return s;
}

TEST(AirfieldStructuresVisibility, TiedPlacementsFollowTheRuntimeFields) {
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{});
  const WorldObjectPlacement p = testing::tied_placement("f1", "s1", kHangar, mesh, 1, 0, 0);
  const auto listed = testing::runtime_with_slot("f1", "s1", 0, false);
  const auto other_field = testing::runtime_with_slot("f2", "s1", 0, false);
  const auto other_slot = testing::runtime_with_slot("f1", "s9", 0, false);
  auto no_slots = listed;
  no_slots.fields[0].service_slots.clear();
  // Field and slot must both match. A field that lists no service slots at all is the exception:
  // it shows its tied placements whatever slot they name.
  EXPECT_TRUE(placement_visible(scene_at({0, 0, 1000}, &listed), p));
  EXPECT_FALSE(placement_visible(scene_at({0, 0, 1000}, &other_field), p));
  EXPECT_FALSE(placement_visible(scene_at({0, 0, 1000}, &other_slot), p));
  EXPECT_TRUE(placement_visible(scene_at({0, 0, 1000}, &no_slots), p));
  // Half size 50 m plus 240 m: 290 m from the centre.
  EXPECT_TRUE(placement_visible(scene_at({290000, 0, 0}, &listed), p));
  // The limit itself is still visible; one millimetre further is not.
  EXPECT_FALSE(placement_visible(scene_at({290001, 0, 0}, &listed), p));
}

TEST(AirfieldStructuresVisibility, FieldSizeFromSpawnSlotsWithoutARectangle) {
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{});
  const WorldObjectPlacement p = testing::tied_placement("f1", "s1", kHangar, mesh, 1, 0, 0);
  auto runtime = testing::runtime_with_slot("f1", "s1", 0, false);
  // Both halves of the rectangle are removed, so the size has to come from the spawn slots.
  runtime.fields[0].rectangle_min_mm.reset();
  runtime.fields[0].rectangle_size_mm.reset();
  // No spawn slots: at least 55 m, so 295 m reach.
  EXPECT_TRUE(placement_visible(scene_at({295000, 0, 0}, &runtime), p));
  EXPECT_FALSE(placement_visible(scene_at({295001, 0, 0}, &runtime), p));
  // An extreme spawn offset neither overflows nor shrinks the field.
  protocol::WorldRuntimeSpawnSlotSnapshot far;
  // The smallest 32-bit value has no positive counterpart in the same type, so its size must be
  // taken in a wider type or in floating point. Done right, the field reaches about 2.147e9 mm and
  // the eye at 2.0e9 mm is inside it.
  far.offset_mm = {std::numeric_limits<std::int32_t>::min(), 0, 0};
  runtime.fields[0].spawn_slots.push_back(far);
  EXPECT_TRUE(placement_visible(scene_at({2.0e9f, 0, 0}, &runtime), p));
}

TEST(AirfieldStructuresVisibility, FieldOnHighGroundSeenFromItsRunway) {
  const assets::CanonicalWorld high = testing::small_world(8, 8, 100000, 400000, [](auto, auto) { return 400000; });
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{});
  const WorldObjectPlacement p = testing::tied_placement("f1", "s1", kHangar, mesh, 1, 0, 0);
  const auto runtime = testing::runtime_with_slot("f1", "s1", 0, false);
  // The eye is 2 m above ground that lies 400 m high. Measured to height zero it would be 402 m
  // away, beyond the 290 m reach, and the field would vanish for someone standing on it. The next
  // check is 302 m above the ground, so it is rightly out of reach.
  EXPECT_TRUE(placement_visible(scene_at({0, 0, 402000}, &runtime, &high), p));
  EXPECT_FALSE(placement_visible(scene_at({0, 0, 402000 + 300000}, &runtime, &high), p));
  // Free objects measure to their foot on the ground too.
  const WorldObjectPlacement trees = free_box(WorldObjectGroup::vegetation_cluster, 1, 0);
  EXPECT_TRUE(placement_visible(scene_at({0, 0, 402000}, nullptr, &high), trees));
}

TEST(AirfieldStructuresVisibility, FreeObjectsByKindTierAndRange) {
  struct Case {
    WorldObjectGroup group;
    WorldObjectConfidence tier;
    float distance;
    bool visible;
  };
  // The reach depends on the kind: 3050 m for hangars, 520 m for vegetation clusters and 360 m for
  // field edges, limits included. The last four cases are only 10 mm away, so distance cannot be
  // what hides them.
  const Case cases[] = {
      {WorldObjectGroup::airfield_hangar, WorldObjectConfidence::high, 3050000, true},
      {WorldObjectGroup::airfield_hangar, WorldObjectConfidence::high, 3050001, false},
      {WorldObjectGroup::vegetation_cluster, WorldObjectConfidence::medium, 520000, true},
      {WorldObjectGroup::vegetation_cluster, WorldObjectConfidence::medium, 520001, false},
      {WorldObjectGroup::field_edge_vegetation, WorldObjectConfidence::high, 360000, true},
      {WorldObjectGroup::field_edge_vegetation, WorldObjectConfidence::high, 360001, false},
      {WorldObjectGroup::vegetation_cluster, WorldObjectConfidence::low, 10, false},
      {WorldObjectGroup::vegetation_cluster, WorldObjectConfidence::unknown, 10, false},
      {WorldObjectGroup::unverified_structure_candidate, WorldObjectConfidence::high, 10, false},
      {WorldObjectGroup::other, WorldObjectConfidence::high, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placement_visible(scene_at({0, 0, 0}, nullptr), free_box(c.group, 1, c.distance, 0, c.tier)), c.visible)
        << static_cast<int>(c.group) << " " << c.distance;
  }
}

TEST(AirfieldStructuresCull, SphereReachingPastTheEyeIsKept) {
  // A 10 m box (radius 8.66 m) centred 5 m behind the eye reaches in front of it.
  const auto mesh = testing::box_mesh(5.0f, 5.0f, 5.0f, Rgba8{});
  StructureScene scene = scene_at({0, 0, 5000}, nullptr);
  // The sphere ends at -5000 + 8660 = 3660 mm, in front of the eye, so testing the centre alone
  // would lose it. At -20000 it ends 11340 mm behind the eye and can go.
  EXPECT_FALSE(structure_sphere_culled(scene, testing::tied_placement("f", "s", kHangar, mesh, 1000, -5000, 0)).culled);
  EXPECT_TRUE(structure_sphere_culled(scene, testing::tied_placement("f", "s", kHangar, mesh, 1000, -20000, 0)).culled);
  // Far off to the side of the view.
  EXPECT_TRUE(
      structure_sphere_culled(scene, testing::tied_placement("f", "s", kHangar, mesh, 1000, 20000, 200000)).culled);
}

struct StructureRun {
  testing::FrameLayerScope frame{640, 480};
  RenderStats stats;
  StructureRun(std::vector<WorldObjectPlacement> placements, const protocol::WorldRuntimeSnapshot& runtime,
               Vec3 eye = {0, 0, 0}, float ground_depth = std::numeric_limits<float>::infinity()) {
    // Bars stand only on drawn ground: a finite depth stands in for terrain.
    std::fill(frame.renderer.depth().begin(), frame.renderer.depth().end(), ground_depth);
    // The scene only points at this local set, which works because the draw finishes inside the
    // constructor. The statistics are copied out for the tests to read later.
    client_assets::ClientAssetSet assets;
    assets.world_objects = std::move(placements);
    StructureScene scene = scene_at(eye, &runtime);
    scene.assets = &assets;
    EXPECT_TRUE(draw_airfield_structures(scene, frame.target()));
    stats = frame.renderer.stats();
  }
};

TEST(AirfieldStructuresDraw, DisabledSlotIsABarAtEverySize) {
  const auto runtime = testing::runtime_with_slot("f1", "s1", 0, true, 100000, 0, 400000);
  // The largest scale is far past the 6000 mm at which an enabled building at this distance
  // becomes a mesh, so the disabled state has to win over size.
  for (const float scale : {1000.0f, 6000.0f, 50000.0f}) {
    const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{200, 200, 200, 255});
    StructureRun run({testing::tied_placement("f1", "s1", kHangar, mesh, scale, 100000, 0)}, runtime, {0, 0, 1000},
                     100000.0f);
    EXPECT_EQ(run.stats.world_seen(), 1u);
    EXPECT_EQ(run.stats.world_impostor(), 1u) << scale;
    EXPECT_EQ(run.stats.world_mesh(), 0u) << scale;
    const auto& px = run.frame.layer().pixels;
    // The outline's red, green and blue are equal, so this colour needs no red and blue swap
    // before the search.
    EXPECT_NE(std::find(px.begin(), px.end(), 0xFF040404u), px.end()) << scale;  // the outline
  }
}

TEST(AirfieldStructuresDraw, SizeDecidesBarOrMesh) {
  const auto runtime = testing::runtime_with_slot("f1", "s1", 0, false, 100000, 0, 400000);
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{200, 200, 200, 255});
  // At 100 m the scales 5900 and 6000 fall on either side of the building limit. This run leaves
  // the depth at infinity, meaning no drawn ground, so it checks only the counter and not the
  // pixels.
  StructureRun bar({testing::tied_placement("f1", "s1", kHangar, mesh, 5900, 100000, 0)}, runtime);
  EXPECT_EQ(bar.stats.world_impostor(), 1u);
  StructureRun full({testing::tied_placement("f1", "s1", kHangar, mesh, 6000, 100000, 0)}, runtime);
  EXPECT_EQ(full.stats.world_mesh(), 1u);
  EXPECT_GT(full.frame.drawn(), 0u);
}

TEST(AirfieldStructuresDraw, EmptyMeshPointUsesTheFallbackColour) {
  const auto runtime = testing::runtime_with_slot("f1", "s1", 0, false, 100000, 0, 400000);
  StructureRun run({testing::tied_placement("f1", "s1", "world/taxi_strip", {}, 5000, 100000, 0)}, runtime);
  EXPECT_EQ(run.stats.world_point(), 1u);
  // With no triangles there is no mesh colour to take, and the placement straight ahead lands on
  // the centre pixel.
  EXPECT_EQ(run.frame.pixel(320, 240), swap_red_blue(kStructurePointFallback));
}

TEST(AirfieldStructuresDraw, UnlistedFieldIsNeitherDrawnNorCounted) {
  const auto runtime = testing::runtime_with_slot("f2", "s1", 0, false);
  const auto mesh = testing::box_mesh(0.5f, 0.5f, 0.5f, Rgba8{200, 200, 200, 255});
  // The box is big enough and near enough for a mesh, which leaves the missing field as the reason
  // it is hidden. Such a placement is dropped before the seen counter.
  StructureRun run({testing::tied_placement("f1", "s1", kHangar, mesh, 6000, 20000, 0)}, runtime);
  EXPECT_EQ(run.stats.world_seen(), 0u);
  EXPECT_EQ(run.frame.drawn(), 0u);
}

// A kept cache must never show what it placed for an earlier world, height
// scale, placement or mesh: each change is drawn after a pass that filled the
// cache and compared with the changed scene drawn with nothing kept.
struct CacheScene {
  assets::CanonicalWorld level = testing::small_world(4, 4, 100000);
  // Raised ground is needed for the height scale case: scaling zero heights would move nothing,
  // and the change could not show.
  assets::CanonicalWorld raised =
      testing::small_world(4, 4, 100000, 0, [](std::uint32_t, std::uint32_t) { return 20000; });
  client_assets::ClientAssetSet assets;
  protocol::WorldRuntimeSnapshot runtime = testing::runtime_with_slot("f1", "s1", 0, false, 100000, 0, 400000);
  // The scene points at members of this same object, so a CacheScene must not be copied or moved;
  // the copy would draw from the original.
  StructureScene scene = scene_at({0, 0, 1000}, &runtime, &raised);

  CacheScene() {
    // A mesh, a bar and a point.
    assets.world_objects = {
        testing::tied_placement("f1", "s1", kHangar, box(Rgba8{200, 60, 60, 255}), 9000, 100000, 0),
        testing::tied_placement("f1", "s1", kHangar, box(Rgba8{60, 200, 60, 255}), 3000, 120000, 30000),
        testing::tied_placement("f1", "s1", "world/taxi_strip", box(Rgba8{60, 60, 200, 255}), 5000, 110000, -30000)};
    scene.assets = &assets;
  }
  static client_assets::MeshAsset box(Rgba8 colour, float height = 0.5f) {
    return testing::box_mesh(0.5f, 0.5f, height, colour);
  }
  std::pair<std::vector<std::uint32_t>, RenderStats> draw(StructureCache* cache) {
    // A new frame for every draw leaves the cache as the only thing carried from one pass to the
    // next. Durations are stripped from the statistics because they differ between runs and would
    // break the comparison.
    testing::FrameLayerScope frame{640, 480};
    // A finite depth counts as drawn ground, which the bar needs. At 1 km it lies behind all three
    // placements and covers none of them.
    std::fill(frame.renderer.depth().begin(), frame.renderer.depth().end(), 1e6f);
    // The cache is set on a copy, so the shared scene keeps no pointer to it after the draw.
    StructureScene s = scene;
    s.cache = cache;
    EXPECT_TRUE(draw_airfield_structures(s, frame.target()));
    return {frame.layer().pixels, without_durations(frame.renderer.stats())};
  }
};

TEST(AirfieldStructuresCache, ChangesDrawLikeAPassWithNothingKept) {
  struct Case {
    const char* name;
    std::function<void(CacheScene&)> change;
  };
  const Case cases[] = {
      {"another world", [](CacheScene& c) { c.scene.world = &c.level; }},
      {"height scale", [](CacheScene& c) { c.scene.height_scale = 2.5f; }},
      {"placement moved in place", [](CacheScene& c) { c.assets.world_objects[0].position.y += 20000; }},
      {"placement turned", [](CacheScene& c) { c.assets.world_objects[0].yaw = 0.7f; }},
      // Same sizes, so the mesh's storage stays where it was.
      {"mesh replaced in place",
       [](CacheScene& c) {
         // Only the mesh is assigned, so the placement keeps its address, position and scale. A
         // cache that recognised meshes by address or size would go on showing the old colour and
         // height.
         c.assets.world_objects[1].mesh.mesh = CacheScene::box(Rgba8{10, 10, 250, 255}, 1.5f);
       }},
      {"another list",
       [](CacheScene& c) {
         c.assets.world_objects = {
             testing::tied_placement("f1", "s1", kHangar, CacheScene::box(Rgba8{}), 12000, 90000, 10000)};
       }},
      {"field moved out of reach",
       [](CacheScene& c) {
         // The rectangle has to move with the centre, or the field would no longer be one
         // consistent area. At 9000 m away it is out of reach, and its placements must disappear.
         auto& field = c.runtime.fields[0];
         field.center_mm = {9000000, 0};
         if (field.rectangle_min_mm) (*field.rectangle_min_mm)[0] += 9000000;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scene and cache are new for each case, so one change cannot hide or cause a difference in
    // the next.
    CacheScene scene;
    StructureCache cache;
    const auto before = scene.draw(&cache);
    EXPECT_EQ(before.second.world_mesh(), 1u);
    EXPECT_EQ(before.second.world_impostor(), 1u);
    EXPECT_EQ(before.second.world_point(), 1u);
    // With nothing changed, the second pass reuses the filled cache and must match the first in
    // pixels and counters.
    EXPECT_TRUE(scene.draw(&cache) == before);
    c.change(scene);
    // The changed scene drawn without a cache is the reference. It must differ from the first
    // picture, otherwise a stale cache would pass the last check unnoticed.
    const auto fresh = scene.draw(nullptr);
    EXPECT_FALSE(fresh == before) << "the change shows";
    EXPECT_TRUE(scene.draw(&cache) == fresh);
  }
}

}  // namespace
}  // namespace tavu::view3d
