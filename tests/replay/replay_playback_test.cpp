// Replay playback: the per-frame clock, seeking, focus and the status record,
// on small recordings loaded by the real loader into a real session state.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "assets/bundle_source.h"

#include "client/replay/replay_focus.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_seek.h"
#include "client/replay/replay_status.h"
#include "tests/replay/playback_fixture.h"

namespace {

using namespace tavu::replay;
using namespace tavu::replay::testing;
using tavu::protocol::WeaponSlot;

constexpr std::chrono::nanoseconds kFrame60{16'666'667};

// Keeps report order and repeats, so comparing the result with a list checks that each frame was
// applied once and in sequence, not merely that it was applied.
std::vector<std::uint32_t> applied_ticks(const std::vector<tavu::presentation::UpdateApplyReport>& reports) {
  std::vector<std::uint32_t> t;
  for (const auto& r : reports) t.push_back(r.server_tick);
  return t;
}

// A bomb in free fall far above the ground: it lives 240 weapon steps and
// its age counts the steps it was given.
tavu::state::LocalShotVisual falling_bomb() {
  tavu::state::LocalShotVisual v;
  v.weapon = WeaponSlot::Secondary;
  // The third coordinate is the height. It is large enough that reaching the ground cannot end the
  // flight first, so the visual's age and removal depend on the step count alone.
  v.origin = v.previous = v.current = {0, 0, 2'000'000'000};
  return v;
}

// Adds nothing to PlaybackTest except a suite name. GoogleTest builds a new fixture object for
// each test, so state_ and services_ start fresh per test, but they are shared by every session
// and loop round inside one test.
class ReplayPlaybackClock : public PlaybackTest {};

// Speed index 0 is quarter speed, so a frame adds 0.250000005 ticks. No single frame is worth a
// whole tick; the clock moves only because the fraction is kept in tick_remainder from one call to
// the next.
TEST_F(ReplayPlaybackClock, QuarterSpeedMovesOnceEveryFourthFrameAndCarriesTheFraction) {
  ReplaySession s = load(ticks(0, 20));
  seek_replay_to_start(s, state_, services_);
  s.speed_index = 0;
  std::vector<std::uint32_t> seen;
  for (int frame = 0; frame < 12; ++frame) {
    advance_replay_playback(s, kFrame60, state_, services_, nullptr);
    seen.push_back(s.tick);
  }
  // The sum passes 1 on the fourth frame, 2 on the eighth and 3 on the twelfth, which are
  // positions 3, 7 and 11 of this list.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3}));
  // Twelve frames give 3.00000006 ticks. Three are spent and about 0.00000006 stays behind, so the
  // remainder is tiny but must not be zero.
  EXPECT_GT(s.tick_remainder, 0.0);
  EXPECT_LT(s.tick_remainder, 1e-6);
}

// A rate of zero is replaced by one tick per second. The first call leaves 0.999 of a tick, the
// second brings it to 1.999 and moves one tick, and a scrub of 3 seconds then adds 3 ticks, from 1
// to 4.
TEST_F(ReplayPlaybackClock, TickRateZeroPlaysAndScrubsAtOneTickPerSecond) {
  ReplaySession s = load(ticks(0, 20), [](ojson& m) { m["tick_rate_hz"] = 0; });
  seek_replay_to_start(s, state_, services_);
  advance_replay_playback(s, std::chrono::nanoseconds{999'000'000}, state_, services_, nullptr);
  EXPECT_EQ(s.tick, 0u);
  advance_replay_playback(s, std::chrono::seconds{1}, state_, services_, nullptr);
  EXPECT_EQ(s.tick, 1u);
  scrub_replay_seconds(s, 3, state_, services_);
  EXPECT_EQ(s.tick, 4u);
  EXPECT_EQ(state_.session.tick, 4u);
}

TEST_F(ReplayPlaybackClock, FourTimesSpeedAppliesEveryFrameInOrderAndAgesVisualsByTheTicksPassed) {
  // Ticks 1..200 but with 30 to 39 missing: the visuals still age through the hole.
  std::vector<std::string> frames{keyframe(0, {"a"})};
  for (std::uint32_t t = 1; t <= 200; ++t) {
    // Leaves ten ticks without an entry, so the number of frames applied and the number of ticks
    // passed differ and can be told apart below.
    if (t < 30 || t > 39) frames.push_back(delta(t, {"a"}));
  }
  ReplaySession s = load(frames);
  seek_replay_to_start(s, state_, services_);
  s.speed_index = 4;
  state_.weapons.local_shot_visuals.push_back(falling_bomb());
  // Half a second at 60 ticks per second and four times speed is 0.5 * 60 * 4 = 120 ticks, all
  // crossed within a single call.
  const ReplayAdvance a =
      advance_replay_playback(s, std::chrono::nanoseconds{500'000'000}, state_, services_, nullptr);  // 120 ticks
  std::vector<std::uint32_t> want;
  for (std::uint32_t t = 1; t <= 120; ++t) {
    if (t < 30 || t > 39) want.push_back(t);
  }
  EXPECT_EQ(applied_ticks(a.reports), want);
  EXPECT_EQ(s.tick, 120u);
  EXPECT_EQ(state_.session.tick, 120u);
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 1u);
  // Only 110 frames were applied, yet the age is 120: visuals are stepped for ticks passed, not
  // for frames applied. The count stays under the bomb's 240 steps, so the visual is still there
  // to be read.
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].age, 120u);
  for (const auto& r : a.reports) EXPECT_EQ(r.client_aircraft_state_count, 1u);
}

TEST_F(ReplayPlaybackClock, EntriesAtTheCurrentTickArePassedWithoutBeingApplied) {
  // Fresh from the loader, before any seek: the cursor still stands on tick 0.
  ReplaySession s = load(ticks(0, 5));
  // The cursor is the index of the next entry to look at. Here that entry is tick 0, equal to the
  // session's own tick.
  ASSERT_EQ(s.cursor, 0u);
  const ReplayAdvance a = advance_replay_playback(s, kFrame60, state_, services_, nullptr);
  EXPECT_EQ(applied_ticks(a.reports), (std::vector<std::uint32_t>{1}));
  // One tick was due. Entry 0 is skipped because its tick is not later than the current one, entry
  // 1 is applied, and the cursor comes to rest on entry 2.
  EXPECT_EQ(s.cursor, 2u);
}

TEST_F(ReplayPlaybackClock, TheLastTickPausesAndPlayAtTheEndIsUndoneByTheNextFrame) {
  ReplaySession s = load(ticks(0, 3));
  seek_replay_to_start(s, state_, services_);
  // Ten seconds ask for 600 ticks, but the move is cut at the last tick, 3, and reaching it clears
  // the playing flag.
  const ReplayAdvance a = advance_replay_playback(s, std::chrono::seconds{10}, state_, services_, nullptr);
  EXPECT_EQ(applied_ticks(a.reports), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(s.tick, 3u);
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE(advance_replay_playback(s, std::chrono::seconds{10}, state_, services_, nullptr).reports.empty());
  // Setting the flag by hand at the end is allowed but has no lasting effect: the next advance
  // finds no tick left, applies nothing and clears it again.
  s.playing = true;
  const ReplayAdvance again = advance_replay_playback(s, std::chrono::seconds{10}, state_, services_, nullptr);
  EXPECT_TRUE(again.reports.empty());
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.tick, 3u);
}

// The manifest's end tick limits the range even though frames up to 8 are loaded. Both the clock
// and stepping obey it, so the entries for ticks 5 to 8 are never applied.
TEST_F(ReplayPlaybackClock, AnEndTickBelowTheLastFrameIsWherePlaybackStops) {
  ReplaySession s = load(ticks(0, 8), [](ojson& m) { m["end_tick"] = 4; });
  seek_replay_to_start(s, state_, services_);
  const ReplayAdvance a = advance_replay_playback(s, std::chrono::seconds{10}, state_, services_, nullptr);
  EXPECT_EQ(applied_ticks(a.reports), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  s.playing = true;
  EXPECT_TRUE(advance_replay_playback(s, std::chrono::seconds{10}, state_, services_, nullptr).reports.empty());
  step_replay_ticks(s, 100, state_, services_);
  EXPECT_EQ(s.tick, 4u);
  EXPECT_EQ(state_.session.tick, 4u);
}

TEST_F(ReplayPlaybackClock, EachWeaponFiredSignalOfAnAppliedDeltaYieldsOneSlotAndSeeksYieldNone) {
  ReplaySession s =
      load({keyframe(0, {"a", "b"}),
            delta_with_combat(1, {"a", "b"}, {weapon_fired("b", "primary"), weapon_fired("a", "secondary")}),
            delta_with_combat(2, {"a", "b"}, {weapon_fired("a", "primary")}),
            delta_with_combat(3, {"a", "b"}, {weapon_fired("b", "secondary")})});
  seek_replay_to_start(s, state_, services_);
  // 33.4 ms at 60 ticks per second is 2.004 ticks, just enough for both deltas and not for the
  // third.
  const ReplayAdvance a =
      advance_replay_playback(s, std::chrono::nanoseconds{33'400'000}, state_, services_, nullptr);  // two ticks
  // Slots follow the order of the signals, first by tick and then within the delta. Which aircraft
  // fired makes no difference, so shots of a and b are mixed here.
  EXPECT_EQ(a.weapon_slots, (std::vector<WeaponSlot>{WeaponSlot::Primary, WeaponSlot::Secondary, WeaponSlot::Primary}));
  // Back over both and forward again by seeking, then one more tick by the clock.
  step_replay_ticks(s, -2, state_, services_);
  step_replay_ticks(s, 2, state_, services_);
  // Stepping pauses the replay, so the clock must be started again before the next advance can
  // move anything.
  s.playing = true;
  const ReplayAdvance b = advance_replay_playback(s, std::chrono::seconds{1}, state_, services_, nullptr);
  EXPECT_EQ(applied_ticks(b.reports), (std::vector<std::uint32_t>{3}));
  // Only tick 3's own shot appears. The shots of ticks 1 and 2, reapplied by the second step, were
  // not saved up for the next advance.
  EXPECT_EQ(b.weapon_slots, (std::vector<WeaponSlot>{WeaponSlot::Secondary}));
}

TEST_F(ReplayPlaybackClock, AGapOfAMillionTicksIsCrossedWithoutSteppingEveryTick) {
  ReplaySession s = load({keyframe(0, {"a"}), delta(1'000'000, {"a"})});
  seek_replay_to_start(s, state_, services_);
  s.speed_index = 4;
  state_.weapons.local_shot_visuals.push_back(falling_bomb());
  state_.weapons.bomb_impact_markers.push_back({{0, 0, 0}, 0});
  // 5000 seconds at 60 ticks per second and four times speed is 1,200,000 ticks, more than the
  // gap, so the clock is cut at 1,000,000 and pauses there.
  const ReplayAdvance a = advance_replay_playback(s, std::chrono::seconds{5000}, state_, services_, nullptr);
  EXPECT_EQ(applied_ticks(a.reports), (std::vector<std::uint32_t>{1'000'000}));
  // Crossing the gap in one go must leave the same result as stepping through it: the bomb lives
  // only 240 steps, so it is gone, and so is the impact marker.
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
  EXPECT_TRUE(state_.weapons.bomb_impact_markers.empty());
  EXPECT_FALSE(s.playing);
}

class ReplayPlaybackSeek : public PlaybackTest {};

// The target of -1 is held at the first tick, so the tick does not change. The seek still runs in
// full, reapplies the keyframe, leaves the cursor on entry 1 and pauses.
TEST_F(ReplayPlaybackSeek, StepBackAtTheFirstTickReappliesFromTheKeyframe) {
  ReplaySession s = load(ticks(0, 5));
  seek_replay_to_start(s, state_, services_);
  const auto reports = step_replay_ticks(s, -1, state_, services_);
  EXPECT_EQ(applied_ticks(reports), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(s.tick, 0u);
  EXPECT_EQ(s.cursor, 1u);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(state_.fleet.aircraft.size(), 1u);
}

TEST_F(ReplayPlaybackSeek, AmountsSaturateAndStopAtTheRangeEnds) {
  struct Case {
    const char* name;
    bool scrub;
    std::int32_t amount;
    std::uint32_t tick;
  };
  // Each case starts from tick 5 in the range 2 to 9. A step of 3 gives 8; a scrub of -1 second
  // means 60 ticks back and stops at 2. The extreme amounts would overflow 32 bits if added to the
  // tick or multiplied by the tick rate, so they must saturate at the range ends.
  const Case cases[] = {
      {"step max", false, INT32_MAX, 9}, {"step min", false, INT32_MIN, 2}, {"scrub max", true, INT32_MAX, 9},
      {"scrub min", true, INT32_MIN, 2}, {"step 3", false, 3, 8},           {"scrub -1", true, -1, 2},
  };
  for (const Case& c : cases) {
    ReplaySession s = load(ticks(0, 12), [](ojson& m) {
      m["start_tick"] = 2;
      m["end_tick"] = 9;
    });
    seek_replay_to_start(s, state_, services_);
    step_replay_ticks(s, 3, state_, services_);
    // Plants a fraction so the check below can show that a seek drops it. If it were kept, the
    // first frame after a seek could move too early.
    s.tick_remainder = 0.5;
    if (c.scrub) {
      scrub_replay_seconds(s, c.amount, state_, services_);
    } else {
      step_replay_ticks(s, c.amount, state_, services_);
    }
    EXPECT_EQ(s.tick, c.tick) << c.name;
    EXPECT_EQ(s.tick_remainder, 0.0) << c.name;
    EXPECT_FALSE(s.playing) << c.name;
  }
}

TEST_F(ReplayPlaybackSeek, WithoutAKeyframeBeforeTheTargetTheSeekAppliesFromTheFirstEntry) {
  ReplaySession s = load({delta(1, {"a"}), delta(2, {"a"}), keyframe(3, {"a"}), delta(4, {"a"})});
  // The only keyframe is at tick 3, after the target, so there is none to start from and the seek
  // begins at entry 0.
  EXPECT_EQ(applied_ticks(seek_replay_to_tick(s, 2, state_, services_)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(s.cursor, 2u);
  // Now the keyframe at tick 3 is the latest one not after the target, so ticks 1 and 2 are left
  // out. The cursor ends at 4, one past the last entry.
  EXPECT_EQ(applied_ticks(seek_replay_to_tick(s, 4, state_, services_)), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(s.cursor, 4u);
}

TEST_F(ReplayPlaybackSeek, AStartTickBeyondTheFirstFrameIsWhereTheReplayStartsAndRestarts) {
  ReplaySession s =
      load({keyframe(0, {"a"}), delta(1, {"a"}), keyframe(2, {"a"}), delta(3, {"a"}), delta(4, {"a"}), delta(5, {"a"})},
           [](ojson& m) {
             m["start_tick"] = 3;
             m["label"] = "duel";
           });
  // Tick 3 is a delta, so the seek goes back to the keyframe at tick 2 and applies both. Frames
  // before the start tick may thus be applied, while the clock itself stands at 3.
  EXPECT_EQ(applied_ticks(seek_replay_to_start(s, state_, services_)), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(state_.session.status_text, "replay loaded duel tick 3 focus a");
  s.playing = true;
  // One second is 60 ticks, which runs into the last tick, 5, and pauses. The restart below
  // therefore has to turn playing on again as well as seek.
  advance_replay_playback(s, std::chrono::seconds{1}, state_, services_, nullptr);
  EXPECT_EQ(s.tick, 5u);
  EXPECT_EQ(applied_ticks(restart_replay(s, state_, services_)), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(s.tick, 3u);
  EXPECT_TRUE(s.playing);
}

// A range in order that lies beyond the recorded frames (ticks 100 to 112)
// plays: after them the last recorded state stays in view while the clock
// runs on to the range's end; before them nothing is shown yet. Every move
// stays inside the range.
TEST_F(ReplayPlaybackSeek, ARangeBeyondTheFramesPlaysThroughItWithTheStateTheFramesGive) {
  ReplaySession after = load(ticks(100, 112), [](ojson& m) {
    m["start_tick"] = 500;
    m["end_tick"] = 600;
  });
  std::vector<std::uint32_t> all;
  for (std::uint32_t t = 100; t <= 112; ++t) all.push_back(t);
  EXPECT_EQ(applied_ticks(seek_replay_to_start(after, state_, services_)), all);
  EXPECT_EQ(state_.session.status_text, "replay loaded c tick 500 focus a");
  // The two ticks differ here: the replay clock stands at 500, while the session state keeps the
  // tick of the last frame applied to it, 112.
  EXPECT_EQ(state_.session.tick, 112u);
  EXPECT_EQ(state_.fleet.aircraft.size(), 1u);
  auto status = replay_playback_status(after);
  EXPECT_EQ(status.tick, 500u);
  EXPECT_EQ(status.first_tick, 500u);
  EXPECT_EQ(status.last_tick, 600u);
  // 60 ticks pass with no entry to apply. Having no frames left does not pause the replay; only
  // reaching the range's end at 600 does.
  EXPECT_TRUE(advance_replay_playback(after, std::chrono::seconds{1}, state_, services_, nullptr).reports.empty());
  EXPECT_EQ(after.tick, 560u);
  EXPECT_TRUE(after.playing);
  EXPECT_TRUE(advance_replay_playback(after, std::chrono::seconds{10}, state_, services_, nullptr).reports.empty());
  EXPECT_EQ(after.tick, 600u);
  EXPECT_FALSE(after.playing);
  step_replay_ticks(after, -1000, state_, services_);
  EXPECT_EQ(after.tick, 500u);
  EXPECT_EQ(applied_ticks(restart_replay(after, state_, services_)), all);
  EXPECT_EQ(after.tick, 500u);
  EXPECT_EQ(state_.fleet.aircraft.size(), 1u);

  // The first replay left its aircraft in the state, which would break the checks for an empty
  // fleet below, so the second replay gets a new state and new services.
  state_ = tavu::state::testing::make_state();
  services_ = tavu::state::testing::make_services(env_);
  ReplaySession before = load(ticks(100, 112), [](ojson& m) {
    m["start_tick"] = 10;
    m["end_tick"] = 50;
  });
  EXPECT_TRUE(seek_replay_to_start(before, state_, services_).empty());
  EXPECT_EQ(before.tick, 10u);
  EXPECT_TRUE(state_.fleet.aircraft.empty());
  EXPECT_TRUE(advance_replay_playback(before, std::chrono::seconds{10}, state_, services_, nullptr).reports.empty());
  EXPECT_EQ(before.tick, 50u);
  EXPECT_FALSE(before.playing);
  // The step is held at tick 50, still before the first frame at 100, so there is nothing to apply
  // even after a large jump.
  EXPECT_TRUE(step_replay_ticks(before, 1000, state_, services_).empty());
  EXPECT_EQ(before.tick, 50u);
  EXPECT_TRUE(state_.fleet.aircraft.empty());
}

TEST_F(ReplayPlaybackSeek, SteppingOverAnEventsFrameRepeatsNoFeedLineAndNoSound) {
  const std::string strike =
      R"({"type":"structural_strike","payload":{"aircraft_id":"a","kind":"static_object","sections":[],"fatal":false,"object_id":"tower","impact_point":[5,5,5]}})";
  ReplaySession s = load({keyframe(0, {"a"}), delta_with_combat(1, {"a"}, {strike}), events_with_reset(2, "x"),
                          delta(3, {"a"}), delta(4, {"a"})});
  state_.presentation.delay.reset();  // remote effects sound at once
  seek_replay_to_start(s, state_, services_);
  advance_replay_playback(s, std::chrono::nanoseconds{50'000'000}, state_, services_, nullptr);  // ticks 1 to 3, played
  ASSERT_EQ(s.tick, 3u);
  // A copy, taken after normal playback has written its lines, to compare with the feed after each
  // seek.
  const auto feed = state_.feed.entries;
  ASSERT_EQ(std::count_if(feed.begin(), feed.end(), [](const auto& e) { return e.text == "session reset: x"; }), 1);
  // Playback must have produced a line and a sound first; otherwise finding nothing new after the
  // seeks would prove nothing.
  ASSERT_FALSE(services_.audio_cues.empty());
  services_.audio_cues.clear();  // taken by the main loop

  // Starting at tick 3, the steps visit 1, 3, 2, 3, 0 and 3. They land on the strike, on the
  // events frame and on the keyframe, and cross the first two in going forward again.
  for (const std::int32_t step : {-2, 2, -1, 1, -3, 3}) {
    step_replay_ticks(s, step, state_, services_);
    EXPECT_EQ(state_.feed.entries, feed) << step;
    EXPECT_TRUE(services_.audio_cues.empty()) << step;
  }
  // A seek that ends on the events frame still shows the aircraft.
  step_replay_ticks(s, -1, state_, services_);
  ASSERT_EQ(s.tick, 2u);
  EXPECT_EQ(state_.fleet.aircraft.size(), 1u);
  EXPECT_TRUE(state_.fleet.aircraft.contains("a"));
}

// What describes the state at a tick is kept: aircraft, world, identity and member stats. What
// reports a happening is dropped: events, lifecycle, combat and feed, which would otherwise be
// repeated by each seek. Every list is filled beforehand, so an empty one in the result was really
// removed.
TEST(ReplayPlaybackStrip, KeepsOnlyWhatASeekNeeds) {
  tavu::protocol::SessionReplicatedUpdate u;
  u.session_id = "s";
  u.tick = 9;
  u.aircraft.resize(2);
  u.events.push_back(tavu::protocol::SessionResetEvent{"s", "r"});
  u.world.world_id = "w";
  u.signaling.identity.resize(1);
  u.signaling.lifecycle.resize(1);
  u.signaling.combat.resize(1);
  u.signaling.feed.resize(1);
  u.signaling.member_stats.resize(1);
  const auto k = strip_update_for_seek(u);
  EXPECT_EQ(k.session_id, "s");
  EXPECT_EQ(k.tick, 9u);
  EXPECT_EQ(k.aircraft, u.aircraft);
  EXPECT_EQ(k.world, u.world);
  EXPECT_TRUE(k.events.empty());
  EXPECT_EQ(k.signaling.identity, u.signaling.identity);
  EXPECT_EQ(k.signaling.member_stats, u.signaling.member_stats);
  EXPECT_TRUE(k.signaling.lifecycle.empty());
  EXPECT_TRUE(k.signaling.combat.empty());
  EXPECT_TRUE(k.signaling.feed.empty());
}

class ReplayPlaybackFocus : public PlaybackTest {};

TEST_F(ReplayPlaybackFocus, CyclingFromAFocusOutsideTheCandidates) {
  ReplaySession s = load({keyframe(0, {"a", "b", "c"})});
  seek_replay_to_start(s, state_, services_);
  ASSERT_EQ(s.focus_candidates, (std::vector<std::string>{"a", "b", "c"}));
  struct Case {
    std::int32_t delta;
    const char* want;
  };
  // An unknown focus counts as position 0 and the amount wraps around the three names. 1 gives b,
  // -1 gives c, 3 comes back to a. INT32_MIN leaves -2 after division by 3, which wraps to
  // position 1, b.
  for (const Case c : {Case{1, "b"}, Case{-1, "c"}, Case{3, "a"}, Case{INT32_MIN, "b"}}) {
    // Must be set again in each round, because cycling writes the chosen name into the session.
    s.focus = "gone";
    cycle_replay_focus(s, state_, c.delta);
    EXPECT_EQ(s.focus, c.want) << c.delta;
    EXPECT_EQ(state_.session.focus_aircraft_id, c.want) << c.delta;
    EXPECT_EQ(state_.session.status_text, std::string("replay focus ") + c.want) << c.delta;
  }
}

TEST_F(ReplayPlaybackFocus, OneCandidateIsAlwaysChosen) {
  ReplaySession s = load({keyframe(0, {"only"})});
  seek_replay_to_start(s, state_, services_);
  // With a single name each amount wraps to position 0, including the two extremes.
  for (const std::int32_t d : {1, -1, 7, INT32_MAX, INT32_MIN}) {
    cycle_replay_focus(s, state_, d);
    EXPECT_EQ(s.focus, "only") << d;
  }
}

TEST_F(ReplayPlaybackFocus, NoCandidatesAndNoAircraftMeanNoFocus) {
  ReplaySession s = load({keyframe(0)});
  seek_replay_to_start(s, state_, services_);
  EXPECT_EQ(state_.session.status_text, "replay loaded c tick 0 focus none");
  // A leftover focus must be cleared rather than kept, or the view would go on following an
  // aircraft that does not exist.
  state_.session.focus_aircraft_id = "stale";
  cycle_replay_focus(s, state_, 1);
  EXPECT_EQ(state_.session.status_text, "replay focus unavailable");
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(state_.session.focus_aircraft_id);
}

TEST_F(ReplayPlaybackFocus, WithoutRecordedCandidatesTheAircraftMapIsWalkedInIdOrder) {
  ReplaySession s = load({keyframe(0)});
  seek_replay_to_start(s, state_, services_);
  // Added in the order m, b, so that choosing b first shows the order of ids and not of insertion.
  // The recording itself has no aircraft, so the session has no candidates and the fleet map is
  // used instead.
  state_.fleet.aircraft.emplace("m", tavu::state::testing::aircraft("m"));
  state_.fleet.aircraft.emplace("b", tavu::state::testing::aircraft("b"));
  refresh_replay_focus_view(s, state_);
  EXPECT_EQ(s.focus, "b");
  EXPECT_EQ(state_.session.focus_aircraft_id, "b");
  cycle_replay_focus(s, state_, 1);
  EXPECT_EQ(s.focus, "m");
}

// The guess made before any state exists is where the aircraft the replay
// then focuses stands: the first candidate, or the focus already chosen.
TEST_F(ReplayPlaybackFocus, TheStartPositionIsThatOfTheAircraftTheReplayFocuses) {
  const auto placed = [this](std::optional<std::string> focus) {
    ReplaySession s = load({keyframe(0, {"m", "b", "x"}), events(1)});
    auto& aircraft = std::get<ReplayKeyframe>(s.frames.at(0).frame).snapshot.aircraft;
    // Gives each aircraft its own position, (1000, 0, 5), (2000, -7, 5) and (3000, -14, 5), so a
    // guess for the wrong aircraft cannot match. The index is unsigned, so -7 * i wraps to a huge
    // value, and the cast to 32 bits brings back the small negative number.
    for (std::size_t i = 0; i < aircraft.size(); ++i) {
      aircraft[i].position = {static_cast<std::int32_t>(1000 * (i + 1)), static_cast<std::int32_t>(-7 * i), 5};
    }
    s.focus = std::move(focus);
    return s;
  };
  for (const std::optional<std::string>& focus : {std::optional<std::string>{}, std::optional<std::string>{"x"}}) {
    ReplaySession s = placed(focus);
    // Must be taken before the seek, while the recording and the session's focus are all there is
    // to go by.
    const auto guessed = replay_start_focus_position(s);
    seek_replay_to_start(s, state_, services_);
    ASSERT_TRUE(state_.session.focus_aircraft_id.has_value());
    ASSERT_TRUE(guessed.has_value());
    EXPECT_EQ(*guessed, state_.fleet.aircraft.at(*state_.session.focus_aircraft_id).position)
        << focus.value_or("(none)");
  }
  // A recording without a keyframe holds no aircraft positions to read, so the answer is empty
  // instead of a made-up point.
  EXPECT_FALSE(replay_start_focus_position(load({events(0), events(1)})).has_value());
}

class ReplayPlaybackStatusRecord : public PlaybackTest {};

TEST_F(ReplayPlaybackStatusRecord, LabelFallsBackToTheCaptureIdAndGapsMakeItDegraded) {
  // No start or end tick is set here, so the reported range, 5 to 9, comes from the recorded
  // frames.
  ReplaySession s = load(ticks(5, 9), [](ojson& m) {
    m["gaps"] = ojson::array({ojson{{"start_tick", 6}, {"end_tick", 7}, {"reason", "lost"}}});
  });
  seek_replay_to_start(s, state_, services_);
  s.speed_index = 3;
  s.warnings = {"w1", "w2"};
  auto status = replay_playback_status(s);
  EXPECT_EQ(status.label, "c");
  EXPECT_EQ(status.tick, 5u);
  EXPECT_EQ(status.first_tick, 5u);
  EXPECT_EQ(status.last_tick, 9u);
  EXPECT_TRUE(status.playing);
  EXPECT_EQ(status.speed_label, "2x");
  EXPECT_EQ(status.focus, "a");
  EXPECT_TRUE(status.degraded);
  EXPECT_EQ(status.warning_count, 2u);

  ReplaySession labelled = load(ticks(0, 1), [](ojson& m) { m["label"] = "final"; });
  status = replay_playback_status(labelled);
  EXPECT_EQ(status.label, "final");
  EXPECT_FALSE(status.degraded);
}

// The composer's record has the same fields under two other names.
struct ComposerView {
  std::string label;
  bool playing = false;
  std::uint32_t current_tick = 0, first_tick = 0, last_tick = 0;
  std::string speed_label;
  std::optional<std::string> focus_name;
  bool degraded = false;
  std::uint64_t warning_count = 0;
};

TEST(ReplayPlaybackStatusView, FillsTheComposersRecord) {
  // The numbers 7, 1, 9 and 3 are all different, so two fields swapped in the conversion would
  // show up.
  const ReplayPlaybackStatus s{"l", 7, 1, 9, true, "4x", "f", true, 3};
  const auto v = replay_status_view<ComposerView>(s);
  EXPECT_EQ(v.current_tick, 7u);
  EXPECT_EQ(v.focus_name, "f");
  EXPECT_EQ(std::tie(v.label, v.first_tick, v.last_tick, v.speed_label, v.warning_count),
            std::tie(s.label, s.first_tick, s.last_tick, s.speed_label, s.warning_count));
  EXPECT_TRUE(v.playing && v.degraded);
}

}  // namespace

namespace {

// The build's demo recording played end to end at 4x in 60 Hz frames: every
// frame applied once, one fire cue per recorded weapon_fired signal, the
// world kept throughout, and a pause on the last tick.
TEST(ReplayPlaybackDemo, PlaysTheWholeRecordingOnce) {
  ReplayLoadOptions options;
  // Every lookup reports the variable as unset, so the environment of the machine running the test
  // cannot change how the recording is loaded.
  options.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto loaded = load_replay_session(std::filesystem::path(TAVU_DEMO_REPLAY_DIR) / "manifest.json",
                                    tavu::assets::embedded_release_bundle_source(), options);
  ASSERT_TRUE(loaded) << loaded.error().text;
  ReplaySession s = std::move(*loaded);
  std::size_t recorded_shots = 0;
  for (const ReplayFrameEntry& e : s.frames) {
    // Counts every combat signal in the deltas, whatever its type. The comparison with the fire
    // cues at the end relies on weapon_fired being the only combat signal in this recording.
    if (const auto* d = std::get_if<ReplayDelta>(&e.frame)) recorded_shots += d->update.signaling.combat.size();
  }
  auto env = std::make_shared<tavu::state::testing::TestEnv>();
  tavu::state::ClientState state = tavu::state::testing::make_state();
  tavu::state::StateServices services = tavu::state::testing::make_services(env);
  const auto start = seek_replay_to_start(s, state, services);
  // The first tick must be a keyframe, so the seek applies exactly that one entry.
  ASSERT_EQ(start.size(), 1u);
  // The keyframe names the world whose terrain the view and the map draw.
  EXPECT_EQ(state.session.world.world_id, s.manifest.world.world_id);
  EXPECT_TRUE(state.session.world.terrain_enabled);
  s.speed_index = 4;
  // The entry applied by the seek is counted too; without it the total would be one short of the
  // number of recorded frames.
  std::size_t applied = start.size();
  std::size_t shots = 0;
  // The limit of 1800 frames is 30 seconds of clock time, or 120 seconds of recording at four
  // times speed. It ends the loop if the replay never pauses, and the check after it then fails
  // instead of the test hanging.
  for (int frame = 0; frame < 60 * 30 && s.playing; ++frame) {
    const ReplayAdvance a = advance_replay_playback(s, kFrame60, state, services, nullptr);
    applied += a.reports.size();
    shots += a.weapon_slots.size();
  }
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.tick, replay_playback_range(s).last);
  EXPECT_EQ(applied, s.frames.size());
  EXPECT_EQ(shots, recorded_shots);
  EXPECT_EQ(state.fleet.aircraft.size(), 4u);
  EXPECT_EQ(state.session.focus_aircraft_id, "a1");
  EXPECT_EQ(state.session.world.world_id, s.manifest.world.world_id);
}

}  // namespace
