// Worlds filled with arbitrary values, including the ends of every range,
// must step without undefined behaviour (the sanitizer build checks that)
// and deterministically.

#include <gtest/gtest.h>

#include <random>

#include "core/sim.h"

namespace tavu::core {
namespace {

// Builds worlds, aircraft and commands from one random stream. Each call advances the stream, so
// adding, removing or reordering draws changes everything generated afterwards for the same seed.
class Chaos {
 public:
  explicit Chaos(std::uint64_t seed) : rng_(seed) {}

  // A third of the values are the two extremes, a third are small or of unit-vector size, and the
  // rest are spread over the full range. Plain random draws would hardly ever hit an extreme or a
  // small number.
  std::int32_t i32() {
    switch (rng_() % 6) {
      case 0: return kI32Max;
      case 1: return kI32Min;
      case 2: return static_cast<std::int32_t>(rng_() % 2001) - 1000;
      case 3: return static_cast<std::int32_t>(rng_() % 2000001) - 1000000;
      default: return static_cast<std::int32_t>(rng_());
    }
  }
  // Only four ids exist, so commands often find an aircraft, and duplicate ids and id 0 turn up
  // regularly.
  std::uint64_t small_id() { return rng_() % 4; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(rng_()); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
  SimVec3 vec() { return {i32(), i32(), i32()}; }

  SimAircraft aircraft() {
    SimAircraft a;
    a.team = rng_() % 2 ? std::optional<std::uint64_t>(small_id()) : std::nullopt;
    a.height_above_ground_mm = i32();
    a.crashed = rng_() % 4 == 0;
    a.flight_state = byte() % 3;
    a.ground_contact_probe_mask = byte() % 8;
    a.damage_word = u32();
    a.damage_level = static_cast<std::uint16_t>(rng_() % 1001);
    a.fatal = rng_() % 4 == 0;
    a.aircraft_id = small_id();
    a.player_id = small_id();
    a.throttle_command = i32();
    a.engine_spool_power_milli = i32();
    a.ignition_on = byte() % 2;
    a.controls = {static_cast<std::int16_t>(rng_()),
                  static_cast<std::int16_t>(rng_()),
                  static_cast<std::int16_t>(rng_()),
                  static_cast<std::uint16_t>(rng_()),
                  0,
                  0,
                  0};
    a.buffet = {i32(), i32(), i32(), i32(), static_cast<std::uint8_t>(rng_() % 2)};
    a.position = vec();
    // Half of the aircraft get a proper rotation and half get three unrelated vectors, which are
    // neither perpendicular nor of unit length.
    a.orientation = rng_() % 2 ? basis_from_attitude(i32(), i32(), i32()) : SimBasis{vec(), vec(), vec()};
    a.velocity = vec();
    a.rates = {i32(), i32(), i32()};
    a.fuel_remaining_milli = i32();
    a.fuel_burn_remainder = i32();
    a.primary_ammo_remaining = static_cast<std::uint16_t>(rng_());
    a.active = rng_() % 5 != 0;
    // Any byte can appear, so lookups by type have to cope with all 256 values.
    a.aircraft_type = byte();
    a.bombs_remaining = byte() % 5;
    return a;
  }

  SimWorld world() {
    SimWorld w = new_sim_world(rng_());
    w.friendly_fire = byte() % 2;
    w.team_kill_penalty = byte() % 2;
    w.flight_tuning = byte() % 2;
    // A quarter of the worlds start three ticks short of the counter's maximum, as many as the
    // test steps.
    w.tick = rng_() % 4 == 0 ? UINT64_MAX - 3 : rng_() % 100000;
    // The aircraft are added directly and not through spawn commands, so they can be in states
    // that no command sequence would produce.
    for (int i = 0; i < 4; ++i) w.aircraft.push_back(aircraft());
    // Ages up to 399 fall on both sides of the point where a bomb may hit its owner.
    for (int i = 0; i < 3; ++i) w.bombs.push_back(SimBomb{rng_(), small_id(), rng_() % 400, vec(), vec()});
    if (rng_() % 2) {
      SimTerrain& t = w.terrain;
      // Grids may have no cells at all, or a single row or column.
      t.width = static_cast<std::uint32_t>(rng_() % 5);
      t.height = static_cast<std::uint32_t>(rng_() % 5);
      // The cell size can be zero, negative or extreme, so code that divides by it is put to the
      // test.
      t.cell_size = rng_() % 3 == 0 ? i32() : static_cast<std::int32_t>(rng_() % 100000);
      t.x_bias = i32();
      t.y_bias = i32();
      t.heights.clear();
      // The random part is drawn again at each check but matters only at the end, leaving either
      // the exact number of heights or one too many.
      for (std::uint32_t k = 0; k < t.width * t.height + rng_() % 2; ++k) t.heights.push_back(i32());
      // Sized from the finished height list, so this has to follow the loop. The byte is drawn
      // once and shared by all cells.
      t.diagonal_selectors.assign(t.heights.size(), byte());
      t.flattening_zones.push_back({i32(), i32(), i32(), i32(), i32(), i32(), i32()});
      t.static_objects.push_back({vec(), vec(), vec(), vec(), i32(), i32(), i32()});
    }
    return w;
  }

  std::vector<SimCommand> commands() {
    std::vector<SimCommand> out;
    for (int i = 0; i < 4; ++i) {
      // Drawn for every command, even where the chosen kind uses only one id or none.
      const std::uint64_t a = small_id(), b = small_id();
      switch (rng_() % 8) {
        case 0:
          out.push_back(SimSpawnAtPoseTyped{
              byte(), SimPose{i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32()}, a, b});
          break;
        case 1: out.push_back(SimSpawnAtGrid{rng_(), rng_()}); break;
        case 2: out.push_back(SimScheduleHit{byte(), byte(), a, b}); break;
        case 3: out.push_back(SimApplyHit{byte(), a, b}); break;
        case 4: out.push_back(SimReleaseBomb{a}); break;
        case 5: out.push_back(SimRearm{a}); break;
        case 6: out.push_back(SimPlayerLeaves{a}); break;
        default: out.push_back(SimToggleIgnition{a}); break;
      }
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(Robustness, ArbitraryWorldsStepDeterministically) {
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    Chaos chaos(seed);
    SimWorld w = chaos.world();
    // The copy has to be taken before the first step, so that both worlds start equal.
    SimWorld twin = w;
    for (int tick = 0; tick < 3; ++tick) {
      // Generated once and given to both worlds, since a second call would return different
      // commands.
      const std::vector<SimCommand> commands = chaos.commands();
      const SimStepResult r = step_sim_world(w, commands);
      const SimStepResult r2 = step_sim_world(twin, commands);
      ASSERT_EQ(r.events, r2.events) << seed;
    }
    // Events alone could match while hidden state drifts apart, so the final worlds are compared
    // by digest as well.
    ASSERT_EQ(digest_sim_world(w), digest_sim_world(twin)) << seed;
  }
}

TEST(Robustness, SharedVisualFunctionsTakeAnyInput) {
  Chaos chaos(99);
  for (int i = 0; i < 20000; ++i) {
    SimVec3 v = chaos.vec();
    step_projectile(v);
    // The result is ignored: the call only has to survive bases and positions that make no
    // geometric sense.
    weapon_mount_offset(chaos.vec(), {chaos.vec(), chaos.vec(), chaos.vec()}, chaos.u32());
    const SimBoxHit hit = hit_test_aircraft_boxes(chaos.vec(), chaos.vec());
    if (hit.hit) {
      // A hit must lie on the segment, even where the start or its length is extreme.
      ASSERT_GE(hit.t, 0);
      ASSERT_LE(hit.t, 1000000);
    }
    SimTerrain t = new_sim_world(0).terrain;
    // A new world's terrain is flat at height 0 and has no edge, so even the outermost coordinates
    // must return 0.
    ASSERT_EQ(terrain_height_mm(t, chaos.i32(), chaos.i32()), 0);
  }
}

}  // namespace
}  // namespace tavu::core
