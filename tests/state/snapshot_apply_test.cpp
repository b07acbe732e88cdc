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
    auto members = std::vector<SessionMemberSnapshot>{member("p1", a.aircraft_id)};
    return apply_session_snapshot(state_, snapshot(tick, std::move(members), {std::move(a)}));
  }
};

TEST_F(SnapshotApply, ReplacesTheViewAndClearsDerivedTables) {
  env_->values["TAVU_ATTRIBUTION_TRACE"] = "1";
  state_.tick = 500;
  state_.damage_in_indicator = DamageIndicator{};
  state_.hit_out_indicator = DamageIndicator{};
  state_.kill_marker_tick = 1;
  state_.local_shot_visuals.resize(1);
  state_.bomb_impact_markers.resize(1);
  state_.pending_inputs.push_back(PendingInput{"x", 1, {}});
  state_.latest_sent_input_seq = 1;
  state_.predicted_ownship = aircraft("x");
  state_.ownship_anchor = presentation::OwnshipAnchor{};
  state_.local_correction.correction_mode = 0;
  state_.presented_aircraft["x"] = aircraft("x");
  state_.presented_trails["x"] = {};
  state_.deferred_weapon_events.push_back({});
  state_.deferred_presentation_events.push_back(AircraftCrash{"x", 1});
  state_.smoke_emission_counters["x"] = 1;
  state_.smoke_puffs.resize(1);
  state_.crash_plumes.resize(1);
  state_.structural_strike_keys.insert("k");
  state_.weapon_visual_step_accumulator = Duration(9);
  state_.feed.push_back(FeedEntry{"k", "kept", 0, 2, FeedEntryKind::Game});
  state_.audio_cues.push_back({1, 0});
  put(state_, aircraft("old"));

  auto s = snapshot(200, {member("p2", "ac-1"), member("p1"), member("p2", "ac-2")},
                    {aircraft("ac-1", {1, 0, 0}), aircraft("ac-2"), aircraft("ac-1", {2, 0, 0})});
  s.world.world_id = "isles";
  s.signaling.member_stats = {{"p1", 1, 0}, {"p1", 3, 2}};
  s.signaling.identity = {member("p9")};
  auto ground = aircraft("ac-3");
  ground.ground_contact_probe_mask = 4;
  s.aircraft.push_back(ground);
  const auto report = apply_session_snapshot(state_, std::move(s));

  EXPECT_EQ(state_.tick, 200u);  // also when lower than before
  EXPECT_EQ(state_.session_id, "s-1");
  EXPECT_EQ(state_.world.world_id, "isles");
  ASSERT_EQ(state_.members.size(), 2u);
  EXPECT_EQ(state_.members.at("p2").aircraft_id, "ac-2");  // the later entry wins
  EXPECT_EQ(state_.member_stats.at("p1").kills, 3u);
  ASSERT_EQ(state_.aircraft.size(), 3u);
  EXPECT_EQ(state_.aircraft.at("ac-1").position.x, 2);
  EXPECT_FALSE(state_.members.contains("p9"));  // signals are not applied
  EXPECT_EQ(state_.feed.size(), 1u);
  EXPECT_EQ(state_.audio_cues.size(), 1u);
  EXPECT_EQ(state_.status_text, "authoritative snapshot received");
  EXPECT_EQ(state_.status_tick, 200u);
  EXPECT_EQ(state_.aircraft_update_ticks.size(), 3u);
  EXPECT_EQ(state_.aircraft_update_ticks.at("ac-2"), 200u);
  EXPECT_EQ(state_.aircraft_trails.size(), 3u);
  EXPECT_FALSE(state_.damage_in_indicator || state_.hit_out_indicator || state_.kill_marker_tick ||
               state_.latest_sent_input_seq || state_.predicted_ownship || state_.ownship_anchor);
  EXPECT_EQ(state_.local_correction.correction_mode, presentation::kCorrectionInactive);
  EXPECT_TRUE(state_.local_shot_visuals.empty() && state_.bomb_impact_markers.empty() &&
              state_.pending_inputs.empty() && state_.presented_aircraft.empty() && state_.presented_trails.empty() &&
              state_.deferred_weapon_events.empty() && state_.deferred_presentation_events.empty() &&
              state_.smoke_emission_counters.empty() && state_.smoke_puffs.empty() && state_.crash_plumes.empty() &&
              state_.structural_strike_keys.empty());
  EXPECT_EQ(state_.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(state_.ground_contact_latches.at("ac-3"), (GroundContactLatch{true, 4}));
  EXPECT_EQ(state_.remote_weapon_counts.size(), 3u);
  EXPECT_EQ(state_.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::AuthoritativeNoPrediction);
  ASSERT_EQ(env_->lines.size(), 1u);
  EXPECT_EQ(env_->lines[0],
            "client_attribution_trace phase=snapshot tick=200 members=2 aircraft=3 local_player_id=none "
            "local_aircraft_id=none");
  EXPECT_EQ(report.server_tick, 200u);
  EXPECT_TRUE(report.full_aircraft_state);
  EXPECT_EQ(report.client_aircraft_state_count, 3u);
  EXPECT_EQ(report.inserted_samples, 3u);
  EXPECT_EQ(state_.presentation.tracks.size(), 3u);
}

TEST_F(SnapshotApply, GraceCopyMachine) {
  state_.local_player_id = "p1";
  fly(100, aircraft("ac-1", {5, 5, 5}));
  EXPECT_EQ(state_.local_grace_copy->position, (protocol::FixedVec3{5, 5, 5}));
  EXPECT_FALSE(state_.grace_started_tick);  // holding: the aircraft is live
  // The aircraft leaves: its last record is kept from the snapshot's tick.
  apply_session_snapshot(state_, snapshot(110, {member("p1")}, {}));
  EXPECT_EQ(state_.grace_started_tick, 110u);
  ASSERT_TRUE(state_.local_grace_copy);
  EXPECT_EQ(local_aircraft_with_grace(state_), &*state_.local_grace_copy);
  apply_session_snapshot(state_, snapshot(140, {member("p1")}, {}));
  EXPECT_EQ(state_.grace_started_tick, 110u);  // the timer is not restarted
  EXPECT_TRUE(state_.local_grace_copy);
  state_.tick = 141;
  update_local_grace_copy(state_, nullptr, false);
  EXPECT_FALSE(state_.local_grace_copy || state_.grace_started_tick);
  // Ending the local life drops the copy at once.
  fly(150, aircraft("ac-1"));
  state_.aircraft.clear();
  update_local_grace_copy(state_, &*state_.local_grace_copy, true);
  EXPECT_FALSE(state_.local_grace_copy || state_.grace_started_tick);
}

TEST_F(SnapshotApply, LowerTickClearsTicksOfTheOldClock) {
  state_.local_player_id = "p1";
  auto wreck = aircraft("ac-1");
  wreck.status.crashed = true;
  fly(5000, wreck);
  EXPECT_EQ(state_.local_crash_seen_tick, 5000u);
  fly(5100, wreck);
  EXPECT_EQ(state_.local_crash_seen_tick, 5000u);  // kept while still crashed
  apply_session_snapshot(state_, snapshot(5200, {member("p1")}, {}));
  EXPECT_EQ(state_.grace_started_tick, 5200u);
  EXPECT_FALSE(state_.local_crash_seen_tick);
  state_.last_bomb_release_tick = 5150;
  state_.spawn_retry_tick = 5230;
  state_.local_crash_seen_tick = 5190;

  // The server restarted: its clock is back at 10.
  apply_session_snapshot(state_, snapshot(10, {member("p1")}, {}));
  EXPECT_EQ(state_.tick, 10u);
  EXPECT_FALSE(state_.last_bomb_release_tick);
  EXPECT_FALSE(state_.spawn_retry_tick);
  EXPECT_FALSE(state_.local_crash_seen_tick);
  // The aircraft seen before the restart gets a fresh grace period.
  EXPECT_EQ(state_.grace_started_tick, 10u);
  EXPECT_TRUE(state_.local_grace_copy);
  fly(20, wreck);
  EXPECT_EQ(state_.local_crash_seen_tick, 20u);
  // A crash seen on the new clock is 240 ticks from the respawn prompt, not
  // 240 ticks after the old clock's value.
  state_.tick = 260;
  EXPECT_TRUE(local_crash_respawn_ready(state_));
}

TEST_F(SnapshotApply, TrailsGrowOnlyWithMovement) {
  for (int i = 0; i < 3; ++i) fly(100 + i, aircraft("ac-1", {1, 2, 3}));
  EXPECT_EQ(state_.aircraft_trails.at("ac-1").size(), 1u);
  for (int i = 0; i < 19; ++i) fly(200 + i, aircraft("ac-1", {i + 10, 0, 0}));
  const auto& trail = state_.aircraft_trails.at("ac-1");
  ASSERT_EQ(trail.size(), 18u);
  EXPECT_EQ(trail.front().x, 11);
  EXPECT_EQ(trail.back().x, 28);
  apply_session_snapshot(state_, snapshot(300, {}, {}));
  EXPECT_TRUE(state_.aircraft_trails.empty());
}

TEST_F(SnapshotApply, AmmoLedgerFollowsTheServerCounters) {
  state_.local_player_id = "p1";
  auto a = aircraft("ac-1");
  a.primary_ammo_remaining = 100;
  a.primary_fire_count = 40;
  fly(10, a);
  ASSERT_TRUE(state_.local_ammo);
  EXPECT_EQ(state_.local_ammo->shown_ammo, 100u);
  state_.local_ammo->pending_shot_ids = {3, 4, 5};

  a.primary_ammo_remaining = 99;
  a.primary_fire_count = 42;
  fly(11, a);
  EXPECT_EQ(state_.local_ammo->pending_shot_ids, (std::set<std::uint32_t>{5}));
  EXPECT_EQ(state_.local_ammo->shown_ammo, 98u);
  EXPECT_EQ(state_.local_ammo->last_primary_fire_count, 42u);
  EXPECT_EQ(state_.local_ammo->last_primary_ammo_remaining, 99u);

  a.primary_ammo_remaining = 120;  // rearmed
  fly(12, a);
  EXPECT_TRUE(state_.local_ammo->pending_shot_ids.empty());
  EXPECT_EQ(state_.local_ammo->shown_ammo, 120u);

  state_.local_ammo->pending_shot_ids = {1, 2, 3};
  state_.local_ammo->last_primary_ammo_remaining = 2;
  a.primary_ammo_remaining = 2;
  fly(13, a);
  EXPECT_EQ(state_.local_ammo->shown_ammo, 0u);  // more pending than left

  a.aircraft_id = "ac-2";
  a.primary_ammo_remaining = 50;
  fly(14, a);
  EXPECT_EQ(state_.local_ammo->aircraft_id, "ac-2");
  EXPECT_EQ(state_.local_ammo->shown_ammo, 50u);
  apply_session_snapshot(state_, snapshot(15, {member("p1")}, {}));
  EXPECT_FALSE(state_.local_ammo);  // the grace copy does not count
}

TEST_F(SnapshotApply, IgnitionWatchAndPrompt) {
  state_.local_player_id = "p1";
  auto a = aircraft("ac-1");
  state_.ignition_prompt_aircraft_id = "ac-1";
  fly(10, a);
  EXPECT_EQ(state_.ignition_prompt_aircraft_id, "ac-1");
  EXPECT_FALSE(state_.ignition_watch_aircraft_id);  // ignition never seen on

  a.ignition_on = true;
  fly(20, a);
  EXPECT_FALSE(state_.ignition_prompt_aircraft_id);
  EXPECT_EQ(state_.ignition_watch_aircraft_id, "ac-1");
  EXPECT_EQ(state_.ignition_on_since_tick, 20u);
  fly(30, a);
  EXPECT_EQ(state_.ignition_on_since_tick, 20u);
  a.ignition_on = false;
  fly(40, a);
  fly(50, a);
  EXPECT_EQ(state_.ignition_off_since_tick, 40u);
  a.ignition_on = true;
  fly(60, a);
  EXPECT_EQ(state_.ignition_on_since_tick, 60u);
  EXPECT_FALSE(state_.ignition_off_since_tick);
  a.is_spawned = false;
  fly(70, a);
  EXPECT_FALSE(state_.ignition_watch_aircraft_id || state_.ignition_on_since_tick || state_.ignition_off_since_tick);

  // The prompt goes when the local member is bound to another aircraft.
  state_.ignition_prompt_aircraft_id = "ac-1";
  apply_session_snapshot(state_, snapshot(80, {member("p1", "ac-2")}, {aircraft("ac-1"), aircraft("ac-2")}));
  EXPECT_FALSE(state_.ignition_prompt_aircraft_id);
}

TEST_F(SnapshotApply, MemberLabelsOverrideTheAircraftRecord) {
  auto s = snapshot(10,
                    {member("p1", "ac-1", "side_b"), member("p2", "ac-2", "side_c"), member("p0", "ac-3"),
                     member("pa", "ac-4", "side_a"), member("pb", "ac-4", "side_b")},
                    {aircraft("ac-1"), aircraft("ac-2"), aircraft("ac-3"), aircraft("ac-4")});
  s.aircraft[0].aircraft_type = protocol::AircraftFamily::FamilyC;
  apply_session_snapshot(state_, std::move(s));
  const auto& ac1 = state_.aircraft.at("ac-1");
  EXPECT_EQ(ac1.pilot_id, "p1");
  EXPECT_EQ(ac1.aircraft_type, protocol::AircraftFamily::Launch);
  EXPECT_EQ(ac1.aircraft_profile_id, "aircraft/type_b");
  EXPECT_EQ(state_.aircraft.at("ac-2").pilot_id, "server-pilot");  // unknown side: no label
  EXPECT_EQ(state_.aircraft.at("ac-3").pilot_id, "server-pilot");  // no side: no label
  EXPECT_EQ(state_.aircraft.at("ac-4").pilot_id, "pb");            // the later member wins
  EXPECT_EQ(state_.aircraft.at("ac-4").aircraft_profile_id, "aircraft/type_b");
  EXPECT_EQ(state_.presentation.tracks.at("ac-1").samples.back().snapshot.pilot_id, "p1");

  // Buffered samples and presented records follow a relabel.
  state_.presented_aircraft["ac-1"] = aircraft("ac-1");
  state_.members.at("p1").player_id = "renamed";
  state_.members.at("p1").side_id = "side_a";
  refresh_aircraft_labels(state_);
  EXPECT_EQ(state_.presented_aircraft.at("ac-1").pilot_id, "renamed");
  EXPECT_EQ(state_.presented_aircraft.at("ac-1").aircraft_profile_id, "aircraft/type_a");
  EXPECT_EQ(state_.presentation.tracks.at("ac-1").samples.back().snapshot.aircraft_profile_id, "aircraft/type_a");
}

}  // namespace
}  // namespace tavu::state::testing
