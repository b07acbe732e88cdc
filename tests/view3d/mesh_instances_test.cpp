// Mesh instances: flat shading (light, ambient, faces turned towards the
// eye), the switch words, wireframe segments and the far-first sort order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/raster_scenes.h"

namespace tavu::view3d {
namespace {

using client_assets::MeshAsset;
using client_assets::ModelPosition;
using client_assets::Rgba8;

constexpr std::uint32_t kStored = 0x80326496u;  // alpha 0x80, blue 50, green 100, red 150

TEST(MeshInstancesShade, LightAmbientAndClamp) {
  // The defaults are 0.62 ambient and 0.45 for the light. With ambient alone, 50, 100 and 150
  // become 31, 62 and 93, or 1f, 3e and 5d in the expected word. Alpha is never scaled, so even
  // with no light at all 0x80 remains.
  const FlatShadeSettings defaults;
  struct Case {
    const char* what;
    Vec3 normal;
    FlatShadeSettings light;
    std::uint32_t expected;
  };
  const Case cases[] = {
      // n . L = -0.549: ambient only, 0.62.
      {"facing up", {0, 0, 1}, defaults, 0x801f3e5du},
      // 0.62 + 0.45 clamps to 1: the stored colour.
      {"facing the light", kFlatShadeLight, defaults, kStored},
      {"ambient raised to 1", {0, 0, 1}, {1.0f, 0.45f}, kStored},
      {"no light at all", {0, 0, 1}, {0.0f, 0.0f}, 0x80000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(shade_colour(kStored, c.normal, c.light), c.expected) << c.what;
}

TEST(MeshInstancesShade, AmbientSettingAboveOneKeepsStoredColours) {
  const auto light =
      read_aircraft_flat_shade_settings(testing_env::lookup_of({{"TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT", "2"}}));
  // An ambient of 2 must not push the channels past their stored values, where they could spill
  // into the neighbouring byte of the word.
  EXPECT_EQ(shade_colour(kStored, {0, 0, 1}, light), kStored);
}

// A triangle standing across the view 10 m ahead: its normal faces the eye
// (or away, when turned round), never the light.
MeshAsset facing_triangle(bool turned) {
  MeshAsset m;
  ModelPosition a{10000, -1000, -1000}, b{10000, 1000, -1000}, c{10000, 0, 1000};
  // Swapping two corners reverses the winding and so the computed normal, while the outline stays
  // the same. The colour is that of kStored, so the shading results can be compared.
  if (turned) std::swap(b, c);
  m.triangles.push_back({a, b, c, Rgba8{150, 100, 50, 0x80}});
  return m;
}

TEST(MeshInstancesSubmit, BothSidesShadeAlikeAndAlphaSurvives) {
  const ViewProjection view = testing::axis_view();
  // The second member asks for subpixel placement and must reach each emitted triangle.
  const MeshShade shade{FlatShadeSettings{}, true};
  std::uint32_t colours[2] = {};
  for (int turned = 0; turned < 2; ++turned) {
    std::vector<ScreenTriangle> items;
    RenderStats stats;
    submit_flat_shaded_mesh(stats, items, view, MeshInstance{}, facing_triangle(turned != 0), shade);
    ASSERT_EQ(items.size(), 1u);
    colours[turned] = items[0].colour;
    EXPECT_TRUE(items[0].subpixel);
  }
  // Shading turns the normal towards the eye first, so a reversed winding gives the same result.
  // Otherwise one side could catch the light and the other not.
  EXPECT_EQ(colours[0], colours[1]);
  EXPECT_EQ(colours[0], 0x801f3e5du);
}

TEST(MeshInstancesSubmit, SequenceNumbersContinueTheList) {
  const ViewProjection view = testing::axis_view();
  std::vector<ScreenTriangle> items;
  RenderStats stats;
  submit_flat_shaded_mesh(stats, items, view, MeshInstance{}, facing_triangle(false), MeshShade{});
  submit_flat_shaded_mesh(stats, items, view, MeshInstance{}, facing_triangle(false), MeshShade{});
  ASSERT_EQ(items.size(), 2u);
  // The sequence number sits above the two lowest bits of the key. The second mesh goes on at 1
  // because numbering follows the list; starting again at 0 would make triangles of different
  // meshes tie in the sort.
  EXPECT_EQ(items[0].order_key >> 2, 0u);
  EXPECT_EQ(items[1].order_key >> 2, 1u);
}

TEST(MeshInstancesSwitches, SubpixelWords) {
  // Only "0", with surrounding blanks ignored, switches subpixel placement off. Words such as
  // "false" and "off" leave it on, and so does an unset variable.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"0", false}, {" 0\t", false}, {"00", true}, {"false", true}, {"off", true}, {"1", true}};
  for (const auto& [value, on] : cases) {
    testing_env::Vars vars;
    // The unset case leaves the variable out of the lookup, which is not the same as giving it an
    // empty value.
    if (value) vars.emplace("TAVU_AIRCRAFT_SUBPIXEL", *value);
    EXPECT_EQ(read_aircraft_subpixel(testing_env::lookup_of(vars)), on) << value.value_or("<unset>");
  }
}

TEST(MeshInstancesSwitches, WireframeOnTopOnlyForExactWords) {
  const ViewProjection view = testing::axis_view();
  MeshAsset mesh = facing_triangle(false);
  mesh.edges.push_back({{10000, 0, 0}, {10000, 0, 500}, Rgba8{1, 2, 3, 4}});
  mesh.edges.push_back({{10000, 0, 0}, {10000, 500, 0}, Rgba8{1, 2, 3, 4}});
  // Here blanks and case matter, unlike the subpixel switch: "1 " and "On" leave the wireframe
  // off. When it is on, both edges of the mesh become segments.
  const std::pair<const char*, std::size_t> cases[] = {{"1", 2},  {"on", 2}, {"TRUE", 2}, {"On", 0},
                                                       {"1 ", 0}, {"", 0},   {"yes", 2}};
  for (const auto& [value, expected] : cases) {
    ShadedMeshRuns runs;
    std::vector<WorldSegment> segments;
    RenderStats stats;
    submit_aircraft_mesh(
        stats, runs, segments, view, MeshInstance{}, mesh, false, 0xFF112233u,
        read_view_settings(testing_env::lookup_of({{"TAVU_AIRCRAFT_WIREFRAME", value}})).aircraft_wireframe);
    std::vector<ScreenTriangle> items;
    // The submission only collects runs, so they have to be clipped before triangles can be
    // counted. The filled triangle is there whether or not the edges are drawn on top.
    clip_flat_shaded_runs(runs, nullptr, view, MeshShade{}, items, stats);
    EXPECT_EQ(items.size(), 1u) << value;
    EXPECT_EQ(segments.size(), expected) << value;
  }
}

TEST(MeshInstancesSwitches, WireframeOnlyUsesTheCallersColourWithAlpha220) {
  MeshAsset mesh = facing_triangle(false);
  mesh.edges.push_back({{1, 0, 0}, {0, 1, 0}, Rgba8{9, 9, 9, 9}});
  // A quarter turn about z with scale 10: model point (1, 0, 0) moves 10 along the second world
  // axis, from (100, 200, 300) to (100, 210, 300), and (0, 1, 0) moves -10 along the first.
  const MeshInstance placed{{100, 200, 300}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 10.0f};
  ShadedMeshRuns runs;
  std::vector<WorldSegment> segments;
  RenderStats stats;
  submit_aircraft_mesh(stats, runs, segments, testing::axis_view(), placed, mesh, true, 0x7F112233u, false);
  // With wireframe only, no fill is queued, and the edges come out although the on-top switch is
  // false.
  EXPECT_EQ(runs.total(), 0u);
  ASSERT_EQ(segments.size(), 1u);
  // The caller's alpha 0x7F is replaced by 0xDC, which is 220, and the edge's own colour is
  // ignored.
  EXPECT_EQ(segments[0].colour, 0xDC112233u);
  // Model x runs along the first axis, y along the second, both scaled.
  EXPECT_EQ(segments[0].from, (Vec3{100, 210, 300}));
  EXPECT_EQ(segments[0].to, (Vec3{90, 200, 300}));
}

// Sets just the two fields the sort tests order by, the first depth and the order key.
ScreenTriangle item(float depth, std::uint64_t order) {
  ScreenTriangle t;
  t.depths[0] = depth;
  t.order_key = order;
  return t;
}

TEST(MeshInstancesSort, RoundedDepthFarFirstTiesBySubmissionNotANumberLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<ScreenTriangle> list{item(1000.4f, 0), item(nan, 1), item(1000.6f, 2), item(1000.2f, 3),
                                   item(5000.0f, 4)};
  sort_far_first(list);
  std::vector<std::uint64_t> order;
  for (const auto& t : list) order.push_back(t.order_key);
  // 5000, then 1001 (1000.6), then the two 1000s in submission order, NaN last.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 2, 0, 3, 1}));
}

TEST(MeshInstancesSubmit, InstancesTurnedAwayWholeAreThoseTheClipperDrawsNothingOf) {
  // Random placements all round the eye: an instance is turned away whole
  // only when the clipper, triangle by triangle, would draw nothing of it;
  // the counters come out the same either way.
  const MeshAsset mesh = testing::builtin_mesh("aircraft/type_a/mesh_near");
  ASSERT_FALSE(mesh.triangles.empty());
  const ViewProjection view = testing::axis_view({1000, -2000, 500}, 320.0f, 640, 480);
  // The largest coordinate of the mesh in any direction; the scale below divides by it, so it must
  // be above zero.
  float extent = 0.0f;
  for (const auto& t : mesh.triangles) {
    for (const ModelPosition& p : {t.a, t.b, t.c})
      extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  ASSERT_GT(extent, 0.0f);
  // A fixed seed makes the generator repeat its sequence on every run. The distributions may still
  // map it differently from one standard library to another.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> spread(-60000.0f, 60000.0f), unit(-1.0f, 1.0f);
  std::size_t away = 0, drawn = 0;
  for (int round = 0; round < 300; ++round) {
    MeshInstance m;
    // Sideways and forward the range is 60 m either way, but in height only 15 m.
    m.position = {spread(random), spread(random), spread(random) / 4.0f};
    const float yaw = unit(random) * 3.14159f, pitch = unit(random);
    // The three axes stay at right angles and of unit length for any yaw and pitch, and x cross y
    // gives z, so the placement turns the mesh without skewing or mirroring it.
    m.x_axis = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
    m.y_axis = {-std::sin(yaw), std::cos(yaw), 0.0f};
    m.z_axis = {-std::cos(yaw) * std::sin(pitch), -std::sin(yaw) * std::sin(pitch), std::cos(pitch)};
    // The factor runs from 0.75 to 1.75, which puts the farthest coordinate between 6750 and 15750
    // mm from the instance's origin.
    m.scale = 9000.0f / extent * (1.25f + unit(random) / 2.0f);  // about 9 m across, give or take
    RenderStats by_triangle;
    std::vector<ScreenTriangle> reference;
    for (const auto& t : mesh.triangles) {
      // The reference sends each triangle through the clipper with no test of the whole instance;
      // the current list size serves as its sequence number.
      draw_clipped_triangle(by_triangle, reference, view, view,
                            {place_model_point(m, t.a), place_model_point(m, t.b), place_model_point(m, t.c)},
                            t.colour.word(), reference.size(), false, true);
    }
    RenderStats submitted;
    std::vector<ScreenTriangle> items;
    submit_flat_shaded_mesh(submitted, items, view, m, mesh, MeshShade{});
    // An instance rejected as a whole must still count its triangles as submitted and outside, or
    // the statistics would depend on the shortcut.
    EXPECT_EQ(submitted.submitted, by_triangle.submitted);
    EXPECT_EQ(submitted.outside, by_triangle.outside) << round;
    EXPECT_EQ(submitted.inside, by_triangle.inside) << round;
    EXPECT_EQ(items.size(), reference.size()) << round;
    // The check goes one way only. An instance that draws nothing but was not rejected whole is
    // allowed, and it is counted in neither total.
    if (mesh_instance_outside_view(view, m, mesh)) {
      EXPECT_TRUE(reference.empty()) << round;
      ++away;
    } else if (!reference.empty()) {
      ++drawn;
    }
  }
  // Both kinds occur often enough for the comparison to mean something.
  EXPECT_GT(away, 60u);
  EXPECT_GT(drawn, 20u);
}

TEST(MeshInstancesSort, SameOrderAsAStableSortOnRandomListsFullOfTies) {
  // Few distinct depths and order keys, so most items tie on both; the
  // colour marks each item's place in the list given.
  std::mt19937 random(7);
  // 1000.5 and 1001.49 both round to 1001 and tie, while 1001.5 rounds to 1002. The two infinities
  // and the NaN all belong at the end, so even plus infinity does not count as far.
  const float depths[] = {1000.5f,
                          1001.49f,
                          1001.5f,
                          2000.0f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()};
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 0 to 299, so an empty list can come up too.
    std::vector<ScreenTriangle> list(random() % 300);
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i] = item(depths[random() % std::size(depths)], random() % 4);
      list[i].colour = static_cast<std::uint32_t>(i);
    }
    std::vector<ScreenTriangle> expected = list;
    std::stable_sort(expected.begin(), expected.end(), [](const ScreenTriangle& a, const ScreenTriangle& b) {
      // Mapping non-finite depths to one lowest key keeps the comparison a valid ordering;
      // comparing with NaN directly is false both ways and would break what stable_sort requires.
      const auto key = [](float d) {
        return std::isfinite(d) ? std::round(static_cast<double>(d)) : -std::numeric_limits<double>::infinity();
      };
      if (key(a.depths[0]) != key(b.depths[0])) return key(a.depths[0]) > key(b.depths[0]);
      return a.order_key < b.order_key;
    });
    sort_far_first(list);
    ASSERT_EQ(list.size(), expected.size());
    // The colour is the item's original place, so equal colours at each position prove that full
    // ties kept their order.
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].colour, expected[i].colour) << round << " " << i;
  }
}

TEST(MeshInstancesSort, NearerItemsDrawnLaterWin) {
  testing::FrameLayerScope frame(64, 48);
  ViewProjection view = testing::axis_view({0, 0, 0}, 32.0f, 64, 48);
  MeshAsset near = facing_triangle(false), far = facing_triangle(false);
  near.triangles[0].colour = Rgba8{255, 0, 0, 255};
  far.triangles[0].colour = Rgba8{0, 0, 255, 255};
  std::vector<ScreenTriangle> items;
  // Ambient 1 and no light leave the colours unshaded, so the pixel can be compared with the exact
  // red.
  const MeshShade flat{{1.0f, 0.0f}, false};
  RenderStats stats;
  // The near mesh is submitted first on purpose: without the sort the far one, 5 m further back,
  // would be painted over it.
  submit_flat_shaded_mesh(stats, items, view, MeshInstance{}, near, flat);
  submit_flat_shaded_mesh(stats, items, view, MeshInstance{{5000, 0, 0}}, far, flat);
  ASSERT_TRUE(draw_sorted_triangle_items(view, std::move(items), frame.target()));
  // The frame stores red above green and blue, whereas the mesh colour word has red in its lowest
  // byte, so the channels must be reordered on the way.
  EXPECT_EQ(frame.pixel(32, 24), 0xFFFF0000u);
}

TEST(MeshInstancesProject, PointsNearerThanTheNearPlaneAreNotProjected) {
  const ViewProjection view = testing::axis_view();
  // The near plane lies at 1000 in this view: 999 is rejected, and a point exactly on the plane
  // still projects. A NaN distance must be rejected as well, although it is not less than 1000 in
  // a plain comparison.
  EXPECT_FALSE(project_view_point(view, {999, 0, 0}));
  EXPECT_FALSE(project_view_point(view, {std::numeric_limits<float>::quiet_NaN(), 0, 0}));
  const auto p = project_view_point(view, {1000, -100, 50});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (ScreenPoint{330, 235, 1000}));
}

}  // namespace
}  // namespace tavu::view3d
