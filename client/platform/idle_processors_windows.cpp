#include <windows.h>

#include <cstdint>

#include "client/platform/idle_processors.h"

namespace tavu::platform {

std::int64_t idle_processor_ns() {
  FILETIME idle{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetSystemTimes(&idle, &kernel, &user) == 0) return -1;
  // The sum of all processors' idle time in 100-ns units.
  const std::uint64_t ticks = (std::uint64_t{idle.dwHighDateTime} << 32) | idle.dwLowDateTime;
  // Beyond this the nanoseconds would not fit.
  if (ticks > std::uint64_t{INT64_MAX} / 100) return -1;
  return static_cast<std::int64_t>(ticks) * 100;
}

}  // namespace tavu::platform
