/*
 * Builds the JSON the test session sends its client from simulation state. Two wrappers give a
 * payload its outer frame, and the other builders produce content for such payloads: aircraft in a
 * long and a compact form, bomb signals and the description of the world. Each function works only
 * from its arguments and returns a fresh value, so nothing is remembered between calls and sending
 * is left to the caller. The long and compact aircraft forms read the same simulation fields, so a
 * change to one usually needs its match in the other.
 */
#include "tests/peers/test_game_session_downlink.h"

#include "client/protocol/protocol_envelope.h"
#include "client/protocol/wire_rules.h"
#include "core/sim_command.h"

namespace tavu::peers {
namespace {

ojson vec3(const core::SimVec3& v) { return ojson{{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
// Position in the array carries the axis, so the order x, y, z is part of the format.
ojson triple(const core::SimVec3& v) { return ojson::array({v.x, v.y, v.z}); }

// Packs the flags that the snapshot spells out under "status" into one number. Bit 2 is never set,
// in step with the snapshot's smoke_present, which is always false. A crashed aircraft with the
// trigger held and no other flag gives 2 + 8 = 10.
std::uint8_t status_byte(const core::SimAircraft& a) {
  std::uint8_t st = 0;
  if (a.fatal != 0) st |= 1U << 0U;
  if (a.crashed != 0) st |= 1U << 1U;
  if (a.controls.fire_primary != 0) st |= 1U << 3U;
  if (a.damage_level != 0) st |= 1U << 4U;
  return st;
}

// Without an applied input the key is still sent, with null as its value, so a sequence number of
// 0 stays distinct from none. The bots always take the null branch, as they are built with
// std::nullopt.
ojson optional_seq(const std::optional<std::uint32_t>& seq) { return seq ? ojson(*seq) : ojson(nullptr); }

}  // namespace

// Nests the payload twice: type and payload form the message, which sits beside the protocol
// version inside an outer object whose own type is always "envelope". The caller's type is
// therefore found at payload.message.type.
ojson reliable_downlink(std::string_view type, ojson payload) {
  ojson message{{"type", type}, {"payload", std::move(payload)}};
  ojson envelope{{"version", protocol::kProtocolVersion}, {"message", std::move(message)}};
  return ojson{{"type", "envelope"}, {"payload", std::move(envelope)}};
}

// Unlike the reliable form, this has no envelope and no version; the caller's type is at the top
// level.
ojson update_downlink(std::string_view type, ojson payload) {
  return ojson{{"type", type}, {"payload", std::move(payload)}};
}

// The sim pointer is dereferenced unchecked, so it must not be null; the bot code looks the
// aircraft up and skips it when it is gone. The simulation's heading goes out as yaw.
ojson aircraft_snapshot_json(const WireAircraft& w) {
  const core::SimAircraft& a = *w.sim;
  return ojson{{"aircraft_id", w.aircraft_id},
               {"pilot_id", w.pilot_id},
               {"aircraft_type", "launch"},
               {"aircraft_profile_id", protocol::kDefaultAircraftProfileId},
               {"is_spawned", a.active != 0},
               {"position", vec3(a.position)},
               {"attitude", ojson{{"pitch", a.attitude.pitch}, {"roll", a.attitude.roll}, {"yaw", a.attitude.heading}}},
               {"linear_velocity", vec3(a.velocity)},
               {"angular_velocity", ojson{{"pitch", a.rates.pitch}, {"roll", a.rates.roll}, {"yaw", a.rates.yaw}}},
               {"controls", ojson{{"pitch", a.controls.pitch},
                                  {"roll", a.controls.roll},
                                  {"yaw", a.controls.yaw},
                                  {"throttle", a.controls.throttle}}},
               {"height_above_ground_mm", a.height_above_ground_mm},
               {"ground_contact_probe_mask", a.ground_contact_probe_mask},
               {"status", ojson{{"fatal", a.fatal != 0},
                                {"crashed", a.crashed != 0},
                                {"smoke_present", false},
                                {"trigger_active", a.controls.fire_primary != 0},
                                {"damage_present", a.damage_level != 0}}},
               {"primary_fire_count", a.primary_fire_count},
               {"primary_ammo_remaining", a.primary_ammo_remaining},
               {"secondary_release_count", a.secondary_release_count},
               {"fuel_remaining_milli", a.fuel_remaining_milli},
               {"bombs_remaining", a.bombs_remaining},
               {"ignition_on", a.ignition_on != 0},
               {"engine_spool_power_milli", a.engine_spool_power_milli},
               {"applied_input_seq", optional_seq(w.applied_input_seq)}};
}

// Needs a non-null sim pointer too. The pilot, aircraft type, profile and spawned flag are left
// out, so a reader has to match "id" to an aircraft_id it already knows from a snapshot.
ojson aircraft_movement_json(const WireAircraft& w) {
  const core::SimAircraft& a = *w.sim;
  return ojson{
      {"id", w.aircraft_id},
      {"p", triple(a.position)},
      {"at", ojson::array({a.attitude.pitch, a.attitude.roll, a.attitude.heading})},
      {"lv", triple(a.velocity)},
      {"av", ojson::array({a.rates.pitch, a.rates.roll, a.rates.yaw})},
      {"c", ojson{{"p", a.controls.pitch}, {"r", a.controls.roll}, {"y", a.controls.yaw}, {"t", a.controls.throttle}}},
      {"h", a.height_above_ground_mm},
      {"g", a.ground_contact_probe_mask},
      {"st", status_byte(a)},
      {"pf", a.primary_fire_count},
      {"pa", a.primary_ammo_remaining},
      {"sr", a.secondary_release_count},
      {"fu", a.fuel_remaining_milli},
      {"bo", a.bombs_remaining},
      {"ig", a.ignition_on != 0},
      {"ep", a.engine_spool_power_milli},
      {"iq", optional_seq(w.applied_input_seq)}};
}

ojson bomb_released_signal(std::string_view aircraft_id) {
  return ojson{{"type", "weapon_fired"}, {"payload", ojson{{"aircraft_id", aircraft_id}, {"weapon", "secondary"}}}};
}

ojson bomb_resolved_signal(std::string_view aircraft_id, std::uint8_t outcome, const core::SimVec3& point) {
  // Terrain is the fallback: any outcome other than the two tested below is reported as
  // terrain_impact.
  std::string_view how = "terrain_impact";
  if (outcome == core::kBombOnAircraft) how = "aircraft_impact";
  if (outcome == core::kBombOnStaticObject) how = "static_impact";
  return ojson{
      {"type", "projectile_resolved"},
      {"payload",
       ojson{{"aircraft_id", aircraft_id}, {"weapon", "secondary"}, {"outcome", how}, {"impact_point", vec3(point)}}}};
}

// Calls counts once for each field, so the slot figures are those of the moment of the call, while
// the rest comes from the world itself.
ojson world_runtime_json(const SessionWorld& world, const FieldCountsOf& counts) {
  const core::SimTerrain& t = world.terrain;
  // A row of width samples spans width - 1 cells, and an empty grid spans 0 instead of going
  // negative. Widening to 64 bits before the multiplication keeps a large map from overflowing.
  // With width 5, cell size 1000 and x_bias 2000 the span is 4000, and the bounds below run from
  // -2000 to 2000.
  const std::int64_t span_x = std::int64_t{t.width > 0 ? t.width - 1 : 0} * t.cell_size;
  const std::int64_t span_y = std::int64_t{t.height > 0 ? t.height - 1 : 0} * t.cell_size;
  ojson sides = ojson::array();
  for (const SessionSide& s : world.sides)
    sides.push_back(ojson{{"side_id", s.side_id}, {"display_name", s.display_name}});
  ojson fields = ojson::array();
  for (const SessionField& f : world.fields) {
    ojson slots = ojson::array();
    for (const SessionSpawnSlot& s : f.slots) {
      slots.push_back(ojson{{"slot_id", s.slot_id},
                            {"offset_mm", ojson::array({s.offset_x_mm, s.offset_y_mm, s.offset_z_mm})},
                            {"yaw_degrees", s.yaw_degrees}});
    }
    const FieldCounts c = counts(f);
    // A field without a side sends null for side_id. The occupied count also serves as the active
    // aircraft count, and no slot is ever shown as reserved.
    fields.push_back(ojson{{"field_id", f.field_id},
                           {"display_name", f.display_name},
                           {"side_id", f.side_id ? ojson(*f.side_id) : ojson(nullptr)},
                           {"is_operational", true},
                           {"center_mm", ojson::array({f.center_x_mm, f.center_y_mm})},
                           {"spawn_slot_capacity", c.capacity},
                           {"available_spawn_slot_count", c.available},
                           {"reserved_spawn_slot_count", 0},
                           {"occupied_spawn_slot_count", c.occupied},
                           {"active_aircraft_count", c.occupied},
                           {"spawn_slots", std::move(slots)}});
  }
  return ojson{{"flight_tuning_mode", "standard"},
               {"world_id", world.world_id},
               {"terrain_enabled", true},
               {"terrain_cell_size_mm", t.cell_size},
               {"terrain_min_height_mm", world.min_height_mm},
               {"terrain_max_height_mm", world.max_height_mm},
               {"terrain_bounds_min_mm", ojson::array({-t.x_bias, -t.y_bias})},
               {"terrain_bounds_max_mm", ojson::array({span_x - t.x_bias, span_y - t.y_bias})},
               {"default_spawn_field_id", world.default_field_id ? ojson(*world.default_field_id) : ojson(nullptr)},
               {"sides", std::move(sides)},
               {"fields", std::move(fields)}};
}

}  // namespace tavu::peers
