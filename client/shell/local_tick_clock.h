#pragma once
// The fixed 60 Hz step of the input commands: frame time accumulates in a
// backlog, each whole step sends one command, and a stall never turns into
// a burst of more than six.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "client/protocol/control_input_state.h"
#include "client/protocol/tick_command.h"
#include "client/protocol/tick_time.h"

namespace tavu::shell {

inline constexpr std::chrono::nanoseconds kLocalTickStep = protocol::kTickStep;
// Anything at or above the threshold is cut to exactly six steps.
inline constexpr std::chrono::nanoseconds kLocalTickBacklogThreshold{99'999'997};
inline constexpr std::chrono::nanoseconds kLocalTickBacklogCap{99'999'996};

struct LocalTickClock {
  std::chrono::nanoseconds backlog{0};
  std::deque<protocol::FireReport> primary_reports;  // oldest first
  std::deque<protocol::FireReport> bomb_reports;     // oldest first
  bool ignition_toggle = false;                      // taken by the next step
};

// Adds the frame delta (a negative one counts as zero) and takes every whole
// step out of the backlog; returns how many (0 to 6).
std::uint32_t step_local_ticks(LocalTickClock& clock, std::chrono::nanoseconds frame_delta);

void queue_fire_reports(LocalTickClock& clock, bool ignition_toggle_requested,
                        std::optional<protocol::FireReport> primary, std::optional<protocol::FireReport> bomb);

struct TickInput {
  protocol::ControlInputState controls;
  std::optional<protocol::FireReport> primary_report;
  std::optional<protocol::FireReport> bomb_report;
};

// One step's input: the frame's axes and throttle, the oldest queued report
// of each kind and the ignition one-shot (then cleared).
TickInput take_tick_fire_reports(LocalTickClock& clock, const protocol::ControlInputState& frame_controls,
                                 bool trigger_held);

// When no command can go out this frame: nothing may pile up for later.
void reset_local_tick_clock(LocalTickClock& clock);

// The larger of the frame delta and the time since the last sent input.
std::chrono::nanoseconds max_elapsed_since_input(std::chrono::nanoseconds frame_delta,
                                                 std::chrono::nanoseconds frame_start,
                                                 std::optional<std::chrono::nanoseconds> last_input_sent);

// The sequence number after a successful send, saturating at the top.
constexpr std::uint32_t next_input_sequence(std::uint32_t seq) { return seq == UINT32_MAX ? seq : seq + 1; }

}  // namespace tavu::shell
