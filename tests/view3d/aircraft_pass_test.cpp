// The aircraft pass: detail by distance and nearness, the own aircraft, mesh
// fallbacks, wireframes, point marks and the built-in outline.

#include <gtest/gtest.h>

#include "client/assets/client_asset_set.h"
#include "client/view3d/objects/aircraft_pass.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"

namespace tavu::view3d {
namespace {

using D = AircraftDetail;

// Aircraft straight ahead of an eye at the origin looking along +x.
struct Fleet {
  // The entries in list point into records, so records must be complete before list is filled and
  // must not grow afterwards. A copied Fleet would still point at the records of the original.
  std::vector<protocol::AircraftSnapshot> records;
  std::vector<FrameAircraftEntry> list;
  explicit Fleet(const std::vector<std::int32_t>& distances_mm, std::uint32_t colour = 0xFF5C5CF4u) {
    records.reserve(distances_mm.size());
    for (std::size_t i = 0; i < distances_mm.size(); ++i) {
      records.push_back(testing::make_aircraft({"a" + std::to_string(i), distances_mm[i], 0, 0}));
    }
    for (const auto& r : records) list.push_back({&r, colour, 0.0f});
  }
};

std::vector<D> details(const Fleet& f, std::optional<std::string_view> local = std::nullopt,
                       CameraKind camera = CameraKind::Chase) {
  return choose_aircraft_details(f.list, local, camera, testing::axis_view());
}

TEST(AircraftPassDetail, FourNearestWithin200mGetNearDetail) {
  // Sorted, the distances are 20, 40, 60, 100, 150 and 190 m. The first four take the near places
  // and the last two drop to mid, although they are within 200 m as well. Results stay in list
  // order, not in order of distance.
  const Fleet f({150000, 20000, 190000, 60000, 40000, 100000});
  EXPECT_EQ(details(f), (std::vector<D>{D::Mid, D::Near, D::Mid, D::Near, D::Near, D::Near}));
}

TEST(AircraftPassDetail, EqualDistancesForTheFourthPlaceGoToTheEarlierEntry) {
  const Fleet f({10000, 20000, 30000, 50000, 50000});
  EXPECT_EQ(details(f), (std::vector<D>{D::Near, D::Near, D::Near, D::Near, D::Mid}));
  const auto near = collect_near_aircraft(f.list, std::nullopt, testing::axis_view());
  ASSERT_EQ(near.size(), 4u);
  // The first member of a near entry is its index in the list, so 3 means the earlier of the two
  // aircraft at 50 m.
  EXPECT_EQ(near[3].first, 3u);
}

TEST(AircraftPassDetail, DistanceBoundaries) {
  // Each limit belongs to the coarser side: mid starts at exactly 200 m, points at 500 m and
  // hidden at 1000 m.
  const Fleet f({199999, 200000, 499900, 500000, 999900, 1000000, 4000000});
  // Alone within 200 m the first is near; 200 m itself is mid.
  EXPECT_EQ(details(f), (std::vector<D>{D::Near, D::Mid, D::Mid, D::Point, D::Point, D::Hidden, D::Hidden}));
}

TEST(AircraftPassDetail, OwnAircraftNearExceptFromItsCockpit) {
  // The own aircraft is 900 m away, which would otherwise make it a point. Its near detail does
  // not use up one of the four places: those at 10 to 40 m still get them, and the one at 50 m is
  // mid.
  const Fleet f({900000, 10000, 20000, 30000, 40000, 50000});
  EXPECT_EQ(details(f, "a0"), (std::vector<D>{D::Near, D::Near, D::Near, D::Near, D::Near, D::Mid}));
  // From the cockpit it is an ordinary entry that never takes a near place.
  EXPECT_EQ(details(f, "a0", CameraKind::Pov), (std::vector<D>{D::Point, D::Near, D::Near, D::Near, D::Near, D::Mid}));
  // Here the own aircraft is the nearest of all at 5 m and still gets only mid detail, leaving the
  // fourth near place to the aircraft at 40 m.
  const Fleet close({5000, 10000, 20000, 30000, 40000});
  EXPECT_EQ(details(close, "a0", CameraKind::Pov), (std::vector<D>{D::Mid, D::Near, D::Near, D::Near, D::Near}));
}

TEST(AircraftPassMesh, MissingDetailFallsBackToTheOtherMesh) {
  const auto* builtin = client_assets::find_aircraft_assets(testing::builtin_assets(), "aircraft/type_b");
  ASSERT_NE(builtin, nullptr);
  client_assets::AircraftAssetSet only_mid;
  only_mid.mesh_mid = builtin->mesh_mid;
  client_assets::AircraftAssetSet only_near;
  only_near.mesh_near = builtin->mesh_near;
  // Comparing addresses shows that the result points into the given set rather than at a copy, so
  // the set has to outlive it. A null set and a set with neither mesh both give null.
  for (const D d : {D::Near, D::Mid}) {
    EXPECT_EQ(aircraft_detail_mesh(&only_mid, d), &only_mid.mesh_mid);
    EXPECT_EQ(aircraft_detail_mesh(&only_near, d), &only_near.mesh_near);
    EXPECT_EQ(aircraft_detail_mesh(&*builtin, d), d == D::Near ? &builtin->mesh_near : &builtin->mesh_mid);
    EXPECT_EQ(aircraft_detail_mesh(nullptr, d), nullptr);
    const client_assets::AircraftAssetSet empty;
    EXPECT_EQ(aircraft_detail_mesh(&empty, d), nullptr);
  }
}

TEST(AircraftPassOutline, SevenPointsTurnedWithTheAircraft) {
  // Heading +y: model x (forward) along world +y, right along world +x.
  AircraftFrame f{{1000, 2000, 3000}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  // The nose lies 14000 mm forward, so its y is 2000 + 14000 = 16000. The wing tip is 10000 to the
  // right and 2000 back, giving x = 11000 and y = 0. The fin top is 8000 back and 5000 up.
  const OutlinePoints p = place_builtin_wireframe(kBuiltinOutline, f);
  EXPECT_EQ(p[0], (Vec3{1000, 16000, 3000}));  // nose
  EXPECT_EQ(p[1], (Vec3{11000, 0, 3000}));     // right wing tip
  EXPECT_EQ(p[4], (Vec3{1000, -6000, 8000}));  // fin top
  std::vector<WorldSegment> segments;
  append_wireframe_edges(segments, kBuiltinOutlineEdges, p, 0x12345678u);
  ASSERT_EQ(segments.size(), 8u);
  EXPECT_EQ(segments[4].from, p[3]);
  EXPECT_EQ(segments[4].to, p[4]);
  EXPECT_EQ(segments[7].colour, 0x12345678u);
}

struct PassRun {
  // The drawing happens in the constructor, so the frame must be declared, and with it built,
  // before the pass runs. Tests then read the pixels and the result from the finished object.
  testing::FrameLayerScope frame{640, 480};
  PresentResult result;
  PassRun(const Fleet& f, const client_assets::ClientAssetSet* assets, bool wireframe_only,
          CameraKind camera = CameraKind::Chase) {
    AircraftPassInput in;
    in.assets = assets;
    in.view = testing::axis_view({0, 0, 0}, 320.0f, 640, 480);
    in.list = f.list;
    in.camera = camera;
    in.wireframe_only = wireframe_only;
    result = draw_aircraft(in, frame.target());
  }
};

TEST(AircraftPassDraw, DistantAircraftIsADarkPoint) {
  const Fleet f({600000});
  PassRun run(f, &testing::builtin_assets(), false);
  ASSERT_TRUE(run.result);
  // An aircraft on the view axis lands in the middle of the 640 by 480 frame. The layer keeps red
  // and blue the other way round from the colour constants, hence the swap.
  EXPECT_EQ(run.frame.pixel(320, 240), swap_red_blue(kDistantAircraftColour));
  const Fleet gone({1000000});
  PassRun none(gone, &testing::builtin_assets(), false);
  EXPECT_EQ(none.frame.drawn(), 0u);
}

TEST(AircraftPassDraw, WithoutAssetsTheOutlineInTheSideColour) {
  const Fleet f({40000}, 0xFF5C5CF4u);
  PassRun run(f, nullptr, false);
  ASSERT_TRUE(run.result);
  EXPECT_GT(run.frame.drawn(), 10u);
  // Pixels left at zero were not drawn. The mask drops alpha, and the side colour 5C5CF4 appears
  // as F45C5C after the red and blue swap.
  for (std::uint32_t p : run.frame.layer().pixels) {
    if (p != 0) { EXPECT_EQ(p & 0xFFFFFFu, 0xF45C5Cu); }
  }
}

TEST(AircraftPassDraw, WireframeOnlyDrawsLinesInTheSideColour) {
  const Fleet f({20000}, 0xFF40362Eu);
  PassRun shaded(f, &testing::builtin_assets(), false);
  ASSERT_TRUE(shaded.result);
  // Counts drawn pixels that differ from the side colour. Without at least one of them, the
  // wireframe check below would also pass if both modes drew the same picture.
  std::size_t other = 0;
  for (std::uint32_t p : shaded.frame.layer().pixels) other += (p != 0 && (p & 0xFFFFFFu) != 0x2E3640u) ? 1 : 0;
  EXPECT_GT(other, 0u);  // shaded mesh colours
  PassRun wire(f, &testing::builtin_assets(), true);
  ASSERT_TRUE(wire.result);
  EXPECT_GT(wire.frame.drawn(), 0u);
  for (std::uint32_t p : wire.frame.layer().pixels) {
    if (p != 0) { EXPECT_EQ(p & 0xFFFFFFu, 0x2E3640u); }
  }
}

}  // namespace
}  // namespace tavu::view3d
