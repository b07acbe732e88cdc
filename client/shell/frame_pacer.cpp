/*
 * Measures each frame on a monotonic clock and sleeps off what remains of the period: a frame that
 * used 5,000,000 ns sleeps 11,667,000 ns.
 */
#include "client/shell/frame_pacer.h"

#include <thread>

namespace tavu::shell {

std::chrono::nanoseconds SteadyLoopClock::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyLoopClock::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

void pace_frame(LoopClock& clock, std::chrono::nanoseconds frame_start) {
  const auto elapsed = clock.now() - frame_start;
  // A negative elapsed time would pass the next test and sleep longer than a whole period.
  if (elapsed < std::chrono::nanoseconds::zero()) return;
  if (elapsed < kFramePeriod) clock.sleep_for(kFramePeriod - elapsed);
}

std::uint64_t run_frame_loop(LoopClock& clock, bool pace, const FrameLoopHooks& hooks) {
  std::uint64_t frames = 0;
  for (;;) {
    const auto frame_start = clock.now();
    if (hooks.poll_quit()) break;
    hooks.draw();
    // Stays at the maximum instead of wrapping to zero.
    if (frames != UINT64_MAX) ++frames;
    if (pace) pace_frame(clock, frame_start);
  }
  return frames;
}

}  // namespace tavu::shell
