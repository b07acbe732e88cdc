#pragma once
// The action and control step of each live frame: the one-shot requests the
// input layer left in the control state become network commands, status
// texts and view changes, in one fixed order; then the frame's control mode
// and values are chosen, the autopilot and the local weapons applied, and
// what the fixed-step sender needs is handed back. Also the look direction
// of the draw. Main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "client/audio/audio_output.h"
#include "client/diagnostics/gun_timing.h"
#include "client/diagnostics/render_timing.h"
#include "client/input/flight_control_state.h"
#include "client/net/network_client.h"
#include "client/protocol/control_input_state.h"
#include "client/protocol/tick_command.h"
#include "client/shell/run_error.h"
#include "client/shell/view_switching.h"
#include "client/state/client_state.h"

namespace tavu::shell {

inline constexpr std::uint8_t kMapZoomMin = 1;
inline constexpr std::uint8_t kMapZoomMax = 4;

// The camera the V key goes to: CHASE, BOMB, FOCUS, POV, then CHASE again.
std::uint8_t next_camera(std::uint8_t camera);

// The look direction from the held look keys and the D-pad, first match
// wins: rear-down 0, left wing 1, right wing 2, forward-up 3, D-pad down 4,
// D-pad up 5, straight ahead 6.
std::uint8_t look_direction(const input::FlightControlState& controls);

// What the step reads and changes besides the session and the controls.
struct GameActionParts {
  state::ClientState& state;
  input::FlightControlState& controls;
  audio::AudioOutput& audio;
  // None offline (a replay, or after the network thread failed).
  std::optional<net::NetworkClientHandle>& network;
  // A refused send leaves the network thread's failure here; `go_offline`
  // then shows it and drops the handle, and nothing more is sent.
  std::optional<std::string>& pending_failure;
  std::function<void()> go_offline;
  ViewChoice& view;
  std::uint8_t& map_zoom_with_aircraft;
  // The performance overlay's summary; without it the F request is left
  // for whoever keeps the overlay.
  std::optional<diagnostics::RenderTimingSummary>* perf_overlay = nullptr;
  // The gun timing trace, when it is on.
  diagnostics::GunTimingLog* gun_timing = nullptr;
};

// What the fixed-step sender takes over from the control step.
struct ControlStepResult {
  input::StepMode mode = input::StepMode::NoAircraft;
  // The values to send; none when nothing may be sent this frame (the
  // fixed-step clock then starts over).
  std::optional<protocol::ControlInputState> controls;
  std::string aircraft_id;
  std::optional<protocol::FireReport> primary_report;
  std::optional<protocol::FireReport> bomb_report;
};

// Where the gun timing lines place the frame.
struct ControlStepFrame {
  std::chrono::steady_clock::time_point frame_start;
  std::chrono::nanoseconds frame_delta{0};
  std::uint32_t next_input_sequence = 0;
};

// The one-shot requests of this frame, in their fixed order. Only a command
// channel that closed without a reported failure ends the run.
std::expected<void, RunError> take_one_shot_requests(GameActionParts& parts, const ControlStepFrame& frame);

ControlStepResult run_control_step(GameActionParts& parts, const ControlStepFrame& frame);

}  // namespace tavu::shell
