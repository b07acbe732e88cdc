#pragma once
// The game-server endpoint: chosen from the document (primary when available,
// else an available fallback), validated field by field, later resolved to a
// socket address.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bootstrap/bootstrap_document.h"
#include "client/bootstrap/bootstrap_error.h"
#include "support/server_trust_mode.h"
#include "support/socket_address.h"

namespace tavu::bootstrap {

using support::ServerTrustMode;
using support::SocketAddress;

struct BootstrapCertificatePin {
  std::string url;     // normalised, http or https
  std::string sha256;  // 64 lower-case hex digits
  bool operator==(const BootstrapCertificatePin&) const = default;
};

struct BootstrapServerEndpoint {
  std::string host;  // trimmed, lower-cased
  std::uint16_t port = 0;
  std::string server_name;
  ServerTrustMode trust_mode = ServerTrustMode::PublicPki;
  std::string region;
  std::string environment;
  std::optional<BootstrapCertificatePin> certificate_pin;
  bool operator==(const BootstrapServerEndpoint&) const = default;
};

// `label` is "gameServer.primary" or "gameServer.fallback"; the error is the
// validation message. `from_file`: the document came from a local file.
std::expected<BootstrapServerEndpoint, std::string> validate_bootstrap_endpoint(
    const ClientBootstrapEndpointDocument& endpoint, std::string_view label, bool from_file);

// The primary when its status is exactly "available", else such a fallback;
// a `Validation` error otherwise.
std::expected<BootstrapServerEndpoint, ClientBootstrapError> choose_bootstrap_endpoint(
    const ClientBootstrapGameServer& game_server, bool from_file);

// Name resolution: the addresses in the resolver's order, or its error text.
using AddressResolver =
    std::function<std::expected<std::vector<SocketAddress>, std::string>(const std::string& host, std::uint16_t port)>;

// The first address the resolver gives for the endpoint; `EndpointResolution`
// with "{host}:{port}" on failure or an empty answer. The program passes the
// system's resolver (platform::resolve_host).
std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(std::string_view host, std::uint16_t port,
                                                                          const AddressResolver& resolver);
std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(const BootstrapServerEndpoint& endpoint,
                                                                          const AddressResolver& resolver);

}  // namespace tavu::bootstrap
