// The two frames the server sends after each downlink lane record: reliable
// messages in their envelope, and session updates (not enveloped).
#pragma once

#include <variant>

#include "client/protocol/movement_update.h"
#include "client/protocol/protocol_envelope.h"
#include "client/protocol/server_messages.h"
#include "client/protocol/session_snapshot.h"
#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"

namespace tavu::protocol {

// One kind: "envelope". The version is kept as received, never compared.
struct ReliableDownlinkFrame : std::variant<ProtocolEnvelope<ServerReliableMessage>> {
  using variant::variant;
  const ProtocolEnvelope<ServerReliableMessage>& envelope() const { return std::get<0>(*this); }
  ProtocolEnvelope<ServerReliableMessage>& envelope() { return std::get<0>(*this); }
};

constexpr auto json_descriptor(json::For<ReliableDownlinkFrame>) {
  return json::tagged_enum<ReliableDownlinkFrame>("ReliableDownlinkFrame", json::variant("envelope"));
}

enum class UpdateDownlinkFrameKind : std::uint8_t { Snapshot, Tick, Movement };

struct UpdateDownlinkFrame : std::variant<SessionSnapshot, SessionReplicatedUpdate, SessionMovementUpdate> {
  using variant::variant;
  UpdateDownlinkFrameKind kind() const { return static_cast<UpdateDownlinkFrameKind>(index()); }
};

constexpr auto json_descriptor(json::For<UpdateDownlinkFrame>) {
  return json::tagged_enum<UpdateDownlinkFrame>("UpdateDownlinkFrame", json::variant("snapshot"), json::variant("tick"),
                                                json::variant("movement"));
}

// The envelope of a reliable downlink frame, from the text or a buffered value.
json::Result<ProtocolEnvelope<ServerReliableMessage>> read_protocol_envelope_json(json::Reader& r);
json::Result<ProtocolEnvelope<ServerReliableMessage>> read_protocol_envelope_value(const json::Value& v);
TAVU_USE_READERS(ProtocolEnvelope<ServerReliableMessage>, read_protocol_envelope_json, read_protocol_envelope_value)

// A whole frame payload: the value, then only whitespace.
json::Result<ReliableDownlinkFrame> read_reliable_downlink_frame_json(std::string_view payload);
json::Result<UpdateDownlinkFrame> read_update_downlink_frame_json(std::string_view payload);

}  // namespace tavu::protocol
