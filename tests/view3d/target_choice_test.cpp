// Gun target candidates and the choice among them.

#include <gtest/gtest.h>

#include <cmath>

#include "client/view3d/overlays/target_choice.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/raster_scenes.h"

namespace tavu::view3d {
namespace {

using testing::AircraftPlacement;

TargetChoiceContext level_context() {
  TargetChoiceContext c;
  c.range_limits[0] = 2000000.0f;
  c.range_limits[1] = 2000000.0f;
  c.aim_axis = {1, 0, 0};
  c.view = testing::look_at({0, 0, 0}, {1000, 0, 0}, 640, 480);
  return c;
}

protocol::AircraftSnapshot at_angle(float degrees, float range, std::int32_t closing_speed = 0) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return testing::make_aircraft({"t", static_cast<std::int32_t>(std::lround(range * c)),
                                 static_cast<std::int32_t>(std::lround(range * s)), 0, 0, 0, 0, "aircraft/type_a",
                                 static_cast<std::int32_t>(std::lround(-closing_speed * c)),
                                 static_cast<std::int32_t>(std::lround(-closing_speed * s)), 0});
}

TEST(TargetChoiceCandidates, GatesOfRangeAngleAndIntercept) {
  struct Case {
    const char* name;
    protocol::AircraftSnapshot target;
    bool current;
    bool accepted;
    bool scored;
  };
  const Case cases[] = {
      {"straight ahead, closing head-on", at_angle(0, 60000, 100000), false, true, true},
      {"46 degrees off as a new target", at_angle(46, 60000), false, false, false},
      {"46 degrees off as the current target", at_angle(46, 60000), true, true, true},
      {"current target behind the aim plane", at_angle(100, 40000), true, false, false},
      {"current target close at cos 0.1", at_angle(84.26f, 40000), true, true, false},
      {"receding faster than a round", at_angle(0, 60000, -600000), false, false, false},
      {"intercept after 2.5 s", at_angle(0, 1250000), false, false, false},
      {"beyond the range limit", at_angle(0, 2500000, 2000000), false, false, false},
  };
  for (const Case& c : cases) {
    TargetChoiceContext ctx = level_context();
    if (c.current) ctx.current_target_id = "t";
    const auto got = evaluate_target_candidate(ctx, c.target);
    ASSERT_EQ(got.has_value(), c.accepted) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->scored, c.scored) << c.name;
    EXPECT_EQ(got->aircraft_id, "t");
  }

  TargetChoiceContext ctx = level_context();
  const auto ahead = evaluate_target_candidate(ctx, at_angle(0, 60000, 100000));
  EXPECT_EQ(ahead->angle_score, 0);
  EXPECT_FLOAT_EQ(ahead->time_or_range, 60000.0f);
  EXPECT_FLOAT_EQ(ahead->range, 60000.0f);
  // Intercept at 60 m closing at 100 m/s: t = 60000 / 600000 = 0.1 s.
  EXPECT_NEAR(ahead->lead_point[0], 60000.0f - 10000.0f, 1.0f);
  // Lead point on the boresight row (240) against the aim point (320, 190).
  EXPECT_EQ(ahead->screen_distance, 50 * 50);

  ctx.current_target_id = "t";
  const auto close = evaluate_target_candidate(ctx, at_angle(84.26f, 40000));
  EXPECT_NEAR(close->time_or_range, 40000.0f / 500000.0f, 1e-5f);
}

TEST(TargetChoiceCandidates, LeadPointsTooNearTheCamera) {
  // The camera sits 500 mm short of the lead point.
  for (const auto& [range, accepted] : {std::pair{60000, false}, std::pair{40000, true}}) {
    TargetChoiceContext ctx = level_context();
    ctx.view.eye = {static_cast<float>(range) - 500.0f, 0, 0};
    const auto got = evaluate_target_candidate(ctx, at_angle(0, static_cast<float>(range)));
    ASSERT_EQ(got.has_value(), accepted) << range;
    if (!got) continue;
    EXPECT_TRUE(got->scored);
    EXPECT_EQ(got->screen_distance, kNoScreenDistance);
    EXPECT_FLOAT_EQ(got->time_or_range, 40000.0f);
  }
}

TEST(TargetChoiceCandidates, FarLeadPointsSaturateInsteadOfWrapping) {
  // A shooter far behind the camera closing at bullet speed: the lead point is
  // the target itself, 1 m ahead of the camera and far off to the side.
  TargetChoiceContext ctx = level_context();
  ctx.range_origin = {-1000000, 0, 0};
  ctx.shooter_velocity = {500000, 0, 0};
  const auto off = [&](std::int32_t lateral) {
    return evaluate_target_candidate(ctx, testing::make_aircraft({"t", 1000, lateral, 0}));
  };
  const auto near_one = off(114286);  // about 40,000 px off the aim point
  const auto far_one = off(285714);   // about 100,000 px off
  ASSERT_TRUE(near_one && far_one);
  EXPECT_NEAR(static_cast<double>(near_one->screen_distance), 1.6e9, 1e7);
  EXPECT_EQ(far_one->screen_distance, kNoScreenDistance);

  // Equal scores and ranges: the nearer lead point wins the tie-break.
  TargetCandidate a = *far_one, b = *near_one;
  a.aircraft_id = "far";
  b.aircraft_id = "near";
  a.angle_score = b.angle_score = 100;
  a.time_or_range = b.time_or_range = 70000.0f;
  a.range = b.range = 70000.0f;
  const std::vector list{a, b};
  EXPECT_EQ(choose_target(list, std::nullopt), 1u);
}

TEST(TargetChoiceChoose, ChallengersAndTheCurrentTarget) {
  const auto cand = [](const char* id, std::int32_t angle, float range, std::int32_t screen, bool scored = true) {
    TargetCandidate c;
    c.aircraft_id = id;
    c.scored = scored;
    c.angle_score = angle;
    c.time_or_range = range;
    c.range = range;
    c.screen_distance = screen;
    return c;
  };
  EXPECT_FALSE(choose_target({}, std::nullopt));
  // Equal angles: the smaller range wins even with the larger screen distance.
  EXPECT_EQ(choose_target({cand("a", 10, 90000, 5), cand("b", 10, 80000, 900)}, std::nullopt), 1u);
  // A current target beyond 55 m with score 5000 stays against 1001, yields to 999.
  EXPECT_EQ(choose_target({cand("cur", 5000, 60000, 0), cand("c", 1001, 70000, 0)}, "cur"), 0u);
  EXPECT_EQ(choose_target({cand("cur", 5000, 60000, 0), cand("c", 999, 70000, 0)}, "cur"), 1u);
  // Close, it stays whatever the challenger; unscored candidates never challenge.
  EXPECT_EQ(choose_target({cand("cur", 0, 50000, 0, false), cand("c", 0, 70000, 0)}, "cur"), 0u);
  EXPECT_EQ(choose_target({cand("u", 0, 50000, 0, false)}, std::nullopt), std::nullopt);
  // A current target that is no longer a candidate: the challenger.
  EXPECT_EQ(choose_target({cand("c", 7000, 70000, 0)}, "gone"), 0u);
}

TEST(TargetChoiceCollect, SkipsTheLocalAndTheDeadInKeyOrder) {
  state::ClientState s = testing::scene_state();
  for (const char* id : {"d", "a", "c", "b", "local"}) testing::add_flown_aircraft(s, {id, 60000, 0, 0});
  s.fleet.aircraft["b"].status.fatal = true;
  s.fleet.aircraft["c"].status.crashed = true;
  s.fleet.aircraft["d"].is_spawned = false;
  TargetChoiceContext ctx = level_context();
  ctx.local_aircraft_id = "local";
  const auto list = collect_target_candidates(ctx, testing::kept_scene(s).aircraft);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].aircraft_id, "a");
}

}  // namespace
}  // namespace tavu::view3d
