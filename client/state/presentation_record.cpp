/*
 * Switches the presentation trace to another target and drops what was held for the previous one.
 */
#include "client/state/presentation_record.h"

namespace tavu::state {

void set_presentation_trace_target(PresentationRecord& presented, presentation::PresentationTraceTarget target) {
  presented.store.trace_target = std::move(target);
  presented.store.trace_auto_aircraft.reset();
  presented.store.trace_record.reset();
}

}  // namespace tavu::state
