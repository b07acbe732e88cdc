#pragma once
// The 60 Hz pacing of the frame loop, over a clock interface so tests run on
// virtual time.

#include <chrono>
#include <cstdint>
#include <functional>

#include "client/protocol/tick_time.h"

namespace tavu::shell {

// Monotonic time and sleeping.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual std::chrono::nanoseconds now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

class SteadyLoopClock final : public LoopClock {
 public:
  std::chrono::nanoseconds now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
};

// One frame of the paced loop: 16,667,000 ns.
inline constexpr std::chrono::nanoseconds kFramePeriod = protocol::kTickInterval;

// Sleeps whatever is left of the frame period since `frame_start`; nothing
// when the frame already took the period or longer (or the clock went back).
void pace_frame(LoopClock& clock, std::chrono::nanoseconds frame_start);

struct FrameLoopHooks {
  // Handles the frame's events; true ends the loop before the frame is drawn.
  std::function<bool()> poll_quit;
  // Draws and presents one frame.
  std::function<void()> draw;
};

// Runs frames until `poll_quit` asks to stop; with `pace` each frame is
// stretched to the frame period (without it the present call is expected to
// wait for the display). Returns the number of frames drawn.
std::uint64_t run_frame_loop(LoopClock& clock, bool pace, const FrameLoopHooks& hooks);

}  // namespace tavu::shell
