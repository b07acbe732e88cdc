#pragma once
// What the appliers use beyond the state itself: the environment lookup for
// their trace switches, the sink for event lines and the outbox of sound cues
// that the main loop takes whole once per frame. The run owns one and passes
// it to the calls that need it; tests pass their own.
#include <functional>
#include <string_view>
#include <vector>

#include "client/state/audio_cues.h"
#include "support/env.h"

namespace tavu::state {

// One event line without its line feed per call.
using EventLineSink = std::function<void(std::string_view)>;

struct StateServices {
  // The process environment and event lines on standard error.
  StateServices();
  // No switches set and no event lines written: for benchmarks and fuzzing,
  // where neither may depend on the machine.
  static StateServices quiet();

  support::EnvLookup env;
  EventLineSink event_sink;
  std::vector<AudioCue> audio_cues;
};

// Writes one event line through the sink, when there is one.
void write_state_event_line(const StateServices& services, std::string_view line);

}  // namespace tavu::state
