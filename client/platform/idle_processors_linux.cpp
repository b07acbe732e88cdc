#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>

#include "client/platform/idle_processors.h"

namespace tavu::platform {

namespace {

// Reads "<seconds>[.<fraction>]" from [p, end) as nanoseconds; -1 when the
// text is not such a number.
std::int64_t seconds_as_ns(const char* p, const char* end) {
  std::int64_t whole = 0;
  const auto [after, ec] = std::from_chars(p, end, whole);
  if (ec != std::errc{} || whole < 0) return -1;
  std::int64_t ns = whole * 1'000'000'000;
  if (after < end && *after == '.') {
    std::int64_t scale = 100'000'000;
    for (const char* d = after + 1; d < end && *d >= '0' && *d <= '9' && scale > 0; ++d, scale /= 10) {
      ns += (*d - '0') * scale;
    }
  }
  return ns;
}

}  // namespace

std::int64_t idle_processor_ns() {
  // /proc/uptime holds "<uptime> <idle of all processors>" in seconds. A
  // plain read keeps this call cheap enough for a frame loop.
  const int fd = ::open("/proc/uptime", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return -1;
  const char* end = text + n;
  const char* p = text;
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
  const char* field_end = p;
  while (field_end < end && *field_end != ' ' && *field_end != '\n') ++field_end;
  if (p == field_end) return -1;
  return seconds_as_ns(p, field_end);
}

}  // namespace tavu::platform
