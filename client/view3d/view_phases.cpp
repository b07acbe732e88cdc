/*
 * Runs a render phase under its own phase id and adds the elapsed time to that phase's slot in the
 * thread's statistics. An empty phase yields a default result.
 */
#include "client/view3d/view_phases.h"

namespace tavu::view3d {

ViewPhases default_view_phases() { return {}; }

PresentResult run_timed_phase(RenderPhase id, const ViewPhase& phase, ViewFrameContext& frame,
                              const FrameClock& clock) {
  const std::uint8_t previous = render_phase_id();
  set_render_phase_id(static_cast<std::uint8_t>(id));
  const MonoInstant start = clock();
  PresentResult result = phase ? phase(frame) : PresentResult{};
  const MonoInstant end = clock();
  // Restoring the earlier id lets timed phases nest.
  set_render_phase_id(previous);
  RenderStats& stats = thread_render_stats();
  TimeSpan& slot = stats.phase_ms[static_cast<std::size_t>(id)];
  slot = add_time(slot, end > start ? TimeSpan::from(end - start) : TimeSpan{});
  return result;
}

}  // namespace tavu::view3d
