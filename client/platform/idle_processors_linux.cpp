#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "client/platform/idle_processors.h"

namespace tavu::platform {

std::int64_t idle_processor_ns() {
  // /proc/uptime holds "<uptime> <idle of all processors>" in seconds. A
  // plain read keeps this call cheap enough for a frame loop.
  const int fd = ::open("/proc/uptime", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return -1;
  const char* const end = text + n;
  double uptime = 0, idle = 0;
  const auto first = std::from_chars(text, end, uptime);
  if (first.ec != std::errc{} || first.ptr == end || *first.ptr != ' ') return -1;
  const auto second = std::from_chars(first.ptr + 1, end, idle);
  // Beyond this many seconds the nanoseconds would not fit.
  constexpr double kMostSeconds = 9.2e9;
  if (second.ec != std::errc{} || !(idle >= 0 && idle < kMostSeconds)) return -1;
  return std::llround(idle * 1e9);
}

}  // namespace tavu::platform
