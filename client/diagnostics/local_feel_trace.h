#pragma once
// The local feel trace: frames in which the player's own aircraft may have
// felt wrong, each with the names of the triggers that fired and the full
// local input, prediction, correction and network picture.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/ownship_presentation_diagnostics.h"
#include "client/diagnostics/update_timing.h"
#include "client/presentation/presentation_types.h"

namespace tavu::diagnostics {

using presentation::LocalAircraftState;
using presentation::UpdateApplyReport;

struct LocalFeelInputs {
  std::span<const UpdateApplyReport> reports;  // in the order applied
  std::span<const UpdateTimingSample> samples;
  Duration frame_interval{};
  Duration network_phase{};
  const FrameDrainCounters* counters = nullptr;
  bool map_view = false;
  std::uint8_t camera = 0;
  std::uint32_t replicated_tick = 0;
  const OwnshipPresentationDiagnostics* ownship = nullptr;
  Instant now{};  // the line's time when the frame applied no report
};

// The figures of one line.
struct LocalFeelRecord {
  float t = 0.0f;
  std::string_view trigger;
  const LocalFeelInputs* inputs = nullptr;
  const UpdateApplyReport* local_report = nullptr;  // the last report with a local sample, if any
  std::uint32_t sample_count = 0;
  std::optional<Duration> max_network_receive_gap;
  std::optional<Duration> max_main_drain_gap;
  Duration max_main_drain_delay{};
};

// The fired triggers joined with "+" in table order into `out` (at most the
// sixteen names); empty when none fired.
std::string_view local_feel_triggers(const LocalFeelRecord& figures, std::string& out);

// The line without its line feed.
std::string format_local_feel_record(const LocalFeelRecord& record);

// "right:x,y,z;forward:x,y,z;up:x,y,z", or "none".
std::string format_orientation_basis(const std::optional<protocol::AircraftOrientationBasis>& basis);
// "spawned:1,fatal:0,crashed:0", or the none form.
std::string format_lifecycle_status(const std::optional<LocalAircraftState>& state);

// Tests the triggers and writes at most one line.
void write_local_feel_record(LocalFeelTrace& trace, const LocalFeelInputs& in, std::FILE* err = stderr);

}  // namespace tavu::diagnostics
