// tavu_demo_replay_generator --out DIR [--seconds S] [--aircraft N]
// Writes the demo recording that a fresh build plays without a game server.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "client/replay/demo/demo_recording.h"

namespace {

// Returns the exit status 2 so that callers can write "return usage()"; a failed write exits with
// 1 instead.
int usage() {
  std::fputs("usage: tavu_demo_replay_generator --out DIR [--seconds S] [--aircraft N]\n", stderr);
  return 2;
}

// The whole text must be a positive decimal number. "90s" fails because parsing stops before its
// end, "-5" because the target is unsigned, and a value beyond 32 bits through the error code.
// `out` may already be changed when this returns false, so callers must not go on with it.
bool parse_count(std::string_view text, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  tavu::replay::demo::DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Each option takes a value, so a last argument standing alone is an error, whatever it is.
    if (i + 1 >= argc) return usage();
    const std::string_view value = argv[++i];
    if (arg == "--out") {
      out = value;
    } else if (arg == "--seconds") {
      // The parse runs first because the limit, one day or 86400 seconds, is tested on the value
      // it stores.
      if (!parse_count(value, options.seconds) || options.seconds > 24 * 3600) return usage();
    } else if (arg == "--aircraft") {
      if (!parse_count(value, options.aircraft) || options.aircraft > 64) return usage();
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();
  auto written = tavu::replay::demo::write_demo_recording(out, options);
  if (!written) {
    std::fputs(fmt::format("tavu_demo_replay_generator: {}\n", written.error()).c_str(), stderr);
    return 1;
  }
  return 0;
}
