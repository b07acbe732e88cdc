#pragma once
// The run's diagnostics: the logs, traces, frame dumps and render timing
// summary opened at start-up, and what one frame gathers for them (timing
// record, drain counters, update timing samples, applied-update reports).
// The frame loop calls the writers below at its fixed points; an output that
// is off costs nothing but the gathering.

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "client/diagnostics/client_health.h"
#include "client/diagnostics/frame_dump.h"
#include "client/diagnostics/frame_timing_record.h"
#include "client/diagnostics/gun_timing.h"
#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/ownship_presentation_diagnostics.h"
#include "client/diagnostics/render_timing.h"
#include "client/diagnostics/update_timing.h"
#include "client/presentation/track_sampling.h"
#include "client/state/client_state.h"
#include "client/ui2d/screen.h"

namespace tavu::shell {

// Each output is absent while its switch is off or its file could not be opened.
struct RunDiagnostics {
  std::optional<diagnostics::RenderTimingSummary> render_timing;
  std::optional<diagnostics::ClientHealthLog> client_health;
  std::optional<diagnostics::NetTimingLog> net_timing;
  std::optional<diagnostics::PresentationLog> presentation_log;
  std::optional<diagnostics::PresentationTrace> presentation_trace;
  std::optional<diagnostics::LocalFeelTrace> local_feel;
  std::optional<diagnostics::FramePhaseLog> frame_phase;
  std::optional<diagnostics::FrameDumpSettings> frame_dump;
  std::optional<diagnostics::GunTimingLog> gun_timing;
  std::FILE* err = stderr;  // the standard-error lines of the writers
};

// In the start-up order: the render timing summary for `mode` (none for off),
// client health, net timing, presentation log, presentation trace (whose
// target becomes the session's trace target), local feel, frame phase, frame
// dumps. Each prints its own enabled or disabled line; none fails the run.
RunDiagnostics open_run_diagnostics(const diagnostics::DiagnosticsStartup& startup, diagnostics::RenderTimingMode mode,
                                    std::uint8_t ui_scale, state::ClientState& state);

// The view and counters every per-frame line names.
struct DiagnosticsFrameView {
  bool map_view = false;
  std::uint8_t camera = 0;
  std::uint32_t local_tick = 0;  // the sequence number of the next control input
  std::uint32_t replicated_tick = 0;
};

// After the presentation tuning: the gun timing lines, starting with the
// first view line.
void open_gun_timing(RunDiagnostics& diagnostics, const diagnostics::DiagnosticsStartup& startup,
                     const DiagnosticsFrameView& first_view);

// The loop's own figures behind the ownship diagnostics.
struct OwnshipLoopFigures {
  diagnostics::Instant now{};
  std::uint32_t next_input_seq = 1;
  std::optional<diagnostics::Instant> controls_sampled_at{};  // this frame produced a control record
  std::optional<diagnostics::Instant> last_input_sent_at{};
  std::optional<diagnostics::Duration> control_send_interval{};
};

// The session's ownship counters are taken as whole records beside the loop's figures.
diagnostics::OwnshipPresentationDiagnostics assemble_ownship_diagnostics(const state::OwnshipRecord& ownship,
                                                                         const OwnshipLoopFigures& loop);

// What one frame gathers, reused from frame to frame so a steady loop does
// not allocate.
class FrameDiagnostics {
 public:
  // The run loop's start instant, which the update samples count from.
  void start_run(diagnostics::Instant run_start) { tracker_.base = run_start; }
  // Frame start: the record zeroed, the applied-update list emptied.
  void start_frame(diagnostics::Instant frame_start, diagnostics::Duration frame_interval);
  // Network phase start: counters zeroed, samples emptied.
  void start_network_phase(diagnostics::Instant now);

  // One drained update frame: counted by kind and sampled (snapshots are not).
  void add_drained_update(const protocol::UpdateDownlinkFrame& frame, diagnostics::Instant arrival,
                          diagnostics::WallTime arrival_wall, diagnostics::Instant drain,
                          diagnostics::WallTime drain_wall);
  void add_applied_report(presentation::UpdateApplyReport report) { reports_.push_back(std::move(report)); }

  diagnostics::FrameTimingRecord& record() { return record_; }
  diagnostics::FrameDrainCounters& counters() { return counters_; }
  const std::vector<diagnostics::UpdateTimingSample>& samples() const { return samples_; }
  const std::vector<presentation::UpdateApplyReport>& reports() const { return reports_; }

  // Network phase end: its slot, then the presentation and net timing records.
  void end_network_phase(RunDiagnostics& run, diagnostics::Instant now);
  // Control phase end (where prediction begins): its slot, counted from the
  // end of the network phase.
  void end_control_phase(diagnostics::Instant now) {
    record_.control = diagnostics::to_span(diagnostics::span_between(control_start_, now));
  }
  diagnostics::Instant control_start() const { return control_start_; }
  // After the presentation step: the presentation trace record of the
  // traced aircraft, with the largest receive gap of the frame's samples.
  void write_presentation_trace(RunDiagnostics& run,
                                const std::optional<presentation::PresentationTraceSample>& trace_sample,
                                diagnostics::Instant now);
  // Before drawing: the local feel record.
  void write_local_feel(RunDiagnostics& run, const DiagnosticsFrameView& view,
                        const diagnostics::OwnshipPresentationDiagnostics& ownship, diagnostics::Instant now);
  // After presenting, with the instant taken right after the present call.
  void after_present(RunDiagnostics& run, const DiagnosticsFrameView& view, const state::ClientState& state,
                     const diagnostics::OwnshipPresentationDiagnostics& ownship, diagnostics::Instant now);

  // Whether any output reads the ownship figures this run.
  static bool wants_ownship(const RunDiagnostics& run) { return run.local_feel || run.frame_phase; }

 private:
  diagnostics::FrameTimingRecord record_;
  diagnostics::FrameDrainCounters counters_;
  std::vector<diagnostics::UpdateTimingSample> samples_;
  std::vector<presentation::UpdateApplyReport> reports_;
  diagnostics::ServerUpdateSummary summary_;
  diagnostics::UpdateArrivalTracker tracker_;
  diagnostics::Instant frame_start_{};
  diagnostics::Instant network_start_{};
  diagnostics::Instant control_start_{};
  diagnostics::Duration frame_interval_{};
  diagnostics::Duration network_phase_{};
};

// Before drawing: the F key's one-shot flag toggles the overlay (and is
// cleared); the text to draw this frame, if any.
std::optional<std::string_view> take_perf_overlay_text(RunDiagnostics& run, bool& toggle_request);

// After drawing and before presenting: the frame dump when one is due.
void dump_frame_if_due(RunDiagnostics& run, SDL_Renderer* renderer, std::uint64_t frame, ui2d::Screen screen);

}  // namespace tavu::shell
