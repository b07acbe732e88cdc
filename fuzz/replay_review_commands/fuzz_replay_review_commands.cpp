// Fuzzes the scripted review list as the environment delivers it: any bytes
// either read as commands or give the one invalid-command error, the result
// never depends on anything but the text, the text form of every command
// the grammar shares reads back to the same command, and the error line
// never carries a raw control character.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "client/replay/replay_review_list.h"

namespace {

using namespace tavu::replay;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

constexpr std::string_view kErrorHead = "invalid TAVU_REPLAY_REVIEW_COMMANDS command \"";
constexpr std::string_view kErrorTail =
    "\"; expected pause, play, restart, scrub:<seconds>, step:<ticks>, focus:next, focus:previous, camera:next, or "
    "speed:reset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const tavu::support::EnvLookup env = [&bytes](std::string_view name) -> std::optional<std::string> {
    if (name == kReplayReviewCommandsVariable) return bytes;
    return std::nullopt;
  };
  const auto a = read_replay_review_commands_env(env);
  const auto b = read_replay_review_commands_env(env);
  if (a.has_value() != b.has_value()) fail("two reads disagree");
  if (!a) {
    const std::string& e = a.error();
    if (e != b.error()) fail("two errors differ");
    if (!e.starts_with(kErrorHead) || !e.ends_with(kErrorTail)) fail("unexpected error text: " + e);
    for (const char c : e) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) fail("raw control character in the error");
    }
    return 0;
  }
  if (*a != *b) fail("two lists differ");
  for (const ReplayControlCommand& c : *a) {
    if (c.kind == ReplayCommandKind::Speed || c.kind == ReplayCommandKind::Focus) {
      if (c.kind == ReplayCommandKind::Speed) fail("the list has no speed step");
      if (c.value != 1 && c.value != -1) fail("a focus command moves by one");
      continue;
    }
    const std::string text = format_replay_command(c);
    const auto again = collect_replay_review_commands(text);
    if (!again || again->size() != 1 || again->front() != c) fail("text form does not read back: " + text);
  }
  return 0;
}
