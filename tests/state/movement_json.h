#pragma once
// Movement update frames as the server writes them, for aircraft flying
// straight and level at a constant velocity.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavu::state::testing {

struct StraightFlight {
  std::string id;
  std::int32_t x0 = 0;           // mm at tick 0
  std::int32_t mm_per_tick = 0;  // along x
};

inline std::int32_t flight_x(const StraightFlight& f, std::int64_t tick) {
  return static_cast<std::int32_t>(f.x0 + f.mm_per_tick * tick);
}

inline std::string movement_json(std::uint32_t tick, const std::vector<StraightFlight>& flights) {
  std::string entries;
  for (const StraightFlight& f : flights) {
    if (!entries.empty()) entries += ',';
    entries += fmt::format(
        R"({{"id":"{}","p":[{},0,100000],"at":[0,0,0],"lv":[{},0,0],"av":[0,0,0],"c":{{"p":0,"r":0,"y":0,"t":0}},)"
        R"("h":100000,"g":0,"st":0,"pf":0,"pa":0,"sr":0,"fu":50000,"bo":0,"ig":true,"ep":0}})",
        f.id, flight_x(f, tick), f.mm_per_tick * 60);
  }
  return fmt::format(R"({{"type":"movement","payload":{{"s":"session-alpha","t":{},"a":[{}]}}}})", tick, entries);
}

}  // namespace tavu::state::testing
