// The nameplate anchor's corner projection: the one-by-one, four-lane and
// eight-lane loops give the same extremes bit for bit, and the rounded box
// is the one every corner projected and rounded on its own gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "client/assets/client_asset_set.h"
#include "client/view3d/overlays/anchor_projection.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

constexpr float kAnchorInf = std::numeric_limits<float>::infinity();
constexpr float kAnchorNaN = std::numeric_limits<float>::quiet_NaN();

// The box as the rule states it: every corner placed, projected and rounded
// on its own; the smallest x, largest x and smallest y of those in front.
struct RoundedBox {
  bool any = false;
  std::int32_t left = 0, right = 0, top = 0;
  bool unnumbered = false;  // some projected coordinate was not a number
};

RoundedBox box_point_by_point(const ViewProjection& view, const AircraftFrame& a, const AnchorCorners& c) {
  RoundedBox out;
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const Vec3 p =
        vadd(vadd(vadd(a.position, vscale(a.right, c.x[i])), vscale(a.forward, c.y[i])), vscale(a.up, c.z[i]));
    float x = 0, y = 0;
    if (!project_overlay_float(view, p, x, y)) continue;
    out.unnumbered = out.unnumbered || std::isnan(x) || std::isnan(y);
    const std::int32_t rx = round_screen(x), ry = round_screen(y);
    out.left = out.any ? std::min(out.left, rx) : rx;
    out.right = out.any ? std::max(out.right, rx) : rx;
    out.top = out.any ? std::min(out.top, ry) : ry;
    out.any = true;
  }
  return out;
}

class AnchorDraw {
 public:
  explicit AnchorDraw(std::uint32_t seed) : rng_(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // Mostly ordinary millimetres, sometimes values that overflow, vanish or
  // are not numbers once multiplied and summed.
  float coordinate(float ordinary) {
    switch (below(16)) {
      case 0: return kAnchorInf;
      case 1: return -kAnchorInf;
      case 2: return kAnchorNaN;
      case 3: return 3e38f;
      case 4: return -1e30f;
      case 5: return 0.0f;
      case 6: return 1e-40f;  // subnormal
      default: return uniform(-ordinary, ordinary);
    }
  }
  Vec3 axis() {
    switch (below(8)) {
      case 0: return {0, 0, 0};
      case 1: return {uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)};  // not unit length
      case 2: return {coordinate(1), coordinate(1), coordinate(1)};
      default: return vnormalise({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)});
    }
  }

 private:
  std::mt19937 rng_;
};

// Views around the aircraft: the eye at a few hundred metres at most, so
// most corners land near the near plane, in front of it and behind it.
ViewProjection random_view(AnchorDraw& d) {
  ViewProjection v;
  const std::uint32_t sizes[] = {640, 1920, 0, 1, 4294967295u};
  const std::int32_t origins[] = {0, 0, 17, -40, 2147483647};
  const float focals[] = {350.0f, 1400.0f, 0.0f, -200.0f, 1e30f, 1e-30f};
  v.viewport_width = sizes[d.below(3) == 0 ? d.below(5) : 0];
  v.viewport_height = sizes[d.below(3) == 0 ? d.below(5) : 1];
  v.viewport_x = origins[d.below(5)];
  v.viewport_y = origins[d.below(5)];
  v.focal_x = focals[d.below(4) == 0 ? d.below(6) : 0];
  v.focal_y = focals[d.below(4) == 0 ? d.below(6) : 1];
  v.eye = {d.uniform(-300000, 300000), d.uniform(-300000, 300000), d.uniform(-300000, 300000)};
  if (d.below(20) == 0) v.eye = {d.coordinate(1e6f), d.coordinate(1e6f), d.coordinate(1e6f)};
  v.forward = d.axis();
  v.right = d.axis();
  v.up = d.axis();
  return v;
}

AircraftFrame random_aircraft(AnchorDraw& d) {
  AircraftFrame a;
  a.position = {d.uniform(-30000, 30000), d.uniform(-30000, 30000), d.uniform(-30000, 30000)};
  if (d.below(20) == 0) a.position = {d.coordinate(1e6f), d.coordinate(1e6f), d.coordinate(1e6f)};
  a.forward = d.axis();
  a.right = d.axis();
  a.up = d.axis();
  return a;
}

std::vector<AnchorCorners> corner_sets(AnchorDraw& d) {
  std::vector<AnchorCorners> sets;
  // The built-in aircraft meshes at their own scales.
  for (const auto& [id, set] : testing::builtin_assets().aircraft) {
    sets.push_back(anchor_corners(set.mesh_near.mesh, set.mesh_near.scale));
    sets.push_back(anchor_corners(set.mesh_mid.mesh, set.mesh_mid.scale));
  }
  // Made-up sets of every length up to a few groups (the padding), with
  // values that overflow and that are not numbers.
  for (std::size_t n = 1; n <= 27; ++n) {
    std::vector<Vec3> points;
    for (std::size_t i = 0; i < n; ++i) {
      const bool odd = d.below(3) == 0;
      points.push_back(odd ? Vec3{d.coordinate(20000), d.coordinate(20000), d.coordinate(20000)}
                           : Vec3{d.uniform(-20000, 20000), d.uniform(-20000, 20000), d.uniform(-20000, 20000)});
    }
    sets.push_back(anchor_corners(points));
  }
  return sets;
}

TEST(ViewOverlayAnchorLanes, EveryLaneWidthGivesTheSameBox) {
  ASSERT_TRUE(anchor_lanes_available(AnchorLanes::One));
  std::vector<AnchorLanes> widths = {AnchorLanes::One, AnchorLanes::Four, AnchorLanes::Eight};
  std::erase_if(widths, [](AnchorLanes l) { return !anchor_lanes_available(l); });
  if (widths.size() < 3) std::printf("note: this CPU runs only %zu of the three lane widths\n", widths.size());
  AnchorDraw d(20261214);
  const std::vector<AnchorCorners> sets = corner_sets(d);
  int boxes = 0, empty = 0, unnumbered = 0;
  for (int round = 0; round < 40; ++round) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const ViewProjection view = random_view(d);
      const AircraftFrame a = random_aircraft(d);
      AnchorExtremes one;
      add_projected_corners(view, a, sets[s], one, AnchorLanes::One);
      for (AnchorLanes lanes : widths) {
        AnchorExtremes got;
        add_projected_corners(view, a, sets[s], got, lanes);
        ASSERT_EQ(got, one) << "round " << round << " set " << s << " lanes " << int(lanes);
      }
      AnchorExtremes widest;
      add_projected_corners(view, a, sets[s], widest);
      ASSERT_EQ(widest, one);
      // Joined onto a box that already holds a point, as the rule adds them.
      AnchorExtremes seeded, seeded_one;
      seeded.add(12.5f, -3.0f);
      seeded_one.add(12.5f, -3.0f);
      add_projected_corners(view, a, sets[s], seeded);
      add_projected_corners(view, a, sets[s], seeded_one, AnchorLanes::One);
      ASSERT_EQ(seeded, seeded_one);

      const RoundedBox want = box_point_by_point(view, a, sets[s]);
      ASSERT_EQ(one.any, want.any);
      if (!want.any) {
        ++empty;
        continue;
      }
      ++boxes;
      unnumbered += want.unnumbered;
      EXPECT_EQ(round_screen(one.min_x), want.left);
      EXPECT_EQ(round_screen(one.max_x), want.right);
      EXPECT_EQ(round_screen(one.min_y), want.top);
    }
  }
  // The draws reach every kind of outcome.
  EXPECT_GT(boxes, 500);
  EXPECT_GT(empty, 50);
  EXPECT_GT(unnumbered, 20);
}

TEST(ViewOverlayAnchorLanes, CornersAreDistinctScaledAndPadded) {
  client_assets::MeshAsset mesh;
  const client_assets::ModelPosition a{1, 2, 3}, b{-4, 5, 0.5f}, c{0.1f, 0, -0.0f}, e{7, 7, 7};
  mesh.edges = {{a, b, {}}, {b, a, {}}};
  mesh.triangles = {{a, c, e, {}}};
  const AnchorCorners got = anchor_corners(mesh, 3.0f);
  ASSERT_EQ(got.x.size(), 8u);  // four distinct corners, then copies of the last
  std::vector<Vec3> listed;
  for (std::size_t i = 0; i < got.x.size(); ++i) listed.push_back({got.x[i], got.y[i], got.z[i]});
  for (const auto& p : {a, b, c, e}) {
    EXPECT_EQ(std::count(listed.begin(), listed.begin() + 4, Vec3{3.0f * p.x, 3.0f * p.y, 3.0f * p.z}), 1);
  }
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(listed[i], listed[3]);
  EXPECT_TRUE(anchor_corners(client_assets::MeshAsset{}, 1.0f).x.empty());
}

}  // namespace
}  // namespace tavu::view3d
