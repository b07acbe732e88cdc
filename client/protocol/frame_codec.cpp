/*
 * Builds and takes apart length-prefixed JSON frames. An outgoing record becomes a JSON document,
 * then compact text, then one buffer with the length in front. An incoming buffer is checked
 * against its announced length before its payload is parsed. Length, writer and reader failures
 * come back as a FrameCodecError. The decoders want one whole frame, so a stream reader first
 * takes the header, learns the length and collects the body.
 */
#include "client/protocol/frame_codec.h"

#include "support/json/write.h"

#include <cstring>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "client/protocol/frame_limits.h"
#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol {

// The length goes into `expected`; `provided` stays 0 and display() does not print it for this
// kind.
FrameCodecError FrameCodecError::payload_too_large(std::uint64_t length) {
  FrameCodecError e;
  e.kind = FrameCodecErrorKind::PayloadTooLarge;
  e.expected = length;
  return e;
}

FrameCodecError FrameCodecError::length_mismatch(std::uint64_t expected, std::uint64_t provided) {
  FrameCodecError e;
  e.kind = FrameCodecErrorKind::LengthMismatch;
  e.expected = expected;
  e.provided = provided;
  return e;
}

FrameCodecError FrameCodecError::serialize(std::string text) {
  FrameCodecError e;
  e.kind = FrameCodecErrorKind::Serialize;
  e.detail = std::move(text);
  return e;
}

// Turns the reader's error into text at once, so the json::Error need not outlive this call.
FrameCodecError FrameCodecError::deserialize(const json::Error& error) {
  FrameCodecError e;
  e.kind = FrameCodecErrorKind::Deserialize;
  e.detail = error.display();
  return e;
}

std::string FrameCodecError::display() const {
  switch (kind) {
    case FrameCodecErrorKind::PayloadTooLarge:
      return fmt::format("frame payload length {} does not fit into u32", expected);
    case FrameCodecErrorKind::LengthMismatch:
      return fmt::format("frame payload expected {} bytes but only {} were provided", expected, provided);
    case FrameCodecErrorKind::Serialize: return fmt::format("failed to serialize framed payload: {}", detail);
    case FrameCodecErrorKind::Deserialize: return fmt::format("failed to deserialize framed payload: {}", detail);
  }
  // Reached only when `kind` holds a value that is no enumerator; the four cases above all return.
  return {};
}

std::expected<std::uint32_t, FrameCodecError> checked_payload_length(std::uint64_t length) {
  // 4294967295 passes and 4294967296 is refused. The test has to precede the cast, which would
  // wrap the latter to 0.
  if (length > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(FrameCodecError::payload_too_large(length));
  return static_cast<std::uint32_t>(length);
}

std::uint32_t frame_header_length(std::span<const std::uint8_t, 4> header) {
  // Each byte is widened to unsigned 32 bits before the shift; left alone it would promote to
  // signed int, and a first byte of 0x80 or more would reach the sign bit. Bytes 0, 0, 1, 2 give
  // 258.
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
         std::uint32_t{header[3]};
}

FrameResult<FrameBytes> frame_from_payload(std::string_view payload) {
  // Checked before the buffer is allocated, so an oversized payload costs no memory here.
  auto length = checked_payload_length(payload.size());
  if (!length) return support::forward_error(length);
  // The sum is made in std::size_t, so where that has 64 bits a length near the 32-bit maximum
  // does not wrap when the header is added.
  FrameBytes frame(kFrameHeaderBytes + std::size_t{*length});
  // Highest byte first, the order frame_header_length reads back. A payload of 300 bytes gives 0,
  // 0, 1, 44.
  frame[0] = static_cast<std::uint8_t>(*length >> 24);
  frame[1] = static_cast<std::uint8_t>(*length >> 16);
  frame[2] = static_cast<std::uint8_t>(*length >> 8);
  frame[3] = static_cast<std::uint8_t>(*length);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!payload.empty()) std::memcpy(frame.data() + kFrameHeaderBytes, payload.data(), payload.size());
  return frame;
}

FrameResult<FrameBytes> encode_frame(const json::ordered_json& doc) {
  std::string payload;
  // Only the writer's exceptions become an error value. The framing below is outside the block, so
  // a failed allocation there still throws.
  try {
    payload = json::to_wire(doc);
  } catch (const std::exception&) {
    // The writer's own message may quote payload bytes, and uplink payloads
    // carry credentials: report only that it failed.
    return std::unexpected(FrameCodecError::serialize("the JSON writer refused the record"));
  }
  return frame_from_payload(payload);
}

FrameResult<std::string_view> frame_payload(std::span<const std::uint8_t> frame) {
  // Has to come first: first<4>() on a shorter span is undefined behaviour.
  if (frame.size() < kFrameHeaderBytes)
    return std::unexpected(FrameCodecError::length_mismatch(kFrameHeaderBytes, frame.size()));
  const std::uint32_t length = frame_header_length(frame.first<4>());
  const std::uint64_t provided = frame.size() - kFrameHeaderBytes;
  // The match is exact, so a cut-off body and trailing bytes both fail. A 10-byte buffer that
  // announces 5 has 6 bytes after its header and gives expected 5, provided 6.
  if (provided != length) return std::unexpected(FrameCodecError::length_mismatch(length, provided));
  // The view points into the caller's buffer and is valid only as long as that buffer is alive and
  // unchanged.
  return std::string_view(reinterpret_cast<const char*>(frame.data()) + kFrameHeaderBytes, length);
}

FrameResult<FrameBytes> encode_client_lane_bootstrap_frame(UplinkLane lane) {
  return encode_frame(write_client_lane_bootstrap(ClientLaneBootstrap{lane}));
}

FrameResult<FrameBytes> encode_reliable_uplink_frame(const ReliableUplinkFrame& frame) {
  return encode_reliable_uplink_frame(std::get<0>(frame));
}

FrameResult<FrameBytes> encode_reliable_uplink_frame(const ProtocolEnvelope<ClientReliableMessage>& envelope) {
  return encode_frame(write_envelope_frame(write_reliable_protocol_envelope(envelope)));
}

FrameResult<FrameBytes> encode_input_uplink_frame(const InputUplinkFrame& frame) {
  return encode_input_uplink_frame(std::get<0>(frame));
}

FrameResult<FrameBytes> encode_input_uplink_frame(const ProtocolEnvelope<ClientTickCommand>& envelope) {
  return encode_frame(write_envelope_frame(write_input_protocol_envelope(envelope)));
}

namespace {

// The length checks, then the lane's record read from the payload in place.
template <class T>
FrameResult<T> decode_frame(std::span<const std::uint8_t> frame, json::Result<T> (*read)(std::string_view)) {
  // The payload view borrows from `frame` and is used only inside this call.
  auto payload = frame_payload(frame);
  if (!payload) return support::forward_error(payload);
  auto record = read(*payload);
  // The reader fails with a json::Error, not a FrameCodecError, so it is converted here, while the
  // length error above is forwarded as it is.
  if (!record) return std::unexpected(FrameCodecError::deserialize(record.error()));
  return std::move(*record);
}

// Gives this record a plain function of the type decode_frame takes, like the two readers in
// downlink_frames.h.
json::Result<ServerLaneBootstrap> read_server_lane_bootstrap(std::string_view payload) {
  return json::read_document<ServerLaneBootstrap>(payload);
}

}  // namespace

FrameResult<DownlinkLane> decode_server_lane_bootstrap_frame(std::span<const std::uint8_t> frame) {
  auto record = decode_frame(frame, &read_server_lane_bootstrap);
  if (!record) return support::forward_error(record);
  // The lane is the record's only field, so callers get it without the wrapper.
  return record->lane;
}

FrameResult<ReliableDownlinkFrame> decode_reliable_downlink_frame(std::span<const std::uint8_t> frame) {
  return decode_frame(frame, &read_reliable_downlink_frame_json);
}

FrameResult<UpdateDownlinkFrame> decode_update_downlink_frame(std::span<const std::uint8_t> frame) {
  return decode_frame(frame, &read_update_downlink_frame_json);
}

}  // namespace tavu::protocol
