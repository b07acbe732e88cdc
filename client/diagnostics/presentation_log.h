#pragma once
// The presentation timing log (one presentation_timing_tick line per applied
// update) and the presentation trace (one presentation_trace line per frame
// for the traced aircraft).

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/update_timing.h"
#include "client/presentation/presentation_types.h"
#include "client/presentation/track_sampling.h"

namespace tavu::diagnostics {

using presentation::PresentationTraceSample;
using presentation::UpdateApplyReport;

// The line of one report, without the line feed. A report without an
// applied instant counts as applied when the log opened.
std::string format_presentation_timing_tick(const DiagnosticLog& log, const UpdateApplyReport& report,
                                            Duration frame_interval, const FrameDrainCounters& counters,
                                            Duration network_phase);

// Right after the network phase: one line per report, in order; a failed
// write disables the log and skips the rest.
void write_presentation_timing_record(PresentationLog& log, std::span<const UpdateApplyReport> reports,
                                      Duration frame_interval, const FrameDrainCounters& counters,
                                      Duration network_phase, std::FILE* err = stderr);

std::string format_presentation_trace(const DiagnosticLog& log, const PresentationTraceSample& sample, Instant now,
                                      Duration frame_interval, std::optional<Duration> receive_gap);

// After the presentation step: nothing without a sample this frame.
void write_presentation_trace_record(PresentationTrace& trace, const std::optional<PresentationTraceSample>& sample,
                                     Instant now, Duration frame_interval, std::optional<Duration> receive_gap,
                                     std::FILE* err = stderr);

// "near", "medium", "far".
std::string_view tier_name(presentation::PresentationTier tier);

}  // namespace tavu::diagnostics
