// Smoke, the touchdown latch and other pilots' fire.
#include <gtest/gtest.h>

#include "client/state/ground_contact.h"
#include "client/state/remote_fire.h"
#include "client/state/smoke_effects.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// ---- SmokeEffects ------------------------------------------------------------

struct PuffCase {
  std::uint32_t tick;
  std::size_t alive;
  SmokePuffKind kind;
  FixedVec3 position;
  std::int32_t height;
  std::uint32_t seed;
  std::uint16_t base_size;
  std::uint32_t lifetime;
  std::int32_t rise_rate;
  std::uint16_t shade_rate;
  std::uint8_t shade;
};

TEST_F(StateTest, SmokeEffectsHashVectors) {
  const PuffCase cases[] = {
      {0, 0, SmokePuffKind::DamageTrail, {0, 0, 0}, 0, 0x0536EA6C, 4155, 678, 5500, 916, 22},
      {1000, 3, SmokePuffKind::CrashBurst, {100000, -250000, 1500}, 0, 0x76545C98, 14685, 822, 5500, 900, 16},
      {1000, 3, SmokePuffKind::FatalTrail, {100000, -250000, 1500}, 1500, 0x0B1121DD, 3450, 654, 5218, 908, 16},
  };
  for (const auto& c : cases) {
    state_.effects.smoke_puffs.assign(c.alive, SmokePuff{});
    state_.session.tick = c.tick;
    queue_timed_effect(state_.effects, state_.session, c.position, c.kind, c.height);
    const SmokePuff& p = state_.effects.smoke_puffs.back();
    EXPECT_EQ(p.seed, c.seed);
    EXPECT_EQ(p.base_size, c.base_size);
    EXPECT_EQ(p.size, c.base_size);
    EXPECT_EQ(p.lifetime, c.lifetime);
    EXPECT_EQ(p.rise_rate, c.rise_rate);
    EXPECT_EQ(p.shade_rate, c.shade_rate);
    EXPECT_EQ(p.shade, c.shade);
  }
  // The rise rate drops with height: 5500 at 0 and 5218 at 1500 in the rows above. At 30000 it has
  // reached its floor of 1000, and a negative height counts as 0.
  queue_timed_effect(state_.effects, state_.session, {}, SmokePuffKind::DamageTrail, 30000);
  EXPECT_EQ(state_.effects.smoke_puffs.back().rise_rate, 1000);
  queue_timed_effect(state_.effects, state_.session, {}, SmokePuffKind::DamageTrail, -5);
  EXPECT_EQ(state_.effects.smoke_puffs.back().rise_rate, 5500);
}

TEST_F(StateTest, SmokeEffectsBoundAndAgeing) {
  // x numbers the puffs from 0 to 540. One too many is queued, so the oldest goes and x = 1 is
  // left in front; the limit is 540.
  for (int i = 0; i < 541; ++i) queue_timed_effect(state_.effects, state_.session, {i, 0, 0}, SmokePuffKind::Wreck, 0);
  ASSERT_EQ(state_.effects.smoke_puffs.size(), kSmokePuffLimit);
  EXPECT_EQ(state_.effects.smoke_puffs.front().position.x, 1);

  state_.effects.smoke_puffs.assign(1, SmokePuff{});
  SmokePuff& p = state_.effects.smoke_puffs[0];
  p.base_size = 2700;
  p.lifetime = 1000;
  p.rise_rate = 5500;
  // Ageing comes before sizing, so a stored age of 519 is sized as 520 and 789 as 790.
  p.age = 519;
  advance_smoke_effects(state_.effects, state_.fleet, state_.presentation, state_.session);
  EXPECT_EQ(state_.effects.smoke_puffs[0].size, 2700);  // the growth term is 0 at 520
  state_.effects.smoke_puffs[0].age = 789;
  advance_smoke_effects(state_.effects, state_.fleet, state_.presentation, state_.session);
  EXPECT_EQ(state_.effects.smoke_puffs[0].size, 1);
}

TEST_F(StateTest, SmokeEffectsTrailIntervals) {
  struct Case {
    std::int32_t speed;
    std::uint32_t interval;
  } const cases[] = {{0, 10},    {16670, 8}, {20000, 7}, {23340, 6}, {26670, 5},
                     {30000, 4}, {40000, 3}, {56670, 2}, {90000, 1}, {270000, 1}};
  for (const auto& c : cases) {
    // Each row gets a new state: the emission counter from the previous row could otherwise
    // shorten the first interval.
    auto env = std::make_shared<TestEnv>();
    ClientState s = make_state();
    StateServices services = make_services(env);
    auto a = aircraft("b1");
    a.status.smoke_present = true;
    a.linear_velocity = {c.speed, 0, 0};
    put(s, a);
    std::uint32_t steps = 0;
    // session.tick stands still here, so the interval is counted in calls, not in ticks. The limit
    // of 20, twice the longest interval, ends the loop if no puff ever comes.
    while (s.effects.smoke_puffs.empty() && steps < 20) {
      advance_smoke_effects(s.effects, s.fleet, s.presentation, s.session);
      ++steps;
    }
    EXPECT_EQ(steps, c.interval) << c.speed;
  }
}

TEST_F(StateTest, SmokeEffectsPlumesAndDelay) {
  queue_labelled_effect_burst(state_.effects, state_.session, "w1", {0, 0, 0});
  EXPECT_EQ(state_.effects.smoke_puffs.size(), 5U);
  // The burst queues 5 puffs and a plume for w1, which has no aircraft in the fleet. Such a plume
  // still smokes for a while and is gone by step 600.
  for (int i = 0; i < 600; ++i)
    advance_smoke_effects(state_.effects, state_.fleet, state_.presentation, state_.session);
  EXPECT_TRUE(state_.effects.crash_plumes.empty());  // its aircraft is gone
  auto wreck = std::count_if(state_.effects.smoke_puffs.begin(), state_.effects.smoke_puffs.end(),
                             [](const SmokePuff& p) { return p.kind == SmokePuffKind::Wreck; });
  EXPECT_EQ(wreck, 9);  // at ages 60, 120, ..., 540

  state_.effects.smoke_puffs.clear();
  auto crashed = aircraft("w2");
  crashed.status.crashed = true;
  put(state_, crashed);
  queue_labelled_effect_burst(state_.effects, state_.session, "w2", {0, 0, 0});
  // Here the crashed aircraft is still present, so the plume outlasts the 600 steps after which
  // w1's had vanished.
  for (int i = 0; i < 700; ++i)
    advance_smoke_effects(state_.effects, state_.fleet, state_.presentation, state_.session);
  EXPECT_EQ(state_.effects.crash_plumes.size(), 1U);

  // Under the delay the local trail is placed at once, a remote one held back.
  state_.session.local_player_id = "p1";
  put(state_, member("p1", "a1"));
  for (const char* id : {"a1", "b1"}) {
    auto a = aircraft(id, {7, 7, 7});
    a.status.smoke_present = true;
    // At 100000 mm/s the trail interval is 1, so the single advance below makes both aircraft
    // emit.
    a.linear_velocity = {100000, 0, 0};
    put(state_, a);
  }
  state_.presentation.delay = Duration{83'000'000};
  state_.effects.smoke_puffs.clear();
  state_.effects.crash_plumes.clear();
  advance_smoke_effects(state_.effects, state_.fleet, state_.presentation, state_.session);
  ASSERT_EQ(state_.effects.smoke_puffs.size(), 1U);
  EXPECT_EQ(state_.effects.smoke_puffs[0].position, (FixedVec3{7, 7, 7}));
  ASSERT_EQ(state_.effects.deferred_presentation_events.size(), 1U);
  EXPECT_EQ(std::get<SmokeEmission>(state_.effects.deferred_presentation_events[0]).aircraft_id, "b1");
}

TEST_F(StateTest, SmokeEffectsSameSequenceSamePuffs) {
  // Everything is built inside the lambda, so the second run shares no state object with the
  // first. Equal puffs then mean that the result depends on the inputs alone, not on a clock or a
  // global random state.
  auto run = [] {
    auto env = std::make_shared<TestEnv>();
    ClientState s = make_state();
    StateServices services = make_services(env);
    auto a = aircraft("b1", {1000, -2000, 3000});
    a.status.smoke_present = true;
    a.linear_velocity = {30000, 1000, 0};
    put(s, a);
    for (std::uint32_t t = 0; t < 50; ++t) {
      s.session.tick = t;
      s.fleet.aircraft.at("b1").position.x += 500;
      if (t == 20) queue_labelled_effect_burst(s.effects, s.session, "b1", {0, 0, 0});
      advance_smoke_effects(s.effects, s.fleet, s.presentation, s.session);
    }
    std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint16_t, std::uint8_t>> out;
    for (const auto& p : s.effects.smoke_puffs) out.emplace_back(p.seed, p.position.z, p.size, p.shade);
    return out;
  };
  const auto first = run();
  // Guards the comparison below: two empty lists would also be equal.
  EXPECT_GT(first.size(), 10U);
  EXPECT_EQ(first, run());
}

// ---- GroundContact -----------------------------------------------------------

class GroundContactTest : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "a1"));
    put(state_, aircraft("a1"));
  }
  // Sets the probes and height of a1, runs one update and returns how many cues it added. The list
  // is not emptied between steps, so only the difference in size counts.
  std::size_t step(std::uint8_t mask, std::int32_t agl) {
    auto& a = state_.fleet.aircraft.at("a1");
    a.ground_contact_probe_mask = mask;
    a.height_above_ground_mm = agl;
    const std::size_t before = services_.audio_cues.size();
    update_ground_contact_audio(state_.fleet, state_.session, services_);
    return services_.audio_cues.size() - before;
  }
};

TEST_F(GroundContactTest, GroundContactLatchSequences) {
  EXPECT_EQ(step(0, 3000), 0U);
  // The first forward contact sounds and sets the latch. A second wheel or a bounce to 800 mm is
  // then silent, because it takes more height to release the latch.
  EXPECT_EQ(step(1, 0), 1U);
  EXPECT_EQ(step(3, 0), 0U);
  EXPECT_EQ(step(0, 800), 0U);  // bounce
  EXPECT_EQ(step(1, 0), 0U);
  // 4999 mm is just too low to release the latch; at 5000 the next contact sounds again.
  EXPECT_EQ(step(0, 4999), 0U);
  EXPECT_EQ(step(1, 0), 0U);
  EXPECT_EQ(step(0, 5000), 0U);
  EXPECT_EQ(step(1, 0), 1U);
  EXPECT_EQ(services_.audio_cues.back(), (AudioCue{kCueWheelContact, 0}));
  // This height releases the latch, so the silence that follows is due to the rear probe (mask 4)
  // and not to an old latch.
  EXPECT_EQ(step(0, 6000), 0U);
  EXPECT_EQ(step(4, 0), 0U);  // the rear probe alone
  // A remote aircraft's latch is kept but never sounds; a gone one is dropped.
  auto b = aircraft("b1");
  b.ground_contact_probe_mask = 1;
  put(state_, b);
  EXPECT_EQ(step(4, 0), 0U);
  EXPECT_EQ(state_.fleet.ground_contact_latches.at("b1"), (GroundContactLatch{false, 1}));
  state_.fleet.aircraft.erase("b1");
  step(4, 0);
  EXPECT_FALSE(state_.fleet.ground_contact_latches.contains("b1"));
}

TEST_F(GroundContactTest, GroundContactTraceSwitchAndLine) {
  auto& a = state_.fleet.aircraft.at("a1");
  a.linear_velocity = {3000, 4000, -50};
  a.engine_spool_power_milli = 700;
  a.ignition_on = true;
  a.controls.throttle = 900;
  state_.session.tick = 42;
  // The switch is read again on a later update, and letter case matters: Yes leaves the trace off,
  // YES turns it on.
  env_->values["TAVU_GROUND_CONTACT_AUDIO_TRACE"] = "Yes";
  step(1, 0);
  EXPECT_TRUE(env_->lines.empty());
  env_->values["TAVU_GROUND_CONTACT_AUDIO_TRACE"] = "YES";
  step(3, 0);
  ASSERT_EQ(env_->lines.size(), 1U);
  // The speed covers x and y only: 3000 and 4000 give 5000, and the -50 of z is left out.
  EXPECT_EQ(env_->lines[0],
            "ground_contact_audio_trace tick=42 aircraft=a1 prev_mask=1 current_mask=3 newly_active_forward=2 "
            "latched_before=1 reset_latch=0 latched_after_reset=1 queued=0 latched_after=1 agl_mm=0 "
            "velocity_mmps=3000,4000,-50 speed_2d_mmps=5000 engine_spool_milli=700 ignition=1 throttle=900");
}

// ---- RemoteFire --------------------------------------------------------------

class RemoteFireTest : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "a1"));
    auto local = aircraft("a1", {0, 0, 0});
    local.primary_fire_count = 50;
    put(state_, local);
  }
  // Plays one server update: b1 arrives with new running totals, and the detector compares them
  // with those it stored last time. The calls in a test therefore depend on their order.
  void counts(std::uint32_t primary, std::uint32_t secondary = 0) {
    auto b = aircraft("b1", {3000, 4000, 0});
    b.primary_fire_count = primary;
    b.secondary_release_count = secondary;
    put(state_, b);
    detect_remote_weapon_fire(state_.fleet, state_.effects, state_.weapons, state_.session, state_.presentation,
                              services_);
  }
};

TEST_F(RemoteFireTest, RemoteFireCounterRises) {
  // The first sight of b1 only stores the baseline; its 40 earlier shots are not replayed. The
  // rise to 43 then gives shots 40, 41 and 42.
  counts(40);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
  counts(43);
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 3U);
  const LocalShotVisual& v = state_.weapons.local_shot_visuals[0];
  EXPECT_EQ(v.owner_aircraft_id, "b1");
  EXPECT_EQ(v.velocity, (FixedVec3{500000, 0, 0}));   // level, nose along +x
  EXPECT_EQ(v.origin, (FixedVec3{4600, 3671, 303}));  // shot 40: the even mount, right of the nose
  // Shot 41 is odd and leaves from the other mount: y is 4000 + 329 where shot 40 had 4000 - 329.
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].origin, (FixedVec3{4600, 4329, 303}));
  state_.weapons.local_shot_visuals.clear();
  counts(10);  // 43 -> 10: nothing
  // The fall to 10 became the new baseline. From there 20 shots are new, but one update draws at
  // most 5, while the stored count still moves on to 30.
  counts(30);
  EXPECT_EQ(state_.weapons.local_shot_visuals.size(), 5U);
  EXPECT_EQ(state_.fleet.remote_weapon_counts.at("b1").first, 30U);
  state_.weapons.local_shot_visuals.clear();
  counts(0);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
  EXPECT_EQ(state_.fleet.remote_weapon_counts.at("b1").first, 0U);
  EXPECT_FALSE(state_.fleet.remote_weapon_counts.contains("a1"));  // never the local aircraft
}

TEST_F(RemoteFireTest, RemoteFireGunBatchFirstAndBombCue) {
  counts(1, 1);
  state_.fleet.aircraft.at("a1").primary_fire_count = 99;
  counts(2, 2);
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 2U);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].weapon, protocol::WeaponSlot::Primary);
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].weapon, protocol::WeaponSlot::Secondary);
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].origin, (FixedVec3{3000, 4000, -700}));
  // The cue's distance runs from the local aircraft at the origin to the bomb, 700 mm below b1:
  // the square root of 3000² + 4000² + 700² is about 5048.8, which gives 5049.
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueOtherBombRelease, 5049}}));

  // No local aircraft: the cue's distance is 0.
  state_.fleet.aircraft.erase("a1");
  services_.audio_cues.clear();
  counts(2, 3);
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueOtherBombRelease, 0}}));
}

TEST_F(RemoteFireTest, RemoteFireHeldBackUnderDelay) {
  counts(0, 0);
  state_.presentation.delay = Duration{83'000'000};
  state_.session.tick = 77;
  // The two releases become one event that carries the count, the tick of the rise and
  // first_count, the total before it. With the delay set, neither visual nor cue appears yet.
  counts(0, 2);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());
  EXPECT_TRUE(services_.audio_cues.empty());
  ASSERT_EQ(state_.effects.deferred_weapon_events.size(), 1U);
  const auto& e = state_.effects.deferred_weapon_events[0];
  EXPECT_EQ(e.tick, 77U);
  EXPECT_EQ(e.shot_count, 2U);
  EXPECT_EQ(e.first_count, 0U);
  EXPECT_EQ(e.weapon, protocol::WeaponSlot::Secondary);
}

}  // namespace
}  // namespace tavu::state::testing
