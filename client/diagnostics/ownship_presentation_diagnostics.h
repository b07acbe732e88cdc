#pragma once
// The local input, prediction and correction figures of one frame: the run
// loop's own input timings beside the session's ownship counters, which are
// taken as the prediction left them. Printed by the frame-phase log and the
// local feel trace.

#include <cstdint>
#include <optional>

#include "client/diagnostics/diagnostic_values.h"
#include "client/presentation/presentation_types.h"
#include "client/state/ownship_record.h"

namespace tavu::diagnostics {

struct OwnshipPresentationDiagnostics {
  // The run loop's figures.
  std::uint32_t local_input_next_seq = 0;
  std::optional<Duration> oldest_unacked_input_age_ms;
  std::optional<Duration> latest_ack_age_ms;
  std::optional<Duration> latest_ack_rtt_ms;
  std::optional<Duration> current_sampled_input_age_ms;
  std::optional<Duration> last_control_sent_age_ms;
  std::optional<Duration> control_sent_interval_ms;

  // The session's ownship counters.
  std::optional<std::uint32_t> local_input_ack_seq;
  std::uint32_t local_inputs_pending = 0;
  std::uint32_t local_prediction_dropped = 0;
  state::OwnshipSampleStats sample;
  presentation::OwnshipSubtickStats subtick;
  presentation::LocalCorrectionStats correction;
};

// The session keeps signed angles in unsigned words; the bits are the value.
constexpr std::int32_t signed_mdeg(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

}  // namespace tavu::diagnostics
