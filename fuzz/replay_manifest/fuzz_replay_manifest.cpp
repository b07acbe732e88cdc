// Fuzzes the replay manifest reader: any text either reads or fails cleanly,
// the same text always gives the same result, and the chunk path rule never
// lets a path leave the manifest folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "client/replay/replay_load.h"
#include "client/replay/replay_manifest.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

void check_path(std::string_view path) {
  const auto parts = tavu::replay::replay_chunk_path_components(path);
  if (!parts) return;
  if (parts->empty()) fail("a safe path without components");
  if (path.empty() || path.front() == '/' || path.front() == '\\') fail("a rooted path passed");
  for (std::string_view p : *parts) {
    if (p.empty() || p == "." || p == ".." || p.find_first_of("/\\") != std::string_view::npos ||
        p.find('\0') != std::string_view::npos) {
      fail("a bad component passed: " + std::string(path));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto a = tavu::replay::read_replay_manifest(text);
  auto b = tavu::replay::read_replay_manifest(text);
  if (a.has_value() != b.has_value()) fail("two reads disagree");
  if (!a) {
    if (a.error().display() != b.error().display()) fail("two reads give different errors");
    return 0;
  }
  if (!(*a == *b)) fail("two reads give different manifests");
  for (const auto& c : a->chunks) check_path(c.path);
  for (const auto& k : a->keyframes) check_path(k.chunk_path);
  check_path(text.substr(0, 64));
  return 0;
}
