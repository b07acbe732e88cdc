#pragma once
// How many processors this process may run on: its affinity on Linux, else
// the machine's count. A pool sized from the machine alone would wait on
// threads that share the few cores the process was given.

namespace tavu::support::os {

// At least 1.
unsigned usable_cpu_count();

}  // namespace tavu::support::os
