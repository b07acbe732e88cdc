#include "client/net/network_types.h"

#include <fmt/format.h>

namespace tavu::net {

std::string ClientNetworkError::display() const {
  const ClientNetworkError& e = *this;
  using K = ClientNetworkErrorKind;
  switch (e.kind) {
    case K::ReadCertificate: return fmt::format("failed to read server certificate at {}: {}", e.path, e.cause);
    case K::SpawnThread: return fmt::format("failed to spawn client network thread: {}", e.cause);
    case K::JoinThread: return "failed to join client network thread";
    case K::EventChannelClosed: return "client event channel closed unexpectedly";
    case K::CommandChannelClosed: return "client command channel closed unexpectedly";
    case K::BindEndpoint: return fmt::format("failed to bind client endpoint: {}", e.cause);
    case K::ConfigureQuic: return fmt::format("failed to configure QUIC client: {}", e.cause);
    case K::BeginConnection: return fmt::format("failed to begin QUIC connection: {}", e.cause);
    case K::Connection: return fmt::format("QUIC connection failed: {}", e.cause);
    case K::ReadDownlink: return fmt::format("failed to read framed downlink: {}", e.cause);
    case K::WriteUplink: return fmt::format("failed to write framed uplink: {}", e.cause);
    case K::FrameCodec: return e.codec ? e.codec->display() : e.cause;
  }
  return "unknown client network error";
}

}  // namespace tavu::net
