// Applying a 64-aircraft, 64-member snapshot to the session state, beside
// decoding the same bytes; and building the status line once per frame.
// BM_ApplyOverDecode reports apply time / decode time measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "client/protocol/downlink_frames.h"
#include "client/state/reliable_messages.h"
#include "client/state/snapshot_apply.h"
#include "client/state/status_line.h"

namespace {

using namespace tavu;

constexpr int kCount = 64;

std::string snapshot_text() {
  std::string out = R"({"type":"snapshot","payload":{"session_id":"sess-bench","tick":360000,"members":[)";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"player_id":"p-{0}","account_id":{1},"callsign":"pilot {0}","aircraft_id":"ac-{0}",)"
                       R"("side_id":"{2}","selected_spawn_field_id":"field-{3}"}})",
                       i, 1000 + i, i % 2 == 0 ? "side_a" : "side_b", i % 4);
  }
  out += R"(],"aircraft":[)";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(
        R"({{"aircraft_id":"ac-{0}","pilot_id":"p-{0}","aircraft_type":"launch","aircraft_profile_id":"aircraft/type_a",)"
        R"("is_spawned":true,"position":{{"x":{1},"y":{2},"z":{3}}},)"
        R"("orientation":{{"right":{{"x":0,"y":-1000000,"z":0}},"forward":{{"x":1000000,"y":0,"z":0}},)"
        R"("up":{{"x":0,"y":0,"z":1000000}}}},"attitude":{{"pitch":{4},"roll":-1200,"yaw":{5}}},)"
        R"("linear_velocity":{{"x":61000,"y":{6},"z":-250}},"angular_velocity":{{"pitch":0,"roll":150,"yaw":-20}},)"
        R"("controls":{{"pitch":-1200,"roll":300,"yaw":0,"throttle":200}},"height_above_ground_mm":{3},)"
        R"("ground_contact_probe_mask":0,"status":{{"fatal":false,"crashed":false,"smoke_present":false,)"
        R"("trigger_active":true,"damage_present":false}},"primary_fire_count":{7},"primary_ammo_remaining":258,)"
        R"("secondary_release_count":1,"fuel_remaining_milli":73500,"bombs_remaining":1,"ignition_on":true,)"
        R"("engine_spool_power_milli":98000,"applied_input_seq":{8}}})",
        i, 100000 * i - 3200000, -88000 + 17 * i, 1500000 + 900 * i, 2500 - i, i * 5000, i * 3, 40 + i, 5500 + i);
  }
  out += R"(],"world":{"world_id":"isles","terrain_enabled":true},"signaling":{"identity":[],"lifecycle":[],"combat":[],)"
         R"("member_stats":[]}}})";
  return out;
}

const std::string& text() {
  static const std::string t = snapshot_text();
  return t;
}

protocol::SessionSnapshot decoded_snapshot() {
  auto frame = protocol::read_update_downlink_frame_json(text());
  if (!frame) std::abort();
  return std::move(std::get<protocol::SessionSnapshot>(*frame));
}

state::ClientState quiet_state() {
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/opt/tavu/bundle");
  s.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  s.event_sink = [](std::string_view) {};
  s.local_player_id = "p-7";
  return s;
}

void BM_DecodeSnapshot(benchmark::State& st) {
  for (auto _ : st) {
    auto frame = protocol::read_update_downlink_frame_json(text());
    if (!frame) std::abort();
    benchmark::DoNotOptimize(frame);
  }
}

void BM_ApplySnapshot(benchmark::State& st) {
  state::ClientState s = quiet_state();
  const protocol::SessionSnapshot snapshot = decoded_snapshot();
  std::uint32_t tick = 1000;
  for (auto _ : st) {
    st.PauseTiming();
    protocol::SessionSnapshot copy = snapshot;
    copy.tick = ++tick;  // newer every time, so every sample enters its track
    st.ResumeTiming();
    auto report = state::apply_session_snapshot(s, std::move(copy));
    benchmark::DoNotOptimize(report);
  }
}

// Both in one loop, so the ratio is of one run on one machine state.
void BM_ApplyOverDecode(benchmark::State& st) {
  state::ClientState s = quiet_state();
  using Clock = std::chrono::steady_clock;
  Clock::duration decode{}, apply{};
  std::uint32_t tick = 1000;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    auto frame = protocol::read_update_downlink_frame_json(text());
    const auto t1 = Clock::now();
    if (!frame) std::abort();
    auto& snapshot = std::get<protocol::SessionSnapshot>(*frame);
    snapshot.tick = ++tick;
    const auto t2 = Clock::now();
    auto report = state::apply_session_snapshot(s, std::move(snapshot));
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(report);
    decode += t1 - t0;
    apply += t3 - t2;
  }
  st.counters["apply_over_decode"] =
      static_cast<double>(apply.count()) / static_cast<double>(std::max<Clock::rep>(decode.count(), 1));
  st.counters["decode_us"] = std::chrono::duration<double, std::micro>(decode).count() / st.iterations();
  st.counters["apply_us"] = std::chrono::duration<double, std::micro>(apply).count() / st.iterations();
}

void BM_StatusLinePerFrame(benchmark::State& st) {
  state::ClientState s = quiet_state();
  state::apply_session_snapshot(s, decoded_snapshot());
  for (auto _ : st) {
    auto line = state::format_session_status_line(s);
    benchmark::DoNotOptimize(line);
  }
}

BENCHMARK(BM_DecodeSnapshot);
BENCHMARK(BM_ApplySnapshot);
BENCHMARK(BM_ApplyOverDecode);
BENCHMARK(BM_StatusLinePerFrame);

}  // namespace
