// Decoding the update-lane payloads of a 64-aircraft session: a replicated
// tick update and a movement update, each beside nlohmann::json::parse of the
// same bytes (a generic parse into a DOM, with no mapping to records).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/protocol/movement_update.h"
#include "client/protocol/session_snapshot.h"
#include "support/json/reader.h"

namespace {

using namespace tavu;
using namespace tavu::protocol;

constexpr int kAircraft = 64;

// Writes the long-keyed update as text by hand, so the input does not depend on a JSON writer.
// Most numbers vary with i, so the rows differ in digits and signs.
std::string tick_update_text() {
  std::string out = R"({"session_id":"sess-bench","tick":360000,"aircraft":[)";
  for (int i = 0; i < kAircraft; ++i) {
    if (i > 0) out += ',';
    // In fmt strings {{ and }} give single braces and {n} picks an argument. For i = 1 the
    // position is x -3100000, y -87983, z 1500900; argument 4 is used twice, so the height above
    // ground equals z. Aircraft 0, 3 and so on up to 63 are "launch", the other 42 "family_b".
    out += fmt::format(
        R"({{"aircraft_id":"ac-{0}","pilot_id":"p-{0}","aircraft_type":"{1}","aircraft_profile_id":"aircraft/type_a",)"
        R"("is_spawned":true,"position":{{"x":{2},"y":{3},"z":{4}}},)"
        R"("orientation":{{"right":{{"x":0,"y":-1000000,"z":0}},"forward":{{"x":1000000,"y":0,"z":0}},)"
        R"("up":{{"x":0,"y":0,"z":1000000}}}},"attitude":{{"pitch":{5},"roll":-1200,"yaw":{6}}},)"
        R"("linear_velocity":{{"x":61000,"y":{7},"z":-250}},"angular_velocity":{{"pitch":0,"roll":150,"yaw":-20}},)"
        R"("controls":{{"pitch":-1200,"roll":300,"yaw":0,"throttle":200}},"height_above_ground_mm":{4},)"
        R"("ground_contact_probe_mask":0,"status":{{"fatal":false,"crashed":false,"smoke_present":false,)"
        R"("trigger_active":true,"damage_present":false}},"primary_fire_count":{8},"primary_ammo_remaining":258,)"
        R"("secondary_release_count":1,"fuel_remaining_milli":73500,"bombs_remaining":1,"ignition_on":true,)"
        R"("engine_spool_power_milli":98000,"applied_input_seq":{9}}})",
        i, i % 3 == 0 ? "launch" : "family_b", 100000 * i - 3200000, -88000 + 17 * i, 1500000 + 900 * i, 2500 - i,
        i * 5000, i * 3, 40 + i, 5500 + i);
  }
  out += R"(],"events":[)";
  for (int i = 0; i < 8; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"type":"control_input_applied","payload":{{"player_id":"p-{0}","account_id":{1},)"
                       R"("aircraft_id":"ac-{0}","input_seq":{2}}}}})",
                       i, 1000 + i, 5500 + i);
  }
  // Appended without fmt::format, so braces are written singly here, unlike in the rows around it.
  out += R"(],"world":{},"signaling":{"identity":[],"lifecycle":[],"combat":[)";
  for (int i = 0; i < 8; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"type":"weapon_fired","payload":{{"aircraft_id":"ac-{}","weapon":"primary"}}}})", i);
  }
  // Plain text again: the last two braces close signaling and the root object.
  out += R"(],"feed":[{"feed_id":"k-1","class":"game","audience":{"kind":"global"},"text":"Baron downed ac-9",)"
         R"("created_at":"2026-12-13T13:00:00Z"}],"member_stats":[]}})";
  return out;
}

// Carries the same motion values as the tick update, one tick later, with short keys and with
// arrays in place of named axes. The formulas must stay equal in both functions for the two
// formats to be comparable.
std::string movement_update_text() {
  std::string out = R"({"s":"sess-bench","t":360001,"a":[)";
  for (int i = 0; i < kAircraft; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"id":"ac-{0}","p":[{1},{2},{3}],"o":[[0,-1000000,0],[1000000,0,0],[0,0,1000000]],)"
                       R"("at":[{4},-1200,{5}],"lv":[61000,{6},-250],"av":[0,150,-20],"c":{{"p":-1200,"r":300,"y":0,)"
                       R"("t":200}},"h":{3},"g":0,"st":8,"pf":{7},"pa":258,"sr":1,"fu":73500,"bo":1,"ig":true,)"
                       R"("ep":98000,"iq":{8}}})",
                       i, 100000 * i - 3200000, -88000 + 17 * i, 1500000 + 900 * i, 2500 - i, i * 5000, i * 3, 40 + i,
                       5500 + i);
  }
  // One event with a positional payload: the same player, account, aircraft and input number as
  // the first event of the tick update.
  out += R"(],"e":[{"type":"control_input_applied","payload":["p-0",1000,"ac-0",5500]}]})";
  return out;
}

// T is deduced from the reader function passed in, so one loop serves both record types.
template <class T>
void decode(benchmark::State& state, const std::string& text, json::Result<T> (*reader)(json::Reader&)) {
  for (auto _ : state) {
    // A new reader for each pass, so every pass starts at the beginning of the text.
    json::Reader r(text);
    auto v = reader(r);
    // A rejected text ends the program, so no rate is reported for a decode that failed part-way.
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Needs no check of its own, since nlohmann::json::parse throws on malformed text.
void parse_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_TickUpdate_Records(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the text is built once, outside the timed loop.
  static const std::string text = tick_update_text();
  decode(state, text, &read_session_replicated_update_json);
}
void BM_TickUpdate_NlohmannParse(benchmark::State& state) {
  static const std::string text = tick_update_text();
  parse_nlohmann(state, text);
}
void BM_MovementUpdate_Records(benchmark::State& state) {
  static const std::string text = movement_update_text();
  decode(state, text, &read_session_movement_update_json);
}
void BM_MovementUpdate_NlohmannParse(benchmark::State& state) {
  static const std::string text = movement_update_text();
  parse_nlohmann(state, text);
}

BENCHMARK(BM_TickUpdate_Records);
BENCHMARK(BM_TickUpdate_NlohmannParse);
BENCHMARK(BM_MovementUpdate_Records);
BENCHMARK(BM_MovementUpdate_NlohmannParse);

}  // namespace
