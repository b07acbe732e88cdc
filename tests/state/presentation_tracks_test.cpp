// Sample tracks: insertion, limits, removal after full states and movement
// updates, semantic resets, relabelling and the timing record they fill.
#include "client/presentation/attitude_math.h"
#include "client/presentation/presentation_tracks.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace tavu::presentation;

// Works on a bare store without a session. Tests feed it full states or movement updates, then
// check both the samples kept and the counts in the returned record. Calls within a test build on
// each other, while every test starts with an empty store.
class PresentationTracks : public ::testing::Test {
 protected:
  PresentationStore store_;

  // A full state with the named aircraft, all at the origin. Tests that need movement change the
  // position afterwards.
  static TextKeyMap<AircraftSnapshot> full(std::initializer_list<std::string> ids) {
    TextKeyMap<AircraftSnapshot> map;
    for (const auto& id : ids) map[id] = aircraft(id);
    return map;
  }
  // The sample ticks of a track in stored order; the track must exist.
  std::vector<std::uint32_t> ticks(const std::string& id) const {
    std::vector<std::uint32_t> out;
    for (const auto& s : store_.tracks.at(id).samples) out.push_back(s.tick);
    return out;
  }
};

TEST_F(PresentationTracks, ThirtyThirdSamplePushesOutTheOldest) {
  PresentationTrack track;
  // The return value tells whether the sample was refused as stale, so false means it was stored.
  for (std::uint32_t t = 1; t <= 33; ++t) EXPECT_FALSE(insert_track_sample(track, make_track_sample(t, aircraft("a"))));
  ASSERT_EQ(track.samples.size(), 32u);
  // Ticks 1 to 33 are one more than the limit of 32, so tick 1 is gone.
  EXPECT_EQ(track.samples.front().tick, 2u);
  EXPECT_EQ(track.samples.back().tick, 33u);
  // A sample must be newer than the last one. The same tick, 33, and an older one, 20, are both
  // refused and leave the track as it was.
  EXPECT_TRUE(insert_track_sample(track, make_track_sample(33, aircraft("a"))));
  EXPECT_TRUE(insert_track_sample(track, make_track_sample(20, aircraft("a"))));
  EXPECT_EQ(track.samples.size(), 32u);
  // The aircraft's state flags never changed, so no reset is marked.
  EXPECT_FALSE(track.semantic_reset_tick);
}

TEST_F(PresentationTracks, SemanticResetMarksTheFlagChange) {
  PresentationTrack track;
  insert_track_sample(track, make_track_sample(1, aircraft("a")));
  auto despawned = aircraft("a");
  despawned.is_spawned = false;
  insert_track_sample(track, make_track_sample(2, despawned));
  // The mark is the tick of the sample in which the flag differs from the one before.
  EXPECT_EQ(track.semantic_reset_tick, 2u);
  // Copied from the despawned aircraft so that the crashed flag is the one difference, which moves
  // the mark from 2 to 3.
  auto crashed = despawned;
  crashed.status.crashed = true;
  insert_track_sample(track, make_track_sample(3, crashed));
  EXPECT_EQ(track.semantic_reset_tick, 3u);
  // A reset only marks the tick; the samples from before it stay in the track.
  EXPECT_EQ(track.samples.size(), 3u);
}

// A full state is the complete list of aircraft, so a track it does not name is removed at once,
// however recent it is.
TEST_F(PresentationTracks, FullStateSamplesEveryAircraftAndDropsTheRest) {
  auto r = push_track_samples_after_update({}, store_, 10, std::string_view("b"), full({"a", "b", "c"}));
  EXPECT_EQ(r.inserted_samples, 3u);
  EXPECT_EQ(r.histories, 3u);
  // The local aircraft b is left out of this count.
  EXPECT_EQ(r.remote_histories, 2u);
  EXPECT_FALSE(r.local_sample);  // the local track had no sample before

  // The same tick again, without c: nothing inserted, c removed.
  r = push_track_samples_after_update({}, store_, 10, std::string_view("b"), full({"a", "b"}));
  EXPECT_EQ(r.server_tick, 10u);
  EXPECT_TRUE(r.full_aircraft_state);
  EXPECT_EQ(r.movement_aircraft_in_frame, 2u);
  EXPECT_EQ(r.inserted_samples, 0u);
  // Both a and b already have a sample at tick 10, so a second one is refused and counted.
  EXPECT_EQ(r.dropped_stale_samples, 2u);
  // The removal of c appears in the total and in the two counters for its cause, but not under the
  // timeout.
  EXPECT_EQ(r.expired_histories, 1u);
  EXPECT_EQ(r.histories_expired_full_replacement, 1u);
  EXPECT_EQ(r.history_removed_unknown, 1u);
  EXPECT_EQ(r.histories_expired_stale_timeout, 0u);
  EXPECT_FALSE(store_.tracks.contains("c"));

  auto moved = full({"a", "b"});
  moved.at("b").position = {600, 0, 0};
  r = push_track_samples_after_update({}, store_, 16, std::string_view("b"), moved);
  ASSERT_TRUE(r.local_sample);
  EXPECT_EQ(r.local_aircraft_id, "b");
  // From tick 10 to tick 16 is a gap of 6, and b moved from the origin to x = 600, a raw step of
  // 600 mm.
  EXPECT_EQ(r.local_sample->local_tick_gap, 6u);
  EXPECT_DOUBLE_EQ(r.local_sample->local_raw_step_mm, 600.0);
}

// A movement update may leave aircraft out, so a missing one keeps its track until its newest
// sample is more than 1800 ticks old, 30 seconds at 60 ticks per second.
TEST_F(PresentationTracks, MovementKeepsOmittedTracksUntilStale) {
  push_track_samples_after_update({}, store_, 100, std::nullopt, full({"a", "b"}));
  std::vector<AircraftSnapshot> only_a = {aircraft("a")};
  auto r = push_track_samples_after_movement({}, store_, 1900, std::nullopt, only_a);
  EXPECT_TRUE(store_.tracks.contains("b"));  // exactly 1800 ticks behind stays
  EXPECT_FALSE(r.full_aircraft_state);
  EXPECT_EQ(r.movement_aircraft_in_frame, 1u);
  // Track b counts as omitted but retained.
  EXPECT_EQ(r.movement_omitted_aircraft_retained, 1u);
  EXPECT_EQ(r.history_retained_due_to_lod_omission, 1u);
  EXPECT_EQ(r.expired_histories, 0u);

  // One tick more makes the gap 1901 - 100 = 1801, and b is removed, now counted as a timeout and
  // not as a replacement.
  r = push_track_samples_after_movement({}, store_, 1901, std::nullopt, only_a);
  EXPECT_FALSE(store_.tracks.contains("b"));
  EXPECT_EQ(r.expired_histories, 1u);
  EXPECT_EQ(r.histories_expired_stale_timeout, 1u);
  EXPECT_EQ(r.history_removed_stale_timeout, 1u);
  EXPECT_EQ(r.histories_expired_full_replacement, 0u);
  EXPECT_EQ(r.movement_omitted_aircraft_retained, 0u);
  EXPECT_EQ(ticks("a"), (std::vector<std::uint32_t>{100, 1900, 1901}));

  // An older movement sample is dropped and counted; an empty track goes.
  store_.tracks["empty"] = {};
  // The same tick as the newest sample of a already counts as stale. The empty track has no newest
  // sample to measure an age from and is removed in the same call.
  r = push_track_samples_after_movement({}, store_, 1901, std::nullopt, only_a);
  EXPECT_EQ(r.dropped_stale_samples, 1u);
  EXPECT_FALSE(store_.tracks.contains("empty"));
}

TEST_F(PresentationTracks, RelabellingAndMemberLabels) {
  push_track_samples_after_update({}, store_, 1, std::nullopt, full({"a"}));
  // A second sample, so that the loop below shows that relabelling reaches the whole history and
  // not just the newest entry.
  push_track_samples_after_update({}, store_, 2, std::nullopt, full({"a"}));
  auto a = aircraft("a");
  // A different position in the source aircraft, to show that it is not copied along with the
  // labels.
  a.position = {9, 9, 9};
  set_track_labels(a, "p7", protocol::AircraftFamily::Launch, "aircraft/type_b");
  relabel_track_samples(store_, a);
  for (const auto& s : store_.tracks.at("a").samples) {
    EXPECT_EQ(s.snapshot.pilot_id, "p7");
    EXPECT_EQ(s.snapshot.aircraft_profile_id, "aircraft/type_b");
    EXPECT_EQ(s.snapshot.position, (protocol::FixedVec3{}));  // nothing else changes
  }
  relabel_track_samples(store_, aircraft("none"));  // no track: nothing happens

  // A label needs both an aircraft and a side with a known model. An unknown side, no aircraft and
  // no side given each yield none.
  EXPECT_FALSE(member_aircraft_label(member("p", "a", "side_c")));
  EXPECT_FALSE(member_aircraft_label(member("p", std::nullopt, "side_a")));
  EXPECT_FALSE(member_aircraft_label(member("p", "a")));
  const auto label = member_aircraft_label(member("p", "a", "side_a"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->aircraft_id, "a");
  EXPECT_EQ(label->label, "p");
  // The model key follows from the member's side: side_a gives type_a.
  EXPECT_EQ(label->model_key, "aircraft/type_a");
}

// Basis vectors are integers with 1,000,000 as length one, and the result is in thousandths of a
// degree.
TEST_F(PresentationTracks, AttitudeDifferenceOfBases) {
  const protocol::AircraftOrientationBasis level{{0, -1000000, 0}, {1000000, 0, 0}, {0, 0, 1000000}};
  const protocol::AircraftOrientationBasis turned{{1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}};
  EXPECT_EQ(attitude_difference_mdeg(level, level), 0u);
  // Matching vectors have dot products 0, 0 and 1, so the cosine of the angle between the bases is
  // (0 + 0 + 1 - 1) / 2 = 0, which is 90 degrees.
  EXPECT_EQ(attitude_difference_mdeg(level, turned), 90000u);
  const protocol::AircraftOrientationBasis zero{};
  // A basis of zero vectors has no direction. The trace formula would make it 120 degrees, so a
  // difference of 0 is a rule of its own.
  EXPECT_EQ(attitude_difference_mdeg(zero, level), 0u);
}

}  // namespace
}  // namespace tavu::state::testing
