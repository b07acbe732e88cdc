// The downlink decoders on outside bytes: the input as a whole frame (length
// checks), and the input as the payload of a well-formed frame (every reader
// of the lane records, reliable messages and session updates). Nothing may
// crash, and a decoder gives the same answer twice.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/protocol/frame_codec.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace tavu::protocol;
using tavu::fuzzing::check;

template <class Decode>
void run(Decode decode, std::span<const std::uint8_t> frame) {
  auto a = decode(frame);
  auto b = decode(frame);
  check(a.has_value() == b.has_value());
  if (a) {
    check(*a == *b);
  } else {
    check(a.error() == b.error());
    check(!a.error().display().empty());
  }
}

void all_decoders(std::span<const std::uint8_t> frame) {
  run(&decode_server_lane_bootstrap_frame, frame);
  run(&decode_reliable_downlink_frame, frame);
  run(&decode_update_downlink_frame, frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  all_decoders(input);
  auto framed = frame_from_payload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (framed) all_decoders(*framed);
  return 0;
}
