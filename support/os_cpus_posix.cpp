/*
 * Counts the processors in the calling thread's affinity mask, or the machine's when that gives
 * none.
 */
#include "support/os_cpus.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tavu::support::os {

unsigned usable_cpu_count() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  // hardware_concurrency returns 0 when it cannot tell.
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace tavu::support::os
