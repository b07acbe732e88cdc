#pragma once
// The records that prediction and presentation smoothing keep inside the
// session state: settings, the per-aircraft sample tracks, the ownship anchor
// and correction blend with their statistics, and the per-update timing
// record. Only their constructed values live here; the operations that fill
// them are in the files beside this one and in client/state.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/state_values.h"
#include "client/protocol/tick_time.h"

namespace tavu::presentation {

// Maps and sets keyed by text, ordered byte by byte; lookups take views.
template <class V>
using TextKeyMap = std::map<std::string, V, std::less<>>;
using TextKeySet = std::set<std::string, std::less<>>;

// A non-negative time span; frame times are spans from the loop's first instant.
using Duration = protocol::Duration;

struct PresentationSmoothing {
  Duration max_extrapolation = std::chrono::milliseconds(50);
  std::uint32_t delay_ms = 83;
  bool dynamic_lod = true;
  bool extrapolation = true;

  friend bool operator==(const PresentationSmoothing&, const PresentationSmoothing&) = default;
};

// Which aircraft the presentation trace follows: none, the one chosen
// automatically, or a given aircraft id.
struct TraceTargetOff {
  friend bool operator==(const TraceTargetOff&, const TraceTargetOff&) = default;
};
struct TraceTargetAutomatic {
  friend bool operator==(const TraceTargetAutomatic&, const TraceTargetAutomatic&) = default;
};
using PresentationTraceTarget = std::variant<TraceTargetOff, TraceTargetAutomatic, std::string>;

// One received state of an aircraft, stamped with the tick of its update.
struct TrackSample {
  std::string aircraft_id;
  protocol::AircraftSnapshot snapshot;
  std::uint32_t tick = 0;
};

inline constexpr std::size_t kTrackSampleLimit = 32;

// Sample ticks strictly increase from front to back; at most 32 samples.
struct PresentationTrack {
  std::optional<double> presented_tick;
  std::deque<TrackSample> samples;
  std::optional<std::uint32_t> delay_ticks;
  std::optional<std::uint32_t> semantic_reset_tick;
};

enum class PresentationTier : std::uint8_t { Near, Medium, Far };
enum class PresentationMode : std::uint8_t { Interpolating, Extrapolating, Holding, StaleHidden, None };

// One traced aircraft in one frame.
struct PresentationTraceRecord {
  std::string aircraft;
  std::optional<std::uint32_t> oldest_sample_tick;
  std::optional<std::uint32_t> newest_sample_tick;
  std::optional<std::uint32_t> observed_interval_ticks;
  std::optional<std::uint32_t> presented_delay_ticks;
  std::uint32_t desired_target_tick = 0;
  std::optional<std::uint32_t> target_tick;
  std::optional<protocol::FixedVec3> position;
  std::optional<protocol::AttitudeMdeg> attitude;
  std::optional<std::uint32_t> semantic_reset_age_ticks;
  std::uint32_t latest_tick = 0;
  std::uint32_t history_len = 0;
  std::uint32_t global_delay_ms = 0;
  std::uint32_t raw_delay_ticks = 0;
  PresentationTier tier = PresentationTier::Near;
  PresentationMode mode = PresentationMode::None;
};

// The presentation tracks and what the presentation trace needs; one per
// session state.
struct PresentationStore {
  std::optional<std::string> trace_auto_aircraft;
  std::optional<PresentationTraceRecord> trace_record;
  PresentationTraceTarget trace_target = TraceTargetOff{};
  PresentationSmoothing settings;
  TextKeyMap<PresentationTrack> tracks;
};

// The predicted pose with the frame time at which it is valid.
struct OwnshipAnchor {
  protocol::AircraftSnapshot base;
  protocol::AircraftSnapshot target;
  Duration anchored_at{};
  std::uint32_t tick = 0;
  protocol::AircraftOrientationBasis basis;
};

// Correction modes of LocalCorrection.
inline constexpr std::uint32_t kCorrectionOffsetsOnly = 0;
inline constexpr std::uint32_t kCorrectionWithOrientation = 1;
inline constexpr std::uint32_t kCorrectionInactive = 2;

struct LocalCorrection {
  std::optional<protocol::AircraftSnapshot> previous_target;
  Duration previous_target_at{};
  std::optional<std::uint32_t> evaluated_ack;
  std::uint32_t correction_mode = kCorrectionInactive;
  protocol::AircraftOrientationBasis start_basis;
  Duration started_at{};
  Duration blend{};
  std::int32_t offset_x_mm = 0;
  std::int32_t offset_y_mm = 0;
  std::int32_t offset_z_mm = 0;
  std::int32_t offset_pitch_mdeg = 0;
  std::int32_t offset_roll_mdeg = 0;
  std::int32_t offset_yaw_mdeg = 0;
};

// The thirteen correction statistics, kept for the diagnostics logs.
struct LocalCorrectionStats {
  bool local_correction_enabled = false;
  bool local_correction_active = false;
  std::uint32_t local_correction_started = 0;
  std::uint32_t local_correction_snapped = 0;
  std::uint32_t local_correction_ack_trimmed = 0;
  std::uint32_t local_correction_offset_mm = 0;
  std::uint32_t local_correction_offset_attitude_mdeg = 0;
  std::uint32_t local_correction_remaining_ms = 0;
  std::uint32_t local_correction_blend_ms = 0;
  std::uint32_t local_correction_error_mm = 0;
  std::uint32_t local_correction_error_attitude_mdeg = 0;
  std::uint32_t local_prediction_lead_mm = 0;
  std::uint32_t local_prediction_lead_attitude_mdeg = 0;

  friend bool operator==(const LocalCorrectionStats&, const LocalCorrectionStats&) = default;
};

// The four sub-tick statistics of the ownship smoother.
struct OwnshipSubtickStats {
  std::uint32_t ownship_subtick_eff_age_us = 0;
  std::uint32_t ownship_subtick_residual_mdeg = 0;
  std::uint32_t ownship_subtick_residual_mm = 0;
  bool ownship_subtick_reanchored = false;

  friend bool operator==(const OwnshipSubtickStats&, const OwnshipSubtickStats&) = default;
};

// The ownship's authoritative record as taken for extrapolation without
// prediction.
struct LocalPresentationSample {
  protocol::AircraftSnapshot snapshot;
  Duration sampled_at{};
  std::uint32_t tick = 0;
};

// One aircraft's kinematic state as the presentation log prints it.
struct LocalAircraftState {
  protocol::FixedVec3 position;
  protocol::AttitudeMdeg attitude;
  protocol::FixedVec3 velocity;
  protocol::AngularVelocityMdegPerSec angular_rates;
  protocol::AircraftOrientationBasis basis;
  std::int32_t agl_mm = 0;
  std::int32_t spool = 0;
  std::int16_t control_pitch = 0;
  std::int16_t control_roll = 0;
  std::int16_t control_yaw = 0;
  std::uint16_t control_throttle = 0;
  std::uint8_t probe_mask = 0;
  bool spawned = false;
  bool fatal = false;
  bool crashed = false;
  bool ignition = false;
};

// The local aircraft's step between its previous and its new sample.
struct LocalStepFigures {
  std::string local_aircraft;
  std::uint32_t local_previous_tick = 0;
  std::uint32_t local_current_tick = 0;
  std::uint32_t local_tick_gap = 0;
  double local_raw_step_mm = 0.0;
  double local_dead_reckon_error_mm = 0.0;
  double local_velocity_delta_mmps = 0.0;
  std::int32_t local_attitude_delta_mdeg = 0;
  std::int32_t local_orientation_basis_delta_mdeg = 0;
  bool previous_basis_present = false;
  bool current_basis_present = false;
  std::uint8_t local_semantic_reset = 0;
  LocalAircraftState previous;
  LocalAircraftState current;
};

// Coverage of one candidate presentation delay.
struct DelayCandidateFigures {
  std::uint32_t delay_ms = 0;
  std::uint32_t ticks = 0;
  std::uint32_t target_tick = 0;
  std::uint32_t remote = 0;
  std::uint32_t ready = 0;
  std::uint32_t underrun = 0;
  std::uint32_t overrun = 0;
  std::uint32_t sparse = 0;
};

// Coverage of one tier of update rate.
struct TierFigures {
  PresentationTier tier = PresentationTier::Near;
  double observed_interval_p50_ms = 0.0;
  double observed_interval_p95_ms = 0.0;
  double correction_magnitude_max_mm = 0.0;
  std::uint32_t delay_remote = 0;
  std::uint32_t delay_ready = 0;
  std::uint32_t interpolating = 0;
  std::uint32_t extrapolated_frames = 0;
  std::uint32_t held_frames = 0;
  std::uint32_t stale_hidden = 0;
};

// What applying one downlink update did to the presentation tracks; one
// presentation_timing_tick line of the presentation log.
struct PresentationTimingRecord {
  std::uint32_t server_tick = 0;
  bool full_aircraft_state = false;
  std::uint32_t movement_aircraft_in_frame = 0;
  std::uint32_t client_aircraft_state_count = 0;
  std::uint32_t histories = 0;
  std::uint32_t remote_histories = 0;
  std::uint32_t inserted_samples = 0;
  std::uint32_t dropped_stale_samples = 0;
  std::uint32_t expired_histories = 0;
  std::uint32_t movement_omitted_aircraft_retained = 0;
  std::uint32_t history_retained_due_to_lod_omission = 0;
  std::uint32_t histories_expired_lifecycle_removed = 0;
  std::uint32_t histories_expired_session_reset = 0;
  std::uint32_t histories_expired_stale_timeout = 0;
  std::uint32_t histories_expired_id_reused = 0;
  std::uint32_t histories_expired_full_replacement = 0;
  std::uint32_t history_removed_lifecycle = 0;
  std::uint32_t history_removed_session_reset = 0;
  std::uint32_t history_removed_spawn_epoch_change = 0;
  std::uint32_t history_removed_stale_timeout = 0;
  std::uint32_t history_removed_unknown = 0;
  double time_since_last_sample_p50_ms = 0.0;
  double time_since_last_sample_p95_ms = 0.0;
  double time_since_last_sample_p99_ms = 0.0;
  std::optional<std::string> local_aircraft_id;
  std::optional<LocalStepFigures> local_sample;
  std::vector<DelayCandidateFigures> delays;
  std::vector<TierFigures> tiers;
  // Stamped by the run loop just before the update was applied.
  std::optional<std::chrono::steady_clock::time_point> applied_at;
};

// The names the session state and the diagnostics use for the same record.
using PresentationTimingReport = PresentationTimingRecord;
using UpdateApplyReport = PresentationTimingRecord;

}  // namespace tavu::presentation
