// The envelope around every message on the reliable lanes and the input lane.
#pragma once

#include <cstdint>

#include "support/json/descriptor.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

// The version the client writes into every envelope and its greeting.
inline constexpr std::uint16_t kProtocolVersion = 10;

template <class Message>
struct ProtocolEnvelope {
  std::uint16_t version = kProtocolVersion;
  Message message;

  friend bool operator==(const ProtocolEnvelope&, const ProtocolEnvelope&) = default;
};

// Read only on the reliable downlink; the version is kept, never compared.
template <class Message>
constexpr auto json_descriptor(json::For<ProtocolEnvelope<Message>>) {
  using R = ProtocolEnvelope<Message>;
  return json::record<R>("ProtocolEnvelope", json::required("version", &R::version),
                         json::required("message", &R::message));
}

// The payload of an uplink frame around a written envelope:
// {"type":"envelope","payload":<envelope>}.
json::ordered_json write_envelope_frame(json::ordered_json envelope);

}  // namespace tavu::protocol
