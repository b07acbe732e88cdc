// The record as constructed, its two baselines, the replay-jump reset and
// the population counts.
#include <type_traits>

#include "client/state/client_state.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

static_assert(!std::is_copy_constructible_v<ClientState>);
static_assert(std::is_nothrow_move_constructible_v<ClientState>);

using ClientStateRecord = StateTest;

TEST_F(ClientStateRecord, NewRecordHoldsItsInitialValues) {
  const ClientState s = new_client_session_state("ace", "local_default", "/tmp/b");
  EXPECT_EQ(s.callsign, "ace");
  EXPECT_EQ(s.bundle_source, "local_default");
  EXPECT_EQ(s.bundle_root, "/tmp/b");
  EXPECT_EQ(s.status_text, "connecting");
  EXPECT_EQ(s.status_tick, 0u);
  EXPECT_EQ(s.tick, 0u);
  EXPECT_EQ(s.feed_limit, 96u);
  EXPECT_EQ(s.next_local_shot_id, 1u);
  EXPECT_EQ(s.primary_fire_accumulator, Duration(83'333'333));
  EXPECT_EQ(s.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(s.presentation.settings.delay_ms, 83u);
  EXPECT_EQ(s.presentation.settings.max_extrapolation, std::chrono::milliseconds(50));
  EXPECT_TRUE(s.presentation.settings.dynamic_lod);
  EXPECT_TRUE(s.presentation.settings.extrapolation);
  EXPECT_TRUE(std::holds_alternative<presentation::TraceTargetOff>(s.presentation.trace_target));
  EXPECT_FALSE(s.presentation_delay);
  EXPECT_FALSE(s.presentation_config);
  EXPECT_EQ(s.local_correction.correction_mode, presentation::kCorrectionInactive);
  EXPECT_EQ(s.world, protocol::WorldRuntimeSnapshot{});
  EXPECT_EQ(s.ownship_sample_stats, OwnshipSampleStats{});
  EXPECT_EQ(s.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::AuthoritativeNoPrediction);
  EXPECT_TRUE(s.members.empty() && s.member_stats.empty() && s.aircraft.empty() && s.aircraft_update_ticks.empty() &&
              s.aircraft_trails.empty() && s.remote_weapon_counts.empty() && s.feed.empty() &&
              s.leaderboard_rows.empty() && s.local_shot_visuals.empty() && s.bomb_impact_markers.empty() &&
              s.smoke_puffs.empty() && s.crash_plumes.empty() && s.deferred_presentation_events.empty() &&
              s.smoke_emission_counters.empty() && s.deferred_weapon_events.empty() &&
              s.structural_strike_keys.empty() && s.ground_contact_latches.empty() && s.pending_inputs.empty() &&
              s.presentation.tracks.empty() && s.presented_aircraft.empty() && s.presented_trails.empty() &&
              s.audio_cues.empty());
  EXPECT_FALSE(s.local_player_id || s.session_id || s.local_grace_copy || s.grace_started_tick ||
               s.local_crash_seen_tick || s.ignition_prompt_aircraft_id || s.local_ammo || s.server_handle ||
               s.spawn_retry_tick || s.kill_marker_tick || s.damage_in_indicator || s.hit_out_indicator ||
               s.last_bomb_release_tick || s.acknowledged_input_seq || s.latest_sent_input_seq || s.predicted_ownship ||
               s.ownship_anchor || s.focus_aircraft_id || s.last_ownship_sample);
  EXPECT_EQ(session_population_counts(s), SessionPopulationCounts{});
}

TEST_F(ClientStateRecord, TraceSelectionReplacesTargetAndClearsTraceTexts) {
  state_.presentation.trace_auto_aircraft = "ac-1";
  state_.presentation.trace_record = presentation::PresentationTraceRecord{};
  set_session_labels(state_, std::string("ac-7"));
  EXPECT_EQ(std::get<std::string>(state_.presentation.trace_target), "ac-7");
  EXPECT_FALSE(state_.presentation.trace_auto_aircraft);
  EXPECT_FALSE(state_.presentation.trace_record);
  set_presentation_trace_target(state_, presentation::TraceTargetAutomatic{});
  EXPECT_TRUE(std::holds_alternative<presentation::TraceTargetAutomatic>(state_.presentation.trace_target));
}

TEST_F(ClientStateRecord, RemoteWeaponBaselineLeavesOutTheLocalAircraft) {
  auto a = aircraft("ac-1");
  a.primary_fire_count = 7;
  a.secondary_release_count = 2;
  put(state_, a);
  put(state_, aircraft("ac-2"));
  rebuild_remote_weapon_counts(state_);
  ASSERT_EQ(state_.remote_weapon_counts.size(), 2u);
  EXPECT_EQ(state_.remote_weapon_counts.at("ac-1"), std::pair(7u, 2u));

  state_.local_player_id = "p1";
  put(state_, member("p1", "ac-1"));
  rebuild_remote_weapon_counts(state_);
  ASSERT_EQ(state_.remote_weapon_counts.size(), 1u);
  EXPECT_TRUE(state_.remote_weapon_counts.contains("ac-2"));
}

TEST_F(ClientStateRecord, GroundContactBaselineLatchesAircraftOnTheGround) {
  auto grounded = aircraft("ac-1");
  grounded.ground_contact_probe_mask = 3;
  put(state_, grounded);
  put(state_, aircraft("ac-2"));
  state_.ground_contact_latches["gone"] = GroundContactLatch{true, 1};
  rebuild_ground_contact_latches(state_);
  ASSERT_EQ(state_.ground_contact_latches.size(), 2u);
  EXPECT_EQ(state_.ground_contact_latches.at("ac-1"), (GroundContactLatch{true, 3}));
  EXPECT_EQ(state_.ground_contact_latches.at("ac-2"), (GroundContactLatch{false, 0}));
}

TEST_F(ClientStateRecord, ResetSessionListsDropsTransientListsOnly) {
  auto a = aircraft("ac-1");
  a.primary_fire_count = 5;
  put(state_, a);
  put(state_, member("p1", "ac-1"));
  state_.feed.push_back(FeedEntry{"k", "t", 0, 2, FeedEntryKind::Game});
  state_.smoke_puffs.resize(3);
  state_.crash_plumes.resize(1);
  state_.local_shot_visuals.resize(2);
  state_.bomb_impact_markers.resize(2);
  state_.weapon_visual_step_accumulator = Duration(5);
  state_.deferred_weapon_events.push_back(DeferredWeaponEvent{"ac-1", 3, 1, 0, protocol::WeaponSlot::Primary});
  state_.deferred_presentation_events.push_back(AircraftCrash{"ac-1", 3});
  state_.audio_cues.push_back(AudioCue{4, 0});

  reset_session_lists(state_);
  EXPECT_TRUE(state_.local_shot_visuals.empty() && state_.bomb_impact_markers.empty() &&
              state_.deferred_weapon_events.empty() && state_.deferred_presentation_events.empty() &&
              state_.audio_cues.empty());
  EXPECT_EQ(state_.weapon_visual_step_accumulator, Duration(0));
  EXPECT_EQ(state_.aircraft.size(), 1u);
  EXPECT_EQ(state_.members.size(), 1u);
  EXPECT_EQ(state_.feed.size(), 1u);
  EXPECT_EQ(state_.smoke_puffs.size(), 3u);
  EXPECT_EQ(state_.crash_plumes.size(), 1u);
  EXPECT_EQ(state_.remote_weapon_counts.at("ac-1"), std::pair(5u, 0u));
  EXPECT_EQ(state_.ground_contact_latches.size(), 1u);
}

TEST_F(ClientStateRecord, PopulationCountsCountFlagsAndLists) {
  auto wreck = aircraft("ac-1");
  wreck.status.crashed = true;
  wreck.status.smoke_present = true;
  auto smoking = aircraft("ac-2");
  smoking.status.smoke_present = true;
  put(state_, wreck);
  put(state_, smoking);
  put(state_, aircraft("ac-3"));
  state_.smoke_puffs.resize(4);
  state_.crash_plumes.resize(1);
  state_.local_shot_visuals.resize(5);
  state_.bomb_impact_markers.resize(6);
  EXPECT_EQ(session_population_counts(state_), (SessionPopulationCounts{3, 2, 1, 4, 1, 5, 6}));
}

TEST_F(ClientStateRecord, MovedRecordKeepsItsSinks) {
  ClientState moved = std::move(state_);
  moved.event_sink("line");
  ASSERT_EQ(env_->lines.size(), 1u);
  EXPECT_EQ(env_->lines[0], "line");
}

}  // namespace
}  // namespace tavu::state::testing
