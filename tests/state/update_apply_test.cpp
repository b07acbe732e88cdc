// Tick updates, movement updates and the combat step.
#include <gtest/gtest.h>

#include "client/state/combat_signals.h"
#include "client/state/movement_apply.h"
#include "client/state/update_apply.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using protocol::AuthoritativeEvent;
using protocol::CombatSignal;
using protocol::LifecycleSignal;
using protocol::SessionMovementUpdate;
using protocol::SessionReplicatedUpdate;

// Fills in the session id, tick and aircraft and leaves the rest at its defaults, so whatever else
// a test adds is the thing under test.
SessionReplicatedUpdate tick_update(std::uint32_t tick, std::vector<AircraftSnapshot> aircraft = {}) {
  SessionReplicatedUpdate u;
  u.session_id = "s1";
  u.tick = tick;
  u.aircraft = std::move(aircraft);
  return u;
}

protocol::IdentitySignal joined(SessionMemberSnapshot m) {
  // The alternative is picked by position: 0 is a join and 2 a leave. Reordering the alternatives
  // of IdentitySignal would change what these two helpers build.
  return protocol::IdentitySignal(std::in_place_index<0>, std::move(m));
}
protocol::IdentitySignal left(SessionMemberSnapshot m) {
  return protocol::IdentitySignal(std::in_place_index<2>, std::move(m));
}

protocol::FeedMessage server_feed(std::string id) {
  protocol::FeedMessage f;
  f.feed_id = std::move(id);
  f.feed_class = protocol::FeedClass::Warning;
  f.text = "from server";
  return f;
}

// A state whose local player "p1" flies "a1".
class UpdateTest : public StateTest {
 protected:
  // Tick 100 is the reference for the tests below: updates at 101 are newer and one at 90 is
  // older. The records are put in directly, so a1 has no entry in aircraft_update_ticks yet.
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "a1"));
    put(state_, aircraft("a1", {0, 0, 1000}));
    state_.session.tick = 100;
  }
  std::vector<std::string> feed_keys() const {
    std::vector<std::string> keys;
    for (const auto& e : state_.feed.entries) keys.push_back(e.key);
    return keys;
  }
};

// ---- ReplicatedUpdate --------------------------------------------------------

TEST_F(UpdateTest, ReplicatedUpdateWorldPresenceAndAircraftReplacement) {
  // Each case sends an update with no aircraft in it. The empty list clears the fleet unless the
  // update also carries a world id, a side or a stats line; terrain values alone do not count as a
  // world, and a reset event leaves the fleet empty too.
  struct Case {
    const char* name;
    std::function<void(SessionReplicatedUpdate&)> fill;
    // Whether the world id stops being "w1". The side case carries no id of its own, so replacing
    // the world there drops the old one.
    bool world_replaced;
    bool aircraft_kept;
  };
  const std::vector<Case> cases = {
      {"empty update clears aircraft", [](auto&) {}, false, false},
      {"terrain values alone",
       [](auto& u) {
         u.world.terrain_enabled = true;
         u.world.terrain_cell_size_mm = 5;
       },
       false, false},
      {"world id", [](auto& u) { u.world.world_id = "w2"; }, true, true},
      {"side",
       [](auto& u) {
         u.world.sides.push_back({"side_a", "A"});
       },
       true, true},
      {"an event",
       [](auto& u) {
         u.events.push_back(protocol::SessionResetEvent{"s", "x"});
       },
       false, false},
      {"a stats line", [](auto& u) { u.signaling.member_stats.push_back({"p1"}); }, false, true},
  };
  for (const auto& c : cases) {
    auto env = std::make_shared<TestEnv>();
    ClientState s = make_state();
    StateServices services = make_services(env);
    s.session.world.world_id = "w1";
    put(s, aircraft("b1"));
    // Gives b1 a tick entry so that the size check below shows both maps losing or keeping the
    // aircraft together.
    s.fleet.aircraft_update_ticks["b1"] = 1;
    auto u = tick_update(5);
    c.fill(u);
    apply_replicated_update(s, services, std::move(u), true);
    EXPECT_EQ(s.session.world.world_id == std::optional<std::string>("w1"), !c.world_replaced) << c.name;
    EXPECT_EQ(s.fleet.aircraft.contains("b1"), c.aircraft_kept) << c.name;
    EXPECT_EQ(s.fleet.aircraft_update_ticks.size(), s.fleet.aircraft.size()) << c.name;
  }
}

TEST_F(UpdateTest, ReplicatedUpdateOlderTickKeepsTickAndAppliesRecords) {
  // Tick 90 is behind the session's 100. The records are still applied, but the session tick
  // stays, and both the stamp for b1 and the feed key use 100 rather than 90.
  auto u = tick_update(90, {aircraft("a1", {5, 5, 5}), aircraft("b1")});
  u.signaling.identity.push_back(joined(member("p2", "b1", "side_b")));
  apply_replicated_update(state_, services_, std::move(u), true);
  EXPECT_EQ(state_.session.tick, 100U);
  EXPECT_EQ(state_.fleet.aircraft.at("a1").position, (FixedVec3{5, 5, 5}));
  EXPECT_EQ(state_.fleet.aircraft_update_ticks.at("b1"), 100U);
  ASSERT_EQ(feed_keys(), std::vector<std::string>{"member-joined:100:p2"});
  // The feed shows a display name for the side, not the id "side_b" that the member carries.
  EXPECT_EQ(state_.feed.entries.back().text, "cs-p2 joined the Central team");
  EXPECT_EQ(state_.feed.entries.back().kind, FeedEntryKind::Server);
}

TEST_F(UpdateTest, ReplicatedUpdateMemberLinesWithAndWithoutServerFeed) {
  auto u = tick_update(101);
  // A server feed entry in the same update takes the place of the line for p2 joining, though p2
  // still becomes a member. The leave line for ghost is written anyway, even though ghost was not
  // in the member map.
  u.signaling.feed.push_back(server_feed("srv-1"));
  u.signaling.identity.push_back(joined(member("p2")));
  u.signaling.identity.push_back(left(member("ghost")));
  apply_replicated_update(state_, services_, std::move(u), true);
  EXPECT_EQ(feed_keys(), (std::vector<std::string>{"srv-1", "member-left:101:ghost"}));
  EXPECT_EQ(state_.feed.entries.front().kind, FeedEntryKind::Warning);
  EXPECT_TRUE(state_.session.members.contains("p2"));

  auto v = tick_update(102);
  v.signaling.identity.push_back(joined(member("p3")));
  v.signaling.identity.push_back(joined(member("p3")));  // reported twice: one line
  apply_replicated_update(state_, services_, std::move(v), true);
  EXPECT_EQ(state_.feed.entries.back().key, "member-joined:102:p3");
  EXPECT_EQ(state_.feed.entries.back().text, "cs-p3 joined");
  // The three entries are srv-1, the leave line for ghost and one join line for p3.
  EXPECT_EQ(state_.feed.entries.size(), 3U);
}

TEST_F(UpdateTest, ReplicatedUpdateRemoteCrashWithAndWithoutDelay) {
  put(state_, member("p2", "b1"));
  // Offset from a1 by 3000 and 4000 at the same height, so the distance is 5000, the value the
  // crash cue must carry.
  put(state_, aircraft("b1", {3000, 4000, 1000}));
  auto crash = [](std::string id) {
    return LifecycleSignal(protocol::AircraftCrashedEvent{std::move(id), std::nullopt, "terrain"});
  };
  {
    auto u = tick_update(101, {aircraft("a1", {0, 0, 1000}), aircraft("b1", {3000, 4000, 1000})});
    u.signaling.lifecycle.push_back(crash("b1"));
    apply_replicated_update(state_, services_, std::move(u), true);
    EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueOtherCrash, 5000}}));
    EXPECT_EQ(state_.effects.crash_plumes.size(), 1U);
    // The status text names the aircraft id, while the feed line uses the callsign of the member
    // who was flying it.
    EXPECT_EQ(state_.session.status_text, "crashed: b1");
    EXPECT_EQ(state_.feed.entries.back().text, "cs-p2 crashed");
    EXPECT_FALSE(state_.session.members.at("p2").aircraft_id);  // unbound
  }
  // Cues pile up in the services across updates, so they are cleared to let the next check see
  // just its own.
  services_.audio_cues.clear();
  // With a delay set, the crash of the remote c1 is queued along with its update's tick, 102,
  // instead of sounding now. The crash of the local a1 skips the queue.
  state_.presentation.delay = Duration{83'000'000};
  {
    auto u = tick_update(102, {aircraft("a1", {0, 0, 1000}), aircraft("c1")});
    u.signaling.lifecycle.push_back(crash("c1"));
    u.signaling.lifecycle.push_back(crash("a1"));
    apply_replicated_update(state_, services_, std::move(u), true);
    ASSERT_EQ(state_.effects.deferred_presentation_events.size(), 1U);
    EXPECT_EQ(std::get<AircraftCrash>(state_.effects.deferred_presentation_events[0]).aircraft_id, "c1");
    EXPECT_EQ(std::get<AircraftCrash>(state_.effects.deferred_presentation_events[0]).tick, 102U);
    EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueLocalCrash, 0}}));  // the local crash at once
    EXPECT_EQ(state_.feed.entries.back().text, "cs-p1 crashed");
  }
}

TEST_F(UpdateTest, ReplicatedUpdateSessionResetAndEffectsOff) {
  // The sent-input log keeps send times and replayable inputs side by side. Sequence 3 is added to
  // both, so the checks below can show that a reset drops the second and keeps the first.
  presentation::push_sent_input(state_.ownship.sent_inputs, 3, presentation::SentInputInstant{});
  pend_input(PendingInput{"a1", 3, {}});
  state_.session.world.world_id = "w1";
  // The update lists two aircraft along with the reset, yet the fleet must end up empty: the reset
  // wins over records that arrive with it.
  auto u = tick_update(101, {aircraft("a1"), aircraft("b1")});
  u.events.push_back(protocol::SessionResetEvent{"s1", "round over"});
  apply_replicated_update(state_, services_, std::move(u), true);
  EXPECT_TRUE(state_.fleet.aircraft.empty());
  EXPECT_TRUE(state_.session.members.contains("p1"));
  EXPECT_EQ(state_.session.world.world_id, "w1");
  EXPECT_EQ(state_.session.session_reset_count, 1U);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(presentation::timed_input_count(state_.ownship.sent_inputs), 1u);  // the timing outlives the reset
  EXPECT_EQ(state_.session.status_text, "session reset: round over");
  EXPECT_EQ(state_.feed.entries.back().key, "session-reset:101:round over");

  // Effects off: no touchdown, remote fire or smoke, but crash and kill cues.
  auto env = std::make_shared<TestEnv>();
  ClientState s = make_state();
  StateServices services = make_services(env);
  s.session.local_player_id = "p1";
  put(s, member("p1", "a1"));
  auto a1 = aircraft("a1");
  // In a fresh state with no earlier a1, this ground contact is the one that could count as a
  // touchdown.
  a1.ground_contact_probe_mask = 1;
  auto b1 = aircraft("b1");
  b1.status.smoke_present = true;
  b1.primary_fire_count = 9;
  // The stored count is 1 and the snapshot says 9, which would read as new remote shots. With
  // effects off the stored count has to stay at 1 and no shot visuals appear.
  s.fleet.remote_weapon_counts["b1"] = {1, 0};
  auto v = tick_update(5, {a1, b1});
  v.signaling.lifecycle.push_back(LifecycleSignal(protocol::AircraftCrashedEvent{"a1", std::nullopt, "x"}));
  // The first id is the attacker and the third the victim, so this kill is the local player's
  // death. Its cue follows the crash cue.
  v.signaling.combat.push_back(CombatSignal(protocol::KillConfirmedEvent{"b1", 1, "a1", 2}));
  apply_replicated_update(s, services, std::move(v), false);
  EXPECT_EQ(services.audio_cues, (std::vector<AudioCue>{{kCueLocalCrash, 0}, {kCueLocalDeath, 0}}));
  EXPECT_TRUE(s.weapons.local_shot_visuals.empty());
  EXPECT_EQ(s.effects.smoke_puffs.size(), 5U);  // only the crash burst
  EXPECT_EQ(s.fleet.remote_weapon_counts.at("b1").first, 1U);
}

TEST_F(UpdateTest, ReplicatedUpdateDownlinkFrameStoresAircraftCount) {
  // The tick update replaces the fleet, leaving a1 and b. The movement update then names just c,
  // and the count rises to 3, because a movement update leaves aircraft it does not mention in
  // place.
  auto report = apply_downlink_frame(state_, services_,
                                     protocol::UpdateDownlinkFrame(tick_update(101, {aircraft("a1"), aircraft("b")})));
  EXPECT_EQ(report.client_aircraft_state_count, 2U);
  SessionMovementUpdate m;
  m.s = "s1";
  m.t = 102;
  protocol::AircraftMovementSnapshot c;
  c.id = "c";
  m.a.push_back(std::move(c));
  report = apply_downlink_frame(state_, services_, protocol::UpdateDownlinkFrame(std::move(m)));
  EXPECT_EQ(report.client_aircraft_state_count, 3U);
}

// ---- MovementUpdate ----------------------------------------------------------

SessionMovementUpdate movement(std::uint32_t tick, std::vector<protocol::AircraftMovementSnapshot> a) {
  SessionMovementUpdate m;
  // Differs from the "s1" in tick_update, so a test can see the session take its id from a
  // movement update.
  m.s = "s2";
  m.t = tick;
  m.a = std::move(a);
  return m;
}

TEST_F(UpdateTest, MovementUpdateStaleRecordsAreCounted) {
  protocol::AircraftMovementSnapshot r;
  r.id = "a1";
  r.p = {{1, 2, 3}};
  // Tick 100 equals the session tick, but a1 has no update tick of its own yet, so the record is
  // accepted. After that a record must be strictly newer than the aircraft's last one: a second
  // 100 and then 99 are both dropped. The report counts per call, so it reads 1 each time and not
  // 2.
  auto report = apply_movement_update(state_, services_, movement(100, {r}), true);
  EXPECT_EQ(report.dropped_stale_samples, 0U);
  EXPECT_EQ(state_.fleet.aircraft.at("a1").position, (FixedVec3{1, 2, 3}));
  r.p = {{9, 9, 9}};
  report = apply_movement_update(state_, services_, movement(100, {r}), true);
  EXPECT_EQ(report.dropped_stale_samples, 1U);
  report = apply_movement_update(state_, services_, movement(99, {r}), true);
  EXPECT_EQ(report.dropped_stale_samples, 1U);
  EXPECT_EQ(state_.fleet.aircraft.at("a1").position, (FixedVec3{1, 2, 3}));
  EXPECT_EQ(state_.session.session_id, "s2");
}

TEST_F(UpdateTest, MovementUpdateNewAircraftDefaultsAndMemberIdentity) {
  put(state_, member("p3", "side-b-plane", "side_b"));
  put(state_, member("p4", "blue-plane", "blue"));
  protocol::AircraftMovementSnapshot r;
  r.id = "stray";
  // 0x13 is 10011 in binary. Read from the lowest bit, that gives true, true, false, false, true,
  // the order of the status flags checked below.
  r.st = 0x13;
  r.o = protocol::BareArray<protocol::AircraftOrientationBasis>{};
  auto sb = r;
  sb.id = "side-b-plane";
  auto blue = r;
  blue.id = "blue-plane";
  apply_movement_update(state_, services_, movement(101, {r, sb, blue}), true);
  const auto& stray = state_.fleet.aircraft.at("stray");
  // No member is bound to this aircraft, so its own id serves as the pilot id and the profile
  // falls back to type_a. A member on side_b gives the other aircraft its player id and type_b.
  EXPECT_EQ(stray.pilot_id, "stray");
  EXPECT_EQ(stray.aircraft_profile_id, "aircraft/type_a");
  EXPECT_TRUE(stray.is_spawned);
  EXPECT_EQ(stray.status, (protocol::AircraftStatusBits{true, true, false, false, true}));
  EXPECT_EQ(state_.fleet.aircraft.at("side-b-plane").aircraft_profile_id, "aircraft/type_b");
  EXPECT_EQ(state_.fleet.aircraft.at("side-b-plane").pilot_id, "p3");
  EXPECT_EQ(state_.fleet.aircraft.at("blue-plane").pilot_id, "p4");  // bound, but no known side: unchanged

  // Leaving out the orientation or the input sequence clears the stored value; the 4 set here must
  // not survive an update that omits it.
  r.o.reset();
  r.iq.reset();
  state_.fleet.aircraft.at("stray").applied_input_seq = 4;
  apply_movement_update(state_, services_, movement(102, {r}), true);
  EXPECT_FALSE(state_.fleet.aircraft.at("stray").orientation);
  EXPECT_FALSE(state_.fleet.aircraft.at("stray").applied_input_seq);
}

TEST_F(UpdateTest, MovementUpdateAcknowledgementNeverFalls) {
  // Inputs 5 to 10 are waiting and 9 is already acknowledged. The event for p1 says 7, so 5, 6 and
  // 7 leave the queue, which is the count of 3, and 8 to 10 remain. The acknowledged number stays
  // at 9 instead of dropping to 7. The event for p2 with 10 is ignored, or the queue would be
  // empty.
  for (std::uint32_t seq = 5; seq <= 10; ++seq) pend_input(PendingInput{"a1", seq, {}});
  state_.ownship.acknowledged_input_seq = 9;
  auto m = movement(101, {});
  m.e.push_back(AuthoritativeEvent(protocol::ControlInputAppliedEvent{"p1", std::nullopt, "a1", 7}));
  m.e.push_back(AuthoritativeEvent(protocol::ControlInputAppliedEvent{"p2", std::nullopt, "a1", 10}));
  apply_movement_update(state_, services_, std::move(m), true);
  EXPECT_EQ(state_.ownship.acknowledged_input_seq, 9U);
  EXPECT_EQ(state_.ownship.inputs_acknowledged_last, 3U);
  ASSERT_EQ(pending().size(), 3U);
  EXPECT_EQ(pending().front().input_seq, 8U);
  EXPECT_EQ(state_.session.tick, 101U);
}

TEST_F(UpdateTest, MovementUpdateSessionResetKeepsMembers) {
  auto m = movement(101, {});
  m.e.push_back(AuthoritativeEvent(protocol::SessionResetEvent{"s", "restart"}));
  apply_movement_update(state_, services_, std::move(m), true);
  EXPECT_TRUE(state_.fleet.aircraft.empty());
  EXPECT_TRUE(state_.session.members.contains("p1"));
  EXPECT_EQ(state_.session.session_reset_count, 1U);
  EXPECT_EQ(state_.session.status_text, "session reset: restart");
  // Unlike a reset in a tick update, one in a movement update writes no feed line, though the
  // counter and status text change in the same way.
  EXPECT_TRUE(state_.feed.entries.empty());
}

// ---- CombatSignals -----------------------------------------------------------

CombatContext combat_context(const ClientState& s) {
  // For tests that call the combat step directly. The tick is a copy, so a test that moves the
  // session tick has to move this one as well. The crash set starts empty.
  CombatContext c;
  c.tick = s.session.tick;
  c.local_aircraft_id = "a1";
  return c;
}

protocol::StructuralStrikeEvent aircraft_strike(std::string a, std::string b) {
  protocol::StructuralStrikeEvent e;
  e.aircraft_id = std::move(a);
  e.kind = protocol::StrikeTargetKind::Aircraft;
  e.other_aircraft_id = std::move(b);
  return e;
}

TEST_F(UpdateTest, CombatSignalsStrikeKeysAcrossUpdates) {
  // Seen from a1 at height 1000, b1 is off by 3000 and 4000 and c1 by -3000 and -4000. Both are
  // 5000 away, so the cue's distance is the same whichever aircraft a strike names first.
  put(state_, aircraft("b1", {0, 3000, 5000}));
  put(state_, aircraft("c1", {0, -3000, -3000}));
  auto run = [&](std::vector<CombatSignal> signals) {
    services_.audio_cues.clear();
    // Sends the three aircraft again each time, because a tick update replaces the fleet and the
    // strike distances need them. Moving the tick on makes every run a new update.
    auto u = tick_update(++state_.session.tick, {state_.fleet.aircraft.at("a1"), state_.fleet.aircraft.at("b1"),
                                                 state_.fleet.aircraft.at("c1")});
    u.signaling.combat = std::move(signals);
    apply_replicated_update(state_, services_, std::move(u), false);
    return services_.audio_cues;
  };
  const std::vector<AudioCue> one{{kCueStructuralStrike, 5000}};
  // The two signals name the same pair in opposite order and count as one strike, so there is one
  // cue.
  EXPECT_EQ(run({aircraft_strike("b1", "c1"), aircraft_strike("c1", "b1")}), one);
  EXPECT_TRUE(run({aircraft_strike("b1", "c1")}).empty());  // the same strike next update
  EXPECT_TRUE(run({}).empty());
  EXPECT_EQ(run({aircraft_strike("c1", "b1")}), one);  // skipped an update: new again
  // The kind is left at its default, which the status text shows as Terrain. A strike on the own
  // aircraft sets the hit flash and the status but adds no strike cue.
  protocol::StructuralStrikeEvent terrain;
  terrain.aircraft_id = "a1";
  EXPECT_TRUE(run({terrain}).empty());
  EXPECT_EQ(state_.weapons.hit_flash_countdown, 12U);
  EXPECT_EQ(state_.session.status_text, "a1 structural strike Terrain");
}

TEST_F(UpdateTest, CombatSignalsKillBonusAndSelfKill) {
  state_.session.tick = 300;
  // Starts with 20 hold ticks. The first kill adds 180, giving 200; the second comes 60 ticks
  // later and adds 60, giving 260. The other indicator has already faded by tick 300, so it gets
  // no bonus and stays at 0.
  state_.weapons.damage_in_indicator = DamageIndicator{10, 290, 20, false};
  state_.weapons.hit_out_indicator = DamageIndicator{10, 0, 0, true};  // long faded
  auto c = combat_context(state_);
  std::vector<CombatSignal> kill{CombatSignal(protocol::KillConfirmedEvent{"a1", 1, "b1", 2})};
  apply_combat_signals(state_, services_, kill, c);
  EXPECT_EQ(state_.weapons.damage_in_indicator->hold_ticks, 200U);  // no recent kill: 180
  EXPECT_EQ(state_.weapons.hit_out_indicator->hold_ticks, 0U);
  EXPECT_EQ(state_.weapons.kill_marker_tick, 300U);
  state_.session.tick = 360;
  c.tick = 360;
  apply_combat_signals(state_, services_, kill, c);
  EXPECT_EQ(state_.weapons.damage_in_indicator->hold_ticks, 260U);  // 60 ticks since the last kill
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueLocalKill, 0}, {kCueLocalKill, 0}}));
  EXPECT_EQ(state_.session.status_text, "a1 downed b1");

  services_.audio_cues.clear();
  state_.fleet.ignition_prompt_aircraft_id = "a1";
  // Attacker and victim are both a1. This counts as a death, not a kill: the death cue alone
  // plays, and the ignition prompt for the lost aircraft goes away.
  std::vector<CombatSignal> self{CombatSignal(protocol::KillConfirmedEvent{"a1", 1, "a1", 1})};
  apply_combat_signals(state_, services_, self, c);
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueLocalDeath, 0}}));
  EXPECT_FALSE(state_.fleet.ignition_prompt_aircraft_id);
}

TEST_F(UpdateTest, CombatSignalsOneImpactCuePerUpdate) {
  protocol::StaticTargetHitSignal hit;
  hit.aircraft_id = "a1";
  hit.target_kind = "hangar";
  protocol::ProjectileResolvedSignal gun{"a1", protocol::WeaponSlot::Primary, std::nullopt,
                                         protocol::ProjectileOutcome::AircraftImpact, std::nullopt};
  auto u = tick_update(101, {state_.fleet.aircraft.at("a1")});
  // Three signals that could each sound an impact share one cue. The status text is that of the
  // last target hit.
  u.signaling.combat = {CombatSignal(hit), CombatSignal(gun), CombatSignal(hit)};
  apply_replicated_update(state_, services_, std::move(u), true);
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueImpact, 0}}));
  EXPECT_EQ(state_.session.status_text, "a1 hit hangar");
}

TEST_F(UpdateTest, CombatSignalsResolveLocalShotsAndBombs) {
  // Shot 4 is already pending. Denying shot 3 adds it to the set, and with 10 rounds on the
  // aircraft and two shots pending the shown count becomes 8.
  state_.weapons.local_ammo = LocalAmmoLedger{"a1", {4}, 0, 9, 10};
  state_.fleet.aircraft.at("a1").primary_ammo_remaining = 10;
  LocalShotVisual gun;
  gun.owner_aircraft_id = "a1";
  gun.client_shot_id = 3;
  state_.weapons.local_shot_visuals = {gun, gun};
  // Gives the second copy its own shot id, so each denial below removes one visual.
  state_.weapons.local_shot_visuals[1].client_shot_id = 4;
  protocol::ProjectileResolvedSignal denied{"a1", protocol::WeaponSlot::Primary, 3, protocol::ProjectileOutcome::Denied,
                                            std::nullopt};
  apply_projectile_resolution(state_.weapons, state_.session, state_.fleet, services_, denied);
  EXPECT_EQ(state_.weapons.local_ammo->pending_shot_ids, (std::set<std::uint32_t>{3, 4}));
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 8U);
  denied.client_shot_id = 4;  // already pending: unchanged
  // A marker value: working the count out again would give 8, so a 7 that stays shows that the
  // repeated id left the ledger alone. The visual for shot 4 is still removed.
  state_.weapons.local_ammo->shown_ammo = 7;
  apply_projectile_resolution(state_.weapons, state_.session, state_.fleet, services_, denied);
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 7U);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());

  // A bomb impact with no visual to settle lands a new one.
  protocol::ProjectileResolvedSignal bomb{"b1", protocol::WeaponSlot::Secondary, std::nullopt,
                                          protocol::ProjectileOutcome::TerrainImpact, FixedVec3{0, 0, 0}};
  apply_projectile_resolution(state_.weapons, state_.session, state_.fleet, services_, bomb);
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 1U);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].flight_state, ShotFlightState::HitGround);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].linger, 8U);
  // The impact is at the origin and a1 is 1000 above it, which is the distance on the explosion
  // cue. The cue that ends the drop sound comes first, at distance 0.
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueBombDropEnd, 0}, {kCueBombExplosion, 1000}}));
  // The list holds 32 markers and drops the oldest. Of the points 0 to 32 the first is pushed out,
  // leaving 1 at the front.
  for (int i = 0; i < 33; ++i) push_bomb_impact_marker(state_.weapons, {i, 0, 0});
  ASSERT_EQ(state_.weapons.bomb_impact_markers.size(), 32U);
  EXPECT_EQ(state_.weapons.bomb_impact_markers.front().point.x, 1);
}

TEST_F(UpdateTest, CombatSignalsHeldBackRemoteStrike) {
  put(state_, aircraft("b1", {0, 3000, 5000}));
  // Any delay above zero is enough to hold back a remote strike, so it goes into the queue and no
  // cue plays yet.
  state_.presentation.delay = Duration{1};
  auto c = combat_context(state_);
  std::vector<CombatSignal> s{CombatSignal(aircraft_strike("b1", "c1"))};
  apply_combat_signals(state_, services_, s, c);
  EXPECT_TRUE(services_.audio_cues.empty());
  ASSERT_EQ(state_.effects.deferred_presentation_events.size(), 1U);
  // Index 3 is the strike alternative of the deferred event type, so this check depends on the
  // order of its alternatives.
  EXPECT_EQ(state_.effects.deferred_presentation_events[0].index(), 3U);
  // A strike on an aircraft crashing in the same update: nothing.
  state_.effects.deferred_presentation_events.clear();
  auto c2 = combat_context(state_);
  c2.crash_set.insert("b1");
  // Pairing b1 with d1 instead of c1 makes this a strike not seen before, so the empty queue comes
  // from the crash set and not from the earlier strike's key.
  std::vector<CombatSignal> s2{CombatSignal(aircraft_strike("b1", "d1"))};
  apply_combat_signals(state_, services_, s2, c2);
  EXPECT_TRUE(state_.effects.deferred_presentation_events.empty());
}

}  // namespace
}  // namespace tavu::state::testing
