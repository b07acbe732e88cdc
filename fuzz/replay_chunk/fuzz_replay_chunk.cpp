// Fuzzes the replay chunk reader. The input is read as a whole chunk; its
// first byte also picks a frame kind and the rest serves as a payload, read in
// a frame with "type" first (straight from the text) and with "payload" first
// (held, then read as a value). When both orders read, they must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "client/replay/replay_chunk.h"
#include "support/json/reader.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

std::string chunk_of(const std::string& frame) {
  return R"({"format_version":1,"capture_id":"c","session_id":"s","chunk_index":0,"start_tick":0,"end_tick":0,"frames":[)" +
         frame + "]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tavu::replay::read_replay_chunk(text);
  if (size == 0) return 0;

  static constexpr const char* kKinds[] = {"keyframe", "delta", "events"};
  const std::string kind = kKinds[data[0] % 3];
  const std::string payload(text.substr(1));
  // Only a payload that is one JSON value, so it cannot add keys of its own.
  tavu::json::Reader probe(payload);
  if (!probe.skip_value() || !probe.finish()) return 0;

  auto type_first =
      tavu::replay::read_replay_chunk(chunk_of(R"({"type":")" + kind + R"(","payload":)" + payload + "}"));
  auto payload_first =
      tavu::replay::read_replay_chunk(chunk_of(R"({"payload":)" + payload + R"(,"type":")" + kind + R"("})"));
  auto array_form = tavu::replay::read_replay_chunk(chunk_of(R"([")" + kind + R"(",)" + payload + "]"));
  if (type_first.has_value() != array_form.has_value()) fail("type-first and array forms disagree");
  if (type_first && !(*type_first == *array_form)) fail("type-first and array forms read different frames");
  if (type_first && payload_first) {
    if (!(*type_first == *payload_first)) fail("the two key orders read different frames");
    if (tavu::replay::replay_frame_tick(type_first->frames.at(0)) !=
        tavu::replay::replay_frame_tick(payload_first->frames.at(0))) {
      fail("the two key orders give different ticks");
    }
  }
  return 0;
}
