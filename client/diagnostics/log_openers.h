#pragma once
// The start-up openers of the diagnostic log files. Each reads its switch
// and path variable once; an output that is off prints nothing, one that
// cannot be opened prints its disabled line and is absent. The run loop
// calls them in this order: resolve_render_timing_mode,
// open_client_health_log, open_net_timing_log, open_presentation_log,
// open_presentation_trace, open_local_feel_trace, open_frame_phase_log,
// open_frame_dump, then (after the tuning switches) open_gun_timing_log.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "client/diagnostics/diagnostic_switches.h"
#include "client/diagnostics/log_file.h"
#include "support/env.h"

namespace tavu::diagnostics {

// What the openers read and where their lines go.
struct DiagnosticsStartup {
  support::EnvLookup env = support::process_env();
  std::FILE* err = stderr;
  std::function<Instant()> clock = [] { return std::chrono::steady_clock::now(); };
  // The second line of the frame-phase log.
  std::function<std::string()> terrain_summary;  // empty: the terrain settings in force
};

struct NetTimingLog : DiagnosticLog {};
struct FramePhaseLog : DiagnosticLog {};
struct LocalFeelTrace : DiagnosticLog {};
struct PresentationLog : DiagnosticLog {};
struct PresentationTrace : DiagnosticLog {
  presentation::PresentationTraceTarget target;
};

std::optional<NetTimingLog> open_net_timing_log(const DiagnosticsStartup& startup);
std::optional<FramePhaseLog> open_frame_phase_log(const DiagnosticsStartup& startup);
std::optional<LocalFeelTrace> open_local_feel_trace(const DiagnosticsStartup& startup);
std::optional<PresentationLog> open_presentation_log(const DiagnosticsStartup& startup);
// The target also goes to the presentation store, which produces the samples.
std::optional<PresentationTrace> open_presentation_trace(const DiagnosticsStartup& startup);

}  // namespace tavu::diagnostics
