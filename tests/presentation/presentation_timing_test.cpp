// The timing record of an applied update: candidate delays, tiers,
// percentiles and the local aircraft's step.
#include <gtest/gtest.h>

#include "client/presentation/presentation_timing.h"
#include "client/presentation/presentation_tracks.h"

namespace tavu::presentation {
namespace {

using protocol::AircraftSnapshot;

// The sample carries the id "r" whatever key it is stored under. The counts below therefore show
// that tracks are told apart, and the local one left out, by their key in the store.
TrackSample sample(std::uint32_t tick, protocol::FixedVec3 position = {}, protocol::FixedVec3 velocity = {}) {
  AircraftSnapshot a;
  a.aircraft_id = "r";
  a.is_spawned = true;
  a.position = position;
  a.linear_velocity = velocity;
  return {"r", a, tick};
}

// Each call starts from an empty record, so figures from one call cannot leak into the next.
PresentationTimingRecord stats(const PresentationStore& store, std::uint32_t tick) {
  return update_track_timing_stats({}, store,
                                   {.tick = tick, .aircraft_in_frame = 1, .inserted = 1, .local_aircraft_id = "local"});
}

TEST(PresentationTiming, CandidateDelaysOfOneTrack) {
  PresentationStore store;
  for (std::uint32_t t = 80; t <= 95; t += 5) store.tracks["r"].samples.push_back(sample(t));
  store.tracks["local"].samples.push_back(sample(100));
  const auto r = stats(store, 100);
  ASSERT_EQ(r.delays.size(), 3u);
  struct Expected {
    std::uint32_t ms, ticks, target, underrun, ready;
  };
  // The target is 100 minus the delay in ticks, and the newest sample is at 95. 67 ms is 4 ticks,
  // so target 96 lies past it and is an underrun; 83 ms gives 95, which is exactly the newest
  // sample and still ready.
  const Expected expected[] = {{67, 4, 96, 1, 0}, {83, 5, 95, 0, 1}, {100, 6, 94, 0, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].ms);
    EXPECT_EQ(r.delays[i].delay_ms, expected[i].ms);
    EXPECT_EQ(r.delays[i].ticks, expected[i].ticks);
    EXPECT_EQ(r.delays[i].target_tick, expected[i].target);
    EXPECT_EQ(r.delays[i].remote, 1u);
    EXPECT_EQ(r.delays[i].underrun, expected[i].underrun);
    EXPECT_EQ(r.delays[i].ready, expected[i].ready);
    EXPECT_EQ(r.delays[i].overrun, 0u);
    EXPECT_EQ(r.delays[i].sparse, 0u);
  }
  EXPECT_EQ(r.histories, 2u);
  EXPECT_EQ(r.remote_histories, 1u);
  EXPECT_DOUBLE_EQ(r.time_since_last_sample_p50_ms, 5 * kMsPerTick);
  // Medium tier (gaps of 5): raw delay ceil(7.5) = 8, target 92, interpolating.
  ASSERT_EQ(r.tiers.size(), 3u);
  const TierFigures& medium = r.tiers[1];
  EXPECT_EQ(medium.tier, PresentationTier::Medium);
  EXPECT_EQ(medium.delay_remote, 1u);
  EXPECT_EQ(medium.interpolating, 1u);
  EXPECT_EQ(medium.delay_ready, 1u);
  EXPECT_DOUBLE_EQ(medium.observed_interval_p50_ms, 5 * kMsPerTick);
  EXPECT_DOUBLE_EQ(medium.correction_magnitude_max_mm, 0.0);
  EXPECT_EQ(r.tiers[0].delay_remote + r.tiers[2].delay_remote, 0u);
}

TEST(PresentationTiming, SparseHeldStaleAndExtrapolated) {
  // Update tick 100; every track is near (raw delay 5, target 95), 50 ms
  // carries 3 ticks.
  PresentationStore store;
  store.tracks["ahead"].samples = {sample(97), sample(98)};  // target before the oldest
  // Indexing creates a track without samples. It still counts as remote, as sparse, and as hidden
  // in the near tier.
  store.tracks["empty"];
  store.tracks["late"].samples = {sample(91), sample(92)};  // 3 ticks to carry
  store.tracks["mid"].samples = {sample(94), sample(96)};
  store.tracks["old"].samples = {sample(1), sample(2)};  // too far to carry
  store.tracks["one"].samples = {sample(95)};            // a single sample at the target
  const auto r = stats(store, 100);
  const DelayCandidateFigures& d83 = r.delays[1];
  EXPECT_EQ(d83.remote, 6u);
  EXPECT_EQ(d83.sparse, 2u);  // "empty" and "one"
  EXPECT_EQ(d83.overrun, 1u);
  EXPECT_EQ(d83.ready, 1u);
  EXPECT_EQ(d83.underrun, 2u);  // "late" and "old"
  // Each of the six tracks lands in one of four outcomes: 3 held, 1 extrapolated, 1 hidden, 1
  // interpolating. "late" is 95 - 92 = 3 ticks past its newest sample, just within the limit;
  // "old" is 93 past and is held.
  const TierFigures& near = r.tiers[0];
  EXPECT_EQ(near.delay_remote, 6u);
  EXPECT_EQ(near.held_frames, 3u);  // "ahead", "old", "one"
  EXPECT_EQ(near.extrapolated_frames, 1u);
  EXPECT_EQ(near.stale_hidden, 1u);
  EXPECT_EQ(near.interpolating, 1u);
  EXPECT_EQ(near.delay_ready, 1u);

  store.settings.extrapolation = false;
  // "late" can no longer be carried and moves from extrapolated to held.
  EXPECT_EQ(stats(store, 100).tiers[0].held_frames, 4u);
  // 601 ticks after its newest sample a track is stale.
  EXPECT_EQ(stats(store, 603).tiers[0].stale_hidden, 2u);
}

// The local track counts as a history but not as a remote one, so the percentiles work on empty
// lists and must give 0 and not NaN.
TEST(PresentationTiming, NoRemoteTrackGivesZeros) {
  PresentationStore store;
  store.tracks["local"].samples.push_back(sample(10));
  const auto r = stats(store, 100);
  EXPECT_EQ(r.remote_histories, 0u);
  EXPECT_EQ(r.time_since_last_sample_p50_ms, 0.0);
  EXPECT_EQ(r.time_since_last_sample_p95_ms, 0.0);
  EXPECT_EQ(r.time_since_last_sample_p99_ms, 0.0);
  for (const auto& d : r.delays) EXPECT_EQ(d.remote + d.ready + d.underrun + d.overrun + d.sparse, 0u);
  for (const auto& t : r.tiers) {
    EXPECT_EQ(t.delay_remote + t.delay_ready + t.interpolating + t.extrapolated_frames + t.held_frames + t.stale_hidden,
              0u);
    EXPECT_EQ(t.observed_interval_p50_ms + t.observed_interval_p95_ms + t.correction_magnitude_max_mm, 0.0);
  }
}

// The input is in descending order, so the function has to sort it. The zero-based index is (n -
// 1) times the fraction, rounded up: index 10 of 1 to 20 is 11, and index 19 is 20.
TEST(PresentationTiming, Percentiles) {
  std::vector<double> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  EXPECT_EQ(percentiles_p50_p95(twenty), (std::pair{11.0, 20.0}));  // ceil(9.5) = 10, ceil(18.05) = 19
  EXPECT_EQ(percentiles_p50_p95({}), (std::pair{0.0, 0.0}));
  EXPECT_EQ(percentiles_p50_p95({4.0}), (std::pair{4.0, 4.0}));
  EXPECT_EQ(vector_angle_mdeg({1000000, 0, 0}, {0, 1000000, 0}), 90000);
  // A zero vector has no direction, so the angle is defined as 0.
  EXPECT_EQ(vector_angle_mdeg({0, 0, 0}, {0, 1000000, 0}), 0);
  EXPECT_EQ(vector_angle_mdeg({5, 0, 0}, {-7, 0, 0}), 180000);
}

TEST(PresentationTiming, LocalStepAndCorrections) {
  // Constant velocity: the dead-reckoned position is exact.
  const auto f = local_step_figures(sample(10, {0, 0, 0}, {600, 0, 0}), sample(16, {60, 0, 0}, {600, 0, 0}));
  EXPECT_EQ(f.local_tick_gap, 6u);
  EXPECT_DOUBLE_EQ(f.local_raw_step_mm, 60.0);
  EXPECT_DOUBLE_EQ(f.local_dead_reckon_error_mm, 0.0);
  EXPECT_DOUBLE_EQ(f.local_velocity_delta_mmps, 0.0);
  EXPECT_EQ(f.local_semantic_reset, 0);

  auto turned = sample(16, {60, 40, 0}, {0, 600, 0});
  turned.snapshot.attitude.yaw = 90000;
  turned.snapshot.is_spawned = false;
  const auto g = local_step_figures(sample(10, {0, 0, 0}, {600, 0, 0}), turned);
  // The older sample carried forward lands on (60, 0, 0), 40 mm from the new position. The
  // velocity changes by (-600, 600, 0), whose length is 600 times the square root of 2. The basis
  // figure follows the yaw although neither sample has an orientation.
  EXPECT_DOUBLE_EQ(g.local_dead_reckon_error_mm, 40.0);
  EXPECT_NEAR(g.local_velocity_delta_mmps, 848.528, 1e-3);
  EXPECT_EQ(g.local_attitude_delta_mdeg, 90000);
  EXPECT_EQ(g.local_orientation_basis_delta_mdeg, 90000);
  EXPECT_EQ(g.local_semantic_reset, 1);

  // A remote track's correction: newest against the previous one carried.
  PresentationStore store;
  // The gap of 6 ticks puts the track in the medium tier, index 1. Carried to tick 16, the older
  // sample reaches (60, 0, 0), 30 mm off.
  store.tracks["r"].samples = {sample(10, {0, 0, 0}, {600, 0, 0}), sample(16, {60, 30, 0}, {600, 0, 0})};
  EXPECT_DOUBLE_EQ(stats(store, 16).tiers[1].correction_magnitude_max_mm, 30.0);
}

}  // namespace
}  // namespace tavu::presentation
