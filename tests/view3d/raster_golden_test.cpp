// Built-in meshes through the clipper and the depth rasteriser, compared
// with reviewed pictures: the near aircraft with its edges as depth lines,
// both aircraft in front of the hangar pair, and a camera inside a hangar
// whose walls are cut by the near and side planes.
#include <gtest/gtest.h>

#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/render_stats.h"
#include "tests/view3d/support/raster_scenes.h"

namespace tavu::view3d {
namespace {

using testing::Placement;

constexpr std::uint32_t kSky = 0xFF8FB0CCu;
constexpr std::uint32_t kEdge = 0xFF1A1A1Au;

void draw_edges(testing::RasterTarget& t, const ViewProjection& view, const std::vector<WorldSegment>& edges) {
  draw_primitive_lists(t.layer, view, t.viewport, edges, {}, {}, t.depth);
}

TEST(RasterGolden, NearAircraftWithEdges) {
  const auto mesh = testing::builtin_mesh("aircraft/type_a/mesh_near");
  const ViewProjection view = testing::look_at({-4200, -3100, 1500}, {0, 0, 150}, 640, 480);
  const Placement at{{0, 0, 0}, 10.0f, 0.3f};
  std::vector<ScreenTriangle> list;
  RenderStats stats;
  testing::add_mesh_triangles(stats, list, view, mesh, at);
  testing::RasterTarget t(view.viewport(), kSky);
  testing::fill_sorted(t, list);
  draw_edges(t, view, testing::mesh_edges(mesh, at, kEdge));
  testing_golden::expect_matches_golden("view3d/raster_type_a_near.png", testing::layer_picture(t.layer));
}

TEST(RasterGolden, AircraftPairOverlapTheHangars) {
  RenderStats stats;
  const ViewProjection view = testing::look_at({-42000, -26000, 9000}, {0, 0, 2500}, 1024, 768);
  std::vector<ScreenTriangle> list;
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("world/airfield_structure_a"),
                              {{0, -7000, 0}, 20.0f, 0.0f});
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("world/airfield_structure_b"),
                              {{0, 7000, 0}, 20.0f, 0.0f});
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("aircraft/type_a/mesh_near"),
                              {{-21000, -2500, 4200}, 12.0f, 0.4f});
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("aircraft/type_b/mesh_near"),
                              {{-27000, -3500, 3300}, 14.0f, -0.3f});
  testing::RasterTarget t(view.viewport(), kSky);
  testing::fill_sorted(t, list);
  EXPECT_GT(stats.inside, 0u);
  testing_golden::expect_matches_golden("view3d/raster_overlap.png", testing::layer_picture(t.layer));
}

TEST(RasterGolden, CameraInsideAHangar) {
  RenderStats stats;
  const ViewProjection view = testing::look_at({-8000, 2500, 3000}, {12000, -2500, 2200}, 640, 480);
  std::vector<ScreenTriangle> list;
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("world/airfield_structure_a"),
                              {{0, 0, 0}, 20.0f, 0.0f});
  testing::add_mesh_triangles(stats, list, view, testing::builtin_mesh("aircraft/type_b/mesh_near"),
                              {{3000, -1500, 900}, 10.0f, 2.6f});
  testing::RasterTarget t(view.viewport(), kSky);
  testing::fill_sorted(t, list);
  // The walls around the eye are cut by the near and side planes into fans.
  EXPECT_GT(stats.straddle, 0u);
  bool clipped_piece = false;
  for (const auto& item : list) clipped_piece = clipped_piece || (item.order_key & 3) != 0;
  EXPECT_TRUE(clipped_piece);
  testing_golden::expect_matches_golden("view3d/raster_inside_hangar.png", testing::layer_picture(t.layer));
}

}  // namespace
}  // namespace tavu::view3d
