// The pending-input queue and the ownship sample statistics.
#include "client/state/sent_inputs.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// Local player p1 flies ac-1 at (0, 0, 1000), with nothing acknowledged at the start. Tests change
// state_ directly and then call the recording functions, so the order of those edits and calls is
// part of each case.
class SentInputs : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "ac-1"));
    put(state_, aircraft("ac-1", {0, 0, 1000}));
  }
  // Each call is compared with the sample stored by the previous one, so an extra or missing call
  // shifts the counts and deltas that follow.
  void sample(OwnshipPoseSource source = OwnshipPoseSource::AuthoritativeNoPrediction, Duration lead = Duration{0}) {
    record_ownship_sample(state_.ownship, state_.session, state_.fleet, source, {.lead = lead});
  }
  const OwnshipSampleStats& stats() const { return state_.ownship.ownship_sample_stats; }
};

TEST_F(SentInputs, AcknowledgedInputsAreNotRecorded) {
  record_sent_input(state_.ownship, state_.session, state_.fleet, 10, "ac-1", {});
  EXPECT_EQ(pending().size(), 1u);  // nothing acknowledged yet
  state_.ownship.acknowledged_input_seq = 41;
  // The acknowledged sequence is inclusive: input 41 is already covered by 41 and is not queued,
  // while 42 is. Input 10 stays in the queue, since recording does not prune entries that were
  // queued before the acknowledgement.
  record_sent_input(state_.ownship, state_.session, state_.fleet, 41, "ac-1", {});
  EXPECT_EQ(pending().size(), 1u);
  protocol::ControlInputState c;
  c.pitch = -5;
  record_sent_input(state_.ownship, state_.session, state_.fleet, 42, "ac-1", c);
  ASSERT_EQ(pending().size(), 2u);
  EXPECT_EQ(pending().back(), (PendingInput{"ac-1", 42, c}));
  EXPECT_EQ(state_.ownship.latest_sent_input_seq, 42u);
}

// The queue holds 180 inputs. Recording 1 to 181 pushes out input 1, leaves 2 at the front and
// counts one drop.
TEST_F(SentInputs, The181stInputDropsTheOldest) {
  for (std::uint32_t seq = 1; seq <= 181; ++seq)
    record_sent_input(state_.ownship, state_.session, state_.fleet, seq, "ac-1", {});
  ASSERT_EQ(pending().size(), 180u);
  EXPECT_EQ(pending().front().input_seq, 2u);
  EXPECT_EQ(state_.ownship.local_prediction_dropped, 1u);
  // The drop counter saturates: one more eviction at the maximum leaves it there instead of
  // wrapping to 0.
  state_.ownship.local_prediction_dropped = UINT32_MAX;
  record_sent_input(state_.ownship, state_.session, state_.fleet, 182, "ac-1", {});
  EXPECT_EQ(state_.ownship.local_prediction_dropped, UINT32_MAX);
}

TEST_F(SentInputs, AForeignAircraftResetsQueueAndPrediction) {
  record_sent_input(state_.ownship, state_.session, state_.fleet, 1, "ac-1", {});
  state_.ownship.predicted_ownship = aircraft("ac-1");
  // ac-9 is not the aircraft p1 is bound to. The input is not recorded, and what was held for ac-1
  // goes too: the queue, the prediction and the latest sent sequence.
  record_sent_input(state_.ownship, state_.session, state_.fleet, 2, "ac-9", {});
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_FALSE(state_.ownship.latest_sent_input_seq);
  EXPECT_EQ(stats().ownship_pose_source, OwnshipPoseSource::FallbackAuthoritative);
  // Without a local player any input resets too.
  state_.session.local_player_id.reset();
  record_sent_input(state_.ownship, state_.session, state_.fleet, 3, "ac-1", {});
  EXPECT_TRUE(pending().empty());
}

// The count is the number of samples in a row whose pose equals the one before. It returns to 0
// when the pose moves, when the sampled aircraft changes, and on a first sample.
TEST_F(SentInputs, FramesSincePoseChangedAndDeltas) {
  sample();
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 0u);  // no previous sample
  sample();
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 1u);
  // Moves 3000 in x and 4000 in y with z unchanged, so the distance is sqrt(3000² + 4000²) = 5000.
  state_.fleet.aircraft.at("ac-1").position = {3000, 4000, 1000};
  sample();
  EXPECT_EQ(stats().ownship_visual_delta_pos_mm, 5000u);
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 0u);
  // Without orientations the attitude delta wraps: 359 degrees to 1 degree is 2.
  state_.fleet.aircraft.at("ac-1").attitude.yaw = 359000;
  // Sets the 359000 baseline. The next yaw differs from it by 358000, and the short way round is
  // 360000 - 358000 = 2000.
  sample();
  state_.fleet.aircraft.at("ac-1").attitude.yaw = 1000;
  sample();
  EXPECT_EQ(stats().ownship_visual_delta_attitude_mdeg, 2000u);
  EXPECT_EQ(stats().ownship_visual_delta_rotation_mdeg, 2000u);
  // Another aircraft resets the count.
  state_.ownship.predicted_ownship = aircraft("ac-2");
  // The prediction is sampled ahead of the fleet record, so the aircraft id changes from ac-1 to
  // ac-2. Movement between two different aircraft is not measured, hence a delta of 0.
  sample();
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 0u);
  EXPECT_EQ(stats().ownship_visual_delta_pos_mm, 0u);
  // No pose at all twice in a row counts up.
  state_.ownship.predicted_ownship.reset();
  state_.session.local_player_id.reset();
  // The first sample without a pose follows one that had a pose and leaves the count at 0; the
  // second matches its predecessor and raises it to 1.
  sample();
  sample();
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 1u);
  EXPECT_FALSE(state_.ownship.last_ownship_sample);
}

TEST_F(SentInputs, StoredOrientationChangeBelowHalfAMilliDegreeIsNoChange) {
  protocol::AircraftOrientationBasis basis{{0, -1000000, 0}, {1000000, 0, 0}, {0, 0, 1000000}};
  state_.fleet.aircraft.at("ac-1").orientation = basis;
  sample();
  // One part in a million turns the vector by about 0.000001 rad, or 0.000057 degrees. That rounds
  // to 0 milli-degrees, and the frame then counts as unchanged although the stored numbers differ.
  basis.forward.y = 1;  // about 0.06 milli-degrees
  state_.fleet.aircraft.at("ac-1").orientation = basis;
  sample();
  EXPECT_EQ(stats().ownship_visual_delta_attitude_mdeg, 0u);
  EXPECT_EQ(stats().ownship_frames_since_pose_changed, 1u);
  EXPECT_TRUE(stats().ownship_orientation_basis);
}

TEST_F(SentInputs, AgesAndCopiedFields) {
  state_.fleet.aircraft_update_ticks["ac-1"] = 100;
  struct Age {
    std::uint32_t tick;
    std::uint32_t ms;
  };
  // Ages convert ticks at 60 per second and round down. Six ticks after the update at 100 are 100
  // ms, and one tick is 16.67 ms, kept as 16. Tick 90 lies before the update and gives 0 instead
  // of a wrapped unsigned difference.
  for (const Age a : {Age{106, 100}, Age{101, 16}, Age{90, 0}}) {
    state_.session.tick = a.tick;
    sample();
    EXPECT_EQ(stats().ownship_authoritative_pose_age_ms, a.ms) << a.tick;
    EXPECT_EQ(stats().ownship_visual_pose_age_ms, a.ms) << a.tick;
  }
  // An aircraft in the map without an update tick has age 0, not an absent age; compare the grace
  // copy at the end of this test.
  state_.fleet.aircraft_update_ticks.clear();
  sample();
  EXPECT_EQ(stats().ownship_authoritative_pose_age_ms, 0u);
  // A prediction makes the visual age 0.
  state_.fleet.aircraft_update_ticks["ac-1"] = 0;
  // 60 ticks after an update at tick 0 make the authoritative age 1000 ms, which the prediction
  // does not alter.
  state_.session.tick = 60;
  state_.ownship.predicted_ownship = aircraft("ac-1");
  state_.ownship.acknowledged_input_seq = 4;
  state_.ownship.latest_sent_input_seq = 9;
  state_.ownship.ownship_subtick.ownship_subtick_eff_age_us = 1234;
  // The lead of 33.9 ms is cut to 33, not rounded to 34. The other options are copied as given,
  // while the sequence numbers and subtick age come from the ownship state set above.
  record_ownship_sample(state_.ownship, state_.session, state_.fleet, OwnshipPoseSource::TailCapped,
                        {.free_running = true, .lead = std::chrono::microseconds(33'900), .steps = 3, .capped = true});
  EXPECT_EQ(stats().ownship_authoritative_pose_age_ms, 1000u);
  EXPECT_EQ(stats().ownship_visual_pose_age_ms, 0u);
  EXPECT_EQ(stats().ownship_tail_lead_ms, 33u);
  EXPECT_EQ(stats().ownship_tail_steps, 3u);
  EXPECT_TRUE(stats().free_running_ownship);
  EXPECT_TRUE(stats().ownship_tail_capped);
  EXPECT_EQ(stats().ownship_latest_acked_seq, 4u);
  EXPECT_EQ(stats().ownship_latest_sent_seq, 9u);
  EXPECT_EQ(stats().ownship_subtick_eff_age_us, 1234u);
  EXPECT_EQ(last_pose_source(state_.ownship), OwnshipPoseSource::TailCapped);
  // Only the grace copy left: no authoritative age.
  state_.ownship.predicted_ownship.reset();
  // The copy has to be taken before the map is cleared, since at() throws once ac-1 is gone. With
  // the session tick still at 60 the grace period has just begun, so the copy is usable and a
  // sample is still stored.
  state_.fleet.local_grace_copy = state_.fleet.aircraft.at("ac-1");
  state_.fleet.grace_started_tick = 60;
  state_.fleet.aircraft.clear();
  sample();
  EXPECT_FALSE(stats().ownship_authoritative_pose_age_ms);
  EXPECT_FALSE(stats().ownship_visual_pose_age_ms);
  ASSERT_TRUE(state_.ownship.last_ownship_sample);
}

}  // namespace
}  // namespace tavu::state::testing
