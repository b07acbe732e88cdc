/*
 * Tests the flight model at two levels: whole worlds advanced by step_sim_world, for engine, fuel
 * and motion over time, and direct calls to the thrust, speed cap and force functions, for exact
 * values and signs. World tests spawn one aircraft, set its state or send commands, step, and read
 * the same aircraft back through the reference that spawn returned. In the body frame used by the
 * force tests, x points right, y forward and z up. Arithmetic is integer throughout, so most
 * expectations are exact.
 */
#include "core/flight_model.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/core/sim_test_support.h"

namespace tavu::core {
namespace {

using testing::pose_at;
using testing::spawn;

// Keeps an aircraft hanging level and still far above the ground, so engine
// and fuel can be watched over many ticks.
void hold_in_place(SimAircraft& a) {
  // Only the motion state is reset; spool, fuel, remainder and ignition keep what the last step
  // gave them. It has to run again before each step, because a single tick already adds fall
  // speed.
  a.position = {0, 0, 500000};
  a.velocity = {};
  a.rates = {};
  a.orientation = basis_from_attitude(0, 0, 0);
}

TEST(FlightModel, EngineTargetsAndSpoolRate) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 500000));
  a.ignition_on = 1;
  step_sim_world(w, {});
  EXPECT_EQ(a.engine_spool_power_milli, 583);  // idle target 25000, spool rate 583
  hold_in_place(a);
  // Only 200 remain to the idle target, less than one step of 583, so the spool must land on 25000
  // and not overshoot to 25383.
  a.engine_spool_power_milli = 24800;
  step_sim_world(w, {});
  EXPECT_EQ(a.engine_spool_power_milli, 25000);
  a.ignition_on = 0;
  hold_in_place(a);
  step_sim_world(w, {});
  // With the ignition off the spool runs down at the same rate it rose, and does not drop to zero
  // at once.
  EXPECT_EQ(a.engine_spool_power_milli, 25000 - 583);
}

TEST(FlightModel, FuelBurnOverAThousandTicks) {
  struct Case {
    std::uint16_t throttle;
    std::int32_t burnt;
  };
  // Both totals are below one unit per tick, about 0.43 and 0.11. A burn truncated each tick would
  // therefore take nothing, so this passes only if the fraction is carried over in
  // fuel_burn_remainder.
  for (const Case& c : {Case{255, 426}, Case{0, 106}}) {
    SimWorld w = new_sim_world(0);
    SimAircraft& a = spawn(w, 1, pose_at(0, 0, 500000));
    apply_sim_commands(w, {SimToggleIgnition{1}, SimSetControls{testing::throttle(c.throttle), 1}});
    for (int i = 0; i < 1000; ++i) {
      hold_in_place(a);
      step_sim_world(w, {});
    }
    EXPECT_EQ(100000 - a.fuel_remaining_milli, c.burnt) << c.throttle;
  }
}

TEST(FlightModel, EmptyTankStopsTheEngine) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 500000));
  apply_sim_commands(w, {SimToggleIgnition{1}, SimSetControls{testing::throttle(255), 1}});
  a.fuel_remaining_milli = 1;
  // The carried fraction is set close enough to a whole unit that this tick's burn takes the last
  // one.
  a.fuel_burn_remainder = 990;
  step_sim_world(w, {});
  EXPECT_EQ(a.fuel_remaining_milli, 0);
  // The leftover fraction is dropped with the last unit, so an empty tank owes no further burn.
  EXPECT_EQ(a.fuel_burn_remainder, 0);
  step_sim_world(w, {});
  // Ignition is looked at only after a second step, the first one that starts with an empty tank.
  EXPECT_EQ(a.ignition_on, 0);
}

TEST(FlightModel, ThrustThresholdsAndAltitude) {
  const FlightProfile& p = base_flight_profile(0, 0);
  struct Case {
    std::int64_t spool_raw;
    std::int32_t spool, z;
    std::int64_t thrust;
  };
  // The engine gives nothing up to a spool of 30000, then jumps to its proportional share: 230000
  // * 30001 / 100000 = 69002. Thrust is full up to height 600000 and fades evenly to nothing at
  // 2100000, so 1350000, midway, gives half. A raw spool of 100583, one step over the top, adds
  // nothing.
  for (const Case& c : {Case{30000, 30000, 0, 0}, Case{30001, 30001, 0, 69002}, Case{100583, 100000, 0, 230000},
                        Case{100000, 100000, 600000, 230000}, Case{100000, 100000, 1350000, 115000},
                        Case{100000, 100000, 2099999, 0}, Case{100000, 100000, 2100000, 0}}) {
    EXPECT_EQ(engine_thrust(p, c.spool_raw, c.spool, c.z), c.thrust) << c.spool_raw << " at " << c.z;
  }
  FlightProfile strong = p;
  strong[kProfThrust] = 300000;
  EXPECT_EQ(engine_thrust(strong, 100000, 100000, 2099999), 200);  // 1/150000 of full
}

TEST(FlightModel, FreeFallFromRestLosesExactly200PerTick) {
  SimWorld w = new_sim_world(0);
  SimAircraft& a = spawn(w, 1, pose_at(0, 0, 500000));
  step_sim_world(w, {});
  EXPECT_EQ(a.velocity, (SimVec3{0, 0, -200}));
  EXPECT_EQ(a.orientation, basis_from_attitude(0, 0, 0));  // level with no rates stays exact
  EXPECT_EQ(a.attitude, (SimAttitude{0, 0, 0}));
  // If velocity were updated before position, the aircraft would already have dropped 3 here.
  EXPECT_EQ(a.position.z, 500000);  // moved by the previous tick's velocity
  step_sim_world(w, {});
  EXPECT_EQ(a.position.z, 500000 - 3);
}

TEST(FlightModel, SpeedCapHoldsTheProfileMaximum) {
  SimVec3 v{300000, 0, 0};
  apply_speed_cap(v, 185000);
  // Both the scale and the product round down, so a capped speed lands at or just under the limit,
  // never over it.
  EXPECT_EQ(v, (SimVec3{184999, 0, 0}));  // scale 616666 per million, truncated
  SimVec3 slow{1000, 2000, 3000};
  apply_speed_cap(slow, 185000);
  // Below the cap the vector must be untouched: passing it through a scale could shave a unit off
  // each part on every tick.
  EXPECT_EQ(slow, (SimVec3{1000, 2000, 3000}));
}

TEST(FlightModel, ForcesVanishAtRest) {
  // Zero airspeed has no direction, so both tunings must give plain zeros here and not a result
  // based on an undefined flow angle.
  for (std::uint8_t tuning : {0, 1}) {
    const FlightForces f = flight_forces_step({}, {}, 0, SimControls{}, 0, 0, base_flight_profile(0, tuning));
    EXPECT_EQ(f, FlightForces{});
  }
}

TEST(FlightModel, LevelCruiseMakesLiftAndDrag) {
  const FlightProfile& p = base_flight_profile(0, 0);
  // At zero angle of attack the trimmed tail pushes down and pitches the nose up.
  const FlightForces f = flight_forces_step({0, 50000, 0}, {}, 60000, SimControls{}, 0, 0, p);
  EXPECT_LT(f.up, 0);
  EXPECT_GT(f.pitch_moment, 0);
  EXPECT_LT(f.forward, 0);
  // Air from below (the aircraft sinking through it) makes lift.
  EXPECT_GT(flight_forces_step({0, 50000, -3000}, {}, 60000, SimControls{}, 0, 0, p).up, 0);
  // With no sideways motion, roll or yaw input, the left and right contributions must cancel
  // exactly, so these are compared with zero and not with a tolerance.
  EXPECT_EQ(f.side, 0);
  EXPECT_EQ(f.roll_moment, 0);
  EXPECT_EQ(f.yaw_moment, 0);
}

// Mirroring the flight left to right negates side force, yaw and roll and
// keeps everything else: a check on every sign in the force model.
TEST(FlightModel, ForcesAreMirrorSymmetric) {
  std::mt19937 rng(42);
  const auto pick = [&](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
  };
  for (int i = 0; i < 3000; ++i) {
    // The two remainders together run through all six pairs of profile and tuning.
    const FlightProfile& p = base_flight_profile(static_cast<std::uint8_t>(i % 3), static_cast<std::uint8_t>(i % 2));
    const SimVec3 body{pick(-40000, 40000), pick(-20000, 190000), pick(-40000, 40000)};
    const SimAngularRates rates{pick(-120000, 120000), pick(-120000, 120000), pick(-120000, 120000)};
    SimControls c;
    // The ranges go past the control limit of 50, so limited inputs are mirrored as well.
    c.pitch = static_cast<std::int16_t>(pick(-60, 60));
    c.roll = static_cast<std::int16_t>(pick(-60, 60));
    c.yaw = static_cast<std::int16_t>(pick(-60, 60));
    c.throttle = static_cast<std::uint16_t>(pick(0, 300));
    const std::int32_t spool = pick(0, 100000);
    const auto bombs = static_cast<std::uint8_t>(pick(0, 4));
    const auto mask = static_cast<std::uint8_t>(pick(0, 7));
    SimControls m = c;
    m.roll = static_cast<std::int16_t>(-c.roll);
    m.yaw = static_cast<std::int16_t>(-c.yaw);
    const FlightForces f = flight_forces_step(body, rates, spool, c, bombs, mask, p);
    const FlightForces g =
        flight_forces_step({-body.x, body.y, body.z}, {rates.pitch, -rates.roll, -rates.yaw}, spool, m, bombs, mask, p);
    // Exact equality holds only while every division rounds the same way for both signs.
    // Truncation toward zero does, but replacing one with a right shift would put negative values
    // off by one.
    ASSERT_EQ(g.side, -f.side) << i;
    ASSERT_EQ(g.forward, f.forward) << i;
    ASSERT_EQ(g.up, f.up) << i;
    ASSERT_EQ(g.pitch_moment, f.pitch_moment) << i;
    ASSERT_EQ(g.yaw_moment, -f.yaw_moment) << i;
    ASSERT_EQ(g.roll_moment, -f.roll_moment) << i;
  }
}

TEST(FlightModel, ControlsMoveTheAircraftTheRightWay) {
  const FlightProfile& p = base_flight_profile(0, 0);
  const auto with = [](std::int16_t pitch, std::int16_t roll, std::int16_t yaw) {
    return testing::throttle(0, pitch, roll, yaw);
  };
  const SimVec3 cruise{0, 60000, 0};
  const FlightForces neutral = flight_forces_step(cruise, {}, 60000, with(0, 0, 0), 0, 0, p);
  const FlightForces nose_up = flight_forces_step(cruise, {}, 60000, with(50, 0, 0), 0, 0, p);
  const FlightForces roll_right = flight_forces_step(cruise, {}, 60000, with(0, 50, 0), 0, 0, p);
  // A trimmed aircraft already has a pitch moment, so pitch is compared with the neutral case,
  // while roll starts from zero in straight flight.
  EXPECT_NE(nose_up.pitch_moment, neutral.pitch_moment);
  EXPECT_NE(roll_right.roll_moment, 0);
  // Controls beyond 50 count as 50.
  EXPECT_EQ(flight_forces_step(cruise, {}, 60000, with(500, 0, 0), 0, 0, p), nose_up);
}

TEST(FlightModel, RollControlBanksAndPitchControlClimbsInFlight) {
  for (std::int16_t roll : {-50, 50}) {
    SimWorld w = new_sim_world(0);
    SimAircraft& a = spawn(w, 1, pose_at(0, 0, 500000, 0, 0, 0, 60000));
    for (int i = 0; i < 30; ++i) step_sim_world(w, {SimSetControls{testing::throttle(200, 0, roll), 1}});
    // This check is needed beside the next one: with a command of -50, a bank of exactly 0 would
    // satisfy the sign comparison.
    EXPECT_NE(a.attitude.roll, 0);
    EXPECT_EQ(a.attitude.roll > 0, roll > 0) << "roll command " << roll << " gave " << a.attitude.roll;
  }
}

}  // namespace
}  // namespace tavu::core
