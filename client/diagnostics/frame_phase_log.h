#pragma once
// The frame-phase log: one frame_phase line of 158 keys per frame, written
// after presenting.

#include <cstdint>
#include <cstdio>
#include <optional>

#include "client/diagnostics/frame_timing_record.h"
#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/ownship_presentation_diagnostics.h"
#include "client/diagnostics/update_timing.h"
#include "client/state/session_population.h"

namespace tavu::diagnostics {

// Everything one frame_phase line prints besides the log's own clock.
struct FramePhaseInputs {
  Instant now{};  // taken right after presenting
  Duration frame_interval{};
  const FrameTimingRecord* record = nullptr;
  const FrameDrainCounters* counters = nullptr;
  const ServerUpdateSummary* summary = nullptr;
  state::SessionPopulationCounts populations;
  bool map_view = false;
  std::uint8_t camera = 0;
  std::uint32_t replicated_tick = 0;
  const OwnshipPresentationDiagnostics* ownship = nullptr;
  std::optional<std::uint32_t> presentation_delay_ms;
};

// Appends the line and its line feed.
void append_frame_phase_line(LineBuffer& out, const DiagnosticLog& log, const FramePhaseInputs& in);

// Formats the line and writes it in one write; a failed write disables the log.
void write_frame_phase_record(FramePhaseLog& log, const FramePhaseInputs& in, std::FILE* err = stderr);

}  // namespace tavu::diagnostics
