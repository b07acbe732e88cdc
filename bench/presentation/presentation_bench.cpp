// The per-frame presentation pass over 16, 64 and 256 tracks of 32 samples
// and the timing figures of one applied update at 64 tracks, beside decoding
// one 64-aircraft movement update. BM_PresentationOverDecode measures all
// three in one loop and reports their ratios to the decode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "client/presentation/presentation_tracks.h"
#include "client/protocol/downlink_frames.h"
#include "client/state/presentation_pass.h"
#include "client/state/state_services.h"

namespace {

using namespace tavu;

// The text, the track samples and the update counts all use this tick, so they describe the same
// moment.
constexpr std::uint32_t kNewestTick = 360000;

std::string movement_text() {
  std::string out = fmt::format(R"({{"type":"movement","payload":{{"s":"sess-bench","t":{},"a":[)", kNewestTick);
  for (int i = 0; i < 64; ++i) {
    if (i > 0) out += ',';
    // Doubled braces come out as single ones. Arguments are numbered because some are used twice:
    // {3} fills both the third coordinate and "h". The values vary with i, so the first coordinate
    // runs from -3200000 to 3100000 over the 64 aircraft.
    out += fmt::format(
        R"({{"id":"ac-{0}","p":[{1},{2},{3}],"o":[[0,-1000000,0],[1000000,0,0],[0,0,1000000]],"at":[{4},-1200,{5}],)"
        R"("lv":[61000,{6},-250],"av":[0,150,-20],"c":{{"p":-1200,"r":300,"y":0,"t":200}},"h":{3},"g":0,"st":8,)"
        R"("pf":{7},"pa":258,"sr":1,"fu":73500,"bo":1,"ig":true,"ep":98000,"iq":{8}}})",
        i, 100000 * i - 3200000, -88000 + 17 * i, 1500000 + 900 * i, 2500 - i, i * 5000, i * 3, 40 + i, 5500 + i);
  }
  // Closes the array, the payload and the outer object. This is a plain string and not a format
  // string, so its braces are not doubled.
  return out + "]}}";
}

// The text is formatted once, on the first call, and later calls return the same string.
const std::string& text() {
  static const std::string t = movement_text();
  return t;
}

// `tracks` remote aircraft, each with 32 samples 6 ticks apart ending at the
// newest tick, and a local player whose aircraft is one more track.
state::ClientState state_with_tracks(int tracks) {
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/opt/tavu/bundle");
  s.session.local_player_id = "p-0";
  protocol::SessionMemberSnapshot me;
  me.player_id = "p-0";
  me.aircraft_id = "local";
  s.session.members.emplace("p-0", me);
  // The bound is inclusive: the extra last pass makes the "local" track, so 64 remote aircraft
  // give 65 tracks.
  for (int i = 0; i <= tracks; ++i) {
    const std::string id = i == tracks ? std::string("local") : fmt::format("ac-{}", i);
    auto& track = s.presentation.store.tracks[id];
    for (std::uint32_t k = 0; k < 32; ++k) {
      protocol::AircraftSnapshot a;
      a.aircraft_id = id;
      a.is_spawned = true;
      // Samples go in oldest first: k = 0 gives 359814 and k = 31 gives 360000.
      const std::uint32_t tick = kNewestTick - 6 * (31 - k);
      // The tick difference is unsigned and wraps for older samples; the cast to a signed 32-bit
      // value restores the sign, so k = 0 lies 186000 behind the newest position. The 50000 * i
      // term sets the tracks apart.
      a.position = {static_cast<std::int32_t>(1000 * (tick - kNewestTick)) + 50000 * i, 1000 * i, 1500000};
      a.linear_velocity = {60000, 0, 0};
      a.attitude = {1000, 0, static_cast<std::int32_t>(90 * k)};
      a.angular_velocity = {0, 0, 5400};
      a.orientation = protocol::AircraftOrientationBasis{{0, -1000000, 0}, {1000000, 0, 0}, {0, 0, 1000000}};
      track.samples.push_back({id, a, tick});
    }
  }
  s.session.tick = kNewestTick;
  // Has to come before the pass below, which dereferences the config.
  state::set_presentation_config(s.presentation, s.effects, presentation::PresentationSmoothing{});
  // A zero frame step keeps every clock at its target, between samples.
  state::StateServices services = state::StateServices::quiet();
  // One pass runs here, outside timing, so the work of a first frame does not fall into the
  // measured loops.
  state::present_world_frame(s, services, state::Duration{0}, *s.presentation.config);
  return s;
}

void BM_DecodeMovement64(benchmark::State& st) {
  for (auto _ : st) {
    auto frame = protocol::read_update_downlink_frame_json(text());
    // A failed decode stops the program, since the time of an error path would be no measure of
    // decoding.
    if (!frame) std::abort();
    benchmark::DoNotOptimize(frame);
  }
}

void BM_PresentWorldFrame(benchmark::State& st) {
  state::ClientState s = state_with_tracks(static_cast<int>(st.range(0)));
  state::StateServices services = state::StateServices::quiet();
  for (auto _ : st) {
    auto trace = state::present_world_frame(s, services, state::Duration{0}, *s.presentation.config);
    benchmark::DoNotOptimize(trace);
  }
}

// A non-full update of 64 aircraft, all sampled.
const presentation::TrackUpdateCounts kSixtyFourInserted{
    .tick = kNewestTick, .aircraft_in_frame = 64, .inserted = 64, .local_aircraft_id = "local"};

void BM_TimingStats64(benchmark::State& st) {
  state::ClientState s = state_with_tracks(64);
  state::StateServices services = state::StateServices::quiet();
  for (auto _ : st) {
    // Each iteration starts from an empty previous record, so nothing builds up from one to the
    // next.
    auto record = presentation::update_track_timing_stats({}, s.presentation.store, kSixtyFourInserted);
    benchmark::DoNotOptimize(record);
  }
}

// All in one loop, so the ratios are of one run on one machine state.
void BM_PresentationOverDecode(benchmark::State& st) {
  state::ClientState s64 = state_with_tracks(64);
  state::ClientState s256 = state_with_tracks(256);
  state::StateServices services = state::StateServices::quiet();
  using Clock = std::chrono::steady_clock;
  Clock::duration decode{}, pass64{}, pass256{}, stats64{};
  for (auto _ : st) {
    // Neighbouring stages share a clock reading: t1 ends the decode and starts the 64-track pass.
    // The check and the DoNotOptimize calls come after t4, so their cost is in none of the four
    // sums.
    const auto t0 = Clock::now();
    auto frame = protocol::read_update_downlink_frame_json(text());
    const auto t1 = Clock::now();
    auto trace = state::present_world_frame(s64, services, state::Duration{0}, *s64.presentation.config);
    const auto t2 = Clock::now();
    auto record = presentation::update_track_timing_stats({}, s64.presentation.store, kSixtyFourInserted);
    const auto t3 = Clock::now();
    auto trace256 = state::present_world_frame(s256, services, state::Duration{0}, *s256.presentation.config);
    const auto t4 = Clock::now();
    if (!frame) std::abort();
    benchmark::DoNotOptimize(frame);
    benchmark::DoNotOptimize(trace);
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(trace256);
    decode += t1 - t0;
    pass64 += t2 - t1;
    stats64 += t3 - t2;
    pass256 += t4 - t3;
  }
  // At least 1, so the divisions below cannot divide by zero. Both sides are totals in the same
  // clock unit over the same iterations, so the ratios need no scaling: 1000 against 5000 gives
  // 0.2.
  const double d = static_cast<double>(std::max<Clock::rep>(decode.count(), 1));
  st.counters["pass64_over_decode"] = static_cast<double>(pass64.count()) / d;
  st.counters["stats64_over_decode"] = static_cast<double>(stats64.count()) / d;
  st.counters["pass256_over_decode"] = static_cast<double>(pass256.count()) / d;
  // Turns a total into the mean per iteration in microseconds: 3000 over 100 iterations gives 30.
  // It is called after the loop, when the iteration count is final.
  const auto us = [&](Clock::duration t) {
    return std::chrono::duration<double, std::micro>(t).count() / st.iterations();
  };
  st.counters["decode_us"] = us(decode);
  st.counters["pass64_us"] = us(pass64);
  st.counters["stats64_us"] = us(stats64);
  st.counters["pass256_us"] = us(pass256);
}

BENCHMARK(BM_DecodeMovement64);
// The argument counts remote tracks only. The benchmarks without arguments have their sizes fixed
// in the code.
BENCHMARK(BM_PresentWorldFrame)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_TimingStats64);
BENCHMARK(BM_PresentationOverDecode);

}  // namespace

BENCHMARK_MAIN();
