/*
 * Turns downlink JSON into typed values. The envelope pair instantiates the reader templates for
 * one message type, from text and from a buffered value. The two frame functions each take a
 * complete payload and return the typed frame or the reader's error.
 */
#include "client/protocol/downlink_frames.h"

#include "support/json/read.h"

namespace tavu::protocol {

json::Result<ProtocolEnvelope<ServerReliableMessage>> read_protocol_envelope_json(json::Reader& r) {
  return json::instantiate_read_json<ProtocolEnvelope<ServerReliableMessage>>(r);
}

json::Result<ProtocolEnvelope<ServerReliableMessage>> read_protocol_envelope_value(const json::Value& v) {
  return json::instantiate_read_content<ProtocolEnvelope<ServerReliableMessage>>(v);
}

json::Result<ReliableDownlinkFrame> read_reliable_downlink_frame_json(std::string_view payload) {
  return json::read_document<ReliableDownlinkFrame>(payload);
}

json::Result<UpdateDownlinkFrame> read_update_downlink_frame_json(std::string_view payload) {
  return json::read_document<UpdateDownlinkFrame>(payload);
}

}  // namespace tavu::protocol
