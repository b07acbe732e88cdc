// The frame work of every input tick (one input frame written) and of every
// reliable message (one frame read), beside nlohmann's own dump and parse of
// the same documents as a reference.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "client/protocol/frame_codec.h"

namespace {

using namespace tavu::protocol;

// Sets the controls and a primary fire report, which the neutral frame leaves at {}. The encode
// and the reference dump both start from this value, so their times concern the same message.
ProtocolEnvelope<ClientTickCommand> busy_input() {
  TickControlInput input;
  input.tick = 123456;
  input.aircraft_id = "aircraft-0042";
  input.controls = {-12000, 4000, 0, 200, true, false, false};
  input.primary_report = FireReport{123450, {1200345, -340012, 150000}, 4500, 91000, 77};
  return {kProtocolVersion, input};
}

void BM_EncodeNeutralInputFrame(benchmark::State& state) {
  // Built once before the loop, so only encoding is timed. The three empty braces leave the parts
  // after the aircraft id at their defaults.
  const ProtocolEnvelope<ClientTickCommand> env{kProtocolVersion, TickControlInput{1, "aircraft-0042", {}, {}, {}}};
  for (auto _ : state) benchmark::DoNotOptimize(encode_input_uplink_frame(env));
}
BENCHMARK(BM_EncodeNeutralInputFrame);

void BM_EncodeBusyInputFrame(benchmark::State& state) {
  const auto env = busy_input();
  for (auto _ : state) benchmark::DoNotOptimize(encode_input_uplink_frame(env));
}
BENCHMARK(BM_EncodeBusyInputFrame);

// Reference: dumping an already built document of the same frame.
void BM_ReferenceDumpBusyInput(benchmark::State& state) {
  // Building the document stays outside the loop, so only dump is timed, while the encode
  // benchmark starts from the typed envelope each time.
  const auto doc = write_input_uplink_frame(InputUplinkFrame(busy_input()));
  for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}
BENCHMARK(BM_ReferenceDumpBusyInput);

// Built during static initialisation and shared by both leaderboard benchmarks. Row 1 has account
// 1001, 99 kills and 1 death; row 50 has account 1050 and 50 of each. The closing text ends the
// rows array and the four objects opened before it.
const std::string kLeaderboard = [] {
  std::string rows;
  for (int i = 1; i <= 50; ++i) {
    if (i > 1) rows += ",";
    rows += R"({"rank":)" + std::to_string(i) + R"(,"account_id":)" + std::to_string(1000 + i) +
            R"(,"callsign":"pilot-)" + std::to_string(i) + R"(","kills":)" + std::to_string(100 - i) + R"(,"deaths":)" +
            std::to_string(i) + "}";
  }
  return R"({"type":"envelope","payload":{"version":10,"message":{"type":"leaderboard_snapshot","payload":{"rows":[)" +
         rows + "]}}}}";
}();

void BM_DecodeLeaderboardFrame(benchmark::State& state) {
  const FrameBytes frame = frame_from_payload(kLeaderboard).value();
  for (auto _ : state) benchmark::DoNotOptimize(decode_reliable_downlink_frame(frame));
  // The rate is over the framed size, while the reference below counts the bare JSON text it
  // parses.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeLeaderboardFrame);

void BM_ReferenceParseLeaderboard(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kLeaderboard));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLeaderboard.size()));
}
BENCHMARK(BM_ReferenceParseLeaderboard);

}  // namespace
