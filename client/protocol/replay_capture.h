// The server's report on its replay capture of a session. Only read; the
// client logs it and acts on none of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/descriptor.h"

namespace tavu::protocol {

// The order matters beyond this line: replay_capture_state_name uses the value as an index into
// its name table, so a state added or moved here needs the same change there.
enum class ReplayCaptureState : std::uint8_t { Inactive, Active, Finalizing, Complete, Degraded, Failed };
// Manual has the value zero and is also the initial value of auto_configured_mode, so a report
// without that key reads as manual.
enum class ReplayAutoCaptureMode : std::uint8_t { Manual, HumanThreshold };
enum class ReplayAutoCaptureState : std::uint8_t { Disabled, Armed, Active, Grace, Finalizing, Suppressed, Faulted };
enum class ReplayAutoRearmPolicy : std::uint8_t { ImmediatePresence, RequireNewCrossing };
enum class ReplayCaptureOrigin : std::uint8_t { Operator, Automatic };

// These lower-case strings are what the server sends; the capitalised names from
// replay_capture_state_name are a separate table, and a new state needs an entry in both.
constexpr auto json_descriptor(json::For<ReplayCaptureState>) {
  using S = ReplayCaptureState;
  return json::unit_enum<S>({{"inactive", S::Inactive},
                             {"active", S::Active},
                             {"finalizing", S::Finalizing},
                             {"complete", S::Complete},
                             {"degraded", S::Degraded},
                             {"failed", S::Failed}});
}

// The one wire string with a hyphen.
constexpr auto json_descriptor(json::For<ReplayAutoCaptureMode>) {
  using M = ReplayAutoCaptureMode;
  return json::unit_enum<M>({{"manual", M::Manual}, {"human-threshold", M::HumanThreshold}});
}

// Shares the words "active" and "finalizing" with ReplayCaptureState but is a separate enum under
// its own key, so the two states are read independently.
constexpr auto json_descriptor(json::For<ReplayAutoCaptureState>) {
  using S = ReplayAutoCaptureState;
  return json::unit_enum<S>({{"disabled", S::Disabled},
                             {"armed", S::Armed},
                             {"active", S::Active},
                             {"grace", S::Grace},
                             {"finalizing", S::Finalizing},
                             {"suppressed", S::Suppressed},
                             {"faulted", S::Faulted}});
}

constexpr auto json_descriptor(json::For<ReplayAutoRearmPolicy>) {
  using P = ReplayAutoRearmPolicy;
  return json::unit_enum<P>(
      {{"immediate_presence", P::ImmediatePresence}, {"require_new_crossing", P::RequireNewCrossing}});
}

constexpr auto json_descriptor(json::For<ReplayCaptureOrigin>) {
  using O = ReplayCaptureOrigin;
  return json::unit_enum<O>({{"operator", O::Operator}, {"automatic", O::Automatic}});
}

// "Inactive", "Active", ...: for log lines only.
std::string_view replay_capture_state_name(ReplayCaptureState state);

// Holds one report as received. The descriptor below ties each member to its own key and relates
// none of them to another, so code that combines members must not assume that they agree.
struct ReplayCaptureStatus {
  std::string session_id;
  ReplayCaptureState state = ReplayCaptureState::Inactive;
  // None means that the report named no capture, which stays distinct from an empty string.
  std::optional<std::string> capture_id;
  std::optional<std::string> label;
  // A plain counter left out of the report reads as 0 and cannot be told from a reported 0; the
  // optional members below keep that difference.
  std::uint64_t frames_captured = 0;
  std::uint64_t frames_dropped = 0;
  std::uint32_t writer_queue_depth = 0;
  std::uint32_t writer_queue_capacity = 0;
  std::uint32_t writer_queue_high_water = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_uploaded = 0;
  std::optional<std::string> latest_chunk_path;
  std::optional<std::string> local_manifest_path;
  std::optional<std::string> s3_manifest_uri;
  std::optional<std::string> final_manifest_sha256;
  // Read from its own key and not derived from `state`, so it can be true while `state` is
  // something other than Degraded.
  bool degraded = false;
  std::optional<std::string> failure;
  ReplayAutoCaptureMode auto_configured_mode = ReplayAutoCaptureMode::Manual;
  ReplayAutoCaptureState auto_state = ReplayAutoCaptureState::Disabled;
  // Optional because Operator has the value zero: a plain enum would make a report without an
  // origin look like a capture started by an operator.
  std::optional<ReplayCaptureOrigin> capture_origin;
  std::uint32_t auto_human_threshold = 0;
  std::uint32_t qualifying_human_count = 0;
  // The two configured limits are in seconds, while the remaining times below are in milliseconds.
  // A grace of 30 here compares with 30000 in auto_grace_remaining_ms.
  std::uint64_t auto_stop_grace_seconds = 0;
  std::uint64_t auto_finalization_timeout_seconds = 0;
  // None means that no remaining time was reported, whereas 0 is a reported time with nothing
  // left.
  std::optional<std::uint64_t> auto_grace_remaining_ms;
  std::optional<std::uint64_t> auto_finalization_remaining_ms;
  // Has three outcomes: none when not reported, otherwise the reported true or false. The plain
  // bool after it folds "not reported" into false.
  std::optional<bool> auto_runtime_override_enabled;
  bool auto_runtime_override_process_local = false;
  // None keeps an unreported policy apart from ImmediatePresence, the enum's zero value.
  std::optional<ReplayAutoRearmPolicy> auto_rearm_policy;
  std::optional<std::string> auto_last_transition_reason;
  std::optional<std::string> auto_last_error;
  // Signed milliseconds of Unix time. None is needed for "no stop reported", because 0 would
  // itself be a valid moment, the start of 1970.
  std::optional<std::int64_t> stop_requested_unix_ms;
  std::optional<std::int64_t> terminal_unix_ms;
  // Read as the server's own figure; it is not computed here from the two timestamps above.
  std::optional<std::uint64_t> stop_to_terminal_ms;
  // Separate from writer_queue_depth, which has its own key, so reading one never changes the
  // other.
  std::uint32_t writer_queue_depth_at_stop = 0;
  std::uint32_t outstanding_finalizer_jobs_at_stop = 0;
  std::uint64_t final_chunk_bytes = 0;
  std::uint64_t manifest_bytes = 0;
  std::uint64_t s3_upload_duration_ms = 0;
  std::uint32_t s3_upload_errors = 0;

  // Compares all members, counters included, so two reports on the same capture differ as soon as
  // frames_captured moves.
  friend bool operator==(const ReplayCaptureStatus&, const ReplayCaptureStatus&) = default;
};

// Every member after `state` may be absent (or left off the end of the
// array form) and takes its zero, false, first enum value or none.
constexpr auto json_descriptor(json::For<ReplayCaptureStatus>) {
  using R = ReplayCaptureStatus;
  // The order of this list is the order of the array form, so a new member belongs at the end. An
  // array of five elements fills session_id, state, capture_id, label and frames_captured, and
  // leaves the rest at their initial values.
  return json::record<R>(
      "ReplayCaptureStatus", json::required("session_id", &R::session_id), json::required("state", &R::state),
      json::defaulted("capture_id", &R::capture_id), json::defaulted("label", &R::label),
      json::defaulted("frames_captured", &R::frames_captured), json::defaulted("frames_dropped", &R::frames_dropped),
      json::defaulted("writer_queue_depth", &R::writer_queue_depth),
      json::defaulted("writer_queue_capacity", &R::writer_queue_capacity),
      json::defaulted("writer_queue_high_water", &R::writer_queue_high_water),
      json::defaulted("bytes_written", &R::bytes_written), json::defaulted("bytes_uploaded", &R::bytes_uploaded),
      json::defaulted("latest_chunk_path", &R::latest_chunk_path),
      json::defaulted("local_manifest_path", &R::local_manifest_path),
      json::defaulted("s3_manifest_uri", &R::s3_manifest_uri),
      json::defaulted("final_manifest_sha256", &R::final_manifest_sha256), json::defaulted("degraded", &R::degraded),
      json::defaulted("failure", &R::failure), json::defaulted("auto_configured_mode", &R::auto_configured_mode),
      json::defaulted("auto_state", &R::auto_state), json::defaulted("capture_origin", &R::capture_origin),
      json::defaulted("auto_human_threshold", &R::auto_human_threshold),
      json::defaulted("qualifying_human_count", &R::qualifying_human_count),
      json::defaulted("auto_stop_grace_seconds", &R::auto_stop_grace_seconds),
      json::defaulted("auto_finalization_timeout_seconds", &R::auto_finalization_timeout_seconds),
      json::defaulted("auto_grace_remaining_ms", &R::auto_grace_remaining_ms),
      json::defaulted("auto_finalization_remaining_ms", &R::auto_finalization_remaining_ms),
      json::defaulted("auto_runtime_override_enabled", &R::auto_runtime_override_enabled),
      json::defaulted("auto_runtime_override_process_local", &R::auto_runtime_override_process_local),
      json::defaulted("auto_rearm_policy", &R::auto_rearm_policy),
      json::defaulted("auto_last_transition_reason", &R::auto_last_transition_reason),
      json::defaulted("auto_last_error", &R::auto_last_error),
      json::defaulted("stop_requested_unix_ms", &R::stop_requested_unix_ms),
      json::defaulted("terminal_unix_ms", &R::terminal_unix_ms),
      json::defaulted("stop_to_terminal_ms", &R::stop_to_terminal_ms),
      json::defaulted("writer_queue_depth_at_stop", &R::writer_queue_depth_at_stop),
      json::defaulted("outstanding_finalizer_jobs_at_stop", &R::outstanding_finalizer_jobs_at_stop),
      json::defaulted("final_chunk_bytes", &R::final_chunk_bytes),
      json::defaulted("manifest_bytes", &R::manifest_bytes),
      json::defaulted("s3_upload_duration_ms", &R::s3_upload_duration_ms),
      json::defaulted("s3_upload_errors", &R::s3_upload_errors));
}
// The matching definition is in replay_capture.cpp, which keeps the reading engine's header out of
// the files that include this one.
TAVU_DECLARE_READERS(ReplayCaptureStatus, replay_capture_status)

}  // namespace tavu::protocol
