/*
 * Downloads a pinned certificate and hands out its bytes only when their digest matches.
 * endpoint_server_certificate is the step on top: it looks for a pin and leaves the download and
 * comparison to verify_certificate_pin.
 */
#include "client/bootstrap/certificate_pin.h"

#include <fmt/format.h>

#include "client/bootstrap/metadata_source.h"
#include "support/crypto.h"
#include "support/http/http_client.h"
#include "support/try.h"

namespace tavu::bootstrap {

std::expected<std::vector<std::uint8_t>, ClientBootstrapError> verify_certificate_pin(
    const BootstrapCertificatePin& pin, const support::HttpTestHooks* hooks) {
  support::HttpRequest request;
  request.url = pin.url;
  request.timeout = std::chrono::milliseconds(5000);
  request.body_limit = kCertificateBodyLimit;
  request.document = true;  // a redirect or an error status is a failed download
  auto response = support::http_request(request, hooks);
  if (!response) {
    return std::unexpected(ClientBootstrapError::fetch(mask_url_secrets(pin.url), response.error().display()));
  }
  // The digest covers the body exactly as received, and those same bytes are returned. The
  // comparison is on text, so the pin must use the same letter case as sha256_hex produces.
  const std::string digest = support::sha256_hex(response->body);
  if (digest != pin.sha256) {
    return std::unexpected(ClientBootstrapError::validation(fmt::format(
        "certificate SHA256 mismatch for {}: expected {}, got {}", mask_url_secrets(pin.url), pin.sha256, digest)));
  }
  return std::vector<std::uint8_t>(response->body.begin(), response->body.end());
}

std::expected<std::optional<std::vector<std::uint8_t>>, ClientBootstrapError> endpoint_server_certificate(
    const BootstrapServerEndpoint& endpoint, const support::HttpTestHooks* hooks) {
  if (!endpoint.certificate_pin) return std::nullopt;
  auto bytes = verify_certificate_pin(*endpoint.certificate_pin, hooks);
  // Must stay an error: returning an empty optional would make a failed pin look like an endpoint
  // without one.
  if (!bytes) return support::forward_error(bytes);
  return std::move(*bytes);
}

}  // namespace tavu::bootstrap
