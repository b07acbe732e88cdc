// Reading a realistic update document (64 aircraft, about 40 KB) through typed
// descriptors, side by side with nlohmann::json::parse of the same bytes, plus
// the pull reader alone (skipping, keeping a value). Heap allocations per
// read are counted with a replaced global operator new.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/json/read.h"

#include "bench/json_read/alloc_count.h"

namespace bench {

namespace json = tavu::json;

struct Vec3 {
  std::int32_t x = 0, y = 0, z = 0;
};
constexpr auto json_descriptor(json::For<Vec3>) {
  return json::record<Vec3>("FixedVec3", json::required("x", &Vec3::x), json::required("y", &Vec3::y),
                            json::required("z", &Vec3::z));
}
struct Attitude {
  std::int32_t pitch = 0, roll = 0, yaw = 0;
};
constexpr auto json_descriptor(json::For<Attitude>) {
  using R = Attitude;
  return json::record<R>("AttitudeMdeg", json::required("pitch_mdeg", &R::pitch), json::required("roll_mdeg", &R::roll),
                         json::required("yaw_mdeg", &R::yaw));
}
enum class Section : std::uint8_t { LeftWing, RightWing, Tail, Engine, Fuselage };
constexpr auto json_descriptor(json::For<Section>) {
  return json::unit_enum<Section>({{"left_wing", Section::LeftWing},
                                   {"right_wing", Section::RightWing},
                                   {"tail", Section::Tail},
                                   {"engine", Section::Engine},
                                   {"fuselage", Section::Fuselage}});
}
enum class FlightMode : std::uint8_t { Normal, Autopilot, Landed, Wreck };
constexpr auto json_descriptor(json::For<FlightMode>) {
  return json::unit_enum<FlightMode>({{"normal", FlightMode::Normal},
                                      {"autopilot", FlightMode::Autopilot},
                                      {"landed", FlightMode::Landed},
                                      {"wreck", FlightMode::Wreck}});
}
struct SectionState {
  Section section = Section::Tail;
  std::uint16_t integrity_milli = 0;
};
constexpr auto json_descriptor(json::For<SectionState>) {
  using R = SectionState;
  return json::record<R>("SectionState", json::required("section", &R::section),
                         json::required("integrity_milli", &R::integrity_milli));
}
struct ByAircraft {
  std::uint32_t aircraft_id = 0;
};
constexpr auto json_descriptor(json::For<ByAircraft>) {
  return json::record<ByAircraft>("ByAircraft", json::required("aircraft_id", &ByAircraft::aircraft_id));
}
struct ByWorld {};
struct DamageSource : std::variant<ByAircraft, ByWorld> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<DamageSource>) {
  return json::tagged_enum<DamageSource>("DamageSource", json::variant("aircraft"), json::unit_variant("world"));
}
struct Aircraft {
  std::uint32_t aircraft_id = 0;
  std::string owner_player_id;
  std::string callsign;
  std::optional<std::string> side_id;
  std::string aircraft_profile_id;
  Vec3 position_mm;
  Vec3 velocity_mm_s;
  Attitude attitude;
  std::uint32_t throttle_milli = 0, fuel_milli = 0, spool_milli = 0;
  std::uint16_t health = 0;
  std::uint64_t damage_word = 0;
  bool alive = true, on_ground = false, gear_down = false;
  std::uint8_t bombs_remaining = 0;
  std::uint16_t ammo_remaining = 0;
  FlightMode flight_mode = FlightMode::Normal;
  std::uint32_t last_input_seq = 0;
  std::vector<SectionState> sections;
  std::optional<DamageSource> last_damage_source;
};
constexpr auto json_descriptor(json::For<Aircraft>) {
  using R = Aircraft;
  return json::record<R>(
      "AircraftSnapshot", json::required("aircraft_id", &R::aircraft_id),
      json::required("owner_player_id", &R::owner_player_id), json::required("callsign", &R::callsign),
      json::optional("side_id", &R::side_id),
      json::defaulted("aircraft_profile_id", &R::aircraft_profile_id, "aircraft/type_a"),
      json::required("position_mm", &R::position_mm), json::required("velocity_mm_s", &R::velocity_mm_s),
      json::required("attitude", &R::attitude), json::required("throttle_milli", &R::throttle_milli),
      json::required("fuel_milli", &R::fuel_milli), json::required("spool_milli", &R::spool_milli),
      json::required("health", &R::health), json::required("damage_word", &R::damage_word),
      json::required("alive", &R::alive), json::required("on_ground", &R::on_ground),
      json::required("gear_down", &R::gear_down), json::required("bombs_remaining", &R::bombs_remaining),
      json::required("ammo_remaining", &R::ammo_remaining), json::required("flight_mode", &R::flight_mode),
      json::required("last_input_seq", &R::last_input_seq), json::defaulted("sections", &R::sections),
      json::defaulted("last_damage_source", &R::last_damage_source));
}
struct Update {
  std::uint32_t tick = 0;
  std::string session_id;
  std::vector<Aircraft> aircraft;
};
constexpr auto json_descriptor(json::For<Update>) {
  using R = Update;
  return json::record<R>("SessionReplicatedUpdate", json::required("tick", &R::tick),
                         json::required("session_id", &R::session_id), json::required("aircraft", &R::aircraft));
}

std::string make_document() {
  std::string s = R"({"tick":123456,"session_id":"session-7f3a9c","server_note":{"build":"r1234"},"aircraft":[)";
  for (int i = 0; i < 64; ++i) {
    if (i != 0) s += ',';
    s += fmt::format(
        R"({{"aircraft_id":{},"owner_player_id":"player-{:04}","callsign":"Pilot \u00e9{}","side_id":"{}",)"
        R"("aircraft_profile_id":"aircraft/type_{}","position_mm":{{"x":{},"y":{},"z":{}}},)"
        R"("velocity_mm_s":[{},{},{}],"attitude":{{"pitch_mdeg":{},"roll_mdeg":{},"yaw_mdeg":{}}},)"
        R"("throttle_milli":{},"fuel_milli":{},"spool_milli":{},"health":{},"damage_word":{},)"
        R"("alive":true,"on_ground":false,"gear_down":{},"bombs_remaining":{},"ammo_remaining":{},)"
        R"("flight_mode":"{}","last_input_seq":{},"sections":[{{"section":"left_wing","integrity_milli":{}}},)"
        R"({{"section":"tail","integrity_milli":1000}},{{"section":"engine","integrity_milli":{}}}],)"
        R"("last_damage_source":{},"debug":{{"trace":[{},{},{}]}}}})",
        1000 + i, i, i, i % 2 ? "side_a" : "side_b", i % 2 ? "a" : "b", -48000000 + i * 1234567, 36000000 - i * 765432,
        1500000 + i * 1000, 120000 - i, -3000 + i * 7, i * 3 - 90, -4500 + i, 90000 - i * 11, 359000 - i * 1000,
        85000 - i * 100, 64000 - i * 200, 97000 - i, 100 - i % 50, 1ULL << (i % 40), i % 3 == 0 ? "true" : "false",
        i % 5, 1200 - i, i % 7 == 0 ? "autopilot" : "normal", 50000 + i, 1000 - i, 900 + i,
        i % 3 == 0 ? R"({"type":"aircraft","payload":{"aircraft_id":7}})"
                   : (i % 3 == 1 ? R"({"payload":null,"type":"world"})" : "null"),
        i, i * 2, i * 3);
  }
  s += R"(],"events":[{"type":"kill","payload":{"killer":3,"victim":9}}]})";
  return s;
}

const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

void BM_TypedRead(benchmark::State& state) {
  const std::string& doc = document();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load();
    auto u = json::read_document<Update>(doc);
    allocs = g_allocations.load() - before;
    if (!u || u->aircraft.size() != 64) state.SkipWithError(u ? "wrong count" : u.error().display().c_str());
    benchmark::DoNotOptimize(u);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["bytes"] = static_cast<double>(doc.size());
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_TypedRead);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = document();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load();
    auto j = nlohmann::json::parse(doc);
    allocs = g_allocations.load() - before;
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_NlohmannParse);

void BM_SkipWholeDocument(benchmark::State& state) {
  const std::string& doc = document();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load();
    json::Reader r(doc);
    auto ok = r.skip_value();
    allocs = g_allocations.load() - before;
    if (!ok) state.SkipWithError("skip failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_SkipWholeDocument);

void BM_KeptValue(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    auto v = r.read_value();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_KeptValue);

}  // namespace bench
