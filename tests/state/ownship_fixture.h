/*
 * Carries one aircraft record through a simulation world driven by the test itself, so that a
 * prediction can be compared with plain stepping. The record is copied into a new world, the world
 * advances one step per input, and the result is compared field by field with the predicted
 * snapshot. The ground height taken off at placement has to be given again at the comparison,
 * which adds it back. The fixture class stores the same record in the client state and queues
 * inputs there, so both sides start from equal data.
 */
#pragma once
// A session whose local player flies aircraft "ac-1", and a by-hand replay
// on a simulation world the test builds and steps itself, to hold the
// prediction against.
#include <gtest/gtest.h>

#include <vector>

#include "client/protocol/orientation_basis.h"
#include "core/sim.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {

// Cruising at 1500 m over ground at height 0, engine running.
inline AircraftSnapshot cruising_ownship() {
  // z and the clearance set below are equal, which puts the ground at 0. A test that raises z
  // alone makes a hill: 1,700,000 - 1,500,000 = 200,000.
  AircraftSnapshot a = aircraft("ac-1", {10'000, -20'000, 1'500'000});
  a.pilot_id = "p1";
  a.aircraft_profile_id = "aircraft/type_a";
  a.height_above_ground_mm = 1'500'000;
  // In mm per second, so 50 ms of straight flight moves x by 3,000 mm. The extrapolation test
  // relies on that figure.
  a.linear_velocity = {60'000, 0, 0};
  a.attitude = {2'000, 0, 0};
  a.controls = {0, 0, 0, 200};
  a.ignition_on = true;
  a.engine_spool_power_milli = 78'000;
  a.fuel_remaining_milli = 80'000;
  a.primary_ammo_remaining = 300;
  a.bombs_remaining = 2;
  return a;
}

// The three flags are positional: fire, bomb, ignition. A call that only toggles the engine
// therefore has to spell out two false values first.
inline protocol::ControlInputState controls(std::int16_t pitch, std::int16_t roll, std::uint8_t throttle,
                                            bool fire = false, bool bomb = false, bool ignition = false) {
  // Yaw has no parameter and keeps the default of the struct.
  protocol::ControlInputState c;
  c.pitch = pitch;
  c.roll = roll;
  c.throttle = throttle;
  c.fire_primary = fire;
  c.fire_secondary = bomb;
  c.toggle_ignition = ignition;
  return c;
}

// The record placed by hand as aircraft 1 of a fresh world, `ground` taken
// off its height.
inline core::SimWorld world_by_hand(const AircraftSnapshot& r, std::int32_t ground, bool tuned = false) {
  core::SimWorld w = core::new_sim_world(0);
  w.flight_tuning = tuned ? 1 : 0;
  const std::int32_t z = core::sat_sub32(r.position.z, ground);
  // The spawn creates the entry that the lines below overwrite. Later commands address this
  // aircraft by the number 1, while the world's list holds it at index 0.
  core::apply_sim_commands(
      w, {core::SimSpawnAtPoseTyped{0,
                                    {r.position.x, r.position.y, z, r.attitude.pitch, r.attitude.roll, r.attitude.yaw,
                                     r.linear_velocity.x, r.linear_velocity.y, r.linear_velocity.z},
                                    1,
                                    1}});
  core::SimAircraft& a = w.aircraft.at(0);
  const auto b = protocol::orientation_basis_from_attitude(r);
  a.position = {r.position.x, r.position.y, z};
  a.orientation = {
      {b.right.x, b.right.y, b.right.z}, {b.forward.x, b.forward.y, b.forward.z}, {b.up.x, b.up.y, b.up.z}};
  a.velocity = {r.linear_velocity.x, r.linear_velocity.y, r.linear_velocity.z};
  a.rates = {r.angular_velocity.pitch, r.angular_velocity.roll, r.angular_velocity.yaw};
  // The record's trigger flag fills the primary fire slot, the same slot expect_read_back compares
  // with trigger_active. Bomb and ignition start at 0.
  a.controls = {r.controls.pitch, r.controls.roll, r.controls.yaw, r.controls.throttle, r.status.trigger_active, 0, 0};
  // Command and spool both start from the recorded spool power, so they agree before the first
  // step.
  a.throttle_command = r.engine_spool_power_milli;
  a.engine_spool_power_milli = r.engine_spool_power_milli;
  a.ignition_on = r.ignition_on;
  a.height_above_ground_mm = r.height_above_ground_mm;
  a.crashed = r.status.crashed;
  // Ground contact wins over height. Without contact, a clearance of 19,999 gives 1 and 20,000
  // gives 0.
  a.flight_state = r.ground_contact_probe_mask != 0 ? 2 : r.height_above_ground_mm < 20'000 ? 1 : 0;
  a.ground_contact_probe_mask = r.ground_contact_probe_mask;
  // Only zero or non-zero matters to the comparison, which turns the level back into the smoke
  // flag.
  a.damage_level = r.status.smoke_present ? 1000 : 0;
  a.fatal = r.status.fatal;
  a.primary_fire_count = r.primary_fire_count;
  a.secondary_release_count = r.secondary_release_count;
  a.fuel_remaining_milli = r.fuel_remaining_milli;
  a.primary_ammo_remaining = r.primary_ammo_remaining;
  a.bombs_remaining = r.bombs_remaining;
  return w;
}

// One call is one world step. The controls are sent for every input, and toggle, fire and bomb
// follow in that order only when their flag is set.
inline void step_by_hand(core::SimWorld& w, const protocol::ControlInputState& c) {
  std::vector<core::SimCommand> commands{core::SimSetControls{
      {c.pitch, c.roll, c.yaw, c.throttle, c.fire_primary, c.fire_secondary, c.toggle_ignition}, 1}};
  if (c.toggle_ignition) commands.emplace_back(core::SimToggleIgnition{1});
  if (c.fire_primary) commands.emplace_back(core::SimFirePrimary{1});
  if (c.fire_secondary) commands.emplace_back(core::SimReleaseBomb{1});
  core::step_sim_world(w, commands);
}

// The prediction against aircraft 1 of the world, field by field as the
// read-back takes them.
inline void expect_read_back(const AircraftSnapshot& p, const core::SimWorld& w, const AircraftSnapshot& identity,
                             std::int32_t ground) {
  // Fields up to applied_input_seq are held against `identity`, the record the prediction started
  // from. That includes clearance and contact mask, so values the world computes for these two are
  // not expected in the prediction.
  const core::SimAircraft& a = w.aircraft.at(0);
  EXPECT_EQ(p.aircraft_id, identity.aircraft_id);
  EXPECT_EQ(p.pilot_id, identity.pilot_id);
  EXPECT_EQ(p.aircraft_profile_id, identity.aircraft_profile_id);
  EXPECT_EQ(p.aircraft_type, identity.aircraft_type);
  EXPECT_EQ(p.is_spawned, identity.is_spawned);
  EXPECT_EQ(p.status.damage_present, identity.status.damage_present);
  EXPECT_EQ(p.ground_contact_probe_mask, identity.ground_contact_probe_mask);
  EXPECT_EQ(p.height_above_ground_mm, identity.height_above_ground_mm);
  EXPECT_EQ(p.applied_input_seq, identity.applied_input_seq);
  EXPECT_EQ(p.position, (protocol::FixedVec3{a.position.x, a.position.y, core::sat_add32(a.position.z, ground)}));
  // A failed ASSERT leaves this helper before the dereferences below, but the calling test goes
  // on.
  ASSERT_TRUE(p.orientation);
  EXPECT_EQ(p.orientation->right,
            (protocol::FixedVec3{a.orientation.right.x, a.orientation.right.y, a.orientation.right.z}));
  EXPECT_EQ(p.orientation->forward,
            (protocol::FixedVec3{a.orientation.forward.x, a.orientation.forward.y, a.orientation.forward.z}));
  EXPECT_EQ(p.orientation->up, (protocol::FixedVec3{a.orientation.up.x, a.orientation.up.y, a.orientation.up.z}));
  EXPECT_EQ(p.attitude, (protocol::AttitudeMdeg{a.attitude.pitch, a.attitude.roll, a.attitude.heading}));
  EXPECT_EQ(p.linear_velocity, (protocol::FixedVec3{a.velocity.x, a.velocity.y, a.velocity.z}));
  EXPECT_EQ(p.angular_velocity, (protocol::AngularVelocityMdegPerSec{a.rates.pitch, a.rates.roll, a.rates.yaw}));
  EXPECT_EQ(p.controls,
            (protocol::AircraftControlState{a.controls.pitch, a.controls.roll, a.controls.yaw, a.controls.throttle}));
  EXPECT_EQ(p.primary_fire_count, a.primary_fire_count);
  EXPECT_EQ(p.secondary_release_count, a.secondary_release_count);
  EXPECT_EQ(p.fuel_remaining_milli, a.fuel_remaining_milli);
  EXPECT_EQ(p.primary_ammo_remaining, a.primary_ammo_remaining);
  EXPECT_EQ(p.bombs_remaining, a.bombs_remaining);
  EXPECT_EQ(p.ignition_on, a.ignition_on != 0);
  EXPECT_EQ(p.engine_spool_power_milli, a.engine_spool_power_milli);
  EXPECT_EQ(p.status.fatal, a.fatal != 0);
  EXPECT_EQ(p.status.crashed, a.crashed != 0);
  EXPECT_EQ(p.status.smoke_present, a.damage_level != 0);
  EXPECT_EQ(p.status.trigger_active, a.controls.fire_primary != 0);
}

// Adds a flying local player to the shared state fixture. The test file uses it under several
// alias names, one per group of tests.
class OwnshipTest : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "ac-1"));
    put(state_, cruising_ownship());
    state_.session.tick = 1000;
  }
  // Gives the live fleet record, so writes change what the next prediction starts from. The record
  // must still be in the fleet, so tests that clear the fleet stop calling this.
  AircraftSnapshot& own() { return state_.fleet.aircraft.at("ac-1"); }
  // Also moves the latest sent number, whichever aircraft the input is for.
  void pend(std::uint32_t seq, protocol::ControlInputState c, std::string id = "ac-1") {
    pend_input(PendingInput{std::move(id), seq, c});
    state_.ownship.latest_sent_input_seq = seq;
  }
  OwnshipPoseSource source() const { return state_.ownship.ownship_sample_stats.ownship_pose_source; }
};

}  // namespace tavu::state::testing
