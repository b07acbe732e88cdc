// Applying snapshots: the session view replaced, every derived table brought
// into line, and the derived local-player state (grace copy, trails, ammo
// ledger, ignition watch and prompt, labels).
#include "client/state/snapshot_apply.h"
#include "client/state/session_queries.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

class SnapshotApply : public StateTest {
 protected:
  // The lists are passed on in the given order with duplicates kept, so tests can show which of
  // two entries wins.
  static protocol::SessionSnapshot snapshot(std::uint32_t tick, std::vector<SessionMemberSnapshot> members,
                                            std::vector<AircraftSnapshot> aircraft) {
    protocol::SessionSnapshot s;
    s.session_id = "s-1";
    s.tick = tick;
    s.members = std::move(members);
    s.aircraft = std::move(aircraft);
    return s;
  }
  // The local player p1 flying `a` at `tick`.
  presentation::UpdateApplyReport fly(std::uint32_t tick, AircraftSnapshot a) {
    // Reads the aircraft id in a statement of its own, before the record is moved into the
    // snapshot below. Within one call the order of evaluating arguments is not fixed, and the id
    // might be read from a moved-from record.
    auto members = std::vector<SessionMemberSnapshot>{member("p1", a.aircraft_id)};
    // Each call is a complete snapshot, so anything other than p1 and this one aircraft leaves the
    // view. The local player id is not set here; tests that depend on it set it first.
    return apply_session_snapshot(state_, services_, snapshot(tick, std::move(members), {std::move(a)}));
  }
};

// Fills the derived tables with leftovers, applies one snapshot and checks what is gone, what is
// rebuilt and what survives. The feed and the queued audio cues survive, as do the timed inputs.
TEST_F(SnapshotApply, ReplacesTheViewAndClearsDerivedTables) {
  // Turns on the trace line that is checked near the end of this test.
  env_->values["TAVU_ATTRIBUTION_TRACE"] = "1";
  state_.session.tick = 500;
  state_.weapons.damage_in_indicator = DamageIndicator{};
  state_.weapons.hit_out_indicator = DamageIndicator{};
  state_.weapons.kill_marker_tick = 1;
  state_.weapons.local_shot_visuals.resize(1);
  state_.weapons.bomb_impact_markers.resize(1);
  // Input 1 both timed and replayed: the snapshot ends only its replay.
  presentation::push_sent_input(state_.ownship.sent_inputs, 1, presentation::SentInputInstant{});
  pend_input(PendingInput{"x", 1, {}});
  state_.ownship.latest_sent_input_seq = 1;
  state_.ownship.predicted_ownship = aircraft("x");
  state_.ownship.ownship_anchor = presentation::OwnshipAnchor{};
  state_.ownship.local_correction.correction_mode = 0;
  state_.presentation.aircraft["x"] = aircraft("x");
  state_.presentation.trails["x"] = {};
  state_.effects.deferred_weapon_events.push_back({});
  state_.effects.deferred_presentation_events.push_back(AircraftCrash{"x", 1});
  state_.effects.smoke_emission_counters["x"] = 1;
  state_.effects.smoke_puffs.resize(1);
  state_.effects.crash_plumes.resize(1);
  state_.fleet.structural_strike_keys.insert("k");
  state_.weapons.weapon_visual_step_accumulator = Duration(9);
  state_.feed.entries.push_back(FeedEntry{"k", "kept", 0, 2, FeedEntryKind::Game});
  services_.audio_cues.push_back({1, 0});
  // This aircraft is missing from the snapshot, so it must not be among the three counted
  // afterwards.
  put(state_, aircraft("old"));

  // Repeats p2 and ac-1 with different contents, to show that three member entries become two and
  // that the last entry for a key is the one kept.
  auto s = snapshot(200, {member("p2", "ac-1"), member("p1"), member("p2", "ac-2")},
                    {aircraft("ac-1", {1, 0, 0}), aircraft("ac-2"), aircraft("ac-1", {2, 0, 0})});
  s.world.world_id = "isles";
  // Two entries for p1: the second, with 3 kills, replaces the first and is not added to it.
  s.signaling.member_stats = {{"p1", 1, 0}, {"p1", 3, 2}};
  s.signaling.identity = {member("p9")};
  // Arrives with a contact mask of 4, from which the snapshot must build a ground contact latch.
  auto ground = aircraft("ac-3");
  ground.ground_contact_probe_mask = 4;
  s.aircraft.push_back(ground);
  const auto report = apply_session_snapshot(state_, services_, std::move(s));

  EXPECT_EQ(state_.session.tick, 200u);  // also when lower than before
  EXPECT_EQ(state_.session.session_id, "s-1");
  EXPECT_EQ(state_.session.world.world_id, "isles");
  ASSERT_EQ(state_.session.members.size(), 2u);
  EXPECT_EQ(state_.session.members.at("p2").aircraft_id, "ac-2");  // the later entry wins
  EXPECT_EQ(state_.session.member_stats.at("p1").kills, 3u);
  // Four aircraft entries arrived, but ac-1 appears twice, so three remain.
  ASSERT_EQ(state_.fleet.aircraft.size(), 3u);
  EXPECT_EQ(state_.fleet.aircraft.at("ac-1").position.x, 2);
  EXPECT_FALSE(state_.session.members.contains("p9"));  // signals are not applied
  EXPECT_EQ(state_.feed.entries.size(), 1u);
  EXPECT_EQ(services_.audio_cues.size(), 1u);
  EXPECT_EQ(state_.session.status_text, "authoritative snapshot received");
  EXPECT_EQ(state_.session.status_tick, 200u);
  EXPECT_EQ(state_.fleet.aircraft_update_ticks.size(), 3u);
  // The update ticks are taken from the snapshot, so an aircraft's age is counted from the new
  // tick.
  EXPECT_EQ(state_.fleet.aircraft_update_ticks.at("ac-2"), 200u);
  EXPECT_EQ(state_.fleet.aircraft_trails.size(), 3u);
  EXPECT_FALSE(state_.weapons.damage_in_indicator || state_.weapons.hit_out_indicator ||
               state_.weapons.kill_marker_tick || state_.ownship.latest_sent_input_seq ||
               state_.ownship.predicted_ownship || state_.ownship.ownship_anchor);
  EXPECT_EQ(state_.ownship.local_correction.correction_mode, presentation::kCorrectionInactive);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty() && state_.weapons.bomb_impact_markers.empty() &&
              pending().empty() && state_.presentation.aircraft.empty() && state_.presentation.trails.empty() &&
              state_.effects.deferred_weapon_events.empty() && state_.effects.deferred_presentation_events.empty() &&
              state_.effects.smoke_emission_counters.empty() && state_.effects.smoke_puffs.empty() &&
              state_.effects.crash_plumes.empty() && state_.fleet.structural_strike_keys.empty());
  // The pending queue is empty, yet the same input still has its send time on record: timing and
  // replay are tracked separately.
  EXPECT_EQ(presentation::timed_input_count(state_.ownship.sent_inputs), 1u);
  EXPECT_EQ(state_.weapons.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(state_.fleet.ground_contact_latches.at("ac-3"), (GroundContactLatch{true, 4}));
  EXPECT_EQ(state_.fleet.remote_weapon_counts.size(), 3u);
  EXPECT_EQ(state_.ownship.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::AuthoritativeNoPrediction);
  ASSERT_EQ(env_->lines.size(), 1u);
  // The trace reports counts after duplicates are merged: 2 members and 3 aircraft, from lists of
  // 3 and 4. Both local ids read "none" because no local player id was set.
  EXPECT_EQ(env_->lines[0],
            "client_attribution_trace phase=snapshot tick=200 members=2 aircraft=3 local_player_id=none "
            "local_aircraft_id=none");
  EXPECT_EQ(report.server_tick, 200u);
  EXPECT_TRUE(report.full_aircraft_state);
  // The report and the sample buffer also work on the merged aircraft, with one state, one
  // inserted sample and one track for each.
  EXPECT_EQ(report.client_aircraft_state_count, 3u);
  EXPECT_EQ(report.inserted_samples, 3u);
  EXPECT_EQ(state_.presentation.store.tracks.size(), 3u);
}

// Follows the copy through its life: refreshed while the aircraft is live, kept on a timer once it
// is gone, and dropped when the timer runs out or the local life ends.
TEST_F(SnapshotApply, GraceCopyMachine) {
  state_.session.local_player_id = "p1";
  fly(100, aircraft("ac-1", {5, 5, 5}));
  EXPECT_EQ(state_.fleet.local_grace_copy->position, (protocol::FixedVec3{5, 5, 5}));
  EXPECT_FALSE(state_.fleet.grace_started_tick);  // holding: the aircraft is live
  // The aircraft leaves: its last record is kept from the snapshot's tick.
  apply_session_snapshot(state_, services_, snapshot(110, {member("p1")}, {}));
  EXPECT_EQ(state_.fleet.grace_started_tick, 110u);
  ASSERT_TRUE(state_.fleet.local_grace_copy);
  EXPECT_EQ(local_aircraft_with_grace(state_.session, state_.fleet), &*state_.fleet.local_grace_copy);
  // 140 - 110 = 30 ticks is the last moment the copy is kept. Another snapshot without the
  // aircraft must not move the start, or regular snapshots would keep the copy alive forever.
  apply_session_snapshot(state_, services_, snapshot(140, {member("p1")}, {}));
  EXPECT_EQ(state_.fleet.grace_started_tick, 110u);  // the timer is not restarted
  EXPECT_TRUE(state_.fleet.local_grace_copy);
  // One tick further, 31 after the start, the copy and its timer are cleared together. Calling the
  // update directly shows that expiry needs no snapshot.
  state_.session.tick = 141;
  update_local_grace_copy(state_.fleet, state_.session, nullptr, false);
  EXPECT_FALSE(state_.fleet.local_grace_copy || state_.fleet.grace_started_tick);
  // Ending the local life drops the copy at once.
  fly(150, aircraft("ac-1"));
  state_.fleet.aircraft.clear();
  // The last argument marks the end of the local life, which overrides the timer. The pointer
  // passed in refers to the very copy that the call clears, so it is dangling afterwards.
  update_local_grace_copy(state_.fleet, state_.session, &*state_.fleet.local_grace_copy, true);
  EXPECT_FALSE(state_.fleet.local_grace_copy || state_.fleet.grace_started_tick);
}

// Stored ticks have meaning only on the clock they were taken from. A snapshot with a lower tick
// means that clock was replaced, so those ticks are dropped or started again.
TEST_F(SnapshotApply, LowerTickClearsTicksOfTheOldClock) {
  state_.session.local_player_id = "p1";
  auto wreck = aircraft("ac-1");
  wreck.status.crashed = true;
  fly(5000, wreck);
  EXPECT_EQ(state_.fleet.local_crash_seen_tick, 5000u);
  fly(5100, wreck);
  EXPECT_EQ(state_.fleet.local_crash_seen_tick, 5000u);  // kept while still crashed
  // When the wreck leaves the view the crash tick is cleared and the grace period starts, so a
  // later crash is timed afresh.
  apply_session_snapshot(state_, services_, snapshot(5200, {member("p1")}, {}));
  EXPECT_EQ(state_.fleet.grace_started_tick, 5200u);
  EXPECT_FALSE(state_.fleet.local_crash_seen_tick);
  // Three ticks of the old clock. Left in place, the retry tick 5230 would lie 5220 ticks ahead of
  // the new tick 10.
  state_.weapons.last_bomb_release_tick = 5150;
  state_.session.spawn_retry_tick = 5230;
  state_.fleet.local_crash_seen_tick = 5190;

  // The server restarted: its clock is back at 10.
  apply_session_snapshot(state_, services_, snapshot(10, {member("p1")}, {}));
  EXPECT_EQ(state_.session.tick, 10u);
  EXPECT_FALSE(state_.weapons.last_bomb_release_tick);
  EXPECT_FALSE(state_.session.spawn_retry_tick);
  EXPECT_FALSE(state_.fleet.local_crash_seen_tick);
  // The aircraft seen before the restart gets a fresh grace period.
  EXPECT_EQ(state_.fleet.grace_started_tick, 10u);
  EXPECT_TRUE(state_.fleet.local_grace_copy);
  // The wreck is seen for the first time on the new clock, so its crash tick is 20.
  fly(20, wreck);
  EXPECT_EQ(state_.fleet.local_crash_seen_tick, 20u);
  // A crash seen on the new clock is 240 ticks from the respawn prompt, not
  // 240 ticks after the old clock's value.
  state_.session.tick = 260;
  EXPECT_TRUE(local_crash_respawn_ready(state_.session, state_.fleet));
}

TEST_F(SnapshotApply, TrailsGrowOnlyWithMovement) {
  // Three snapshots at the same position add one point between them, so a parked aircraft does not
  // fill its trail with copies.
  for (int i = 0; i < 3; ++i) fly(100 + i, aircraft("ac-1", {1, 2, 3}));
  EXPECT_EQ(state_.fleet.aircraft_trails.at("ac-1").size(), 1u);
  // Adds x = 10 to 28, which makes 20 points with the one already there. The trail keeps 18, so
  // the two oldest go, (1, 2, 3) and x = 10, and 11 is left in front.
  for (int i = 0; i < 19; ++i) fly(200 + i, aircraft("ac-1", {i + 10, 0, 0}));
  const auto& trail = state_.fleet.aircraft_trails.at("ac-1");
  ASSERT_EQ(trail.size(), 18u);
  EXPECT_EQ(trail.front().x, 11);
  EXPECT_EQ(trail.back().x, 28);
  // The trail goes with its aircraft. The reference taken above must not be used after this line.
  apply_session_snapshot(state_, services_, snapshot(300, {}, {}));
  EXPECT_TRUE(state_.fleet.aircraft_trails.empty());
}

// The shown ammo is the server's remaining count minus the local shots it has not yet confirmed.
// The fire counter tells how many of those are confirmed, and the ids are released lowest first.
TEST_F(SnapshotApply, AmmoLedgerFollowsTheServerCounters) {
  state_.session.local_player_id = "p1";
  auto a = aircraft("ac-1");
  a.primary_ammo_remaining = 100;
  a.primary_fire_count = 40;
  // The first sight of the aircraft creates the ledger with nothing pending, so the shown count
  // equals the server's 100.
  fly(10, a);
  ASSERT_TRUE(state_.weapons.local_ammo);
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 100u);
  state_.weapons.local_ammo->pending_shot_ids = {3, 4, 5};

  // The fire counter goes from 40 to 42, which confirms two shots: ids 3 and 4 are released and 5
  // stays. Shown is 99 - 1 = 98. The remaining ammo fell by just one, so the release must follow
  // the fire counter and not the ammo.
  a.primary_ammo_remaining = 99;
  a.primary_fire_count = 42;
  fly(11, a);
  EXPECT_EQ(state_.weapons.local_ammo->pending_shot_ids, (std::set<std::uint32_t>{5}));
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 98u);
  EXPECT_EQ(state_.weapons.local_ammo->last_primary_fire_count, 42u);
  EXPECT_EQ(state_.weapons.local_ammo->last_primary_ammo_remaining, 99u);

  // A rising ammo count means a rearm. Shot 5 is then forgotten, because subtracting it from the
  // new load would show 119.
  a.primary_ammo_remaining = 120;  // rearmed
  fly(12, a);
  EXPECT_TRUE(state_.weapons.local_ammo->pending_shot_ids.empty());
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 120u);

  state_.weapons.local_ammo->pending_shot_ids = {1, 2, 3};
  // Makes the previous count equal to the one in the next snapshot, so it is neither a rearm nor a
  // use. With the fire counter also unchanged, the three shots stay pending, and 2 - 3 is held at
  // 0 instead of wrapping.
  state_.weapons.local_ammo->last_primary_ammo_remaining = 2;
  a.primary_ammo_remaining = 2;
  fly(13, a);
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 0u);  // more pending than left

  // A new aircraft starts a new ledger. The three shots pending on ac-1 are not carried over, or
  // this would show 47 instead of 50.
  a.aircraft_id = "ac-2";
  a.primary_ammo_remaining = 50;
  fly(14, a);
  EXPECT_EQ(state_.weapons.local_ammo->aircraft_id, "ac-2");
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 50u);
  apply_session_snapshot(state_, services_, snapshot(15, {member("p1")}, {}));
  EXPECT_FALSE(state_.weapons.local_ammo);  // the grace copy does not count
}

// The watch begins when the ignition is first seen on and then remembers when the current on or
// off phase began. Seeing the ignition on also ends the prompt.
TEST_F(SnapshotApply, IgnitionWatchAndPrompt) {
  state_.session.local_player_id = "p1";
  auto a = aircraft("ac-1");
  state_.fleet.ignition_prompt_aircraft_id = "ac-1";
  fly(10, a);
  EXPECT_EQ(state_.fleet.ignition_prompt_aircraft_id, "ac-1");
  EXPECT_FALSE(state_.fleet.ignition_watch_aircraft_id);  // ignition never seen on

  a.ignition_on = true;
  fly(20, a);
  EXPECT_FALSE(state_.fleet.ignition_prompt_aircraft_id);
  EXPECT_EQ(state_.fleet.ignition_watch_aircraft_id, "ac-1");
  EXPECT_EQ(state_.fleet.ignition_on_since_tick, 20u);
  // Still on, so the start stays at 20; the tick marks the change and not the latest snapshot.
  fly(30, a);
  EXPECT_EQ(state_.fleet.ignition_on_since_tick, 20u);
  a.ignition_on = false;
  fly(40, a);
  // The second snapshot with the ignition off must not move the start of the off phase from 40 to
  // 50.
  fly(50, a);
  EXPECT_EQ(state_.fleet.ignition_off_since_tick, 40u);
  a.ignition_on = true;
  // Switching on again begins a new phase at 60 and clears the off tick.
  fly(60, a);
  EXPECT_EQ(state_.fleet.ignition_on_since_tick, 60u);
  EXPECT_FALSE(state_.fleet.ignition_off_since_tick);
  // An aircraft that is no longer spawned ends the watch, even though its ignition flag is still
  // on.
  a.is_spawned = false;
  fly(70, a);
  EXPECT_FALSE(state_.fleet.ignition_watch_aircraft_id || state_.fleet.ignition_on_since_tick ||
               state_.fleet.ignition_off_since_tick);

  // The prompt goes when the local member is bound to another aircraft.
  state_.fleet.ignition_prompt_aircraft_id = "ac-1";
  // ac-1 is still in the snapshot, so it is the new binding of p1 to ac-2 that removes the prompt.
  apply_session_snapshot(state_, services_, snapshot(80, {member("p1", "ac-2")}, {aircraft("ac-1"), aircraft("ac-2")}));
  EXPECT_FALSE(state_.fleet.ignition_prompt_aircraft_id);
}

// Pilot, type and profile of an aircraft come from the member that names it, provided the member's
// side is a known one. Otherwise the server's own values stay.
TEST_F(SnapshotApply, MemberLabelsOverrideTheAircraftRecord) {
  auto s = snapshot(10,
                    {member("p1", "ac-1", "side_b"), member("p2", "ac-2", "side_c"), member("p0", "ac-3"),
                     member("pa", "ac-4", "side_a"), member("pb", "ac-4", "side_b")},
                    {aircraft("ac-1"), aircraft("ac-2"), aircraft("ac-3"), aircraft("ac-4")});
  // A type that disagrees with side_b, to prove that the label replaces it: the record ends up as
  // Launch with the type_b profile.
  s.aircraft[0].aircraft_type = protocol::AircraftFamily::FamilyC;
  apply_session_snapshot(state_, services_, std::move(s));
  const auto& ac1 = state_.fleet.aircraft.at("ac-1");
  EXPECT_EQ(ac1.pilot_id, "p1");
  EXPECT_EQ(ac1.aircraft_type, protocol::AircraftFamily::Launch);
  EXPECT_EQ(ac1.aircraft_profile_id, "aircraft/type_b");
  EXPECT_EQ(state_.fleet.aircraft.at("ac-2").pilot_id, "server-pilot");  // unknown side: no label
  EXPECT_EQ(state_.fleet.aircraft.at("ac-3").pilot_id, "server-pilot");  // no side: no label
  EXPECT_EQ(state_.fleet.aircraft.at("ac-4").pilot_id, "pb");            // the later member wins
  EXPECT_EQ(state_.fleet.aircraft.at("ac-4").aircraft_profile_id, "aircraft/type_b");
  // The buffered sample already carries the label, so what is drawn from the buffer agrees with
  // the fleet record after the same snapshot.
  EXPECT_EQ(state_.presentation.store.tracks.at("ac-1").samples.back().snapshot.pilot_id, "p1");

  // Buffered samples and presented records follow a relabel.
  state_.presentation.aircraft["ac-1"] = aircraft("ac-1");
  // The map key stays "p1" while the id inside the member changes; the label takes the inner id,
  // not the key.
  state_.session.members.at("p1").player_id = "renamed";
  state_.session.members.at("p1").side_id = "side_a";
  // Can be called without a new snapshot, and it rewrites samples already buffered as well as the
  // presented record. Otherwise the old name would stay visible until those samples were used up.
  refresh_aircraft_labels(state_.fleet, state_.presentation, state_.session);
  EXPECT_EQ(state_.presentation.aircraft.at("ac-1").pilot_id, "renamed");
  EXPECT_EQ(state_.presentation.aircraft.at("ac-1").aircraft_profile_id, "aircraft/type_a");
  EXPECT_EQ(state_.presentation.store.tracks.at("ac-1").samples.back().snapshot.aircraft_profile_id, "aircraft/type_a");
}

}  // namespace
}  // namespace tavu::state::testing
