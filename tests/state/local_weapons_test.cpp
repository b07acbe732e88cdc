// The player's own rounds and bombs: firing, flight, hits and markers.
#include <gtest/gtest.h>

#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/terrain_queries.h"
#include "assets/world_loader.h"
#include "client/protocol/orientation_basis.h"
#include "client/state/local_weapons.h"
#include "core/fixed_math.h"
#include "core/projectiles.h"
#include "tests/state/state_fixture.h"

#include <random>

namespace tavu::state::testing {
namespace {

using protocol::FireReport;
using protocol::WeaponSlot;

// Sixty of these frames come to 1'000'000'020, just over one second in nanoseconds. Rounding up
// keeps a count of whole frames from falling just short of an interval.
constexpr Duration kFrame60{16'666'667};

// Gives the tests a local player p1 who is a member flying a1, with 500 rounds and 4 bombs. The
// link from player to member to aircraft is what the weapon functions use to find the local
// aircraft.
class WeaponTest : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "a1"));
    auto a = aircraft("a1", {0, 0, 100000});
    a.primary_ammo_remaining = 500;
    a.bombs_remaining = 4;
    put(state_, a);
  }
  // Looks the aircraft up on each call, so a test can change the stored snapshot directly. It
  // throws if a1 has been removed.
  AircraftSnapshot& local() { return state_.fleet.aircraft.at("a1"); }
};

bool fired(const PrimaryFireOutcome& o) { return std::holds_alternative<FireReport>(o); }

TEST_F(WeaponTest, LocalWeaponsCadence) {
  std::vector<int> shots;
  for (int frame = 0; frame < 60; ++frame) {
    if (fired(update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true)))
      shots.push_back(frame);
  }
  // The first round leaves on the frame the trigger goes down, then one follows each five frames,
  // which makes 12 rounds in 60 frames.
  EXPECT_EQ(shots, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));

  // One long frame fires one round and carries at most one interval.
  update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, Duration{0}, false);
  // Cleared so that what is left after the next call comes from the long frame alone.
  state_.weapons.primary_fire_accumulator = Duration{0};
  EXPECT_TRUE(fired(update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship,
                                              Duration{500'000'000}, true)));
  // The frame lasts as long as about 30 normal ones, time enough for some six rounds at this rate.
  // The surplus is dropped, so a stall is not followed by a burst.
  EXPECT_LT(state_.weapons.primary_fire_accumulator, kGunInterval);
}

TEST_F(WeaponTest, LocalWeaponsFirstShotsReportsAndLedger) {
  const auto first =
      update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true);
  ASSERT_TRUE(fired(first));
  const FireReport& r = std::get<FireReport>(first);
  EXPECT_EQ(r.client_shot_id, 1U);
  EXPECT_EQ(r.origin, (FixedVec3{1600, -329, 100303}));  // side 0: right of the nose
  // Frames 1 to 5 after the first shot on frame 0. The cadence lets the second round go on the
  // last of them, hence two visuals.
  for (int i = 0; i < 5; ++i)
    update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true);
  ASSERT_EQ(state_.weapons.local_shot_visuals.size(), 2U);
  // The lateral offset changes sign from shot to shot, -329 and then 329, while the forward and
  // upward offsets stay at 1600 and 303.
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].origin, (FixedVec3{1600, 329, 100303}));
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].velocity, (FixedVec3{500000, 0, 0}));
  EXPECT_FALSE(state_.weapons.local_shot_visuals[0].presented_origin);
  ASSERT_TRUE(state_.weapons.local_ammo);
  EXPECT_EQ(state_.weapons.local_ammo->pending_shot_ids, (std::set<std::uint32_t>{1, 2}));
  // The snapshot still says 500. The ledger takes off the two shots that are still pending and
  // shows 498.
  EXPECT_EQ(state_.weapons.local_ammo->shown_ammo, 498U);
  EXPECT_EQ(local_primary_ammo(state_.session, state_.fleet, state_.weapons), 498U);
  // A ledger kept for another aircraft is ignored, and the count falls back to the snapshot's 500.
  state_.weapons.local_ammo->aircraft_id = "other";
  EXPECT_EQ(local_primary_ammo(state_.session, state_.fleet, state_.weapons), 500U);
  state_.session.local_player_id.reset();
  EXPECT_FALSE(local_primary_ammo(state_.session, state_.fleet, state_.weapons));
}

TEST_F(WeaponTest, LocalWeaponsEmptyOncePerPress) {
  local().primary_ammo_remaining = 5;
  // The snapshot has 5 rounds left, yet the gun reports empty below: the local ledger decides, not
  // the snapshot.
  state_.weapons.local_ammo = LocalAmmoLedger{"a1", {}, 0, 0, 5};
  EXPECT_TRUE(std::holds_alternative<PrimaryFireEmpty>(
      update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true)));
  // The trigger is still held, so the empty report is not repeated.
  EXPECT_TRUE(std::holds_alternative<PrimaryFireIdle>(
      update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true)));
  // A frame with the trigger up ends the press, which allows the next press to report empty again.
  update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, false);
  EXPECT_TRUE(std::holds_alternative<PrimaryFireEmpty>(
      update_local_primary_fire(state_.weapons, state_.session, state_.fleet, state_.ownship, kFrame60, true)));
}

TEST_F(WeaponTest, LocalWeaponsBombSpacingAndStart) {
  state_.session.tick = 60;
  local().linear_velocity = {1000, 2000, 3000};
  const auto report = request_local_bomb_release(state_.weapons, state_.session, state_.fleet, state_.ownship);
  ASSERT_TRUE(report);
  // The report carries the aircraft's own position, while the visual starts 700 lower and takes
  // over the aircraft's velocity unchanged.
  EXPECT_EQ(report->origin, (FixedVec3{0, 0, 100000}));
  EXPECT_EQ(state_.weapons.local_shot_visuals.back().origin, (FixedVec3{0, 0, 99300}));
  EXPECT_EQ(state_.weapons.local_shot_visuals.back().velocity, (FixedVec3{1000, 2000, 3000}));
  // 40 ticks after the first release is too soon. At tick 108, 48 ticks after it, the next bomb is
  // let go.
  state_.session.tick = 100;
  EXPECT_FALSE(request_local_bomb_release(state_.weapons, state_.session, state_.fleet, state_.ownship));
  state_.session.tick = 108;
  EXPECT_TRUE(request_local_bomb_release(state_.weapons, state_.session, state_.fleet, state_.ownship));
  local().bombs_remaining = 0;
  // Far beyond the spacing, so the refusal can come just from the empty rack, as the status text
  // confirms.
  state_.session.tick = 500;
  EXPECT_FALSE(request_local_bomb_release(state_.weapons, state_.session, state_.fleet, state_.ownship));
  EXPECT_EQ(state_.session.status_text, "no bombs loaded");
}

// ---- WeaponVisualFlight ------------------------------------------------------

LocalShotVisual round_at(FixedVec3 p, FixedVec3 v, std::optional<std::string> owner = std::nullopt) {
  LocalShotVisual s;
  s.owner_aircraft_id = std::move(owner);
  // The three positions start out equal, so the first step's path begins at p. Without an owner
  // the round has no aircraft of its own to pass through.
  s.origin = s.previous = s.current = p;
  s.velocity = v;
  return s;
}

TEST_F(WeaponTest, WeaponVisualFlightStepTiming) {
  state_.weapons.local_shot_visuals.push_back(round_at({0, 0, 50000}, {500000, 0, 0}));
  advance_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, Duration{1'000'000'000},
                               nullptr);
  // The frame is cut to 100'000'000. Six steps of 16'666'000 use 99'996'000 of it, and the
  // remaining 4'000 stay in the accumulator.
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].age, 6U);
  EXPECT_EQ(state_.weapons.weapon_visual_step_accumulator, Duration{4'000});
  // Velocity is per second and a step is a sixtieth of that in whole units: 500000 / 60 gives
  // 8333. The fall adds -200 to the vertical velocity per step, so six steps make -1200.
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].current.x, 6 * 8333);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].velocity.z, -1200);

  state_.weapons.weapon_visual_step_accumulator = Duration{0};
  // One unit short of a step, so nothing moves. The single unit in the next call completes the
  // step and the age goes from 6 to 7.
  advance_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, Duration{16'665'999}, nullptr);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].age, 6U);
  advance_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, Duration{1}, nullptr);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].age, 7U);

  // A frame that would leave a whole step after six empties the accumulator.
  state_.weapons.weapon_visual_step_accumulator = Duration{16'666'000};
  // 16'666'000 carried plus 100'000'000 makes 116'666'000. Six steps leave 16'670'000, still more
  // than one step, so the rest is thrown away instead of being carried on.
  advance_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, Duration{100'000'000}, nullptr);
  EXPECT_EQ(state_.weapons.weapon_visual_step_accumulator, Duration{0});
}

TEST_F(WeaponTest, WeaponVisualFlightOwnerAndTie) {
  auto target = aircraft("b1", {0, 0, 0});
  put(state_, target);
  // Through b1's boxes and into the ground at its middle: the aircraft first.
  const FixedVec3 from{0, -20000, 600};
  // Multiplied by 60 because a step covers a sixtieth of the velocity. One step thus moves 40000
  // in y and, apart from the added fall, 1200 down, which reaches the ground near y = 0, in the
  // middle of b1.
  const FixedVec3 velocity{0, 40000 * 60, -1200 * 60};
  ASSERT_TRUE(local_shot_hits_aircraft(from, {0, 20000, -600}, target));
  // Two identical paths that differ in the owner alone. A round passes through its owner's
  // aircraft, so the second one goes on to the ground.
  state_.weapons.local_shot_visuals = {round_at(from, velocity), round_at(from, velocity, "b1")};
  step_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, state_.session.world, nullptr);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].flight_state, ShotFlightState::HitAircraft);
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].flight_state, ShotFlightState::HitGround);  // its own aircraft
  EXPECT_EQ(state_.weapons.local_shot_visuals[1].current.z, 0);
  step_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, state_.session.world, nullptr);
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());  // linger 1

  // Into the ground well before b1: the ground.
  state_.weapons.local_shot_visuals = {round_at({0, -20000, 100}, {0, 40000 * 60, -4100 * 60})};
  step_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, state_.session.world, nullptr);
  EXPECT_EQ(state_.weapons.local_shot_visuals[0].flight_state, ShotFlightState::HitGround);
  EXPECT_LT(state_.weapons.local_shot_visuals[0].current.y, -10000);
}

// The hit test as first written: body axes from the aircraft on every call,
// every product summed in 128 bits. The stepping works out the axes once per
// step and sums narrow axes in 64 bits; both must give the same answers.
std::optional<LocalShotHit> reference_hit(const FixedVec3& previous, const FixedVec3& current,
                                          const AircraftSnapshot& aircraft) {
  const auto b = protocol::orientation_basis_from_attitude(aircraft);
  // Differences saturate instead of wrapping, which matters for positions at the ends of the
  // 32-bit range.
  const FixedVec3 p{core::sat_sub32(previous.x, aircraft.position.x), core::sat_sub32(previous.y, aircraft.position.y),
                    core::sat_sub32(previous.z, aircraft.position.z)};
  const FixedVec3 c{core::sat_sub32(current.x, aircraft.position.x), core::sat_sub32(current.y, aircraft.position.y),
                    core::sat_sub32(current.z, aircraft.position.z)};
  const auto body = [](const FixedVec3& k, const FixedVec3& v) {
    const __int128 sum =
        static_cast<__int128>(k.x) * v.x + static_cast<__int128>(k.y) * v.y + static_cast<__int128>(k.z) * v.z;
    // The axes are in millionths, so the sum is divided by 1'000'000 once, after adding. Dividing
    // each product separately would round differently.
    return core::clamp_i32(sum / 1'000'000);
  };
  const core::SimVec3 origin{body(b.right, p), body(b.forward, p), body(b.up, p)};
  const core::SimVec3 end{body(b.right, c), body(b.forward, c), body(b.up, c)};
  const core::SimVec3 direction{core::sat_sub32(end.x, origin.x), core::sat_sub32(end.y, origin.y),
                                core::sat_sub32(end.z, origin.z)};
  const core::SimBoxHit hit = core::hit_test_aircraft_boxes(origin, direction);
  if (!hit.hit) return std::nullopt;
  // Interpolates in 64 bits, with hit.t in millionths of the path: from 0 to 20000 at t = 250'000
  // gives 5000. The widest difference, about 4.3e9, times a million still fits.
  const auto along = [&](std::int32_t from, std::int32_t to) {
    return core::clamp_i32(static_cast<std::int64_t>(from) +
                           (static_cast<std::int64_t>(to) - from) * hit.t / 1'000'000);
  };
  return LocalShotHit{{along(previous.x, current.x), along(previous.y, current.y), along(previous.z, current.z)},
                      hit.t};
}

TEST_F(WeaponTest, WeaponVisualHitTestMatchesTheWideSums) {
  // The fixed seed makes a failing case number repeatable with the same standard library.
  std::mt19937_64 rng(0x5EED);
  const auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
  };
  // Adds in 64 bits before clamping, since a centre at the edge of the range plus the offset would
  // overflow 32 bits.
  const auto near = [&](std::int32_t c, std::int32_t r) { return core::clamp_i32(std::int64_t{c} + uniform(-r, r)); };
  constexpr std::int32_t kNarrow = 1 << 24;
  constexpr std::int32_t kMax = 2147483647;
  std::size_t hits = 0;
  for (int i = 0; i < 20000; ++i) {
    AircraftSnapshot a = aircraft("t", {uniform(-100'000'000, 100'000'000), uniform(-100'000'000, 100'000'000),
                                        uniform(-1'000'000, 100'000'000)});
    a.attitude = {uniform(-90'000, 90'000), uniform(-180'000, 180'000), uniform(-180'000, 180'000)};
    switch (i % 5) {
      case 0: break;  // axes from the attitude
      case 1:         // stored axes just inside, at and just past the narrow limit
      case 2: {
        // Parity is independent of the case number: 1 and 6 both land in case 1, one odd and one
        // even. Both cases therefore test axes at the limit of 2^24 and one past it.
        const std::int32_t edge = i % 2 ? kNarrow : kNarrow + 1;
        a.orientation = protocol::AircraftOrientationBasis{
            {edge, uniform(-edge, edge), -edge}, {uniform(-edge, edge), edge, 0}, {0, -edge, uniform(-edge, edge)}};
        break;
      }
      case 3:  // stored axes of any size
        a.orientation = protocol::AircraftOrientationBasis{{uniform(-kMax, kMax), uniform(-kMax, kMax), 1'000'000},
                                                           {0, uniform(-kMax, kMax), uniform(-kMax, kMax)},
                                                           {uniform(-kMax, kMax), 0, uniform(-kMax, kMax)}};
        break;
      case 4:  // at the edge of the coordinate range, where differences saturate
        // The x coordinate is the largest or the smallest 32-bit value, and z lies 5000 below the
        // top, so points drawn around the aircraft are clamped.
        a.position = {i % 3 ? kMax : -kMax - 1, uniform(-kMax, kMax), kMax - 5000};
        break;
    }
    // Start and end are drawn close to the aircraft. Points spread over the whole range would
    // hardly ever cross its boxes.
    const FixedVec3 from{near(a.position.x, 12000), near(a.position.y, 12000), near(a.position.z, 6000)};
    const FixedVec3 to{near(from.x, 30000), near(from.y, 30000), near(from.z, 10000)};
    const auto want = reference_hit(from, to, a);
    const auto got = local_shot_hits_aircraft(from, to, a);
    ASSERT_EQ(got, want) << "case " << i;
    hits += want.has_value();
  }
  EXPECT_GT(hits, 300u);  // the table reaches the boxes, not only the misses
}

TEST_F(WeaponTest, WeaponVisualFlightBombOnFlatGround) {
  LocalShotVisual bomb = round_at({0, 0, 300}, {0, 0, 0}, "a1");
  bomb.weapon = WeaponSlot::Secondary;
  state_.weapons.local_shot_visuals = {bomb};
  // The local aircraft is the listener. From (3000, 4000, 0) to the impact at the origin is 5000,
  // the distance expected in the explosion cue.
  local().position = {3000, 4000, 0};
  advance_local_weapon_visuals_replay(state_.weapons, state_.session, state_.fleet, services_, 30, nullptr);
  ASSERT_EQ(state_.weapons.bomb_impact_markers.size(), 1U);
  EXPECT_EQ(state_.weapons.bomb_impact_markers[0].point, (FixedVec3{0, 0, 0}));
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueBombDropEnd, 0}, {kCueBombExplosion, 5000}}));
  EXPECT_TRUE(state_.weapons.local_shot_visuals.empty());  // gone eight steps after the impact
  EXPECT_GT(state_.weapons.bomb_impact_markers[0].age, 0);
  // The loop ends when no visuals or markers remain. Without that, a count of four billion would
  // keep the test running for a very long time.
  advance_local_weapon_visuals_replay(state_.weapons, state_.session, state_.fleet, services_, 4'000'000'000ULL,
                                      nullptr);  // stops once all is gone
  EXPECT_TRUE(state_.weapons.bomb_impact_markers.empty());

  for (int i = 0; i < 33; ++i) {
    // Two above the ground, so all 33 bombs land within a single step. The x value numbers them
    // and shows which marker was dropped.
    bomb.current = bomb.previous = {i, 0, 2};
    state_.weapons.local_shot_visuals.push_back(bomb);
  }
  state_.fleet.aircraft.clear();
  services_.audio_cues.clear();
  step_local_weapon_visuals(state_.weapons, state_.session, state_.fleet, services_, state_.session.world, nullptr);
  // At most 32 markers are kept and the oldest goes first: the bomb at x = 0 has lost its marker,
  // so the front one is at x = 1.
  ASSERT_EQ(state_.weapons.bomb_impact_markers.size(), 32U);
  EXPECT_EQ(state_.weapons.bomb_impact_markers.front().point.x, 1);
  // Index 1, because the drop-end cue of the same bomb comes before its explosion. With the fleet
  // cleared, the distance falls back to 0.
  EXPECT_EQ(services_.audio_cues[1], (AudioCue{kCueBombExplosion, 0}));  // no listener
}

assets::CanonicalWorld builtin_world() {
  const auto source = assets::embedded_release_bundle_source();
  auto world = assets::load_canonical_world(source);
  // A load error and a bundle without a world both give an empty world, which the caller
  // recognises by its empty id.
  if (!world || !world->has_value()) return {};
  auto contract = assets::load_world_scale_contract(source);
  assets::CanonicalWorld w = std::move(**world);
  // The scale contract is optional. If it is absent or fails to load, the zones are rebuilt with a
  // null pointer in its place.
  assets::rebuild_flatten_zones(w, contract && *contract ? &**contract : nullptr);
  return w;
}

TEST_F(WeaponTest, WeaponVisualFlightBombOverBuiltInTerrain) {
  const assets::CanonicalWorld world = builtin_world();
  ASSERT_FALSE(world.definition.world_id.empty());
  const auto span = assets::terrain_world_span_mm(world);
  std::int32_t x = 0;
  std::int32_t y = 0;
  float h = 0;
  // Samples points on the diagonal of a 16 by 16 grid, from (1/16, 15/16) to (15/16, 1/16), and
  // stops at the first height that is not zero. At height 0, terrain and flat ground could not be
  // told apart.
  for (int i = 1; i < 16 && h == 0; ++i) {
    x = span.x / 16 * i;
    // Divides before multiplying, which keeps the product within the span and so within 32 bits.
    y = span.y / 16 * (16 - i);
    h = assets::terrain_height_flattened(world, static_cast<float>(x), static_cast<float>(y)).height;
  }
  ASSERT_NE(h, 0.0F);
  // The ground lookup uses the terrain just when the session's world id matches the loaded world,
  // as the last check of this test shows.
  state_.session.world.world_id = world.definition.world_id;
  state_.session.world.terrain_enabled = true;
  const std::int32_t ground = visual_ground_height(state_.session.world, &world, x, y);
  // The height is rounded to the nearest unit, not cut off, so the marker and the prediction below
  // can be compared exactly.
  EXPECT_EQ(ground, static_cast<std::int32_t>(std::round(h)));
  // Released at rest 3000 above the ground, so it falls straight down and must land at the same x
  // and y.
  LocalShotVisual bomb = round_at({x, y, ground + 3000}, {0, 0, 0});
  bomb.weapon = WeaponSlot::Secondary;
  state_.weapons.local_shot_visuals = {bomb};
  advance_local_weapon_visuals_replay(state_.weapons, state_.session, state_.fleet, services_, 100, &world);
  ASSERT_EQ(state_.weapons.bomb_impact_markers.size(), 1U);
  EXPECT_EQ(state_.weapons.bomb_impact_markers[0].point, (FixedVec3{x, y, ground}));

  // The bomb camera: unscaled terrain, and a release point already below.
  env_->values.clear();
  auto a = aircraft("z", {x, y, ground + 50000});
  const auto impact = predict_bomb_impact_point(a, &world);
  ASSERT_TRUE(impact);
  EXPECT_EQ(*impact, (FixedVec3{x, y, ground}));
  // Ten below the surface, so there is no fall to follow. The prediction still gives the surface
  // point, not the aircraft's own height.
  a.position.z = ground - 10;
  EXPECT_EQ(predict_bomb_impact_point(a, &world), (FixedVec3{x, y, ground}));
  // Another world id: flat ground.
  state_.session.world.world_id = "elsewhere";
  // The loaded world is passed in and terrain is still enabled. The id mismatch alone is enough to
  // give height 0.
  EXPECT_EQ(visual_ground_height(state_.session.world, &world, x, y), 0);
}

}  // namespace
}  // namespace tavu::state::testing
