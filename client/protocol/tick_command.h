// The per-tick control input the client sends on the input lane. Only
// written: compact, keys in declaration order, no value refused or clamped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/protocol/control_input_state.h"
#include "client/protocol/protocol_envelope.h"
#include "client/protocol/state_values.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

// Where and when the client saw a shot leave the aircraft.
struct FireReport {
  std::uint32_t reference_tick = 0;
  FixedVec3 origin;  // millimetres
  std::int32_t pitch_mdeg = 0;
  std::int32_t yaw_mdeg = 0;
  std::optional<std::uint32_t> client_shot_id;

  friend bool operator==(const FireReport&, const FireReport&) = default;
};

struct TickControlInput {
  std::uint32_t tick = 0;  // the main loop's input number, from 1
  std::string aircraft_id;
  ControlInputState controls;
  std::optional<FireReport> primary_report;    // guns
  std::optional<FireReport> secondary_report;  // bombs

  friend bool operator==(const TickControlInput&, const TickControlInput&) = default;
};

// One kind: "control_input".
struct ClientTickCommand : std::variant<TickControlInput> {
  using variant::variant;
};

// The payload of every later frame on the input uplink: one kind, "envelope".
struct InputUplinkFrame : std::variant<ProtocolEnvelope<ClientTickCommand>> {
  using variant::variant;
};

json::ordered_json write_control_input_state(const ControlInputState& controls);
json::ordered_json write_fire_report(const FireReport& report);
json::ordered_json write_tick_control_input(const TickControlInput& input);
// {"type":"control_input","payload":{...}}
json::ordered_json write_client_tick_command(const ClientTickCommand& command);
// {"version":V,"message":{...}}
json::ordered_json write_input_protocol_envelope(const ProtocolEnvelope<ClientTickCommand>& envelope);
// The payload of an input uplink frame: {"type":"envelope","payload":{...}}
json::ordered_json write_input_uplink_frame(const InputUplinkFrame& frame);

}  // namespace tavu::protocol
