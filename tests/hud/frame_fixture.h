#pragma once
// Sessions, worlds and clocks for the frame tests: a state with sides and
// fields, a small synthetic world, a fake clock that steps on every read.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/canonical_world.h"
#include "client/hud/tactical_map.h"
#include "client/state/client_state.h"
#include "tests/state/state_fixture.h"

namespace tavu::hud::testing {

using protocol::WorldRuntimeFieldSnapshot;
using protocol::WorldRuntimeSideSnapshot;

inline WorldRuntimeSideSnapshot side(std::string id, std::string name, std::uint32_t kills = 0) {
  WorldRuntimeSideSnapshot s;
  s.side_id = std::move(id);
  s.display_name = std::move(name);
  s.session_kill_count = kills;
  return s;
}

inline WorldRuntimeFieldSnapshot field(std::string id, std::string name, std::optional<std::string> side_id,
                                       std::int32_t x = 0, std::int32_t y = 0) {
  WorldRuntimeFieldSnapshot f;
  f.field_id = std::move(id);
  f.display_name = std::move(name);
  f.side_id = std::move(side_id);
  f.center_mm = {x, y};
  f.spawn_slots.resize(2);
  f.spawn_slot_capacity = 8;
  f.available_spawn_slot_count = 3;
  return f;
}

// A state whose local player "p1" is a member of `side_id` (when given).
inline state::ClientState session(std::optional<std::string> side_id = std::nullopt) {
  state::ClientState s = state::testing::make_state();
  s.session.local_player_id = "p1";
  state::testing::put(s, state::testing::member("p1", std::nullopt, std::move(side_id)));
  s.session.status_text = "ready";
  return s;
}

// Gives the local player an aircraft.
inline protocol::AircraftSnapshot& spawn_local(state::ClientState& s, protocol::FixedVec3 position = {}) {
  s.session.members["p1"].aircraft_id = "a1";
  state::testing::put(s, state::testing::aircraft("a1", position));
  return s.fleet.aircraft.find(std::string("a1"))->second;
}

// A world of `width` x `height` samples of 1 km cells centred on the origin,
// its materials varying by cell; palette of `palette_size` entries.
inline assets::CanonicalWorld synthetic_world(std::string id = "test-world", std::uint32_t width = 41,
                                              std::uint32_t height = 31, std::size_t palette_size = 4) {
  assets::CanonicalWorld w;
  w.definition.world_id = std::move(id);
  auto& t = w.definition.terrain;
  t.width = width;
  t.height = height;
  t.cell_size_mm = 1'000'000;
  t.world_x_bias_mm = static_cast<std::int32_t>((width - 1) / 2 * 1'000'000);
  t.world_y_bias_mm = static_cast<std::int32_t>((height - 1) / 2 * 1'000'000);
  w.terrain_grid = assets::terrain_grid_of(t);
  const std::size_t n = std::size_t{width} * height;
  w.terrain_grid.tri_byte_a.resize(n);
  w.terrain_grid.tri_byte_b.resize(n);
  w.terrain_grid.diagonal_selector.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t col = i % width, row = i / width;
    // Water down the middle, grass, rock and the palette-less high range.
    w.terrain_grid.tri_byte_a[i] = static_cast<std::uint8_t>(col > 17 && col < 21 ? 120 : (row * 7 + col * 3) % 4);
    w.terrain_grid.tri_byte_b[i] = static_cast<std::uint8_t>(row > 24 ? 200 : (row + col) % 4);
    w.terrain_grid.diagonal_selector[i] = static_cast<std::uint8_t>((row + col) & 1);
  }
  const assets::PaletteEntry colours[] = {{70, 110, 60}, {96, 128, 72}, {128, 120, 96}, {150, 150, 140}};
  for (std::size_t i = 0; i < palette_size && i < 4; ++i) w.palette.push_back(colours[i]);
  return w;
}

// A clock that moves forward `step` on every read.
struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  std::chrono::nanoseconds step{1'000'000};
  MonotonicClock clock() const {
    return [now = now, step = step] {
      *now += step;
      return *now;
    };
  }
};

}  // namespace tavu::hud::testing
