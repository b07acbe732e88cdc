#pragma once
// The pinned game-server certificate: downloaded, its SHA-256 compared with
// the pin, its bytes handed back as the one trusted certificate (DER).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "client/bootstrap/bootstrap_endpoint.h"
#include "client/bootstrap/bootstrap_error.h"

namespace tavu::support {
struct HttpTestHooks;
}

namespace tavu::bootstrap {

// Far above any real certificate; a longer body is a fetch failure.
inline constexpr std::size_t kCertificateBodyLimit = 1u << 20;

// The body exactly as received when its digest equals the pin; `Fetch` for a
// failed download, `Validation` "certificate SHA256 mismatch for {}: expected
// {}, got {}" otherwise.
std::expected<std::vector<std::uint8_t>, ClientBootstrapError> verify_certificate_pin(
    const BootstrapCertificatePin& pin, const support::HttpTestHooks* hooks = nullptr);

// The server certificate the run takes from its endpoint: the pinned bytes,
// or none (and no request) when the endpoint has no pin.
std::expected<std::optional<std::vector<std::uint8_t>>, ClientBootstrapError> endpoint_server_certificate(
    const BootstrapServerEndpoint& endpoint, const support::HttpTestHooks* hooks = nullptr);

}  // namespace tavu::bootstrap
