// The per-frame presentation pass on a session state: configuration,
// presented poses and trails, and the release of held-back fire, smoke,
// crashes, projectile results and strikes.
#include "client/presentation/weapon_paths.h"
#include "client/state/presentation_pass.h"
#include "client/state/prediction_reset.h"
#include "client/state/state_math.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace std::chrono_literals;
using presentation::PresentationSmoothing;
using protocol::WeaponSlot;

// One frame at 60 Hz in nanoseconds: 1,000,000,000 / 60, rounded up.
constexpr Duration kFrame{16'666'667};

// Fixture with a local player p1 flying "me" at the origin and a second member p2 bound to "r1".
// Member p2 exists from the start, but "r1" itself has neither a fleet entry nor samples until a
// test adds them. Tests fill tracks and the deferred queues by hand, call frame(), then read the
// results from state_ and from the cues collected in services_.
class PresentationPass : public StateTest {
 protected:
  // Fixed delay without the dynamic level of detail: remote aircraft show at
  // tick - 5.
  PresentationSmoothing settings_ = [] {
    // The delay stays at its default of 83 ms. At 60 ticks per second that is 4.98 ticks, shown as
    // 5.
    PresentationSmoothing s;
    s.dynamic_lod = false;
    return s;
  }();

  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "me"));
    put(state_, member("p2", "r1"));
    put(state_, aircraft("me", {0, 0, 0}));
    // Puts the same settings in place that frame() hands to the pass, so no test starts with a
    // change of settings by accident.
    set_presentation_config(state_.presentation, state_.effects, settings_);
  }

  // A sample of `id` at every tick from `first` to `last`, 10 mm per tick in x.
  void track(const std::string& id, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t t = first; t <= last; ++t) {
      auto a = aircraft(id, {static_cast<std::int32_t>(t) * 10, 0, 100000});
      // Matches the positions: 10 mm per tick at 60 ticks per second is 600 mm/s.
      a.linear_velocity = {600, 0, 0};
      state_.presentation.store.tracks[id].samples.push_back({id, a, t});
    }
  }

  // Runs one pass at a chosen tick. The session tick has to be set first, because the tick being
  // shown is derived from it. Tests may repeat a tick or jump ahead.
  void frame(std::uint32_t tick) {
    state_.session.tick = tick;
    present_world_frame(state_, services_, kFrame, settings_);
  }
};

TEST_F(PresentationPass, ConfigurationSetsTheDelayThatHoldsEffectsBack) {
  EXPECT_EQ(state_.presentation.config, settings_);
  EXPECT_EQ(state_.presentation.delay, Duration{83ms});
  PresentationSmoothing adaptive = settings_;
  // The pass takes over changed settings by itself: after one frame the store's settings and the
  // delay for held-back effects both read 116, with no second call to set_presentation_config.
  adaptive.delay_ms = 116;
  state_.session.tick = 10;
  present_world_frame(state_, services_, kFrame, adaptive);
  EXPECT_EQ(state_.presentation.store.settings.delay_ms, 116u);
  EXPECT_EQ(state_.presentation.delay, Duration{116ms});

  state_.presentation.aircraft["r1"] = aircraft("r1");
  state_.effects.deferred_weapon_events.push_back({"r1", 1, 1, 0, WeaponSlot::Primary});
  // Without a configuration nothing may stay behind that was built on the old delay, so the
  // presented aircraft and the waiting fire events go together with the config.
  set_presentation_config(state_.presentation, state_.effects, std::nullopt);
  EXPECT_FALSE(state_.presentation.config);
  EXPECT_FALSE(state_.presentation.delay);
  EXPECT_TRUE(state_.presentation.aircraft.empty() && state_.effects.deferred_weapon_events.empty());
}

TEST_F(PresentationPass, PresentedPosesAndTrails) {
  track("me", 0, 40);
  track("r1", 0, 40);
  // These 31 frames show r1 at ticks 5 to 35, which offers the trail more poses than it keeps.
  for (std::uint32_t tick = 10; tick <= 40; ++tick) frame(tick);
  // The local aircraft has a track like r1, yet it does not enter the presented map.
  EXPECT_FALSE(state_.presentation.aircraft.contains("me"));
  ASSERT_TRUE(state_.presentation.aircraft.contains("r1"));
  // Session tick 40 less the delay of 5 is tick 35, and 35 * 10 mm = 350.
  EXPECT_EQ(state_.presentation.aircraft.at("r1").position.x, 350);
  const auto& trail = state_.presentation.trails.at("r1");
  // The trail holds the newest 18 poses, ticks 18 to 35, oldest at the front: x runs from 180 to
  // 350.
  ASSERT_EQ(trail.size(), 18u);
  EXPECT_EQ(trail.front().x, 180);
  EXPECT_EQ(trail.back().x, 350);
  // Standing still appends nothing.
  frame(40);
  frame(40);
  EXPECT_EQ(state_.presentation.trails.at("r1").size(), 18u);
  EXPECT_EQ(state_.presentation.trails.at("r1").back().x, 350);
  // An aircraft that leaves the presented map loses its trail in that frame.
  state_.presentation.store.tracks.erase("r1");
  frame(41);
  EXPECT_FALSE(state_.presentation.aircraft.contains("r1"));
  EXPECT_FALSE(state_.presentation.trails.contains("r1"));
}

// The queue of fire events is released from its front. An event that is not yet due also holds
// back those queued behind it, even if their ticks are older.
TEST_F(PresentationPass, FireEventsWaitForTheirTick) {
  track("r1", 10, 30);
  // The fields are the aircraft id, the event tick, the number of shots, the first mount index and
  // the weapon.
  state_.effects.deferred_weapon_events.push_back({"r1", 20, 1, 0, WeaponSlot::Primary});
  // Tick 12 has long been passed at presentation tick 19, but this event sits behind the one for
  // tick 20.
  state_.effects.deferred_weapon_events.push_back({"r1", 12, 1, 0, WeaponSlot::Primary});
  frame(24);  // presentation tick 19: the first is not due, so neither goes
  EXPECT_EQ(state_.effects.deferred_weapon_events.size(), 2u);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
  // Presentation tick 25 - 5 = 20 reaches the front event, so both leave the queue in this frame
  // with one shot each.
  frame(25);
  EXPECT_TRUE(state_.effects.deferred_weapon_events.empty());
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 2u);

  // Older than the oldest sample: no shot.
  state_.weapons.local_shot_visuals.clear();
  // The samples start at tick 10, so there is no pose for tick 9. The event is still taken off the
  // queue, otherwise it would block everything behind it.
  state_.effects.deferred_weapon_events.push_back({"r1", 9, 1, 0, WeaponSlot::Primary});
  frame(30);
  EXPECT_TRUE(state_.effects.deferred_weapon_events.empty());
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
}

TEST_F(PresentationPass, ShotPathsFromTheTrackAtTheEventTick) {
  track("r1", 10, 30);
  state_.effects.deferred_weapon_events.push_back({"r1", 20, 3, 0, WeaponSlot::Secondary});
  state_.effects.deferred_weapon_events.push_back({"r1", 21, 2, 4, WeaponSlot::Primary});
  // Presentation tick 21, so both events are due at once.
  frame(26);
  // Three bombs and then two gun shots, in the order of the queue.
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    // The origin comes from the sample at the event's own tick, x = 20 * 10 = 200, and not from
    // the pose shown in this frame, where x is 210. Bombs start 700 mm below the aircraft, all
    // three at the same point.
    EXPECT_EQ(state_.weapons.local_shot_visuals[i].origin, (FixedVec3{200, 0, 100000 - 700}));
    EXPECT_EQ(state_.weapons.local_shot_visuals[i].weapon, WeaponSlot::Secondary);
  }
  // The track starts at tick 10, so index 11 is the sample of tick 21.
  const auto at21 = state_.presentation.store.tracks.at("r1").samples[11].snapshot;
  // The second event starts at mount 4 with two shots, so its shots use mounts 4 and 5.
  EXPECT_EQ(state_.weapons.local_shot_visuals[3].origin, presentation::weapon_mount_point(at21, 4));
  EXPECT_EQ(state_.weapons.local_shot_visuals[4].origin, presentation::weapon_mount_point(at21, 5));
  EXPECT_NE(state_.weapons.local_shot_visuals[3].origin, state_.weapons.local_shot_visuals[4].origin);
  // Each bomb release sounds at its distance from the local aircraft.
  EXPECT_EQ(services_.audio_cues,
            (std::vector<AudioCue>(3, AudioCue{kCueOtherBombRelease, distance_mm({0, 0, 0}, {200, 0, 99300})})));
}

TEST_F(PresentationPass, SmokeCrashesAndStrikes) {
  track("r1", 10, 30);
  // The fleet position differs from the track on purpose: the smoke and crash positions expected
  // below can come from the track alone.
  put(state_, aircraft("r1", {5, 5, 5}));
  state_.effects.deferred_presentation_events.push_back(SmokeEmission{"r1", 15, 4000, true});
  state_.effects.deferred_presentation_events.push_back(AircraftCrash{"me", 15});
  state_.effects.deferred_presentation_events.push_back(AircraftCrash{"r1", 16});
  protocol::StructuralStrikeEvent strike;
  strike.aircraft_id = "r1";
  state_.effects.deferred_presentation_events.push_back(StructuralStrike{strike, 17, 1});  // suppressed
  // Due in the same frame, but behind the crash of r1 in the queue. Events are handled in order,
  // so the crash has already taken effect when this strike looks for a position.
  state_.effects.deferred_presentation_events.push_back(StructuralStrike{strike, 18, 0});
  // Presentation tick 20 is past all five events.
  frame(25);
  EXPECT_TRUE(state_.effects.deferred_presentation_events.empty());
  ASSERT_FALSE(state_.effects.smoke_puffs.empty());
  // The track at tick 15 gives x = 150; the fleet entry would have given {5, 5, 5}.
  EXPECT_EQ(state_.effects.smoke_puffs.front().position, (FixedVec3{150, 0, 100000}));
  EXPECT_EQ(state_.effects.smoke_puffs.front().kind, SmokePuffKind::FatalTrail);
  EXPECT_EQ(state_.effects.crash_plumes.size(), 2u);
  // The own crash keeps its binding; the remote one loses it (and its
  // track, so the strike falls back to nothing and stays silent).
  EXPECT_EQ(state_.session.members.at("p1").aircraft_id, "me");
  EXPECT_FALSE(state_.session.members.at("p2").aircraft_id);
  // The own crash sounds at distance 0. The remote one is measured to r1's track at tick 16, x =
  // 160, from a listener still at the origin although its own crash was handled just before.
  EXPECT_EQ(services_.audio_cues,
            (std::vector<AudioCue>{{kCueOtherCrash, 0}, {kCueOtherCrash, distance_mm({0, 0, 0}, {160, 0, 100000})}}));
}

// With no local player there is no listener to measure from, and a strike that has a position
// sounds at distance 0 instead of being dropped.
TEST_F(PresentationPass, ImpactSoundWithoutALocalPlayer) {
  state_.session.local_player_id.reset();
  track("r1", 10, 30);
  protocol::StructuralStrikeEvent strike;
  strike.aircraft_id = "r1";
  // No impact point is set, so the position has to come from r1's track at tick 12.
  state_.effects.deferred_presentation_events.push_back(StructuralStrike{strike, 12, 0});
  strike.impact_point = FixedVec3{1, 2, 3};
  state_.effects.deferred_presentation_events.push_back(StructuralStrike{strike, 12, 0});
  strike.aircraft_id = "unknown";
  // The same strike object is reused, so the point must be cleared to leave this event with
  // neither a track nor a point. It yields no cue, which is why two are expected for three
  // strikes.
  strike.impact_point.reset();
  state_.effects.deferred_presentation_events.push_back(StructuralStrike{strike, 12, 0});
  frame(20);
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueStructuralStrike, 0}, {kCueStructuralStrike, 0}}));
}

// Resolves projectiles with and without a matching visual in flight. r1 has no track and no fleet
// entry here, so the signal's impact point alone decides where the result appears.
TEST_F(PresentationPass, ProjectileResults) {
  using protocol::ProjectileOutcome;
  const FixedVec3 impact{300, 400, 0};
  const std::uint32_t d = distance_mm({0, 0, 0}, impact);
  // One resolution and what it leaves behind. The flight and linger columns are compared when one
  // visual is expected, so rows that expect none leave them at their zero values.
  struct Case {
    const char* name;
    bool in_flight;  // a matching visual exists
    WeaponSlot weapon;
    ProjectileOutcome outcome;
    bool has_impact;
    std::size_t visuals;  // afterwards
    ShotFlightState flight;
    std::uint8_t linger;
    std::size_t markers;
    std::vector<AudioCue> cues;
  };
  // A result without a point, or one that expired or was denied, ends with no visual. An impact
  // with a point updates the matching visual or creates one. Bombs also sound, and those that hit
  // terrain or a static object leave a marker and linger for 8, while the other visuals linger for
  // 1.
  const std::vector<Case> cases = {
      {"expired", true, WeaponSlot::Primary, ProjectileOutcome::Expired, true, 0, {}, 0, 0, {}},
      {"no point", true, WeaponSlot::Primary, ProjectileOutcome::TerrainImpact, false, 0, {}, 0, 0, {}},
      {"gun hit",
       true,
       WeaponSlot::Primary,
       ProjectileOutcome::AircraftImpact,
       true,
       1,
       ShotFlightState::HitAircraft,
       1,
       0,
       {}},
      {"bomb on ground",
       true,
       WeaponSlot::Secondary,
       ProjectileOutcome::TerrainImpact,
       true,
       1,
       ShotFlightState::HitGround,
       8,
       1,
       {{kCueBombDropEnd, 0}, {kCueBombExplosion, d}}},
      {"bomb on aircraft",
       true,
       WeaponSlot::Secondary,
       ProjectileOutcome::AircraftImpact,
       true,
       1,
       ShotFlightState::HitAircraft,
       1,
       0,
       {{kCueBombDropEnd, 0}, {kCueBombExplosion, d}}},
      {"new bomb",
       false,
       WeaponSlot::Secondary,
       ProjectileOutcome::StaticImpact,
       true,
       1,
       ShotFlightState::HitGround,
       8,
       1,
       {{kCueBombDropEnd, 0}, {kCueBombExplosion, d}}},
      {"new gun",
       false,
       WeaponSlot::Primary,
       ProjectileOutcome::StaticImpact,
       true,
       1,
       ShotFlightState::HitGround,
       1,
       0,
       {}},
      {"new denied", false, WeaponSlot::Primary, ProjectileOutcome::Denied, true, 0, {}, 0, 0, {}},
      {"new without point", false, WeaponSlot::Secondary, ProjectileOutcome::TerrainImpact, false, 0, {}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one state, so whatever the previous row left must go before the counts mean
    // anything. The event queue needs no clearing, as each pass releases the one event queued.
    state_.weapons.local_shot_visuals.clear();
    state_.weapons.bomb_impact_markers.clear();
    services_.audio_cues.clear();
    if (c.in_flight) {
      LocalShotVisual v;
      v.owner_aircraft_id = "r1";
      v.weapon = c.weapon;
      // A position unlike the impact, so that the check of the previous position below can tell a
      // moved visual from a new one.
      v.current = {7, 7, 7};
      state_.weapons.local_shot_visuals.push_back(v);
    }
    protocol::ProjectileResolvedSignal s;
    s.aircraft_id = "r1";
    s.weapon = c.weapon;
    s.outcome = c.outcome;
    if (c.has_impact) s.impact_point = impact;
    // Tick 5 is already past at presentation tick 15, so the result is released by the next frame.
    state_.effects.deferred_presentation_events.push_back(ProjectileResolution{s, 5});
    frame(20);
    ASSERT_EQ(state_.weapons.local_shot_visuals.size(), c.visuals);
    if (c.visuals == 1) {
      const LocalShotVisual& v = state_.weapons.local_shot_visuals[0];
      EXPECT_EQ(v.current, impact);
      // A visual in flight keeps its last position as the start of its final segment, here {7, 7,
      // 7} to the impact. A new one starts and ends at the impact.
      EXPECT_EQ(v.previous, (c.in_flight ? FixedVec3{7, 7, 7} : impact));
      EXPECT_EQ(v.flight_state, c.flight);
      EXPECT_EQ(v.linger, c.linger);
      EXPECT_EQ(v.owner_aircraft_id, "r1");
    }
    EXPECT_EQ(state_.weapons.bomb_impact_markers.size(), c.markers);
    EXPECT_EQ(services_.audio_cues, c.cues);
  }
}

// The position is looked up in the track at that tick, then in the presented pose, then in the
// fleet, and is empty if none of them knows the aircraft.
TEST_F(PresentationPass, PositionAtTickFallsBack) {
  track("r1", 10, 20);
  EXPECT_EQ(aircraft_position_at_tick(state_.fleet, state_.presentation, "r1", 15), (FixedVec3{150, 0, 100000}));
  state_.presentation.aircraft["r1"] = aircraft("r1", {1, 1, 1});
  // Tick 25 lies past the last sample at 20. The track is not extended to x = 250; the presented
  // pose is used instead.
  EXPECT_EQ(aircraft_position_at_tick(state_.fleet, state_.presentation, "r1", 25), (FixedVec3{1, 1, 1}));
  // "me" has no track and no presented pose, which leaves its fleet position.
  EXPECT_EQ(aircraft_position_at_tick(state_.fleet, state_.presentation, "me", 25), (FixedVec3{0, 0, 0}));
  EXPECT_FALSE(aircraft_position_at_tick(state_.fleet, state_.presentation, "nobody", 25));
}

}  // namespace
}  // namespace tavu::state::testing
