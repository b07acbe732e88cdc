// Sampling tracks: tiers and per-track delays, the track clock, staleness,
// the extrapolation switches, lifecycle changes, angle wrap, bases and
// saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/presentation/track_sampling.h"

namespace tavu::presentation {
namespace {

using namespace std::chrono_literals;
using protocol::AircraftSnapshot;

// One tick at 60 per second, rounded up to a whole nanosecond. It is slightly more than 1 tick, so
// the clock test multiplies it out instead of adding 1.
constexpr Duration kFrame{16'666'667};

AircraftSnapshot at(protocol::FixedVec3 position, protocol::FixedVec3 velocity = {}) {
  AircraftSnapshot a;
  a.aircraft_id = "r";
  a.is_spawned = true;
  a.position = position;
  a.linear_velocity = velocity;
  return a;
}

// Samples every `step` ticks from `first` to `last`, moving at 600 mm/s in x.
PresentationTrack moving_track(std::uint32_t first, std::uint32_t last, std::uint32_t step) {
  // At 600 mm/s and 60 ticks a second the track moves 10 mm per tick, so x divided by 10 is the
  // tick shown, in interpolated and carried poses alike. The step must be above zero or the loop
  // never ends.
  PresentationTrack t;
  for (std::uint32_t tick = first; tick <= last; tick += step) {
    t.samples.push_back({"r", at({static_cast<std::int32_t>(tick) * 10, 0, 0}, {600, 0, 0}), tick});
  }
  return t;
}

// A track seen for the first time takes its full delay at once. Near tracks use the base delay of
// 5, medium ones 1.5 times their interval (6 gives 9) and far ones twice it (12 gives 24). The
// local aircraft is left out of the result.
TEST(TrackSampling, TiersAndDelaysFromTheUpdateRate) {
  PresentationStore store;
  store.tracks["far"] = moving_track(0, 120, 12);
  store.tracks["medium"] = moving_track(0, 120, 6);
  store.tracks["near"] = moving_track(90, 120, 1);
  store.tracks["local"] = moving_track(0, 120, 6);
  const auto presented = present_aircraft_sample(store, 120, "local", kFrame, PresentationSmoothing{});
  EXPECT_FALSE(presented.contains("local"));
  EXPECT_EQ(presented.size(), 3u);
  for (const auto& [id, tier, delay] :
       std::vector<std::tuple<std::string, PresentationTier, std::uint32_t>>{{"near", PresentationTier::Near, 5},
                                                                             {"medium", PresentationTier::Medium, 9},
                                                                             {"far", PresentationTier::Far, 24}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(presentation_tier(track_observed_interval(store.tracks.at(id))), tier);
    EXPECT_EQ(store.tracks.at(id).delay_ticks, delay);
    EXPECT_DOUBLE_EQ(*store.tracks.at(id).presented_tick, 120.0 - delay);
  }
  // Caps, and the base delay when it is larger; the base delay alone without
  // the dynamic level of detail.
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Medium, 8, 5, true), 12u);
  // 1.5 times 7 is 10.5, rounded up.
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Medium, 7, 5, true), 11u);
  // The base delay of 30 exceeds 1.5 times 8, but the medium tier is capped at 18.
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Medium, 8, 30, true), 18u);
  // Twice 40 would be 80; the far tier is capped at 45.
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Far, 40, 5, true), 45u);
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Far, 12, 30, true), 30u);
  EXPECT_EQ(raw_delay_ticks(PresentationTier::Far, 12, 5, false), 5u);
  // A single sample has no gap to measure.
  EXPECT_FALSE(track_observed_interval(moving_track(10, 10, 1)));
  // The upper median of the gaps 1, 2, 9: 2.
  PresentationTrack uneven;
  for (std::uint32_t tick : {0u, 1u, 3u, 12u}) uneven.samples.push_back({"r", at({}), tick});
  EXPECT_EQ(track_observed_interval(uneven), 2u);
}

TEST(TrackSampling, DelayMovesOneTickPerFrame) {
  PresentationTrack track = moving_track(0, 120, 6);
  // With a delay already set, the track moves towards its raw delay of 9 by one tick per call and
  // then stays there. Left empty, it would start at 9.
  track.delay_ticks = 5;
  std::vector<std::uint32_t> delays;
  for (int frame = 0; frame < 5; ++frame) {
    sample_track_at_time(120, 115, kFrame, PresentationSmoothing{}, "r", track);
    delays.push_back(*track.delay_ticks);
  }
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{6, 7, 8, 9, 9}));
}

TEST(TrackSampling, TrackClockFollowsItsTarget) {
  // A near track with its delay settled: the desired tick is L - 5 = 115.
  struct Case {
    double lag;
    Duration elapsed;
    double expected;
  };
  // The lag is the desired tick minus the track's clock, so a positive lag means the clock is
  // behind. The speed stays within 0.95 and 1.05: a lag of 10 gives 105 + 1.05, about 106.05,
  // while a lag of 1 gives a speed of 1.02. The 500 ms frame is 30 ticks long but counts as 15. A
  // lag of exactly 30 is still caught up gradually; 31 sets the clock to the target.
  const std::vector<Case> cases = {
      {10.0, kFrame, 105.0 + 1.05 * (16'666'667 * 60e-9)},  // 5 % fast
      {1.0, kFrame, 114.0 + 1.02 * (16'666'667 * 60e-9)},   // nearly frame speed
      {-3.0, kFrame, 118.0 + 0.95 * (16'666'667 * 60e-9)},  // ahead: 5 % slow
      {10.0, 500ms, 105.0 + 1.05 * 15.0},                   // a long frame counts 15 ticks at most
      {30.0, kFrame, 85.0 + 1.05 * (16'666'667 * 60e-9)},
      {31.0, kFrame, 115.0},  // too far off: jumps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lag);
    PresentationTrack track = moving_track(60, 120, 1);
    track.delay_ticks = 5;
    track.presented_tick = 115.0 - c.lag;
    sample_track_at_time(120, 115, c.elapsed, PresentationSmoothing{}, "r", track);
    EXPECT_NEAR(*track.presented_tick, c.expected, 1e-9);
  }
  // The clock stops 2 ticks past the extrapolation limit (3 ticks) while the
  // pose holds at the newest sample.
  PresentationTrack track = moving_track(60, 100, 1);
  // The newest sample is at 100, so the clock may reach 100 + 3 + 2 = 105. At that point the pose
  // is 5 ticks ahead, beyond what is carried, and x is that of tick 100.
  track.delay_ticks = 5;
  track.presented_tick = 104.5;
  const auto shown = sample_track_at_time(110, 105, 500ms, PresentationSmoothing{}, "r", track);
  EXPECT_DOUBLE_EQ(*track.presented_tick, 105.0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->second.position.x, 1000);
}

TEST(TrackSampling, StaleTracksDisappear) {
  PresentationStore store;
  store.tracks["r"] = moving_track(100, 400, 6);
  store.tracks["r"].presented_tick = 390.0;
  store.tracks["r"].delay_ticks = 9;
  EXPECT_TRUE(present_aircraft_sample(store, 996 + 600 - 596, std::nullopt, kFrame, {}).contains("r"));
  EXPECT_TRUE(present_aircraft_sample(store, 996 + 4, std::nullopt, kFrame, {}).contains("r"));  // 600 behind
  EXPECT_FALSE(present_aircraft_sample(store, 1001, std::nullopt, kFrame, {}).contains("r"));    // 601 behind
  // Hiding a track also clears its clock and delay, so if it returns it starts at its target and
  // does not run on from an old position.
  EXPECT_FALSE(store.tracks.at("r").presented_tick);
  EXPECT_FALSE(store.tracks.at("r").delay_ticks);
  EXPECT_TRUE(present_aircraft_sample(store, 1001, std::nullopt, kFrame, {}).empty());
}

TEST(TrackSampling, ExtrapolationSwitches) {
  // Newest sample at 60 (x = 600), L = 66: the desired tick 61 lies 1 tick ahead.
  struct Case {
    bool dynamic_lod;
    bool extrapolation;
    std::int32_t x;
  };
  // The extrapolation switch counts only together with the dynamic level of detail: turned off
  // there, the pose holds at 600, but without the dynamic level of detail it is carried to 610
  // either way.
  for (const Case& c :
       std::vector<Case>{{true, true, 610}, {true, false, 600}, {false, false, 610}, {false, true, 610}}) {
    SCOPED_TRACE(c.dynamic_lod * 2 + c.extrapolation);
    PresentationSmoothing s;
    s.dynamic_lod = c.dynamic_lod;
    s.extrapolation = c.extrapolation;
    PresentationTrack track = moving_track(0, 60, 1);
    const auto shown = sample_track_at_time(66, 61, kFrame, s, "r", track);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->second.position.x, c.x);
  }
  // Without the dynamic level of detail the carry stops at the limit.
  PresentationSmoothing s;
  s.dynamic_lod = false;
  PresentationTrack track = moving_track(0, 60, 1);
  // The target is 135 ticks past the newest sample, and the pose moves on by 3 ticks, 30 mm,
  // instead of being held.
  EXPECT_EQ(sample_track_at_time(200, 195, kFrame, s, "r", track)->second.position.x, 630);
  // This mode shows the requested tick directly and leaves the track's clock unset.
  EXPECT_FALSE(track.presented_tick);
}

TEST(TrackSampling, InterpolationRules) {
  PresentationTrack track;
  auto a = at({0, 0, 0}, {600, 0, 0});
  a.attitude = {0, 0, 359000};
  a.angular_velocity = {100, 0, 0};
  a.orientation = protocol::AircraftOrientationBasis{{0, -1000000, 0}, {1000000, 0, 0}, {0, 0, 1000000}};
  a.fuel_remaining_milli = 111;
  auto b = at({60, 0, 0}, {600, 0, 0});
  b.attitude = {0, 0, 1000};
  b.angular_velocity = {300, 0, 0};
  b.fuel_remaining_milli = 222;
  track.samples = {{"r", a, 10}, {"r", b, 16}};
  // Tick 13 is halfway between 10 and 16, so position and angular velocity are plain averages. Yaw
  // takes the short way from 359000 to 1000, a turn of 2000, and the result is not wrapped back to
  // 0. Fuel is not blended but comes from the earlier sample.
  auto mid = interpolate_track(track, 13.0, 3);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->position.x, 30);
  EXPECT_EQ(mid->attitude.yaw, 360000);  // through north, not back round
  EXPECT_EQ(mid->angular_velocity.pitch, 200);
  EXPECT_FALSE(mid->orientation);  // only one sample has a basis
  EXPECT_EQ(mid->fuel_remaining_milli, 111);

  track.samples[1].snapshot.orientation =
      protocol::AircraftOrientationBasis{{1000000, 0, 0}, {0, 1000000, 0}, {0, 0, 1000000}};
  mid = interpolate_track(track, 13.0, 3);
  ASSERT_TRUE(mid->orientation);
  // The basis is averaged component by component: (0, -1000000, 0) and (1000000, 0, 0) give this
  // vector, which is not scaled back to full length.
  EXPECT_EQ(mid->orientation->right, (protocol::FixedVec3{500000, -500000, 0}));

  // No blend across a lifecycle change: the earlier pose until the later tick.
  track.samples[1].snapshot.is_spawned = false;
  mid = interpolate_track(track, 15.9, 3);
  EXPECT_EQ(mid->position.x, 0);
  EXPECT_TRUE(mid->is_spawned);

  // Before the oldest holds it; past the newest carries by at most the limit.
  EXPECT_EQ(interpolate_track(track, 2.0, 3)->position.x, 0);
  // Tick 30 is 14 past the newest sample, but only 3 ticks of 10 mm are added.
  EXPECT_EQ(interpolate_track(track, 30.0, 3)->position.x, 60 + 30);
  EXPECT_FALSE(interpolate_track(PresentationTrack{}, 1.0, 3));
}

// Values stop at the 32-bit limits instead of wrapping. Even half a tick at the largest speed
// covers far more than the 10 mm of room left, and 1e30 shows that a huge tick count is bounded
// too. The axis without velocity keeps its 5, and a carried pose loses its orientation.
TEST(TrackSampling, ExtrapolationSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  auto a = at({kMax - 10, kMin + 10, 5}, {kMax, kMin, 0});
  a.attitude = {kMax - 1, 0, 0};
  a.angular_velocity = {kMax, 0, 0};
  a.orientation = protocol::AircraftOrientationBasis{};
  const TrackSample s{"r", a, 0};
  for (const double e : {60.0, 0.5, 1e30}) {
    SCOPED_TRACE(e);
    const auto out = extrapolate_sample(s, e);
    EXPECT_EQ(out.position, (protocol::FixedVec3{kMax, kMin, 5}));
    EXPECT_EQ(out.attitude.pitch, kMax);
    EXPECT_FALSE(out.orientation);
  }
  // Whole and fractional ticks; none or a negative count leave it unchanged.
  auto b = at({1000, 0, 0}, {600, -600, 0});
  b.angular_velocity = {0, 0, 6000};
  EXPECT_EQ(extrapolate_sample({"r", b, 0}, 3.0).position, (protocol::FixedVec3{1030, -30, 0}));
  const auto half = extrapolate_sample({"r", b, 0}, 1.5);
  EXPECT_EQ(half.position, (protocol::FixedVec3{1015, -15, 0}));  // 25000 us
  EXPECT_EQ(half.attitude.yaw, 150);
  // 1/600 s is 1666667 ns, 1666 whole microseconds.
  EXPECT_EQ(extrapolate_sample({"r", b, 0}, 0.1).attitude.yaw, 9);
  EXPECT_EQ(extrapolate_sample({"r", b, 0}, 0.0), b);
  EXPECT_EQ(extrapolate_sample({"r", b, 0}, -2.0), b);
  // NaN counts as no carry. Without this case it could reach a conversion to an integer, where its
  // result is undefined.
  EXPECT_EQ(extrapolate_sample({"r", b, 0}, std::nan("")), b);
}

// This lookup neither holds nor carries: a tick outside 10 to 20, or an unknown id, gives nothing,
// while both ends belong to the range. Tick 12 lies two fifths of the way from 100 to 150, so x is
// 120.
TEST(TrackSampling, SamplingWithinRange) {
  PresentationStore store;
  store.tracks["r"] = moving_track(10, 20, 5);
  EXPECT_EQ(sample_track_within_range(store, "r", 12)->position.x, 120);
  EXPECT_EQ(sample_track_within_range(store, "r", 20)->position.x, 200);
  EXPECT_FALSE(sample_track_within_range(store, "r", 9));
  EXPECT_FALSE(sample_track_within_range(store, "r", 21));
  EXPECT_FALSE(sample_track_within_range(store, "x", 12));
}

TEST(TrackSampling, TraceRecord) {
  PresentationStore store;
  store.tracks["a-slow"] = moving_track(0, 120, 12);
  store.tracks["b-fast"] = moving_track(60, 120, 6);
  store.tracks["c-fast"] = moving_track(60, 114, 6);
  store.tracks["local"] = moving_track(60, 120, 1);
  // With no target set this pass writes no record, but it still starts the clocks, which puts
  // "b-fast" at 120 - 9 = 111 for the next pass.
  present_aircraft_sample(store, 120, "local", kFrame, {});
  EXPECT_FALSE(store.trace_record);  // tracing off

  store.trace_target = TraceTargetAutomatic{};
  present_aircraft_sample(store, 120, "local", kFrame, {});
  // "b-fast" and "c-fast" share an interval of 6, and the newest samples, 120 against 114, decide.
  // "local" has an interval of 1 but is not a candidate.
  EXPECT_EQ(store.trace_auto_aircraft, "b-fast");  // smallest interval, then newest sample
  ASSERT_TRUE(store.trace_record);
  const PresentationTraceRecord& r = *store.trace_record;
  EXPECT_EQ(r.aircraft, "b-fast");
  EXPECT_EQ(r.oldest_sample_tick, 60u);
  EXPECT_EQ(r.newest_sample_tick, 120u);
  EXPECT_EQ(r.observed_interval_ticks, 6u);
  EXPECT_EQ(r.presented_delay_ticks, 9u);
  EXPECT_EQ(r.raw_delay_ticks, 9u);
  EXPECT_EQ(r.desired_target_tick, 111u);
  EXPECT_EQ(r.target_tick, 112u);  // the clock ran one frame since the first pass
  EXPECT_EQ(r.latest_tick, 120u);
  EXPECT_EQ(r.history_len, 11u);
  EXPECT_EQ(r.global_delay_ms, 83u);
  EXPECT_EQ(r.tier, PresentationTier::Medium);
  EXPECT_EQ(r.mode, PresentationMode::Interpolating);
  EXPECT_EQ(r.position, (protocol::FixedVec3{1120, 0, 0}));

  store.trace_target = std::string("a-slow");
  present_aircraft_sample(store, 800, "local", kFrame, {});
  // Tick 800 is 680 past the newest sample, over the 600 allowed, so the record is still written
  // but has no position.
  EXPECT_EQ(store.trace_record->mode, PresentationMode::StaleHidden);
  EXPECT_EQ(store.trace_record->target_tick, 800u);
  EXPECT_FALSE(store.trace_record->position);

  store.trace_target = std::string("gone");
  present_aircraft_sample(store, 120, "local", kFrame, {});
  // An id without a track clears the record, so the one for "a-slow" does not linger.
  EXPECT_FALSE(store.trace_record);
}

}  // namespace
}  // namespace tavu::presentation
