/*
 * Picks the game server to connect to, checks its settings and turns its host into a socket
 * address. choose_bootstrap_endpoint selects one record by status and hands it to
 * validate_bootstrap_endpoint, which builds the normalised result and stops at the first fault.
 * Resolution is a separate, later step that uses the validated host and port through a resolver
 * supplied by the caller. Validation errors start as text carrying the field's label and are
 * wrapped in a ClientBootstrapError by the chooser. The from_file flag loosens the rules for
 * local-certificate endpoints only.
 */
#include "client/bootstrap/bootstrap_endpoint.h"

#include <fmt/format.h>

#include "client/bootstrap/public_rules.h"
#include "support/text.h"
#include "support/url.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

// Checks the URL first and the digest second, and returns both in normalised form.
std::expected<BootstrapCertificatePin, std::string> validate_certificate(
    const ClientBootstrapCertificateDocument& certificate, std::string_view label) {
  const std::string url_label = fmt::format("{}.certificate.url", label);
  // Done before parsing, so refused text does not reach parse_url or the message built from its
  // error.
  if (contains_unsafe_public_text(certificate.url)) {
    return std::unexpected(fmt::format("{} contains unsafe public text", url_label));
  }
  const auto url = support::parse_url(certificate.url);
  if (!url) { return std::unexpected(fmt::format("{} must be a URL: {}", url_label, url.error().display())); }
  if (url->scheme != "http" && url->scheme != "https") {
    return std::unexpected(fmt::format("{} must use HTTP or HTTPS", url_label));
  }
  if (!url->host || url->host->empty()) return std::unexpected(fmt::format("{} host is missing", url_label));
  // Called for its check alone: the normalised name is not kept, and the stored URL comes from
  // serialize().
  TAVU_TRY(normalize_public_hostname(url->hostname(), url_label));
  if (url->path.empty() || url->path == "/") {
    return std::unexpected(fmt::format("{} must include a certificate path", url_label));
  }

  const std::string digest = trimmed_lower(certificate.sha256);
  // The digest has already been trimmed and lower-cased, so upper-case digits pass and are stored
  // in lower case. The loop can only clear the flag, so a wrong length stays refused.
  bool hex = digest.size() == 64;
  for (const char c : digest) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!hex)
    return std::unexpected(fmt::format("{}.certificate.sha256 must be a 64-character lowercase hex SHA256", label));
  return BootstrapCertificatePin{url->serialize(), digest};
}

// A developer's own document may point at a server on this machine or the
// local network; only an address no peer can have is refused.
std::expected<std::string, std::string> validate_local_host(std::string_view value, std::string_view host_label) {
  std::string host = trimmed_lower(value);
  if (host.empty() || contains_unsafe_public_text(host)) {
    return std::unexpected(fmt::format("{} must be a hostname or IP address", host_label));
  }
  // A local host is returned as it is, without the public hostname rules; names and other
  // addresses leave the switch and must still pass them.
  switch (classify_local_host(host)) {
    case LocalHostClass::Unspecified:
      return std::unexpected(fmt::format("{} must not be an unspecified bind address", host_label));
    case LocalHostClass::Local: return host;
    case LocalHostClass::OtherAddress:
    case LocalHostClass::Name: break;
  }
  return normalize_public_hostname(host, host_label);
}

}  // namespace

std::expected<BootstrapServerEndpoint, std::string> validate_bootstrap_endpoint(
    const ClientBootstrapEndpointDocument& endpoint, std::string_view label, bool from_file) {
  if (endpoint.status != "available" && endpoint.status != "maintenance" && endpoint.status != "unavailable") {
    return std::unexpected(fmt::format("{}.status is unsupported", label));
  }
  // Has no starting value: both accepted words set it and any other word returns, so it is set
  // wherever it is read below.
  ServerTrustMode trust;
  if (endpoint.trust_mode == "public-pki") {
    trust = ServerTrustMode::PublicPki;
  } else if (endpoint.trust_mode == "local-certificate") {
    trust = ServerTrustMode::LocalCertificate;
  } else {
    return std::unexpected(fmt::format("{}.trustMode is unsupported", label));
  }

  BootstrapServerEndpoint out;
  out.trust_mode = trust;
  // A fetched document must bring its certificate; a local file may leave it out, and
  // certificate_pin then stays empty.
  if (trust == ServerTrustMode::LocalCertificate && !endpoint.certificate && !from_file) {
    return std::unexpected(fmt::format("{}.certificate is required for public local-certificate bootstrap", label));
  }
  // A certificate given with public-pki is an error rather than being ignored, so a document
  // cannot seem to pin a certificate that has no effect.
  if (trust == ServerTrustMode::PublicPki && endpoint.certificate) {
    return std::unexpected(fmt::format("{}.certificate is only supported with local-certificate trust", label));
  }
  if (endpoint.certificate) {
    auto pin = validate_certificate(*endpoint.certificate, label);
    if (!pin) return support::forward_error(pin);
    out.certificate_pin = std::move(*pin);
  }

  const std::string host_label = fmt::format("{}.host", label);
  // Both conditions are needed for the local rules. A fetched document with local-certificate
  // trust still has to name a host that passes the public rules.
  auto host = (trust == ServerTrustMode::LocalCertificate && from_file)
                  ? validate_local_host(endpoint.host, host_label)
                  : normalize_public_hostname(endpoint.host, host_label);
  if (!host) return support::forward_error(host);
  out.host = std::move(*host);

  if (endpoint.port == 0) return std::unexpected(fmt::format("{}.port must be a non-zero UDP/QUIC port", label));
  out.port = endpoint.port;

  const std::string name_label = fmt::format("{}.serverName", label);
  // With a local certificate the server name need only be a safe public name; with public-pki it
  // must pass as a hostname and must not be an IP address.
  if (trust == ServerTrustMode::LocalCertificate) {
    auto name = normalize_safe_public_name(endpoint.server_name, name_label);
    if (!name) return support::forward_error(name);
    out.server_name = std::move(*name);
  } else {
    auto name = normalize_public_hostname(endpoint.server_name, name_label);
    if (!name) return support::forward_error(name);
    // Tested on the normalised name, the same text that is stored, so spaces or case in the input
    // do not affect the result.
    if (support::parse_ipv4_literal(*name) || support::parse_ipv6_literal(*name)) {
      return std::unexpected(fmt::format("{} must be a public DNS name", name_label));
    }
    out.server_name = std::move(*name);
  }

  auto region = normalize_safe_public_name(endpoint.region, fmt::format("{}.region", label));
  if (!region) return support::forward_error(region);
  out.region = std::move(*region);
  auto environment = normalize_safe_public_name(endpoint.environment, fmt::format("{}.environment", label));
  if (!environment) return support::forward_error(environment);
  out.environment = std::move(*environment);
  return out;
}

// Only the chosen endpoint is validated. If the primary is available but has a fault, such as port
// 0, the result is an error and the fallback is not tried.
std::expected<BootstrapServerEndpoint, ClientBootstrapError> choose_bootstrap_endpoint(
    const ClientBootstrapGameServer& game_server, bool from_file) {
  // Points into game_server, or into the value held by its optional fallback, so it is valid only
  // while that argument lives.
  const ClientBootstrapEndpointDocument* chosen = nullptr;
  std::string_view label;
  if (game_server.primary.status == "available") {
    chosen = &game_server.primary;
    label = "gameServer.primary";
  } else if (game_server.fallback && game_server.fallback->status == "available") {
    chosen = &*game_server.fallback;
    label = "gameServer.fallback";
  } else {
    return std::unexpected(ClientBootstrapError::validation("no available bootstrap game server endpoint"));
  }
  auto endpoint = validate_bootstrap_endpoint(*chosen, label, from_file);
  if (!endpoint) return std::unexpected(ClientBootstrapError::validation(std::move(endpoint.error())));
  // The value is moved into a new result because the error types differ: text inside,
  // ClientBootstrapError outside.
  return std::move(*endpoint);
}

std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(std::string_view host, std::uint16_t port,
                                                                          const AddressResolver& resolver) {
  // The joined form is for error messages; the resolver receives host and port separately.
  std::string endpoint = fmt::format("{}:{}", host, port);
  auto answer = resolver(std::string(host), port);
  if (!answer) return std::unexpected(ClientBootstrapError::endpoint_resolution(std::move(endpoint), answer.error()));
  // An empty answer counts as a failure even though the resolver reported success; front() below
  // needs at least one element.
  if (answer->empty()) {
    return std::unexpected(
        ClientBootstrapError::endpoint_resolution(std::move(endpoint), "no socket addresses returned"));
  }
  // Later addresses are dropped, so the caller has no second one to try if this one does not
  // answer.
  return answer->front();
}

// Uses host and port only; server_name has no part in the lookup and may differ from the host.
std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(const BootstrapServerEndpoint& endpoint,
                                                                          const AddressResolver& resolver) {
  return resolve_server_address(endpoint.host, endpoint.port, resolver);
}

}  // namespace tavu::bootstrap
