/*
 * Opens a run's diagnostic outputs and, frame by frame, gathers timings and update samples and
 * hands them to the outputs that are open. Data builds up in FrameDiagnostics: start_frame and
 * start_network_phase reset it, add_drained_update and add_applied_report fill it, and the later
 * phase calls write from it. The order matters, because a phase's span is measured from an instant
 * stored by the call before it, and a record written too early would lack the later spans. An
 * absent optional in RunDiagnostics makes its writer step a no-op.
 */
#include "client/shell/run_diagnostics.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/diagnostics/frame_phase_log.h"
#include "client/diagnostics/local_feel_trace.h"
#include "client/diagnostics/net_timing_log.h"
#include "client/diagnostics/presentation_log.h"
#include "client/presentation/sent_input_log.h"
#include "client/ui2d/screen.h"
#include "core/fixed_math.h"

namespace tavu::shell {

using diagnostics::Duration;
using diagnostics::Instant;

namespace {

// An event that has not happened gives no age rather than an age of zero, so a record can tell "no
// ack yet" from "acked just now".
std::optional<Duration> age_since(std::optional<Instant> then, Instant now) {
  if (!then) return std::nullopt;
  return diagnostics::span_between(*then, now);
}

// Shared by the first view line and the per-frame timing report, so both describe the view with
// the same fields.
diagnostics::GunFrame gun_frame(const DiagnosticsFrameView& view, Instant at) {
  return {.at = at,
          .map_view = view.map_view,
          .camera = view.camera,
          .local_tick = view.local_tick,
          .replicated_tick = view.replicated_tick};
}

}  // namespace

// The error stream is taken from startup first and kept in the run, because the per-frame writers
// get it from there long after startup is done with.
RunDiagnostics open_run_diagnostics(const diagnostics::DiagnosticsStartup& startup, diagnostics::RenderTimingMode mode,
                                    std::uint8_t ui_scale, state::ClientState& state) {
  RunDiagnostics run;
  run.err = startup.err;
  if (mode != diagnostics::RenderTimingMode::Off) run.render_timing = diagnostics::new_render_timing_summary(mode);
  run.client_health = diagnostics::open_client_health_log(startup);
  run.net_timing = diagnostics::open_net_timing_log(startup);
  run.presentation_log = diagnostics::open_presentation_log(startup);
  // Opened before the labels are set, since the session's trace target is read from it. With no
  // trace, a default-constructed target is set in its place.
  run.presentation_trace = diagnostics::open_presentation_trace(startup);
  // The session produces trace samples only for a trace that is open.
  state::set_session_labels(state.presentation, run.presentation_trace ? run.presentation_trace->target
                                                                       : presentation::PresentationTraceTarget{});
  run.local_feel = diagnostics::open_local_feel_trace(startup);
  run.frame_phase = diagnostics::open_frame_phase_log(startup);
  run.frame_dump = diagnostics::open_frame_dump(startup, ui_scale);
  return run;
}

// The view line is stamped with startup's own clock because no frame instant exists yet. Later
// lines take the instant given to after_present.
void open_gun_timing(RunDiagnostics& diagnostics, const diagnostics::DiagnosticsStartup& startup,
                     const DiagnosticsFrameView& first_view) {
  diagnostics.gun_timing = diagnostics::open_gun_timing_log(startup);
  if (diagnostics.gun_timing)
    diagnostics::log_view_change(*diagnostics.gun_timing, gun_frame(first_view, startup.clock()), diagnostics.err);
}

// Ages are measured against the one instant loop.now, so they can be compared with each other.
// Optional inputs stay optional: with no input sent yet, last_control_sent_age_ms is empty. The
// ack round trip and the send interval are durations already and are copied as they are.
diagnostics::OwnshipPresentationDiagnostics assemble_ownship_diagnostics(const state::OwnshipRecord& ownship,
                                                                         const OwnshipLoopFigures& loop) {
  diagnostics::OwnshipPresentationDiagnostics d;
  d.local_input_next_seq = loop.next_input_seq;
  const presentation::SentInputLog& sent = ownship.sent_inputs;
  d.oldest_unacked_input_age_ms = presentation::oldest_pending_input_age(sent, loop.now);
  d.latest_ack_age_ms = age_since(sent.latest_ack_at, loop.now);
  d.latest_ack_rtt_ms = sent.latest_ack_rtt;
  d.current_sampled_input_age_ms = age_since(loop.controls_sampled_at, loop.now);
  d.last_control_sent_age_ms = age_since(loop.last_input_sent_at, loop.now);
  d.control_sent_interval_ms = loop.control_send_interval;
  d.local_input_ack_seq = ownship.acknowledged_input_seq;
  d.local_inputs_pending = core::clamp_u32(presentation::pending_input_count(sent));
  d.local_prediction_dropped = ownship.local_prediction_dropped;
  d.sample = ownship.ownship_sample_stats;
  d.subtick = ownship.ownship_subtick;
  d.correction = ownship.local_correction_stats;
  return d;
}

// Counters and samples are left alone here and still hold the previous frame's values until
// start_network_phase clears them. Reports are cleared here, so one added before this call is
// lost.
void FrameDiagnostics::start_frame(Instant frame_start, Duration frame_interval) {
  record_ = {};
  reports_.clear();
  frame_start_ = frame_start;
  frame_interval_ = frame_interval;
}

// The input span runs from the frame start to this instant. For example, with the frame starting
// at 0 ms, the network phase at 2 and ending at 5, control ending at 6 and the present call
// returning at 16, the spans are input 2, network 3, control 1 and active 16.
void FrameDiagnostics::start_network_phase(Instant now) {
  record_.input = diagnostics::to_span(diagnostics::span_between(frame_start_, now));
  network_start_ = now;
  counters_ = {};
  samples_.clear();
}

// The frame is counted before it is sampled, because the sample is given update_frames as it
// stands after this count. A frame that yields no sample is still counted, so samples_ can be
// shorter than the number of frames drained.
void FrameDiagnostics::add_drained_update(const protocol::UpdateDownlinkFrame& frame, Instant arrival,
                                          diagnostics::WallTime arrival_wall, Instant drain,
                                          diagnostics::WallTime drain_wall) {
  diagnostics::count_update_frame(counters_, frame);
  if (auto sample = diagnostics::update_timing_sample(tracker_, frame, arrival, arrival_wall, drain, drain_wall,
                                                      counters_.update_frames))
    samples_.push_back(*sample);
}

// The same instant closes the network span and opens the control span, so no time falls between
// them. Reports must be added before this call to reach the presentation log; samples likewise for
// the net timing log.
void FrameDiagnostics::end_network_phase(RunDiagnostics& run, Instant now) {
  network_phase_ = diagnostics::span_between(network_start_, now);
  control_start_ = now;
  record_.network = diagnostics::to_span(network_phase_);
  if (run.presentation_log)
    diagnostics::write_presentation_timing_record(*run.presentation_log, reports_, frame_interval_, counters_,
                                                  network_phase_, run.err);
  if (run.net_timing)
    diagnostics::write_net_timing_record(*run.net_timing, samples_, frame_interval_, counters_, network_phase_,
                                         run.err);
}

void FrameDiagnostics::write_presentation_trace(
    RunDiagnostics& run, const std::optional<presentation::PresentationTraceSample>& trace_sample, Instant now) {
  if (!run.presentation_trace) return;
  // The summary is worked out after the check above, so a run without the trace skips it here.
  // after_present therefore cannot count on it being filled.
  diagnostics::summarize_entry_window(summary_, samples_);
  diagnostics::write_presentation_trace_record(*run.presentation_trace, trace_sample, now, frame_interval_,
                                               summary_.max_network_receive_gap, run.err);
}

void FrameDiagnostics::write_local_feel(RunDiagnostics& run, const DiagnosticsFrameView& view,
                                        const diagnostics::OwnshipPresentationDiagnostics& ownship, Instant now) {
  if (!run.local_feel) return;
  // This holds the addresses of counters_ and of the caller's ownship figures, so it is built and
  // used up within this call.
  const diagnostics::LocalFeelInputs in{.reports = reports_,
                                        .samples = samples_,
                                        .frame_interval = frame_interval_,
                                        .network_phase = network_phase_,
                                        .counters = &counters_,
                                        .map_view = view.map_view,
                                        .camera = view.camera,
                                        .replicated_tick = view.replicated_tick,
                                        .ownship = &ownship,
                                        .now = now};
  diagnostics::write_local_feel_record(*run.local_feel, in, run.err);
}

// The total span is stored first because the writers below read record_. Its end is the instant
// passed in, so time spent writing these records is not counted in this frame's active span.
void FrameDiagnostics::after_present(RunDiagnostics& run, const DiagnosticsFrameView& view,
                                     const state::ClientState& state,
                                     const diagnostics::OwnshipPresentationDiagnostics& ownship, Instant now) {
  record_.active = diagnostics::to_span(diagnostics::span_between(frame_start_, now));
  if (run.gun_timing)
    diagnostics::report_frame_timing(*run.gun_timing, gun_frame(view, now), frame_interval_, record_, run.err);
  if (run.render_timing) diagnostics::summarise_render_timing(*run.render_timing, frame_interval_, record_, run.err);
  // The population count below serves just the health and frame phase outputs, so it is skipped
  // when both are off. When both are on, it is taken once and they report the same numbers.
  if (!run.client_health && !run.frame_phase) return;
  const auto populations = state::session_population_counts(state.fleet, state.weapons, state.effects);
  if (run.client_health) {
    const diagnostics::HealthFrame frame{.now = now,
                                         .frame_interval = frame_interval_,
                                         .record = &record_,
                                         .counters = &counters_,
                                         .populations = populations,
                                         .map_view = view.map_view,
                                         .camera = view.camera,
                                         .local_tick = view.local_tick,
                                         .replicated_tick = view.replicated_tick};
    diagnostics::write_client_health_sample(*run.client_health, frame, run.err);
  }
  if (run.frame_phase) {
    // Worked out again from this frame's samples, because write_presentation_trace fills summary_
    // only while the trace is open. Without this the record could carry an earlier frame's
    // summary.
    diagnostics::summarize_entry_window(summary_, samples_);
    // Stays empty when the session has no presentation delay, which keeps "none" apart from a
    // delay of 0 ms.
    std::optional<std::uint32_t> delay_ms;
    if (state.presentation.delay) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*state.presentation.delay).count();
      // The clamp comes before the narrowing cast, which would otherwise wrap. A delay of 120.9 ms
      // has already been cut to 120; -3 becomes 0 instead of 4294967293, and 4294967296 becomes
      // 4294967295.
      delay_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
    }
    const diagnostics::FramePhaseInputs in{.now = now,
                                           .frame_interval = frame_interval_,
                                           .record = &record_,
                                           .counters = &counters_,
                                           .summary = &summary_,
                                           .populations = populations,
                                           .map_view = view.map_view,
                                           .camera = view.camera,
                                           .replicated_tick = view.replicated_tick,
                                           .ownship = &ownship,
                                           .presentation_delay_ms = delay_ms};
    diagnostics::write_frame_phase_record(*run.frame_phase, in, run.err);
  }
}

// The exchange reads and clears the request in one step, so one key press flips the overlay once
// and not on every following frame. The toggle comes before the text is read, so the change shows
// in the same frame. Both calls take the optional itself, because a run with timing off has no
// summary.
std::optional<std::string_view> take_perf_overlay_text(RunDiagnostics& run, bool& toggle_request) {
  if (std::exchange(toggle_request, false)) diagnostics::toggle_perf_overlay(run.render_timing);
  return diagnostics::perf_overlay_text(run.render_timing);
}

// Must run before the present call: SDL leaves the back buffer's contents undefined after
// SDL_RenderPresent.
void dump_frame_if_due(RunDiagnostics& run, SDL_Renderer* renderer, std::uint64_t frame, ui2d::Screen screen) {
  if (!run.frame_dump) return;
  diagnostics::dump_frame_png(*run.frame_dump, renderer, frame, screen.preset(), run.err);
}

}  // namespace tavu::shell
