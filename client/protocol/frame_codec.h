// Frames: a 4-byte big-endian payload length, then one compact JSON document.
// The encoders make the whole frame in one buffer; the decoders take one
// buffer that must hold exactly one frame. Pure functions, no state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/protocol/client_messages.h"
#include "client/protocol/downlink_frames.h"
#include "client/protocol/lane_header.h"
#include "client/protocol/tick_command.h"
#include "support/json/error.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

enum class FrameCodecErrorKind : std::uint8_t {
  PayloadTooLarge,  // "frame payload length {} does not fit into u32"
  LengthMismatch,   // "frame payload expected {} bytes but only {} were provided"
  Serialize,        // "failed to serialize framed payload: {}"
  Deserialize,      // "failed to deserialize framed payload: {}"
};

// The one error of every frame operation. Its text never holds payload bytes
// of an uplink frame (those may carry credentials): only lengths, the reader's
// error on a downlink payload, or a fixed writer text.
struct FrameCodecError {
  FrameCodecErrorKind kind = FrameCodecErrorKind::Deserialize;
  std::uint64_t expected = 0;  // LengthMismatch; PayloadTooLarge: the payload length
  std::uint64_t provided = 0;  // LengthMismatch
  std::string detail;          // Serialize, Deserialize: the writer's or reader's text

  static FrameCodecError payload_too_large(std::uint64_t length);
  static FrameCodecError length_mismatch(std::uint64_t expected, std::uint64_t provided);
  static FrameCodecError serialize(std::string text);
  static FrameCodecError deserialize(const json::Error& error);

  std::string display() const;
  friend bool operator==(const FrameCodecError&, const FrameCodecError&) = default;
};

using FrameBytes = std::vector<std::uint8_t>;

template <class T>
using FrameResult = std::expected<T, FrameCodecError>;

// ---- the parts every operation shares

// Writes `doc` compactly and puts the length in front of it.
FrameResult<FrameBytes> encode_frame(const json::ordered_json& doc);
// Puts the length in front of an already written payload.
FrameResult<FrameBytes> frame_from_payload(std::string_view payload);
// A payload length the 32-bit header can carry, or the payload-too-large error.
std::expected<std::uint32_t, FrameCodecError> checked_payload_length(std::uint64_t length);
// The payload of one whole frame, in place, or the length-mismatch error.
FrameResult<std::string_view> frame_payload(std::span<const std::uint8_t> frame);
// The payload length a frame header announces (the stream readers check it
// against the frame limits before reading the body).
std::uint32_t frame_header_length(std::span<const std::uint8_t, 4> header);

// ---- the operations

FrameResult<FrameBytes> encode_client_lane_bootstrap_frame(UplinkLane lane);
FrameResult<FrameBytes> encode_reliable_uplink_frame(const ReliableUplinkFrame& frame);
FrameResult<FrameBytes> encode_reliable_uplink_frame(const ProtocolEnvelope<ClientReliableMessage>& envelope);
FrameResult<FrameBytes> encode_input_uplink_frame(const InputUplinkFrame& frame);
FrameResult<FrameBytes> encode_input_uplink_frame(const ProtocolEnvelope<ClientTickCommand>& envelope);
FrameResult<DownlinkLane> decode_server_lane_bootstrap_frame(std::span<const std::uint8_t> frame);
FrameResult<ReliableDownlinkFrame> decode_reliable_downlink_frame(std::span<const std::uint8_t> frame);
FrameResult<UpdateDownlinkFrame> decode_update_downlink_frame(std::span<const std::uint8_t> frame);

}  // namespace tavu::protocol

template <>
struct fmt::formatter<tavu::protocol::FrameCodecError> : fmt::formatter<std::string_view> {
  auto format(const tavu::protocol::FrameCodecError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
