/*
 * Builds the JSON for one tick's input from the inside out: controls and fire reports go into the
 * tick input, that into a typed command, that into a versioned envelope, and that into the uplink
 * frame. Each step returns a new ordered object, which keeps its keys in the order they were
 * inserted, so reordering the assignments changes the text sent. Optional members are left out
 * when unset, not written as null.
 */
#include "client/protocol/tick_command.h"

#include "support/json/write.h"

#include "client/protocol/fixed_vec3_writer.h"

namespace tavu::protocol {

using json::ordered_json;

ordered_json write_control_input_state(const ControlInputState& controls) {
  ordered_json doc = ordered_json::object();
  doc["pitch"] = controls.pitch;
  doc["roll"] = controls.roll;
  doc["yaw"] = controls.yaw;
  doc["throttle"] = controls.throttle;
  doc["fire_primary"] = controls.fire_primary;
  doc["fire_secondary"] = controls.fire_secondary;
  // Written only when set, so a missing key stands for false; the two fire flags above are written
  // either way.
  if (controls.toggle_ignition) doc["toggle_ignition"] = true;
  return doc;
}

ordered_json write_fire_report(const FireReport& report) {
  ordered_json doc = ordered_json::object();
  doc["reference_tick"] = report.reference_tick;
  doc["origin"] = report.origin;
  doc["pitch_mdeg"] = report.pitch_mdeg;
  doc["yaw_mdeg"] = report.yaw_mdeg;
  // Tests presence, not value: a shot id of 0 is still written.
  if (report.client_shot_id) doc["client_shot_id"] = *report.client_shot_id;
  return doc;
}

ordered_json write_tick_control_input(const TickControlInput& input) {
  ordered_json doc = ordered_json::object();
  doc["tick"] = input.tick;
  doc["aircraft_id"] = input.aircraft_id;
  doc["controls"] = write_control_input_state(input.controls);
  if (input.primary_report) doc["primary_report"] = write_fire_report(*input.primary_report);
  if (input.secondary_report) doc["secondary_report"] = write_fire_report(*input.secondary_report);
  return doc;
}

ordered_json write_client_tick_command(const ClientTickCommand& command) {
  ordered_json doc = ordered_json::object();
  doc["type"] = "control_input";
  // The variant has a single alternative, which matches the fixed "type" above. A second kind
  // would need a branch that picks both the type and the payload.
  doc["payload"] = write_tick_control_input(std::get<TickControlInput>(command));
  return doc;
}

ordered_json write_input_protocol_envelope(const ProtocolEnvelope<ClientTickCommand>& envelope) {
  ordered_json doc = ordered_json::object();
  doc["version"] = envelope.version;
  doc["message"] = write_client_tick_command(envelope.message);
  return doc;
}

ordered_json write_input_uplink_frame(const InputUplinkFrame& frame) {
  return write_envelope_frame(write_input_protocol_envelope(std::get<0>(frame)));
}

}  // namespace tavu::protocol
