/*
 * Turns variable frame times into whole local ticks and hands each tick its input. Fire reports
 * and ignition requests wait in the LocalTickClock until a tick takes them, so a frame that runs
 * no tick loses none.
 */
#include "client/shell/local_tick_clock.h"

#include <utility>

namespace tavu::shell {

std::uint32_t step_local_ticks(LocalTickClock& clock, std::chrono::nanoseconds frame_delta) {
  if (frame_delta.count() > 0) {
    // Compared before adding, so a huge delta cannot overflow the backlog.
    clock.backlog =
        frame_delta >= kLocalTickBacklogThreshold - clock.backlog ? kLocalTickBacklogCap : clock.backlog + frame_delta;
  }
  // Also catches a backlog already at the threshold when the frame delta is zero or negative.
  if (clock.backlog >= kLocalTickBacklogThreshold) clock.backlog = kLocalTickBacklogCap;
  std::uint32_t steps = 0;
  // The remainder stays for the next frame: with a 10 ms step, a backlog of 25 ms would give two
  // steps and leave 5 ms.
  while (clock.backlog >= kLocalTickStep) {
    clock.backlog -= kLocalTickStep;
    ++steps;
  }
  return steps;
}

void queue_fire_reports(LocalTickClock& clock, bool ignition_toggle_requested,
                        std::optional<protocol::FireReport> primary, std::optional<protocol::FireReport> bomb) {
  // A flag, not a count: several requests before the next tick become one toggle.
  if (ignition_toggle_requested) clock.ignition_toggle = true;
  if (primary) clock.primary_reports.push_back(std::move(*primary));
  if (bomb) clock.bomb_reports.push_back(std::move(*bomb));
}

// Takes at most one report of each kind, so two queued primary reports go out on two successive
// ticks, in order.
TickInput take_tick_fire_reports(LocalTickClock& clock, const protocol::ControlInputState& frame_controls,
                                 bool trigger_held) {
  TickInput input;
  if (!clock.primary_reports.empty()) {
    input.primary_report = std::move(clock.primary_reports.front());
    clock.primary_reports.pop_front();
  }
  if (!clock.bomb_reports.empty()) {
    input.bomb_report = std::move(clock.bomb_reports.front());
    clock.bomb_reports.pop_front();
  }
  input.controls.pitch = frame_controls.pitch;
  input.controls.roll = frame_controls.roll;
  input.controls.yaw = frame_controls.yaw;
  input.controls.throttle = frame_controls.throttle;
  input.controls.fire_primary = trigger_held || input.primary_report.has_value();
  input.controls.fire_secondary = input.bomb_report.has_value();
  // Reads and clears the request, so only one tick carries it.
  input.controls.toggle_ignition = std::exchange(clock.ignition_toggle, false);
  return input;
}

void reset_local_tick_clock(LocalTickClock& clock) {
  clock.backlog = std::chrono::nanoseconds{0};
  clock.primary_reports.clear();
  clock.bomb_reports.clear();
  clock.ignition_toggle = false;
}

// Gives the longer of the frame and the time since the last send: for a 16 ms frame, a send 40 ms
// before its start gives 40 ms, one 5 ms before gives 16 ms. With no send yet, or one after the
// frame start, the frame delta is used.
std::chrono::nanoseconds max_elapsed_since_input(std::chrono::nanoseconds frame_delta,
                                                 std::chrono::nanoseconds frame_start,
                                                 std::optional<std::chrono::nanoseconds> last_input_sent) {
  if (!last_input_sent || *last_input_sent > frame_start) return frame_delta;
  const auto since = frame_start - *last_input_sent;
  return since > frame_delta ? since : frame_delta;
}

}  // namespace tavu::shell
