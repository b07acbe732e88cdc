#pragma once
// The main frame loop: one pass is one displayed frame. Polls input, drains
// the network thread, applies updates oldest first, sends one input command
// per fixed step, advances prediction and presentation, draws, presents and
// paces. A frame can run alone (`run_frame`), so tests and the benchmark
// drive it frame by frame.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/audio/audio_output.h"
#include "client/hud/tactical_map.h"
#include "client/input/flight_control_state.h"
#include "client/input/input_devices.h"
#include "client/net/network_client.h"
#include "client/presentation/adaptive_delay.h"
#include "client/presentation/ownship_switches.h"
#include "client/shell/display_settings.h"
#include "client/shell/frame_pacer.h"
#include "client/shell/local_tick_clock.h"
#include "client/shell/run_diagnostics.h"
#include "client/shell/run_error.h"
#include "client/shell/shell_view3d.h"
#include "client/shell/view_switching.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"
#include "client/ui2d/canvas.h"
#include "support/env.h"

namespace tavu::replay {
struct ReplaySession;
struct ReplayControlCommand;
}  // namespace tavu::replay

namespace tavu::shell {

// The presentation switches read once at start-up.
struct PresentationTuning {
  bool local_prediction = true;
  std::optional<presentation::LocalCorrectionSmoothing> correction;
  std::optional<presentation::Duration> free_running_lead;
  std::optional<presentation::Duration> local_smoothing;  // the maximum extrapolation
  std::optional<presentation::PresentationSmoothing> remote;
  std::optional<presentation::AdaptivePresentationDelay> adaptive;
};

// Counters of the run, each saturating.
struct LoopCounters {
  std::uint64_t reliable_messages = 0;
  std::uint64_t updates = 0;
  std::uint64_t inputs_sent = 0;
  std::uint64_t stale_local_movement_frames = 0;
  std::uint64_t commands_sent = 0;
};

// What the loop borrows from the run, and what it owns (the network handle).
struct FrameLoopParts {
  LoopClock& clock;
  bool pace = true;
  SDL_Window* window = nullptr;
  // The window the display settings change; none leaves them alone.
  GameWindow* game_window = nullptr;
  std::optional<DisplayBounds> display_bounds{};
  WindowMode start_window_mode = WindowMode::Windowed;
  ui2d::SdlCanvas& canvas;
  input::InputDevices& devices;
  input::FlightControlState& controls;
  state::ClientState& state;
  state::StateServices& services;
  const client_assets::ClientAssetSet& assets;
  audio::AudioOutput& audio;
  hud::MapRasterCache& map_cache;
  ShellView3d& view3d;
  std::optional<net::NetworkClientHandle> network;  // none in a replay run
  bool replay_run = false;
  replay::ReplaySession* replay = nullptr;  // the recording a replay run plays
  // The view of the first frame: a live run opens on the full map, a
  // replay run on the 3D view after its scripted commands.
  ViewChoice start_view{.map_open = true};
  bool immediate_map = false;
  PresentationTuning tuning;
  support::EnvLookup env = support::process_env();
  // Called after each presented frame with the count of frames drawn.
  std::function<void(std::uint64_t)> after_frame;
  // The logs, traces, dumps and timing summary opened at start-up.
  RunDiagnostics diagnostics{};
  // When the run began (the loop's start when none), and when the run showed
  // the window itself, for the first frame's start-up line; a window still
  // hidden is shown with the first frame.
  std::optional<std::chrono::nanoseconds> run_began{};
  std::optional<std::chrono::nanoseconds> window_shown{};
};

enum class FrameStep : bool { Continue, Quit };

class FrameLoop {
 public:
  // `run_start` is the instant the first frame's delta counts from.
  FrameLoop(FrameLoopParts parts, std::chrono::nanoseconds run_start);

  std::expected<FrameStep, RunError> run_frame();
  // Frames until the player quits, then the network client's orderly stop.
  std::expected<void, RunError> run();

  const LoopCounters& counters() const { return counters_; }
  const LocalTickClock& tick_clock() const { return tick_clock_; }
  std::uint32_t input_sequence() const { return input_sequence_; }
  const ViewChoice& view() const { return view_; }
  bool online() const { return parts_.network.has_value(); }
  std::uint64_t frames() const { return frame_counter_; }
  const RunDiagnostics& diagnostics() const { return parts_.diagnostics; }

 private:
  bool poll_events();
  bool handle_replay_event(const SDL_Event& event);
  void apply_replay_command(const replay::ReplayControlCommand& command);
  void advance_replay_clock(std::chrono::nanoseconds frame_delta);
  std::expected<void, RunError> drain_and_apply(std::chrono::nanoseconds now, std::chrono::nanoseconds frame_delta);
  std::expected<void, RunError> control_step(std::chrono::nanoseconds frame_start,
                                             std::chrono::nanoseconds frame_delta);
  void take_network_failure();
  void predict_and_present(std::chrono::nanoseconds frame_start, std::chrono::nanoseconds frame_delta);
  std::expected<void, RunError> draw(std::chrono::nanoseconds frame_delta);
  DiagnosticsFrameView diagnostics_view() const;
  diagnostics::Instant diagnostics_now();
  void diagnostics_after_network_phase();
  void diagnostics_presentation_trace();
  void diagnostics_local_feel();
  void diagnostics_frame_dump();
  void diagnostics_after_present();
  void show_window_with_first_frame();
  void diagnostics_first_present(std::chrono::nanoseconds presented);

  FrameLoopParts parts_;
  std::chrono::nanoseconds run_start_;
  std::chrono::nanoseconds previous_frame_start_;
  LocalTickClock tick_clock_;
  LoopCounters counters_;
  std::uint32_t input_sequence_ = 1;
  std::uint64_t frame_counter_ = 0;
  std::optional<std::chrono::nanoseconds> last_input_sent_;
  std::optional<std::chrono::nanoseconds> control_send_interval_;
  std::optional<std::string> pending_failure_;
  std::optional<protocol::ControlInputState> frame_controls_;
  std::optional<DisplaySettings> display_settings_;
  // This frame's gathering for the diagnostics, its trace sample and
  // ownship figures.
  FrameDiagnostics frame_diagnostics_;
  std::optional<presentation::PresentationTraceSample> frame_trace_sample_;
  diagnostics::OwnshipPresentationDiagnostics frame_ownship_;
  ViewChoice view_;
  std::uint8_t map_zoom_with_aircraft_ = 2;
  std::uint8_t look_direction_ = 6;
  bool fatal_before_ = false;
  bool quit_ = false;
  std::optional<std::chrono::nanoseconds> window_shown_;
};

}  // namespace tavu::shell
