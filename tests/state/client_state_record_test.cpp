// The record as constructed, its two baselines, the replay-jump reset and
// the population counts.
#include <type_traits>

#include "client/state/client_state.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// Duplicating a ClientState must not compile, and handing it over must not throw, so a move cannot
// stop halfway and leave the record split between two objects.
static_assert(!std::is_copy_constructible_v<ClientState>);
static_assert(std::is_nothrow_move_constructible_v<ClientState>);

using ClientStateRecord = StateTest;

TEST_F(ClientStateRecord, NewRecordHoldsItsInitialValues) {
  const ClientState s = new_client_session_state("ace", "local_default", "/tmp/b");
  const StateServices services;
  EXPECT_EQ(s.session.callsign, "ace");
  EXPECT_EQ(s.session.bundle_source, "local_default");
  EXPECT_EQ(s.session.bundle_root, "/tmp/b");
  EXPECT_EQ(s.session.status_text, "connecting");
  EXPECT_EQ(s.session.status_tick, 0u);
  EXPECT_EQ(s.session.tick, 0u);
  EXPECT_EQ(s.feed.limit, 96u);
  EXPECT_EQ(s.weapons.next_local_shot_id, 1u);
  EXPECT_EQ(s.weapons.primary_fire_accumulator, Duration(83'333'333));
  EXPECT_EQ(s.weapons.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(s.presentation.store.settings.delay_ms, 83u);
  EXPECT_EQ(s.presentation.store.settings.max_extrapolation, std::chrono::milliseconds(50));
  EXPECT_TRUE(s.presentation.store.settings.dynamic_lod);
  EXPECT_TRUE(s.presentation.store.settings.extrapolation);
  EXPECT_TRUE(std::holds_alternative<presentation::TraceTargetOff>(s.presentation.store.trace_target));
  EXPECT_FALSE(s.presentation.delay);
  EXPECT_FALSE(s.presentation.config);
  EXPECT_EQ(s.ownship.local_correction.correction_mode, presentation::kCorrectionInactive);
  EXPECT_EQ(s.session.world, protocol::WorldRuntimeSnapshot{});
  EXPECT_EQ(s.ownship.ownship_sample_stats, OwnshipSampleStats{});
  // The comparison above only ties the record to a default-constructed OwnshipSampleStats. This
  // line pins what that default says about the pose source, so changing the default cannot pass
  // unnoticed.
  EXPECT_EQ(s.ownship.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::AuthoritativeNoPrediction);
  EXPECT_TRUE(s.session.members.empty() && s.session.member_stats.empty() && s.fleet.aircraft.empty() &&
              s.fleet.aircraft_update_ticks.empty() && s.fleet.aircraft_trails.empty() &&
              s.fleet.remote_weapon_counts.empty() && s.feed.entries.empty() && s.session.leaderboard_rows.empty() &&
              s.weapons.local_shot_visuals.empty() && s.weapons.bomb_impact_markers.empty() &&
              s.effects.smoke_puffs.empty() && s.effects.crash_plumes.empty() &&
              s.effects.deferred_presentation_events.empty() && s.effects.smoke_emission_counters.empty() &&
              s.effects.deferred_weapon_events.empty() && s.fleet.structural_strike_keys.empty() &&
              s.fleet.ground_contact_latches.empty() && s.ownship.sent_inputs.entries.empty() &&
              s.presentation.store.tracks.empty() && s.presentation.aircraft.empty() && s.presentation.trails.empty() &&
              services.audio_cues.empty());
  // The chain asks whether a value is present, not what it is: an optional tick holding 0 would
  // count as set and fail.
  EXPECT_FALSE(s.session.local_player_id || s.session.session_id || s.fleet.local_grace_copy ||
               s.fleet.grace_started_tick || s.fleet.local_crash_seen_tick || s.fleet.ignition_prompt_aircraft_id ||
               s.weapons.local_ammo || s.session.server_handle || s.session.spawn_retry_tick ||
               s.weapons.kill_marker_tick || s.weapons.damage_in_indicator || s.weapons.hit_out_indicator ||
               s.weapons.last_bomb_release_tick || s.ownship.acknowledged_input_seq ||
               s.ownship.latest_sent_input_seq || s.ownship.predicted_ownship || s.ownship.ownship_anchor ||
               s.session.focus_aircraft_id || s.ownship.last_ownship_sample);
  EXPECT_EQ(session_population_counts(s.fleet, s.weapons, s.effects), SessionPopulationCounts{});
}

TEST_F(ClientStateRecord, TraceSelectionReplacesTargetAndClearsTraceTexts) {
  // Both trace fields are filled first, because an already empty optional would pass the checks
  // below even if the setter never cleared it.
  state_.presentation.store.trace_auto_aircraft = "ac-1";
  state_.presentation.store.trace_record = presentation::PresentationTraceRecord{};
  set_session_labels(state_.presentation, std::string("ac-7"));
  EXPECT_EQ(std::get<std::string>(state_.presentation.store.trace_target), "ac-7");
  EXPECT_FALSE(state_.presentation.store.trace_auto_aircraft);
  EXPECT_FALSE(state_.presentation.store.trace_record);
  set_presentation_trace_target(state_.presentation, presentation::TraceTargetAutomatic{});
  EXPECT_TRUE(std::holds_alternative<presentation::TraceTargetAutomatic>(state_.presentation.store.trace_target));
}

TEST_F(ClientStateRecord, RemoteWeaponBaselineLeavesOutTheLocalAircraft) {
  auto a = aircraft("ac-1");
  a.primary_fire_count = 7;
  a.secondary_release_count = 2;
  put(state_, a);
  put(state_, aircraft("ac-2"));
  // No local player is set yet, so nothing identifies a local aircraft and both aircraft get a
  // baseline. The pair is primary count first, secondary second: 7 and 2 for ac-1.
  rebuild_remote_weapon_counts(state_.fleet, state_.session);
  ASSERT_EQ(state_.fleet.remote_weapon_counts.size(), 2u);
  EXPECT_EQ(state_.fleet.remote_weapon_counts.at("ac-1"), std::pair(7u, 2u));

  // The local aircraft is found in two steps: local_player_id names member p1, and that member
  // names ac-1. With both in place the rebuild can leave it out.
  state_.session.local_player_id = "p1";
  put(state_, member("p1", "ac-1"));
  // The earlier rebuild had stored ac-1, so a size of 1 now also proves that rebuilding discards
  // old entries and does not merge into them.
  rebuild_remote_weapon_counts(state_.fleet, state_.session);
  ASSERT_EQ(state_.fleet.remote_weapon_counts.size(), 1u);
  EXPECT_TRUE(state_.fleet.remote_weapon_counts.contains("ac-2"));
}

TEST_F(ClientStateRecord, GroundContactBaselineLatchesAircraftOnTheGround) {
  auto grounded = aircraft("ac-1");
  grounded.ground_contact_probe_mask = 3;
  put(state_, grounded);
  put(state_, aircraft("ac-2"));
  // This latch belongs to no aircraft in the fleet. The size check after the rebuild fails if such
  // leftovers survive.
  state_.fleet.ground_contact_latches["gone"] = GroundContactLatch{true, 1};
  rebuild_ground_contact_latches(state_.fleet);
  ASSERT_EQ(state_.fleet.ground_contact_latches.size(), 2u);
  // An aircraft that already stands on the ground starts latched; otherwise the next update could
  // take its old contact for a fresh touchdown.
  EXPECT_EQ(state_.fleet.ground_contact_latches.at("ac-1"), (GroundContactLatch{true, 3}));
  EXPECT_EQ(state_.fleet.ground_contact_latches.at("ac-2"), (GroundContactLatch{false, 0}));
}

TEST_F(ClientStateRecord, ResetSessionListsDropsTransientListsOnly) {
  auto a = aircraft("ac-1");
  a.primary_fire_count = 5;
  put(state_, a);
  // The member points at ac-1, but local_player_id stays unset, so ac-1 is still treated as remote
  // and appears in the rebuilt weapon counts.
  put(state_, member("p1", "ac-1"));
  state_.feed.entries.push_back(FeedEntry{"k", "t", 0, 2, FeedEntryKind::Game});
  state_.effects.smoke_puffs.resize(3);
  state_.effects.crash_plumes.resize(1);
  state_.weapons.local_shot_visuals.resize(2);
  state_.weapons.bomb_impact_markers.resize(2);
  state_.weapons.weapon_visual_step_accumulator = Duration(5);
  state_.effects.deferred_weapon_events.push_back(DeferredWeaponEvent{"ac-1", 3, 1, 0, protocol::WeaponSlot::Primary});
  state_.effects.deferred_presentation_events.push_back(AircraftCrash{"ac-1", 3});
  services_.audio_cues.push_back(AudioCue{4, 0});

  reset_session_lists(state_.weapons, state_.effects, state_.fleet, state_.session, services_);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty() && state_.weapons.bomb_impact_markers.empty() &&
              state_.effects.deferred_weapon_events.empty() && state_.effects.deferred_presentation_events.empty() &&
              services_.audio_cues.empty());
  EXPECT_EQ(state_.weapons.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(state_.fleet.aircraft.size(), 1u);
  EXPECT_EQ(state_.session.members.size(), 1u);
  EXPECT_EQ(state_.feed.entries.size(), 1u);
  // Smoke and plumes share the effects group with the deferred events but outlive the reset, so
  // the group cannot simply be replaced by a new one.
  EXPECT_EQ(state_.effects.smoke_puffs.size(), 3u);
  EXPECT_EQ(state_.effects.crash_plumes.size(), 1u);
  // The reset also rebuilds both baselines from the aircraft that stay. The 5 shots already fired
  // become the starting count, so a later detection reports only shots beyond them.
  EXPECT_EQ(state_.fleet.remote_weapon_counts.at("ac-1"), std::pair(5u, 0u));
  EXPECT_EQ(state_.fleet.ground_contact_latches.size(), 1u);
}

TEST_F(ClientStateRecord, PopulationCountsCountFlagsAndLists) {
  auto wreck = aircraft("ac-1");
  // ac-1 carries both flags, ac-2 only smoke and ac-3 none. That gives 3 aircraft, 2 smoking and 1
  // crashed, so one aircraft may count in two categories.
  wreck.status.crashed = true;
  wreck.status.smoke_present = true;
  auto smoking = aircraft("ac-2");
  smoking.status.smoke_present = true;
  put(state_, wreck);
  put(state_, smoking);
  put(state_, aircraft("ac-3"));
  state_.effects.smoke_puffs.resize(4);
  state_.effects.crash_plumes.resize(1);
  state_.weapons.local_shot_visuals.resize(5);
  state_.weapons.bomb_impact_markers.resize(6);
  // The last four values follow the resized lists. The braces fill fields by position, so
  // reordering the struct changes what is compared.
  EXPECT_EQ(session_population_counts(state_.fleet, state_.weapons, state_.effects),
            (SessionPopulationCounts{3, 2, 1, 4, 1, 5, 6}));
}

TEST_F(ClientStateRecord, MovedServicesKeepTheirSink) {
  // The sink travels with the move and still writes to env_, which the test holds separately.
  StateServices moved = std::move(services_);
  write_state_event_line(moved, "line");
  ASSERT_EQ(env_->lines.size(), 1u);
  EXPECT_EQ(env_->lines[0], "line");
}

}  // namespace
}  // namespace tavu::state::testing
