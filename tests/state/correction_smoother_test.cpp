// The smoothed ownship on scripted frame times: the sub-tick anchor and the
// correction blend.
#include "client/presentation/ownship_pose_math.h"
#include "client/state/ownship_prediction.h"
#include "tests/state/ownship_fixture.h"

namespace tavu::state::testing {
namespace {

using std::chrono::milliseconds;
constexpr Duration kTick{16'666'666};

class CorrectionSmoother : public OwnshipTest {
 protected:
  void frame(Duration now) { predict_ownship_smoothed(state_.ownship, state_.session, state_.fleet, now, settings_); }
  // A server record that moved by `dx` and acknowledges `ack`.
  void server_record(std::int32_t dx, std::uint32_t ack, std::int32_t yaw = 0) {
    // dx is added to the current position, while yaw and ack replace what was there. Leaving yaw
    // out therefore turns the aircraft back to 0.
    own().position.x += dx;
    own().attitude.yaw = yaw;
    own().applied_input_seq = ack;
  }
  const presentation::LocalCorrectionStats& stats() const { return state_.ownship.local_correction_stats; }
  presentation::LocalCorrectionSmoothing settings_;
};

TEST_F(CorrectionSmoother, AnchorAdvancesOneTickPerNewTick) {
  // Frames 17 ms apart, each with one more input pending: the anchor time
  // moves by exactly one tick while that keeps it at or before the frame.
  const Duration t0 = milliseconds(1000);
  frame(t0);
  ASSERT_TRUE(state_.ownship.ownship_anchor);
  EXPECT_EQ(state_.ownship.ownship_anchor->anchored_at, t0);
  for (std::uint32_t k = 1; k <= 4; ++k) {
    // Each pending input puts the predicted tick one further: 1000 plus k. Over four frames the
    // anchor moves 66.67 ms against 68 ms of frame time, so it stays behind the frame and needs no
    // limit.
    pend(k, controls(2000, 0, 255));
    frame(t0 + milliseconds(17) * k);
    EXPECT_EQ(state_.ownship.ownship_anchor->anchored_at, t0 + kTick * k) << k;
    EXPECT_EQ(state_.ownship.ownship_anchor->tick, 1000 + k);
    EXPECT_TRUE(state_.ownship.ownship_subtick.ownship_subtick_reanchored);
    EXPECT_EQ(source(), OwnshipPoseSource::PredictedSentInputs);
  }
  // Frames faster than ticks: the anchor stops at the frame time.
  const Duration t1 = t0 + milliseconds(17) * 4;
  // A full tick from the last anchor would reach about 1083.3 ms, but the frame is at 1073 ms, so
  // the anchor is held there and does not run ahead of the frame.
  pend(5, controls(2000, 0, 255));
  frame(t1 + milliseconds(5));
  EXPECT_EQ(state_.ownship.ownship_anchor->anchored_at, t1 + milliseconds(5));
  // The prediction lead against the record is kept for the logs.
  EXPECT_GT(stats().local_prediction_lead_mm, 4000u);
  EXPECT_TRUE(stats().local_correction_enabled);
}

TEST_F(CorrectionSmoother, FortyMillisecondsAfterTheAnchorShowAbout38_7) {
  frame(milliseconds(1000));
  const AircraftSnapshot anchored = *state_.ownship.predicted_ownship;
  frame(milliseconds(1040));
  // The effective age falls a little short of the real 40 ms. At 60 m/s, 38.737 ms gives 2324 mm,
  // where the plain age would give 2400.
  EXPECT_EQ(state_.ownship.ownship_subtick.ownship_subtick_eff_age_us, 38'737u);
  EXPECT_FALSE(state_.ownship.ownship_subtick.ownship_subtick_reanchored);
  // 60 m/s for 38.737 ms.
  EXPECT_EQ(state_.ownship.predicted_ownship->position.x, anchored.position.x + 2324);
  EXPECT_TRUE(state_.ownship.predicted_ownship->orientation);
}

TEST_F(CorrectionSmoother, ErrorsStartNothingABlendOrASnap) {
  struct Case {
    std::int32_t dx;
    std::int32_t yaw;
    std::uint32_t started;
    std::uint32_t snapped;
    std::uint32_t blend_ms;
  };
  // The errors are in millimetres and thousandths of a degree. 1000 starts nothing, 2000 and 3000
  // blend, 50000 mm or 45000 mdeg snaps. The blend time here is 50 ms per 1000, stops at 150, and
  // is reported even when no blend starts.
  for (const Case c : {Case{1000, 1000, 0, 0, 50}, Case{2000, 0, 1, 0, 100}, Case{0, 2000, 1, 0, 100},
                       Case{3000, 0, 1, 0, 150}, Case{50000, 0, 0, 1, 150}, Case{0, 45000, 0, 1, 150}}) {
    // gtest calls SetUp once per test, so every row calls it again and then clears the smoother's
    // own state. Otherwise a row could inherit the blend, anchor or shown pose of the one before.
    SetUp();
    state_.ownship.local_correction = {};
    state_.ownship.local_correction_stats = {};
    state_.ownship.ownship_anchor.reset();
    state_.ownship.predicted_ownship.reset();
    // With no speed and both frames at the same time, nothing but the server's jump can separate
    // the shown pose from the new one, so the error equals dx or yaw exactly.
    own().linear_velocity = {};
    own().applied_input_seq = 1;
    frame(milliseconds(1000));  // the first key is recorded; nothing was shown before
    EXPECT_EQ(stats().local_correction_started + stats().local_correction_snapped, 0u);
    server_record(c.dx, 2, c.yaw);
    frame(milliseconds(1000));
    EXPECT_EQ(stats().local_correction_error_mm, static_cast<std::uint32_t>(c.dx)) << c.dx << " " << c.yaw;
    EXPECT_EQ(stats().local_correction_error_attitude_mdeg, static_cast<std::uint32_t>(c.yaw)) << c.dx;
    EXPECT_EQ(stats().local_correction_started, c.started) << c.dx << " " << c.yaw;
    EXPECT_EQ(stats().local_correction_snapped, c.snapped) << c.dx << " " << c.yaw;
    EXPECT_EQ(stats().local_correction_blend_ms, c.blend_ms) << c.dx << " " << c.yaw;
    EXPECT_EQ(stats().local_correction_active, c.started == 1);
    EXPECT_EQ(source(),
              c.started == 1 ? OwnshipPoseSource::CorrectionSmoothing : OwnshipPoseSource::FallbackAuthoritative);
    if (c.started == 0) { EXPECT_EQ(state_.ownship.predicted_ownship->position, own().position); }
  }
}

TEST_F(CorrectionSmoother, OffsetShrinksLinearlyOverTheBlend) {
  own().linear_velocity = {};
  own().applied_input_seq = 1;
  frame(milliseconds(1000));
  const std::int32_t shown_x = state_.ownship.predicted_ownship->position.x;
  server_record(2000, 2);
  frame(milliseconds(1000));
  EXPECT_EQ(state_.ownship.predicted_ownship->position.x, shown_x);  // the shown pose continues
  EXPECT_EQ(stats().local_correction_offset_mm, 2000u);
  EXPECT_EQ(stats().local_correction_remaining_ms, 100u);

  // Half of the 100 ms has passed, so half of the 2000 mm offset is left and the shown pose trails
  // the record by 1000.
  frame(milliseconds(1050));
  EXPECT_EQ(state_.ownship.predicted_ownship->position.x, own().position.x - 1000);
  EXPECT_EQ(stats().local_correction_offset_mm, 1000u);
  EXPECT_EQ(stats().local_correction_remaining_ms, 50u);
  EXPECT_TRUE(stats().local_correction_active);

  frame(milliseconds(1100));
  EXPECT_EQ(state_.ownship.predicted_ownship->position.x, own().position.x);
  EXPECT_FALSE(stats().local_correction_active);
  EXPECT_EQ(stats().local_correction_offset_mm, 0u);
  EXPECT_EQ(state_.ownship.local_correction.correction_mode, presentation::kCorrectionInactive);
  // The count is still 1 because the acknowledged input stayed at 2; the later frames only run the
  // blend down and do not measure a new error.
  EXPECT_EQ(stats().local_correction_started, 1u);
}

TEST_F(CorrectionSmoother, AttitudeOffsetTakesTheShortWayRound) {
  own().linear_velocity = {};
  own().attitude = {0, 0, 179'000};
  own().applied_input_seq = 1;
  frame(milliseconds(1000));
  // Plain subtraction of the two yaws gives 358 degrees, far enough to snap. Wrapped, the error is
  // 2 degrees and blends across the half-turn mark.
  server_record(0, 2, -179'000);
  frame(milliseconds(1000));
  EXPECT_EQ(stats().local_correction_error_attitude_mdeg, 2000u);
  EXPECT_EQ(state_.ownship.local_correction.offset_yaw_mdeg, 2000 - 4000);  // 179 minus -179, wrapped: -2 degrees
  EXPECT_EQ(stats().local_correction_offset_attitude_mdeg, 2000u);
  EXPECT_EQ(state_.ownship.predicted_ownship->attitude.yaw, -181'000);  // not wrapped when applied
  EXPECT_FALSE(state_.ownship.predicted_ownship->orientation);          // the attitude alone defines it
}

TEST_F(CorrectionSmoother, AnUnchangedAckKeyNeverEvaluates) {
  own().applied_input_seq = 7;
  frame(milliseconds(1000));
  // This is ten times the 50 m that snaps above, so if the error were measured at all, the snap
  // count would show it.
  server_record(500'000, 7);  // half a kilometre, same key
  frame(milliseconds(1000));
  EXPECT_EQ(stats().local_correction_snapped, 0u);
  EXPECT_EQ(stats().local_correction_started, 0u);
  EXPECT_EQ(stats().local_correction_error_mm, 0u);
  EXPECT_EQ(state_.ownship.predicted_ownship->position, own().position);
}

TEST_F(CorrectionSmoother, WithoutSubtickSmoothingTheTargetIsShown) {
  settings_.subtick_smoothing = false;
  pend(1, controls(3000, 0, 255));
  frame(milliseconds(1000));
  frame(milliseconds(1040));
  EXPECT_FALSE(state_.ownship.ownship_anchor);
  EXPECT_EQ(state_.ownship.ownship_subtick, presentation::OwnshipSubtickStats{});
  // The expected pose is built by stepping a world once with the single pending input. The 40 ms
  // between the frames must add nothing, as no sub-tick age is applied.
  core::SimWorld w = world_by_hand(own(), 0);
  step_by_hand(w, controls(3000, 0, 255));
  expect_read_back(*state_.ownship.predicted_ownship, w, own(), 0);

  // The ownship leaves: everything of the smoother is cleared.
  settings_.subtick_smoothing = true;
  // Smoothing is switched back on to create an anchor first; without one, the checks after the
  // aircraft leaves would have nothing to see cleared.
  frame(milliseconds(1060));
  ASSERT_TRUE(state_.ownship.ownship_anchor);
  state_.fleet.aircraft.clear();
  frame(milliseconds(1080));
  EXPECT_FALSE(state_.ownship.ownship_anchor);
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_EQ(state_.ownship.local_correction_stats, presentation::LocalCorrectionStats{});
  EXPECT_EQ(state_.ownship.local_correction.correction_mode, presentation::kCorrectionInactive);
  EXPECT_EQ(source(), OwnshipPoseSource::AuthoritativeNoPrediction);
}

}  // namespace
}  // namespace tavu::state::testing
