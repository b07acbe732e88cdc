#include "support/os_cpus.h"

#include <thread>

namespace tavu::support::os {

// The machine's count: the process's affinity would need the system's own
// header, which stays in the platform area.
unsigned usable_cpu_count() {
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace tavu::support::os
