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
#include "client/state/state_services.h"
#include "client/state/status_line.h"
#include "client/state/local_weapons.h"
#include "client/state/update_apply.h"
#include "assets/bundle_source.h"
#include "assets/world_loader.h"
#include "core/projectiles.h"

namespace {

using namespace tavu;

// Size of every generated payload: 64 members, 64 aircraft and 64 movement records. The weapon
// benchmark also wraps its 100 rounds at this count and sizes its bare box tests from it, so
// changing it rescales all the benchmarks together.
constexpr int kCount = 64;

// Builds the JSON by hand so its content is the same on each run. Member i owns aircraft i through
// matching ids: i = 7 gives p-7, account 1007, ac-7, side_b and field-3. tick_update_text() later
// cuts the aircraft array out of this text by its exact spelling, so key order and spacing matter
// here.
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
    // Doubled braces are literal JSON braces to fmt, single ones are numbered arguments. Argument
    // 3 is used twice, as z and as height above ground. The values vary with i so the records
    // differ: x runs from -3200000 for aircraft 0 to 3100000 for aircraft 63.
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
  // Appended without fmt, so braces are single here. The last three close signaling, payload and
  // the frame.
  out +=
      R"(],"world":{"world_id":"isles","terrain_enabled":true},"signaling":{"identity":[],"lifecycle":[],"combat":[],)"
      R"("member_stats":[]}}})";
  return out;
}

const std::string& text() {
  static const std::string t = snapshot_text();
  return t;
}

// Aborts on a failed decode, since figures taken from a broken payload would mean nothing. The
// snapshot is moved out of the local frame, so the caller owns it outright.
protocol::SessionSnapshot decoded_snapshot() {
  auto frame = protocol::read_update_downlink_frame_json(text());
  if (!frame) std::abort();
  return std::move(std::get<protocol::SessionSnapshot>(*frame));
}

state::ClientState quiet_state() {
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/opt/tavu/bundle");
  // p-7 is one of the generated members and flies ac-7, so the applied data includes the local
  // player's own entry.
  s.session.local_player_id = "p-7";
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
  state::StateServices services = state::StateServices::quiet();
  const protocol::SessionSnapshot snapshot = decoded_snapshot();
  std::uint32_t tick = 1000;
  for (auto _ : st) {
    // The apply call consumes its argument, so each iteration needs a fresh copy of the const
    // snapshot; copying and renumbering stay outside the timed part. The state is kept between
    // iterations, so from the second one on the snapshot lands on a state that already holds these
    // 64 aircraft.
    st.PauseTiming();
    protocol::SessionSnapshot copy = snapshot;
    copy.tick = ++tick;  // newer every time, so every sample enters its track
    st.ResumeTiming();
    auto report = state::apply_session_snapshot(s, services, std::move(copy));
    benchmark::DoNotOptimize(report);
  }
}

// Both in one loop, so the ratio is of one run on one machine state.
void BM_ApplyOverDecode(benchmark::State& st) {
  state::ClientState s = quiet_state();
  state::StateServices services = state::StateServices::quiet();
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
    // A second reading after the failure check and the renumbering, so neither is charged to
    // decode or to apply.
    const auto t2 = Clock::now();
    auto report = state::apply_session_snapshot(s, services, std::move(snapshot));
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(report);
    decode += t1 - t0;
    apply += t3 - t2;
  }
  // Both sums are in the same clock unit, so their counts divide directly: 300 us of apply against
  // 600 us of decode gives 0.5. The floor of 1 keeps the divisor from being zero.
  st.counters["apply_over_decode"] =
      static_cast<double>(apply.count()) / static_cast<double>(std::max<Clock::rep>(decode.count(), 1));
  st.counters["decode_us"] = std::chrono::duration<double, std::micro>(decode).count() / st.iterations();
  st.counters["apply_us"] = std::chrono::duration<double, std::micro>(apply).count() / st.iterations();
}

void BM_StatusLinePerFrame(benchmark::State& st) {
  state::ClientState s = quiet_state();
  state::StateServices services = state::StateServices::quiet();
  // One snapshot is applied before the loop, so the line is built from a populated session and
  // fleet and only the formatting is timed.
  state::apply_session_snapshot(s, services, decoded_snapshot());
  for (auto _ : st) {
    auto line = state::format_session_status_line(s.session, s.fleet);
    benchmark::DoNotOptimize(line);
  }
}

// ---- tick and movement updates ---------------------------------------------

// The snapshot's aircraft as a tick update (same 64 records) and as a
// movement update of 64 compact records.
std::string tick_update_text() {
  const std::string snap = text();
  // Both needles must match the spelling in snapshot_text(); a missing one makes find return npos
  // and the cut goes wrong. The + 1 in the length below takes in the closing bracket at position
  // to: from 10 and to 50 copy 41 characters, 10 to 50 inclusive.
  const auto from = snap.find(R"("aircraft":[)");
  const auto to = snap.find(R"(],"world")");
  return R"({"type":"tick","payload":{"session_id":"sess-bench","tick":360001,)" + snap.substr(from, to - from + 1) +
         R"(,"events":[],"signaling":{"identity":[],"lifecycle":[],"combat":[],"feed":[],"member_stats":[]}}})";
}

std::string movement_text() {
  std::string out = R"({"type":"movement","payload":{"s":"sess-bench","t":360001,"a":[)";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) out += ',';
    // The arguments are the same expressions in the same order as in snapshot_text(), so record i
    // carries the same numbers in a shorter form. Change both together, or the two update
    // benchmarks no longer compare like with like.
    out += fmt::format(
        R"({{"id":"ac-{0}","p":[{1},{2},{3}],"o":[[0,-1000000,0],[1000000,0,0],[0,0,1000000]],)"
        R"("at":[{4},-1200,{5}],"lv":[61000,{6},-250],"av":[0,150,-20],"c":{{"p":-1200,"r":300,"y":0,"t":200}},)"
        R"("h":{3},"g":0,"st":8,"pf":{7},"pa":258,"sr":1,"fu":73500,"bo":1,"ig":true,"ep":98000,"iq":{8}}})",
        i, 100000 * i - 3200000, -88000 + 17 * i, 1500000 + 900 * i, 2500 - i, i * 5000, i * 3, 40 + i, 5500 + i);
  }
  out += "]}}";
  return out;
}

template <class Kind>
void apply_over_decode(benchmark::State& st, const std::string& bytes) {
  // Kind must be the alternative that the bytes decode to, otherwise std::get throws. The state is
  // first filled from the snapshot at tick 360000, so updates meet known aircraft, and numbering
  // goes on from 360001 to stay newer than it.
  state::ClientState s = quiet_state();
  state::StateServices services = state::StateServices::quiet();
  state::apply_session_snapshot(s, services, decoded_snapshot());
  using Clock = std::chrono::steady_clock;
  Clock::duration decode{}, apply{};
  std::uint32_t tick = 360000;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    auto frame = protocol::read_update_downlink_frame_json(bytes);
    const auto t1 = Clock::now();
    if (!frame) std::abort();
    auto& payload = std::get<Kind>(*frame);
    ++tick;
    // The two payload types name their tick field differently. The branch must be if constexpr,
    // because the untaken one would not compile for the other type.
    if constexpr (std::is_same_v<Kind, protocol::SessionMovementUpdate>) {
      payload.t = tick;
    } else {
      payload.tick = tick;
    }
    const auto t2 = Clock::now();
    // Wrapping the payload back into a frame and the dispatch on its kind are timed as part of
    // apply here, unlike in BM_ApplyOverDecode, which calls the snapshot function directly.
    auto report = state::apply_downlink_frame(s, services, protocol::UpdateDownlinkFrame(std::move(payload)));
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

void BM_TickUpdateApplyOverDecode(benchmark::State& st) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the text is built once, before the loop.
  static const std::string bytes = tick_update_text();
  apply_over_decode<protocol::SessionReplicatedUpdate>(st, bytes);
}
void BM_MovementUpdateApplyOverDecode(benchmark::State& st) {
  static const std::string bytes = movement_text();
  apply_over_decode<protocol::SessionMovementUpdate>(st, bytes);
}

// ---- one live weapon frame ---------------------------------------------------

const assets::CanonicalWorld& builtin_world() {
  // Loaded on first use and kept for the rest of the run. Both a failed load and an empty result
  // abort.
  static const assets::CanonicalWorld world = [] {
    auto w = assets::load_canonical_world(assets::embedded_release_bundle_source());
    if (!w || !w->has_value()) std::abort();
    return std::move(**w);
  }();
  return world;
}

// 100 rounds among the 64 aircraft over the built-in terrain; one 100 ms
// frame runs 6 steps. Beside it the bare box tests those steps make.
void BM_WeaponFrameOverBareHitTests(benchmark::State& st) {
  const assets::CanonicalWorld& world = builtin_world();
  state::ClientState s = quiet_state();
  state::StateServices services = state::StateServices::quiet();
  state::apply_session_snapshot(s, services, decoded_snapshot());
  // The snapshot named its world "isles"; the session takes the id of the world handed to the
  // advance call, so the two agree.
  s.session.world.world_id = world.definition.world_id;
  s.session.world.terrain_enabled = true;
  std::vector<state::LocalShotVisual> rounds;
  for (int i = 0; i < 100; ++i) {
    state::LocalShotVisual v;
    v.owner_aircraft_id = fmt::format("ac-{}", i % kCount);
    // Round i starts at the x of its owner aircraft, and for i below 64 at its z too. Rounds 64 to
    // 99 wrap round to aircraft 0 to 35, which therefore own two each.
    v.origin = v.previous = v.current = {100000 * (i % kCount) - 3200000, -88000 + 50 * i, 1500000 + 900 * i};
    v.velocity = {500000, 1000 * (i % 7), -100};
    rounds.push_back(v);
  }
  std::vector<std::pair<core::SimVec3, core::SimVec3>> segments;
  // One test per step, round and aircraft other than the owner: 6 * 100 * 63 = 37800. The 8333 is
  // the rounds' x speed of 500000 divided by 60, one step's travel when 6 steps fill 100 ms.
  for (int i = 0; i < 6 * 100 * (kCount - 1); ++i)
    segments.push_back({{i % 900, -4000 + i % 50, i % 70}, {8333, 0, -3}});
  using Clock = std::chrono::steady_clock;
  Clock::duration frame{}, bare{};
  for (auto _ : st) {
    // Rounds and leftover step time are reset before the clock is read, so each frame starts with
    // the same 100 rounds and no carried time that could change its step count.
    s.weapons.local_shot_visuals = rounds;
    s.weapons.weapon_visual_step_accumulator = state::Duration{0};
    const auto t0 = Clock::now();
    state::advance_local_weapon_visuals(s.weapons, s.session, s.fleet, services, state::Duration{100'000'000}, &world);
    const auto t1 = Clock::now();
    int hits = 0;
    // Summing the hits and handing the total to DoNotOptimize keeps the compiler from dropping the
    // loop.
    for (const auto& [a, b] : segments) hits += core::hit_test_aircraft_boxes(a, b).hit ? 1 : 0;
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(hits);
    frame += t1 - t0;
    bare += t2 - t1;
  }
  st.counters["frame_over_bare"] =
      static_cast<double>(frame.count()) / static_cast<double>(std::max<Clock::rep>(bare.count(), 1));
  st.counters["frame_us"] = std::chrono::duration<double, std::micro>(frame).count() / st.iterations();
  st.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / st.iterations();
}

// Benchmarks normally run in the order registered. This one builds text() outside its timed loop,
// so the JSON is ready when BM_DecodeSnapshot calls text() inside its own.
BENCHMARK(BM_TickUpdateApplyOverDecode);
BENCHMARK(BM_MovementUpdateApplyOverDecode);
BENCHMARK(BM_WeaponFrameOverBareHitTests);
BENCHMARK(BM_DecodeSnapshot);
BENCHMARK(BM_ApplySnapshot);
BENCHMARK(BM_ApplyOverDecode);
BENCHMARK(BM_StatusLinePerFrame);

}  // namespace
