// The ownship replayed from its pending inputs, extended by a free-running
// tail, and extrapolated without prediction; each held against worlds the
// test builds and steps itself.
#include <limits>

#include "client/presentation/ownship_sim.h"
#include "client/presentation/ownship_switches.h"
#include "client/state/ownship_prediction.h"
#include "client/state/sent_inputs.h"
#include "tests/state/ownship_fixture.h"

namespace tavu::state::testing {
namespace {

using std::chrono::milliseconds;
using OwnshipPrediction = OwnshipTest;
using FreeRunningOwnship = OwnshipTest;
using OwnshipExtrapolation = OwnshipTest;

// Fire is set in the second and third input and the bomb in the third. Replaying all five
// therefore gives two shots and takes the bombs from 2 to 1.
const protocol::ControlInputState kInputs[] = {controls(4000, 0, 255), controls(4000, -3000, 255, true),
                                               controls(-2000, 1000, 180, true, true), controls(0, 0, 90),
                                               controls(12000, 8000, 0)};

TEST_F(OwnshipPrediction, ReplaysThePendingInputsLikeAWorldSteppedByHand) {
  for (const bool tuned : {false, true}) {
    // Over terrain 200 m high, so the ground is taken off and added back.
    own() = cruising_ownship();
    own().position.z = 1'700'000;
    // The queued numbers start at 11, just above this, so no input counts as acknowledged and all
    // five are replayed.
    own().applied_input_seq = 10;
    // The first pass leaves its five inputs queued. Without this the second pass would replay them
    // too and differ from the world stepped by hand.
    presentation::clear_pending_inputs(state_.ownship.sent_inputs);
    state_.session.world.flight_tuning_mode =
        tuned ? protocol::FlightTuningMode::TavuTunedV1 : protocol::FlightTuningMode::Standard;
    for (std::uint32_t i = 0; i < std::size(kInputs); ++i) pend(11 + i, kInputs[i]);
    predict_ownship(state_.ownship, state_.session, state_.fleet);

    // Built from the unchanged record with the ground given explicitly, so the height the
    // prediction derives for itself is checked as well.
    core::SimWorld w = world_by_hand(own(), 200'000, tuned);
    for (const auto& c : kInputs) step_by_hand(w, c);
    ASSERT_TRUE(state_.ownship.predicted_ownship);
    expect_read_back(*state_.ownship.predicted_ownship, w, own(), 200'000);
    EXPECT_EQ(state_.ownship.predicted_ownship->primary_fire_count, 2u);
    EXPECT_EQ(state_.ownship.predicted_ownship->bombs_remaining, 1u);
    EXPECT_EQ(source(), OwnshipPoseSource::PredictedSentInputs);
    EXPECT_EQ(pending().size(), std::size(kInputs));
    // Checks the flag at the placement itself, apart from its effect on the flight.
    EXPECT_EQ(presentation::place_ownship_in_sim(own(), tuned).world.flight_tuning, tuned ? 1 : 0);
  }
  // The tuned profile flies differently, so the flag is not lost on the way.
  own() = cruising_ownship();
  pend(1, controls(20000, 0, 255));
  state_.session.world.flight_tuning_mode = protocol::FlightTuningMode::Standard;
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  // A copy, since the second call overwrites the prediction. Only the tuning mode changes between
  // the two calls.
  const auto standard = *state_.ownship.predicted_ownship;
  state_.session.world.flight_tuning_mode = protocol::FlightTuningMode::TavuTunedV1;
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  EXPECT_NE(standard, *state_.ownship.predicted_ownship);
}

TEST_F(OwnshipPrediction, AcknowledgementsPruneTheQueue) {
  // Eight inputs, 5 to 12. An acknowledgement of 7 removes 5, 6 and 7 and leaves five, starting at
  // 8.
  for (std::uint32_t seq = 5; seq <= 12; ++seq) pend(seq, controls(1000, 0, 200));

  // A lower acknowledgement prunes but does not lower the stored one.
  state_.ownship.acknowledged_input_seq = 10;
  // Differs from the session tick of 1000, so an unwanted update of the acknowledgement tick would
  // show.
  state_.ownship.input_ack_tick = 900;
  own().applied_input_seq = 7;
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  EXPECT_EQ(state_.ownship.acknowledged_input_seq, 10u);
  EXPECT_EQ(state_.ownship.input_ack_tick, 900u);
  EXPECT_EQ(state_.ownship.inputs_acknowledged_last, 3u);
  ASSERT_EQ(pending().size(), 5u);
  EXPECT_EQ(pending().front().input_seq, 8u);
  EXPECT_EQ(source(), OwnshipPoseSource::PredictedSentInputs);

  // Nothing removed: the trimmed count stays.
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  EXPECT_EQ(state_.ownship.inputs_acknowledged_last, 3u);

  // An acknowledgement of the newest input: no prediction, the record is shown.
  own().applied_input_seq = 12;
  // 12 is above the stored 10, so this time the stored number rises and the tick becomes the
  // session's 1000. The five inputs left, 8 to 12, are all removed.
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_EQ(state_.ownship.acknowledged_input_seq, 12u);
  EXPECT_EQ(state_.ownship.input_ack_tick, 1000u);
  EXPECT_EQ(state_.ownship.inputs_acknowledged_last, 5u);
  EXPECT_EQ(source(), OwnshipPoseSource::FallbackAuthoritative);
}

TEST_F(OwnshipPrediction, InputsOfAnotherAircraftAreDropped) {
  // Foreign inputs stand before and between the valid ones, so dropping them has to work at any
  // place in the queue and keep the order of the rest.
  pend(1, controls(9000, 9000, 0), "ac-old");
  pend(2, kInputs[0]);
  pend(3, controls(-9000, 0, 0), "ac-old");
  pend(4, kInputs[1]);
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  ASSERT_EQ(pending().size(), 2u);
  EXPECT_EQ(pending()[0].input_seq, 2u);
  EXPECT_EQ(pending()[1].input_seq, 4u);
  // Steps only the two inputs of ac-1. A foreign input that reached the replay would change the
  // pose and fail the comparison.
  core::SimWorld w = world_by_hand(own(), 0);
  step_by_hand(w, kInputs[0]);
  step_by_hand(w, kInputs[1]);
  expect_read_back(*state_.ownship.predicted_ownship, w, own(), 0);

  // A member without an aircraft: the queue goes, and with it the prediction.
  state_.session.members.at("p1").aircraft_id.reset();
  // The last sent number was 4 and has to go along with the queue. The source also differs from
  // the case where the queue was emptied by an acknowledgement.
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(state_.ownship.latest_sent_input_seq);
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_EQ(source(), OwnshipPoseSource::AuthoritativeNoPrediction);
}

TEST_F(OwnshipPrediction, IgnitionToggleComesBeforeFire) {
  // All three flags are set, so every optional command appears. The list is compared as a
  // sequence, and a changed order fails even if the same commands are present.
  const auto commands = presentation::commands_for_input(controls(1, 2, 3, true, true, true));
  std::vector<std::uint8_t> kinds;
  for (const auto& c : commands) kinds.push_back(core::sim_command_kind(c));
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{6, 10, 7, 8}));
  // An input with nothing set still yields one command, just as step_by_hand always sends the
  // controls.
  EXPECT_EQ(presentation::commands_for_input({}).size(), 1u);

  // With the engine off, the toggle of the same tick starts it.
  own().ignition_on = false;
  pend(1, controls(0, 0, 255, true, false, true));
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  ASSERT_TRUE(state_.ownship.predicted_ownship);
  EXPECT_TRUE(state_.ownship.predicted_ownship->ignition_on);
  EXPECT_EQ(state_.ownship.predicted_ownship->primary_fire_count, 1u);
}

TEST_F(OwnshipPrediction, FatalOrCrashedIsNeverPredicted) {
  // The first pass sets only fatal and the second only crashed, so each flag has to stop the
  // prediction by itself.
  for (const bool fatal : {true, false}) {
    own() = cruising_ownship();
    own().status.fatal = fatal;
    own().status.crashed = !fatal;
    // Planted so that the check below proves an old prediction is removed, not merely that no new
    // one is made.
    state_.ownship.predicted_ownship = cruising_ownship();
    presentation::clear_pending_inputs(state_.ownship.sent_inputs);
    pend(1, kInputs[0]);
    predict_ownship(state_.ownship, state_.session, state_.fleet);
    EXPECT_FALSE(state_.ownship.predicted_ownship);
    EXPECT_EQ(source(), OwnshipPoseSource::FallbackAuthoritative);
    // Refusing to predict does not consume the input. It stays queued because nothing has
    // acknowledged it.
    EXPECT_EQ(pending().size(), 1u);

    state_.ownship.predicted_ownship = cruising_ownship();
    // The smoothed variant keeps an anchor besides the prediction. Both are filled here because
    // both have to be dropped.
    state_.ownship.ownship_anchor = presentation::OwnshipAnchor{};
    predict_ownship_smoothed(state_.ownship, state_.session, state_.fleet, milliseconds(5),
                             presentation::LocalCorrectionSmoothing{});
    EXPECT_FALSE(state_.ownship.predicted_ownship);
    EXPECT_FALSE(state_.ownship.ownship_anchor);
    EXPECT_EQ(source(), OwnshipPoseSource::FallbackAuthoritative);
  }
}

TEST_F(OwnshipPrediction, PlacementKeepsTheTrueClearance) {
  struct Case {
    const char* name;
    std::int32_t z;
    std::int32_t height;
    std::int32_t ground;  // taken off and added back
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Ground is z minus clearance where that can be used: 500 - 2,000 = -1,500. Two cases expect 0
  // instead: a negative clearance, where the difference would be 400,050, and a difference that
  // falls below the smallest 32-bit value.
  const Case cases[] = {
      {"over flat ground", 1'500'000, 1'500'000, 0},
      {"over a hill", 1'700'000, 1'500'000, 200'000},
      {"negative clearance is placed at its z", 400'000, -50, 0},
      {"terrain below height 1", 500, 2'000, -1'500},
      {"terrain far below sea level", -300'000, 1'200'000, -1'500'000},
      {"ground out of range", kMin + 5, 100, 0},
  };
  for (const Case& c : cases) {
    AircraftSnapshot r = cruising_ownship();
    r.position.z = c.z;
    r.height_above_ground_mm = c.height;
    const auto placed = presentation::place_ownship_in_sim(r, false);
    EXPECT_EQ(placed.ground_mm, c.ground) << c.name;
    // With usable ground the aircraft ends up at its clearance: 500 - (-1,500) = 2,000. With
    // ground 0 it keeps its own z.
    EXPECT_EQ(placed.world.aircraft.at(0).position.z, core::sat_sub32(c.z, c.ground)) << c.name;
    EXPECT_EQ(placed.world.aircraft.at(0).height_above_ground_mm, c.height) << c.name;
    // No step runs in between, so placement and read-back have to cancel out exactly.
    const auto back = presentation::read_back_ownship(placed.world, r, placed.ground_mm);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->position, r.position) << c.name;
  }
}

// ---- free-running tail -----------------------------------------------------

TEST_F(FreeRunningOwnship, StepsFollowTheLeadRoundedUpToTicks) {
  struct Case {
    std::int64_t elapsed_ns;
    std::uint32_t steps;
  };
  const auto current = controls(3000, -1500, 255);
  // A tick counts as 16,666,666 ns and any remainder costs a whole step. One nanosecond more than
  // a tick gives 2, and 50,000,000 is three ticks plus 2 ns, so 4.
  for (const Case c : {Case{16'666'666, 1}, Case{16'666'667, 2}, Case{50'000'000, 4}, Case{1, 1}, Case{0, 0}}) {
    state_.ownship.predicted_ownship.reset();  // nothing pending: the record itself is extended
    predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, Duration{c.elapsed_ns}, current,
                                 milliseconds(50));
    const auto& stats = state_.ownship.ownship_sample_stats;
    EXPECT_EQ(stats.ownship_tail_steps, c.steps) << c.elapsed_ns;
    EXPECT_TRUE(stats.free_running_ownship);
    // The 50 ms case equals the maximum lead exactly. Only a longer lead counts as capped.
    EXPECT_FALSE(stats.ownship_tail_capped);
    if (c.steps == 0) {
      // A lead of zero makes no prediction, not even a copy of the record.
      EXPECT_FALSE(state_.ownship.predicted_ownship);
      continue;
    }
    EXPECT_EQ(stats.ownship_pose_source, OwnshipPoseSource::PredictedCurrentInputTail);
    // A new world for each case, started from the record, because the prediction was reset and the
    // record is the base.
    core::SimWorld w = world_by_hand(own(), 0);
    for (std::uint32_t i = 0; i < c.steps; ++i) step_by_hand(w, current);
    ASSERT_TRUE(state_.ownship.predicted_ownship);
    expect_read_back(*state_.ownship.predicted_ownship, w, own(), 0);
  }
}

TEST_F(FreeRunningOwnship, ExtendsThePredictionAndIsCutAtItsMaximumLead) {
  pend(1, kInputs[1]);
  predict_ownship(state_.ownship, state_.session, state_.fleet);
  // Copied before the tail replaces it. The comparison below starts from this snapshot and not
  // from the record.
  const AircraftSnapshot predicted = *state_.ownship.predicted_ownship;
  const auto current = controls(-500, 0, 255);
  predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, milliseconds(80), current,
                               milliseconds(50));
  // A reference, so the checks after the second call further down read the new numbers.
  const auto& stats = state_.ownship.ownship_sample_stats;
  EXPECT_EQ(stats.ownship_pose_source, OwnshipPoseSource::TailCapped);
  EXPECT_EQ(presentation::ownship_pose_source_name(stats.ownship_pose_source), "tail_capped");
  EXPECT_TRUE(stats.ownship_tail_capped);
  // The 80 ms asked for are cut to 50 first, and the steps are counted from the cut value: 4,
  // where 80 ms would need 5.
  EXPECT_EQ(stats.ownship_tail_lead_ms, 50u);
  EXPECT_EQ(stats.ownship_tail_steps, 4u);
  core::SimWorld w = world_by_hand(predicted, 0);
  for (int i = 0; i < 4; ++i) step_by_hand(w, current);
  expect_read_back(*state_.ownship.predicted_ownship, w, predicted, 0);

  // Five seconds asked for, the switch's 1000 ms in use: 61 ticks.
  const support::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    // Stands in for the process environment, so the result does not depend on the machine running
    // the test.
    if (name == presentation::kFreeRunningOwnshipEnv) return "1";
    if (name == presentation::kFreeRunningOwnshipMaxLeadMsEnv) return "5000";
    return std::nullopt;
  };
  // The second argument receives text and ignores it. The 5000 from the lookup comes back as 1000.
  const auto max_lead = presentation::read_free_running_ownship_env(env, [](std::string_view) {});
  ASSERT_EQ(max_lead, milliseconds(1000));
  // 60 ticks of 16,666,666 ns make 999,999,960 ns. The 40 ns left of the second cost one more
  // step, hence 61.
  predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, std::chrono::seconds(5), current,
                               *max_lead);
  EXPECT_EQ(stats.ownship_tail_steps, 61u);
  EXPECT_EQ(stats.ownship_tail_lead_ms, 1000u);
  EXPECT_EQ(stats.ownship_pose_source, OwnshipPoseSource::TailCapped);
}

TEST_F(FreeRunningOwnship, IgnitionToggleRepeatsOnEveryStep) {
  for (const std::uint32_t steps : {1u, 2u, 3u}) {
    state_.ownship.predicted_ownship.reset();
    // Whole multiples of a tick give exactly that many steps, and three of them, 49,999,998 ns,
    // still fit in the 50 ms.
    predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, Duration{16'666'666LL * steps},
                                 controls(0, 0, 255, false, false, true), milliseconds(50));
    ASSERT_TRUE(state_.ownship.predicted_ownship);
    // The engine starts on and each step flips it, so it is off after 1 or 3 steps and on after 2.
    // A toggle sent only on the first step would fail at 2.
    EXPECT_EQ(state_.ownship.predicted_ownship->ignition_on, steps % 2 == 0) << steps;
  }
}

TEST_F(FreeRunningOwnship, DeadOrMissingBaseIsNotExtended) {
  // Puts a known source in the statistics, so the check below can tell that it was kept.
  record_ownship_sample(state_.ownship, state_.session, state_.fleet, OwnshipPoseSource::PredictedSentInputs);
  AircraftSnapshot dead = cruising_ownship();
  dead.status.fatal = true;
  state_.ownship.predicted_ownship = dead;
  predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, milliseconds(20), controls(0, 0, 255),
                               milliseconds(50));
  EXPECT_EQ(state_.ownship.predicted_ownship, dead);
  EXPECT_EQ(source(), OwnshipPoseSource::PredictedSentInputs);  // the previous source
  // The count follows from the lead alone: 20 ms round up to 2 ticks, although the dead aircraft
  // was not moved.
  EXPECT_EQ(state_.ownship.ownship_sample_stats.ownship_tail_steps, 2u);
  // 60 ms exceed the maximum, so the source reports the cap even though the snapshot stays as it
  // was.
  predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, milliseconds(60), controls(0, 0, 255),
                               milliseconds(50));
  EXPECT_EQ(state_.ownship.predicted_ownship, dead);
  EXPECT_EQ(source(), OwnshipPoseSource::TailCapped);

  // Both have to go. With only the prediction reset, the fleet record would serve as the base.
  state_.ownship.predicted_ownship.reset();
  state_.fleet.aircraft.clear();
  predict_ownship_free_running(state_.ownship, state_.session, state_.fleet, milliseconds(20), controls(0, 0, 255),
                               milliseconds(50));
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_EQ(source(), OwnshipPoseSource::FallbackAuthoritative);
  // With no base at all the count is 0, unlike the 2 that the same lead gave for the dead
  // aircraft.
  EXPECT_EQ(state_.ownship.ownship_sample_stats.ownship_tail_steps, 0u);
}

// ---- extrapolation without prediction --------------------------------------

TEST_F(OwnshipExtrapolation, SampleTimesAdvanceByExactTickLengths) {
  // The record gets a basis on purpose. Otherwise its absence from the result further down would
  // prove nothing.
  own().orientation = protocol::orientation_basis_from_attitude(own());
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(500), milliseconds(50));
  ASSERT_TRUE(state_.ownship.local_presentation_sample);
  EXPECT_EQ(state_.ownship.local_presentation_sample->sampled_at, milliseconds(500));
  EXPECT_EQ(source(), OwnshipPoseSource::AuthoritativeNoPrediction);

  // Three ticks later, whenever it arrives: exactly 50 ms later.
  state_.session.tick += 3;
  // 60 m/s is 1,000 mm per tick, so this matches three ticks of flight.
  own().position.x += 3000;
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(537), milliseconds(50));
  // The time comes from the tick difference and not from the arrival at 537 ms. Three rounded
  // ticks would add only 49,999,998 ns, so the difference is turned into time as a whole.
  EXPECT_EQ(state_.ownship.local_presentation_sample->sampled_at, Duration{550'000'000});
  // The sample lies ahead of the frame time: no extrapolation yet.
  ASSERT_TRUE(state_.ownship.predicted_ownship);
  EXPECT_EQ(state_.ownship.predicted_ownship->position, own().position);
  EXPECT_FALSE(state_.ownship.predicted_ownship->orientation);  // never a basis
  // One more tick: 16,666,666 ns.
  state_.session.tick += 1;
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(560), milliseconds(50));
  EXPECT_EQ(state_.ownship.local_presentation_sample->sampled_at, Duration{566'666'666});

  // 80 ms after the sample, at most 50 ms of it.
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, Duration{646'666'666},
                                   milliseconds(50));
  EXPECT_EQ(state_.ownship.predicted_ownship->position.x, own().position.x + 3000);  // 60 m/s for 50 ms
  EXPECT_EQ(state_.ownship.predicted_ownship->attitude, own().attitude);

  // Another aircraft at the same tick starts its own sample now.
  AircraftSnapshot other = cruising_ownship();
  other.aircraft_id = "ac-2";
  put(state_, other);
  // The session tick stays the same, so the changed aircraft alone has to restart the sample. Its
  // time is then the frame time of 700 ms, with nothing carried over from ac-1.
  state_.session.members.at("p1").aircraft_id = "ac-2";
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(700), milliseconds(50));
  EXPECT_EQ(state_.ownship.local_presentation_sample->snapshot.aircraft_id, "ac-2");
  EXPECT_EQ(state_.ownship.local_presentation_sample->sampled_at, milliseconds(700));
}

TEST_F(OwnshipExtrapolation, GraceCopyIsUsedForThirtyTicks) {
  // Taken before the fleet is cleared, since own() reads from the fleet.
  state_.fleet.local_grace_copy = own();
  state_.fleet.grace_started_tick = state_.session.tick;
  state_.fleet.aircraft.clear();
  // Grace starts at tick 1000, so this is 1030, the last tick on which the copy is used. One tick
  // later it no longer is.
  state_.session.tick += 30;
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(100), milliseconds(50));
  ASSERT_TRUE(state_.ownship.predicted_ownship);
  EXPECT_EQ(state_.ownship.predicted_ownship->aircraft_id, "ac-1");
  state_.session.tick += 1;
  extrapolate_ownship_presentation(state_.ownship, state_.session, state_.fleet, milliseconds(120), milliseconds(50));
  // Prediction and sample both go, so the old aircraft leaves no time base behind for a later one.
  EXPECT_FALSE(state_.ownship.predicted_ownship);
  EXPECT_FALSE(state_.ownship.local_presentation_sample);
}

}  // namespace
}  // namespace tavu::state::testing
