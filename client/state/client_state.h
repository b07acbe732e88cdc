#pragma once
// The main thread's whole view of the game session: the authoritative
// members, aircraft and world, the feed and status, the local player's sent
// inputs and shots, effects, queued sound cues, and the prediction and
// presentation state. One per client run; never copied, passed by reference.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/presentation/ownship_pose_source.h"
#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/combat_signal.h"
#include "client/protocol/control_input_state.h"
#include "client/protocol/server_notices.h"
#include "client/protocol/session_member.h"
#include "client/protocol/strike_events.h"
#include "client/protocol/world_runtime_snapshot.h"
#include "support/env.h"

namespace tavu::state {

using presentation::Duration;
using protocol::AircraftSnapshot;
using protocol::FixedVec3;
using protocol::SessionMemberSnapshot;

// Where the state writes its event lines (attribution trace, chat lines);
// one line without its line feed per call.
using EventLineSink = std::function<void(std::string_view)>;

// ---- feed ----------------------------------------------------------------

enum class FeedEntryKind : std::uint8_t {
  GlobalChat = 0,
  TeamChat = 1,
  Game = 2,
  Warning = 3,
  Server = 4,
  Neutral = 5
};

inline constexpr std::uint8_t kFeedChannelGlobal = 0;
inline constexpr std::uint8_t kFeedChannelTeam = 1;
inline constexpr std::uint8_t kFeedChannelNone = 2;

struct FeedEntry {
  std::string key;
  std::string text;
  std::uint32_t tick = 0;
  std::uint8_t channel = kFeedChannelNone;
  FeedEntryKind kind = FeedEntryKind::Game;

  friend bool operator==(const FeedEntry&, const FeedEntry&) = default;
};

// ---- local weapons -------------------------------------------------------

struct LocalAmmoLedger {
  std::string aircraft_id;
  std::set<std::uint32_t> pending_shot_ids;
  std::uint32_t last_primary_fire_count = 0;
  std::uint16_t shown_ammo = 0;
  std::uint16_t last_primary_ammo_remaining = 0;

  friend bool operator==(const LocalAmmoLedger&, const LocalAmmoLedger&) = default;
};

enum class ShotFlightState : std::uint8_t { HitAircraft = 0, HitGround = 1, InFlight = 2 };

struct LocalShotVisual {
  std::optional<std::string> owner_aircraft_id;
  std::optional<FixedVec3> presented_origin;
  std::optional<FixedVec3> presented_velocity;
  std::optional<std::uint32_t> client_shot_id;
  FixedVec3 origin;
  FixedVec3 previous;
  FixedVec3 current;
  FixedVec3 velocity;
  std::uint32_t age = 0;
  protocol::WeaponSlot weapon = protocol::WeaponSlot::Primary;
  ShotFlightState flight_state = ShotFlightState::InFlight;
  std::uint8_t linger = 0;
};

struct BombImpactMarker {
  FixedVec3 point;
  std::uint8_t age = 0;
};

inline constexpr std::size_t kBombImpactMarkerLimit = 32;

// ---- damage indicators ---------------------------------------------------

struct DamageIndicator {
  std::uint32_t amount = 0;
  std::uint32_t last_tick = 0;
  std::uint32_t hold_ticks = 0;
  bool outgoing = false;

  friend bool operator==(const DamageIndicator&, const DamageIndicator&) = default;
};

// ---- effects -------------------------------------------------------------

enum class SmokePuffKind : std::uint8_t { DamageTrail = 0, FatalTrail = 1, Wreck = 2, CrashBurst = 3 };

struct SmokePuff {
  FixedVec3 position;
  std::uint32_t age = 0;
  std::uint32_t lifetime = 0;
  std::uint32_t seed = 0;
  std::int32_t rise_rate = 0;
  std::int32_t rise_remainder = 0;
  std::uint16_t base_size = 0;
  std::uint16_t size = 0;
  std::uint16_t shade_rate = 0;
  std::uint8_t base_shade = 0;
  std::uint8_t shade = 0;
  SmokePuffKind kind = SmokePuffKind::DamageTrail;
};

inline constexpr std::size_t kSmokePuffLimit = 540;

struct CrashPlume {
  std::optional<std::string> label;
  FixedVec3 position;
  std::uint32_t age = 0;
  std::uint32_t countdown = 0;
};

// Remote weapon fire held back for the presentation delay.
struct DeferredWeaponEvent {
  std::string aircraft_id;
  std::uint32_t tick = 0;
  std::uint32_t shot_count = 0;
  std::uint32_t first_count = 0;
  protocol::WeaponSlot weapon = protocol::WeaponSlot::Primary;
};

// Visual effects of remote aircraft held back for the presentation delay.
struct SmokeEmission {
  std::string aircraft_id;
  std::uint32_t tick = 0;
  std::int32_t height_above_ground_mm = 0;
  bool fatal = false;
};
struct AircraftCrash {
  std::string aircraft_id;
  std::uint32_t tick = 0;
};
struct ProjectileResolution {
  protocol::ProjectileResolvedSignal signal;
  std::uint32_t tick = 0;
};
struct StructuralStrike {
  protocol::StructuralStrikeEvent event;
  std::uint32_t tick = 0;
  std::uint8_t flags = 0;
};
using DeferredPresentationEvent = std::variant<SmokeEmission, AircraftCrash, ProjectileResolution, StructuralStrike>;

// The names the presentation pass uses for the two held-back queues' entries.
using PendingFireEvent = DeferredWeaponEvent;
using PendingPresentationEvent = DeferredPresentationEvent;

// The aircraft a held-back event belongs to.
const std::string& deferred_event_aircraft_id(const DeferredPresentationEvent& event);
std::uint32_t deferred_event_tick(const DeferredPresentationEvent& event);

struct GroundContactLatch {
  bool latched = false;
  std::uint8_t previous_mask = 0;

  friend bool operator==(const GroundContactLatch&, const GroundContactLatch&) = default;
};

// ---- sound cues ----------------------------------------------------------

struct AudioCue {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;

  friend bool operator==(const AudioCue&, const AudioCue&) = default;
};
using WorldSoundEvent = AudioCue;

inline constexpr std::uint32_t kCueWheelContact = 0;
inline constexpr std::uint32_t kCueBombLoaded = 1;
inline constexpr std::uint32_t kCueBombExplosion = 2;
inline constexpr std::uint32_t kCueStructuralStrike = 3;
inline constexpr std::uint32_t kCueImpact = 4;
inline constexpr std::uint32_t kCueLocalKill = 5;
inline constexpr std::uint32_t kCueLocalDeath = 6;
inline constexpr std::uint32_t kCueLocalCrash = 7;
inline constexpr std::uint32_t kCueOtherCrash = 8;
inline constexpr std::uint32_t kCueOtherBombRelease = 9;
inline constexpr std::uint32_t kCueBombDropEnd = 10;

// ---- sent inputs and ownship samples --------------------------------------

struct PendingInput {
  std::string aircraft_id;
  std::uint32_t input_seq = 0;
  protocol::ControlInputState controls;

  friend bool operator==(const PendingInput&, const PendingInput&) = default;
};

inline constexpr std::size_t kPendingInputLimit = 180;

using presentation::OwnshipPoseSource;

struct OwnshipSampleStats {
  std::optional<std::uint32_t> ownship_latest_sent_seq;
  std::optional<std::uint32_t> ownship_latest_acked_seq;
  std::optional<std::uint32_t> ownship_authoritative_pose_age_ms;
  std::optional<std::uint32_t> ownship_visual_pose_age_ms;
  std::uint32_t ownship_pending_sent_inputs = 0;
  std::uint32_t ownship_tail_lead_ms = 0;
  std::uint32_t ownship_tail_steps = 0;
  std::uint32_t ownship_frames_since_pose_changed = 0;
  std::uint32_t ownship_visual_delta_pos_mm = 0;
  std::uint32_t ownship_visual_delta_attitude_mdeg = 0;
  std::uint32_t ownship_visual_delta_rotation_mdeg = 0;
  std::uint32_t ownship_subtick_eff_age_us = 0;
  std::uint32_t ownship_subtick_residual_mdeg = 0;
  std::uint32_t ownship_subtick_residual_mm = 0;
  bool free_running_ownship = false;
  bool ownship_tail_capped = false;
  bool ownship_orientation_basis = false;
  bool ownship_subtick_reanchored = false;
  OwnshipPoseSource ownship_pose_source = OwnshipPoseSource::AuthoritativeNoPrediction;

  friend bool operator==(const OwnshipSampleStats&, const OwnshipSampleStats&) = default;
};

// ---- the record ----------------------------------------------------------

struct ClientState {
  ClientState(std::string callsign, std::string bundle_source, std::filesystem::path bundle_root);
  ClientState(ClientState&&) noexcept;
  ClientState& operator=(ClientState&&) noexcept;
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;
  ~ClientState();

  // Run labels.
  std::string callsign;
  std::string bundle_source;
  std::filesystem::path bundle_root;

  // Where switches are read and event lines go; tests replace both.
  support::EnvLookup env;
  EventLineSink event_sink;

  // Session view.
  protocol::WorldRuntimeSnapshot world;
  std::optional<std::string> session_id;
  std::optional<std::string> local_player_id;
  std::uint32_t tick = 0;
  presentation::TextKeyMap<SessionMemberSnapshot> members;
  presentation::TextKeyMap<protocol::SessionMemberStatsSnapshot> member_stats;
  presentation::TextKeyMap<AircraftSnapshot> aircraft;
  presentation::TextKeyMap<std::uint32_t> aircraft_update_ticks;
  presentation::TextKeyMap<std::vector<FixedVec3>> aircraft_trails;
  presentation::TextKeyMap<std::pair<std::uint32_t, std::uint32_t>> remote_weapon_counts;
  std::optional<AircraftSnapshot> local_grace_copy;
  std::optional<std::uint32_t> grace_started_tick;
  std::optional<std::uint32_t> local_crash_seen_tick;
  std::optional<std::string> ignition_prompt_aircraft_id;
  std::optional<std::string> ignition_watch_aircraft_id;
  std::optional<std::uint32_t> ignition_on_since_tick;
  std::optional<std::uint32_t> ignition_off_since_tick;
  std::optional<LocalAmmoLedger> local_ammo;

  // Status.
  std::string status_text = "connecting";
  std::uint32_t status_tick = 0;

  // Feed.
  std::deque<FeedEntry> feed;
  std::uint64_t feed_limit = 96;
  std::uint64_t feed_scroll = 0;
  std::uint32_t feed_last_push_tick = 0;
  bool feed_hidden = false;
  bool feed_expanded = false;
  // Run-wide count behind the ":{n}" that keeps a colliding local line.
  std::uint64_t feed_key_suffix_counter = 0;

  // Reliable messages.
  std::vector<protocol::LeaderboardRow> leaderboard_rows;
  std::optional<std::string> server_handle;
  std::optional<std::uint32_t> spawn_retry_tick;

  // Damage indicators.
  std::optional<std::uint32_t> kill_marker_tick;
  std::optional<DamageIndicator> damage_in_indicator;
  std::optional<DamageIndicator> hit_out_indicator;
  std::uint32_t hit_flash_countdown = 0;

  // Local weapons.
  std::vector<LocalShotVisual> local_shot_visuals;
  std::vector<BombImpactMarker> bomb_impact_markers;
  std::optional<std::uint32_t> last_bomb_release_tick;
  Duration primary_fire_accumulator{83'333'333};
  Duration weapon_visual_step_accumulator{0};
  std::uint32_t next_local_shot_id = 1;
  bool primary_trigger_was_held = false;

  // Effects.
  std::vector<SmokePuff> smoke_puffs;
  std::vector<CrashPlume> crash_plumes;
  std::deque<DeferredPresentationEvent> deferred_presentation_events;
  presentation::TextKeyMap<std::uint32_t> smoke_emission_counters;

  // Movement updates.
  std::deque<DeferredWeaponEvent> deferred_weapon_events;
  std::optional<std::uint32_t> acknowledged_input_seq;
  std::optional<std::uint32_t> input_ack_tick;
  std::uint32_t inputs_acknowledged_last = 0;
  std::uint32_t session_reset_count = 0;

  // Replicated updates.
  presentation::TextKeySet structural_strike_keys;

  // Ground contact.
  presentation::TextKeyMap<GroundContactLatch> ground_contact_latches;

  // Queries: the aircraft the replay viewer follows.
  std::optional<std::string> focus_aircraft_id;

  // Sent inputs and ownship samples.
  std::deque<PendingInput> pending_inputs;
  std::optional<std::uint32_t> latest_sent_input_seq;
  std::uint32_t local_prediction_dropped = 0;
  std::optional<AircraftSnapshot> last_ownship_sample;
  OwnshipSampleStats ownship_sample_stats;

  // Presentation and prediction.
  presentation::PresentationStore presentation;
  std::optional<presentation::PresentationSmoothing> presentation_config;
  std::optional<AircraftSnapshot> prediction_base;
  presentation::LocalCorrection local_correction;
  presentation::LocalCorrectionStats local_correction_stats;
  presentation::OwnshipSubtickStats ownship_subtick;
  std::optional<presentation::OwnshipAnchor> ownship_anchor;
  std::optional<presentation::LocalPresentationSample> local_presentation_sample;
  std::optional<AircraftSnapshot> predicted_ownship;
  std::optional<Duration> presentation_delay;
  presentation::TextKeyMap<AircraftSnapshot> presented_aircraft;
  presentation::TextKeyMap<std::vector<FixedVec3>> presented_trails;

  // Sound cues, taken whole by the main loop once per frame.
  std::vector<AudioCue> audio_cues;
};

ClientState new_client_session_state(std::string callsign, std::string bundle_source,
                                     std::filesystem::path bundle_root);

// Stores the presentation trace selection and clears the two trace texts.
void set_presentation_trace_target(ClientState& state, presentation::PresentationTraceTarget target);
inline void set_session_labels(ClientState& state, presentation::PresentationTraceTarget target) {
  set_presentation_trace_target(state, std::move(target));
}

// Baselines that keep the next update from showing fire or touchdowns that
// happened before it.
void rebuild_remote_weapon_counts(ClientState& state);
void rebuild_ground_contact_latches(ClientState& state);

// After a replay jump: drops what the jump left in the local lists.
void reset_session_lists(ClientState& state);

// The damage-in flash, hit-out flash and kill marker all go off.
void clear_damage_indicators(ClientState& state);

struct SessionPopulationCounts {
  std::uint32_t aircraft = 0;
  std::uint32_t smoke_aircraft = 0;
  std::uint32_t crashed_aircraft = 0;
  std::uint32_t smoke_puffs = 0;
  std::uint32_t crash_plumes = 0;
  std::uint32_t projectiles = 0;
  std::uint32_t bomb_decals = 0;

  friend bool operator==(const SessionPopulationCounts&, const SessionPopulationCounts&) = default;
};

SessionPopulationCounts session_population_counts(const ClientState& state);

// The pose source of the last ownship sample.
inline OwnshipPoseSource last_pose_source(const ClientState& state) {
  return state.ownship_sample_stats.ownship_pose_source;
}

// Writes one event line through the state's sink.
void write_state_event_line(const ClientState& state, std::string_view line);

}  // namespace tavu::state
