// Cameras of the 3D view: the four kinds with the seven look directions,
// terrain floors, the shared basis, transitions between kinds and the debug
// camera.

#include <gtest/gtest.h>

#include <cmath>

#include "client/state/local_weapons.h"
#include "client/state/view_scene.h"
#include "client/view3d/camera/camera_blend.h"
#include "client/view3d/camera/debug_camera.h"
#include "client/view3d/raster/vec3_ops.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing::AircraftPlacement;

constexpr TimeSpan kFrame{0, 16700000};

void expect_vec(const Vec3& actual, const Vec3& expected, float tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

void expect_orthonormal(const CameraPose& p, const std::string& label) {
  for (const Vec3* v : {&p.forward, &p.right, &p.up}) {
    for (float c : *v) ASSERT_TRUE(std::isfinite(c)) << label;
    EXPECT_NEAR(vlength(*v), 1.0f, 1e-5f) << label;
  }
  EXPECT_NEAR(vdot(p.forward, p.right), 0.0f, 1e-5f) << label;
  EXPECT_NEAR(vdot(p.forward, p.up), 0.0f, 1e-5f) << label;
  EXPECT_NEAR(vdot(p.right, p.up), 0.0f, 1e-5f) << label;
}

// The camera over the state's scene, as the program builds it each frame.
CameraPose camera_of(const state::ClientState& s, const assets::CanonicalWorld* world, CameraKind kind,
                     std::uint8_t look) {
  return compute_view_camera(state::build_view_scene(s, world), world, kind, look);
}

state::ClientState one_local_aircraft(const AircraftPlacement& placement) {
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, placement);
  testing::make_local(s, placement.id);
  return s;
}

TEST(ViewCameraKinds, EveryKindAndLookGivesAnOrthonormalBasis) {
  state::ClientState s = one_local_aircraft({"a1", 1000, -2000, 100000, 30000, 5000, 10000});
  s.fleet.aircraft["a1"].bombs_remaining = 2;
  testing::add_flown_aircraft(s, {"a2", 40000, 9000, 90000});
  for (const CameraKind kind : {CameraKind::Chase, CameraKind::Bomb, CameraKind::Pov, CameraKind::Focus}) {
    for (std::uint8_t look = 0; look <= 6; ++look) {
      const CameraPose p = camera_of(s, nullptr, kind, look);
      expect_orthonormal(p, std::string(camera_kind_label(kind)) + " look " + std::to_string(look));
    }
  }
}

TEST(ViewCameraKinds, ChaseForwardSitsBehindAndAboveALevelAircraft) {
  const state::ClientState s = one_local_aircraft({"a1", 0, 0, 100000});
  const CameraPose p = camera_of(s, nullptr, CameraKind::Chase, kLookForward);
  expect_vec(p.eye, {-26400, 0, 108640}, 0.01f, "eye");
  expect_vec(p.forward, vnormalise({47400, 0, -5640}), 1e-6f, "forward");
  expect_vec(p.right, {0, -1, 0}, 1e-6f, "right");
}

TEST(ViewCameraKinds, OutsideCamerasKeepTheirFloorsAndTheCockpitDoesNot) {
  // The aircraft below ground: chase eye raised to 8 m, target to 2 m.
  const state::ClientState s = one_local_aircraft({"a1", 0, 0, -5000});
  const CameraPose chase = camera_of(s, nullptr, CameraKind::Chase, kLookForward);
  EXPECT_FLOAT_EQ(chase.eye[2], 8000.0f);
  expect_vec(chase.forward, vnormalise({47400, 0, 2000 - 8000}), 1e-6f, "chase forward");
  const CameraPose pov = camera_of(s, nullptr, CameraKind::Pov, kLookForward);
  EXPECT_FLOAT_EQ(pov.eye[2], -4500.0f);
}

TEST(ViewCameraKinds, FallbacksOfTheBombAndFocusCameras) {
  const state::ClientState none = testing::scene_state();
  const CameraPose overview = camera_of(none, nullptr, CameraKind::Chase, kLookForward);
  expect_vec(overview.eye, {-70000, -110000, 40000}, 0.01f, "overview eye");
  expect_vec(overview.forward, vnormalise({70000, 110000, -30000}), 1e-6f, "overview forward");

  state::ClientState s = one_local_aircraft({"a1", 0, 0, 100000});
  // No bombs: the bomb camera is the normal chase view; a side look is the side chase view.
  EXPECT_EQ(camera_of(s, nullptr, CameraKind::Bomb, kLookForward),
            camera_of(s, nullptr, CameraKind::Chase, kLookForward));
  EXPECT_EQ(camera_of(s, nullptr, CameraKind::Bomb, 1), camera_of(s, nullptr, CameraKind::Chase, 1));

  // Focus without others frames the point 20 m ahead; with two at equal
  // distance, the first in key order.
  const CameraPose alone = camera_of(s, nullptr, CameraKind::Focus, kLookForward);
  expect_vec(alone.eye, {-43200, -33600, 113440}, 0.01f, "focus eye");
  expect_vec(alone.forward, vnormalise({0.36f * 20000 + 43200, 33600, -13440}), 1e-6f, "focus ahead");
  testing::add_flown_aircraft(s, {"b", 0, 50000, 100000});
  testing::add_flown_aircraft(s, {"c", 0, -50000, 100000});
  const CameraPose framed = camera_of(s, nullptr, CameraKind::Focus, kLookForward);
  expect_vec(framed.forward, vnormalise({43200, 0.36f * 50000 + 33600, -13440}), 1e-6f, "focus on b");
}

TEST(ViewCameraKinds, BombCameraLooksPastThePredictedImpact) {
  struct Case {
    const char* name;
    std::int32_t speed;  // mm/s along the heading
  };
  for (const Case c : {Case{"hovering", 0}, Case{"fast", 250000}}) {
    state::ClientState s = one_local_aircraft({"a1", 0, 0, 50000, 0, 0, 0, "aircraft/type_a", c.speed, 0, 0});
    s.fleet.aircraft["a1"].bombs_remaining = 1;
    const auto impact = state::predict_bomb_impact_point(s.fleet.aircraft["a1"], nullptr);
    ASSERT_TRUE(impact) << c.name;
    const Vec3 i{static_cast<float>(impact->x), static_cast<float>(impact->y), static_cast<float>(impact->z)};
    const float dist = std::sqrt(i[0] * i[0] + i[1] * i[1]);
    // Directly below: 56 m along the forward axis; otherwise 0.48 x dist within 56..150 m beyond.
    const float back = std::min(std::max(0.48f * dist, 56000.0f), 150000.0f);
    const Vec3 d = dist > 1.1920929e-7f ? Vec3{i[0] / dist, i[1] / dist, 0} : Vec3{1, 0, 0};
    const CameraPose p = camera_of(s, nullptr, CameraKind::Bomb, kLookForward);
    const Vec3 eye{i[0] + d[0] * back, i[1] + d[1] * back, std::max(i[2] + 70000.0f, 8000.0f)};
    expect_vec(p.eye, eye, 1.0f, c.name);
    const Vec3 target{0.7f * i[0], 0.7f * i[1], std::max(50000.0f + 0.7f * (i[2] - 50000.0f) + 5000.0f, 2000.0f)};
    expect_vec(p.forward, vnormalise(vsub(target, eye)), 1e-5f, c.name);
  }
}

TEST(ViewCameraBasis, FallbackHintsKeepAFiniteUnitRightVector) {
  struct Case {
    Vec3 direction, hint, right;
  };
  const Case cases[] = {
      {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}},  // straight down: hint (1, 0, 0)
      {{0, 0, 5}, {0, 0, 1}, {0, 1, 0}},    // straight up
      {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}},    // hint along the view: (0, 1, 0)
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}},    // no direction at all
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // the normal case
  };
  for (const Case& c : cases) {
    const CameraBasis b = look_at_basis(c.direction, c.hint);
    expect_vec(b.right, c.right, 1e-6f, "right");
  }
}

TEST(ViewCameraBasis, ChaseAndBombLookingStraightUpStayUsable) {
  // A record whose stored axes put eye and target on one vertical line.
  state::ClientState s = one_local_aircraft({"a1", 0, 0, 100000});
  s.fleet.aircraft["a1"].orientation =
      protocol::AircraftOrientationBasis{{0, 1000000, 0}, {0, 0, 1000000}, {0, 0, 1000000}};
  for (const CameraKind kind : {CameraKind::Chase, CameraKind::Bomb}) {
    const CameraPose p = camera_of(s, nullptr, kind, kLookForward);
    expect_vec(p.forward, {0, 0, 1}, 1e-6f, camera_kind_label(kind));
    expect_orthonormal(p, camera_kind_label(kind));
  }
}

TEST(ViewCameraTransition, FirstBlendedFrameAdvancesByItsDelta) {
  const state::ClientState s = one_local_aircraft({"a1", 0, 0, 100000});
  CameraTransition tr;
  const CameraPose chase = camera_of(s, nullptr, CameraKind::Chase, kLookForward);
  const CameraPose focus = camera_of(s, nullptr, CameraKind::Focus, kLookForward);
  EXPECT_EQ(advance_camera_transition(tr, chase, CameraKind::Chase, kFrame, nullptr).pose, chase);
  EXPECT_FALSE(tr.running());

  const BlendedCamera first = advance_camera_transition(tr, focus, CameraKind::Focus, kFrame, nullptr);
  EXPECT_TRUE(tr.running());
  EXPECT_EQ(tr.elapsed, kFrame);
  const float t = 0.0167f / 0.728f;
  EXPECT_NEAR(t, 0.023f, 0.0005f);
  const float s_expected = t * t * (3 - 2 * t);
  EXPECT_NEAR(camera_transition_ease(tr), s_expected, 1e-6f);
  expect_vec(first.pose.eye, vadd(chase.eye, vscale(vsub(focus.eye, chase.eye), s_expected)), 0.05f, "eye");
  EXPECT_EQ(first.effective_kind, CameraKind::Focus);

  // It ends after 0.728 s with the new pose, and a further frame stays there.
  BlendedCamera last;
  for (int i = 0; i < 60 && tr.running(); ++i)
    last = advance_camera_transition(tr, focus, CameraKind::Focus, kFrame, nullptr);
  EXPECT_FALSE(tr.running());
  EXPECT_EQ(last.pose, focus);
}

TEST(ViewCameraTransition, CockpitTakesEffectAtEightyTwoPercentOfTheEase) {
  const state::ClientState s = one_local_aircraft({"a1", 0, 0, 1000});
  const CameraPose chase = camera_of(s, nullptr, CameraKind::Chase, kLookForward);
  const CameraPose pov = camera_of(s, nullptr, CameraKind::Pov, kLookForward);
  CameraTransition tr;
  advance_camera_transition(tr, chase, CameraKind::Chase, kFrame, nullptr);
  float eye_min = 1e9f;
  int frames_in_chase = 0;
  for (int i = 0; i < 60; ++i) {
    const BlendedCamera b = advance_camera_transition(tr, pov, CameraKind::Pov, kFrame, nullptr);
    eye_min = std::min(eye_min, b.pose.eye[2]);
    if (b.effective_kind == CameraKind::Chase) {
      ++frames_in_chase;
      EXPECT_LT(camera_transition_ease(tr), 0.82f);
    } else if (tr.running()) {
      EXPECT_GE(camera_transition_ease(tr), 0.82f);
    }
  }
  // t = 0.73 of 0.728 s: about 0.53 s, 32 frames of 16.7 ms.
  EXPECT_EQ(frames_in_chase, 31);
  // A blend into the cockpit is never raised above the ground.
  EXPECT_LT(eye_min, 8000.0f);

  // Leaving the cockpit takes effect at once.
  EXPECT_EQ(advance_camera_transition(tr, chase, CameraKind::Chase, kFrame, nullptr).effective_kind, CameraKind::Chase);
}

TEST(ViewCameraTransition, GroundClampOutsideTheCockpitAndDegenerateBlends) {
  CameraTransition tr;
  const CameraPose low{{0, 0, 500}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  // No transition in CHASE: raised to 8 m above the (absent) ground.
  EXPECT_FLOAT_EQ(advance_camera_transition(tr, low, CameraKind::Chase, kFrame, nullptr).pose.eye[2], 8000.0f);
  // No transition in POV: not raised.
  CameraTransition pov_tr;
  pov_tr.stored_kind = CameraKind::Pov;
  EXPECT_FLOAT_EQ(advance_camera_transition(pov_tr, low, CameraKind::Pov, kFrame, nullptr).pose.eye[2], 500.0f);

  // Halfway between opposite directions the blended forward vanishes: that
  // frame shows the new pose instead of a zero basis.
  CameraTransition flip;
  flip.presented = CameraPose{{0, 0, 10000}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  const CameraPose back{{0, 0, 10000}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const BlendedCamera mid = advance_camera_transition(flip, back, CameraKind::Focus, {0, 364000000}, nullptr);
  EXPECT_FLOAT_EQ(camera_transition_ease(flip), 0.5f);
  EXPECT_EQ(mid.pose, back);
}

TEST(ViewCameraDebug, EntriesParseOrLeaveTheNormalCamera) {
  struct Case {
    const char* text;
    bool pose;
  };
  const Case cases[] = {
      {"eye=0,0,100;target=1000,0,0", true},
      {" eye = 0, 0, 9000 ; target = 5000 , 0 , 9000 ", true},
      {"eye=1,1,1;eye=0,0,9000;target=5000,0,0", true},  // a later entry replaces
      {"eye=+5,-2e3,9000;target=5000,0,0", true},
      {"eye=0,0,100", false},                  // no target
      {"eye=0,0;target=1000,0,0", false},      // two numbers
      {"eye=0,0,1,2;target=1000,0,0", false},  // four numbers
      {"eye=0,0,x;target=1000,0,0", false},
      {"eye=0,0,9000;eye=bad;target=5000,0,0", false},  // the later, bad entry unsets
      {"fov=1;eye=0,0,100;target=1000,0,0", false},     // another key cancels
      {"eye=0,0,100;target=1000,0,0;", false},          // an entry without "="
      {"eye=0,0,9000;target=0,0.5,9000.5", false},      // 0.5 mm^2 apart
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_camera_pose(c.text, nullptr).has_value(), c.pose) << c.text;
}

TEST(ViewCameraDebug, FloorsAndTheBasisAboveTheTarget) {
  const auto p = debug_camera_pose("eye=0,0,100;target=1000,0,0", nullptr);
  ASSERT_TRUE(p);
  expect_vec(p->eye, {0, 0, 8000}, 0, "eye");
  expect_vec(p->forward, vnormalise({1000, 0, 2000 - 8000}), 1e-6f, "aims at (1000, 0, 2000)");

  // Straight down: right = forward x (1, 0, 0).
  const auto down = debug_camera_pose("eye=0,0,50000;target=0,0,0", nullptr);
  ASSERT_TRUE(down);
  expect_vec(down->forward, {0, 0, -1}, 0, "forward");
  expect_vec(down->right, vcross({0, 0, -1}, {1, 0, 0}), 0, "right");
}

}  // namespace
}  // namespace tavu::view3d
