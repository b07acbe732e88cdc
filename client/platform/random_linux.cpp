#include "client/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tavu::platform {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // getrandom returns at most 32 MiB per call and may be interrupted; each
  // turn either makes progress or fails, so the loop ends.
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string_view random_generator_name() { return "getrandom"; }

}  // namespace tavu::platform
