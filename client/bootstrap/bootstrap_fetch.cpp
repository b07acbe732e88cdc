/*
 * Turns a metadata source into the checked values a client run works with. A URL must pass a host
 * and path test before any request is made, while a file goes straight to reading; both bodies
 * then share one parse and one set of checks. The source kind travels along as from_file, because
 * the endpoint choice depends on it too. Each failure leaves at once as a ClientBootstrapError, so
 * no caller sees a half-filled result.
 */
#include "client/bootstrap/bootstrap_fetch.h"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "assets/release_version.h"
#include "client/bootstrap/public_rules.h"
#include "support/build_constants.h"
#include "support/fs.h"
#include "support/http/http_client.h"
#include "support/text.h"
#include "support/url.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

using Error = ClientBootstrapError;

// Trims outer white space first, so that a leading 'v' is at the front, then drops each lower-case
// 'v' there: " vv1.2.0" gives "1.2.0", but "V1.2.0" keeps its capital. Text that is only white
// space or 'v' ends up empty.
std::string normalise_version(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return std::string(text);
}

std::expected<std::string, Error> read_body(const MetadataSource& source, const support::HttpTestHooks* hooks) {
  auto body = read_metadata_body(source, kBootstrapBodyLimit, hooks);
  // The source goes into the error through describe_metadata_source, so the user info and query of
  // a URL are masked in the message.
  if (!body) return std::unexpected(Error::fetch(describe_metadata_source(source), std::move(body.error())));
  return std::move(*body);
}

std::expected<std::string, Error> body_from_url(const MetadataSource& source, const support::HttpTestHooks* hooks) {
  const auto url = support::parse_url(source.value);
  if (!url) return std::unexpected(Error::validation(url.error().display()));
  // A URL can parse without a host or with an empty one; both end here, before the host name is
  // compared.
  if (!url->host || url->host->empty()) return std::unexpected(Error::validation("bootstrap URL host is missing"));
  const std::string_view host = url->hostname();
  const bool on_domain = host == support::kWebDomain || host.ends_with(fmt::format(".{}", support::kWebDomain));
  // The path must equal one of the two constants exactly; a trailing slash or a longer path fails.
  const bool path_ok = url->path == kBootstrapPath || url->path == kBootstrapCanaryPath;
  if (url->scheme != "https" || !path_ok || !on_domain) {
    return std::unexpected(Error::validation(
        fmt::format("bootstrap source URL must be an {} client bootstrap URL path "
                    "({} or {}), got {}",
                    support::kWebDomain, kBootstrapPath, kBootstrapCanaryPath, describe_metadata_source(source))));
  }

  return read_body(source, hooks);
}

}  // namespace

std::expected<ValidatedClientBootstrap, ClientBootstrapError> check_client_bootstrap(
    const ClientBootstrapDocument& document, bool from_file) {
  if (document.schema_version != kClientBootstrapSchema) {
    return std::unexpected(Error::validation(
        fmt::format("schemaVersion must be {}, got {}", kClientBootstrapSchema, document.schema_version)));
  }
  const std::string required = normalise_version(document.required_client_version);
  const std::string latest = normalise_version(document.latest_client_version);
  // Both versions are compared without their 'v'. A document that requires more than the latest
  // version it names is refused, since updating could not satisfy it: required 1.4.0 with latest
  // 1.3.0 fails.
  if (!assets::version_at_least(latest, required)) {
    return std::unexpected(
        Error::validation(fmt::format("stale bootstrap metadata: required {}, latest {}", required, latest)));
  }
  // Equal versions pass; the minimum may only lie at or below the required one.
  if (document.protocol.minimum_version > document.protocol.required_version) {
    return std::unexpected(Error::validation("minimum protocol version cannot exceed required protocol version"));
  }
  // Both bounds are inclusive, so 60 and 3600 pass and 59 and 3601 fail. The cache values are
  // checked here but not copied into the result.
  if (document.cache.ttl_seconds < 60 || document.cache.ttl_seconds > 3600) {
    return std::unexpected(Error::validation("cache ttlSeconds must be between 60 and 3600"));
  }
  // With a ttl of 300, a stale time of 300 passes and 301 fails.
  if (document.cache.stale_while_revalidate_seconds > document.cache.ttl_seconds) {
    return std::unexpected(Error::validation("staleWhileRevalidateSeconds cannot exceed ttlSeconds"));
  }

  ValidatedClientBootstrap out;
  // The versions were stripped above, so exactly one "v" is put back however many the document
  // had.
  out.latest_version = fmt::format("v{}", latest);
  out.required_version = fmt::format("v{}", required);
  out.protocol_version = document.protocol.required_version;

  // Writes the normalised URL to `into` only on success. An empty optional means the value passed;
  // otherwise it holds the error, which the caller must return.
  const auto check_url = [](std::string_view value, std::string_view label, std::string& into) -> std::optional<Error> {
    auto normalised = validate_public_https_url(value, label);
    if (!normalised) return Error::validation(std::move(normalised.error()));
    into = std::move(*normalised);
    return std::nullopt;
  };
  // Takes the normalised handoff URLs, which are checked but not used in that form.
  std::string unused;
  if (auto e = check_url(document.website.base_url, "website.baseUrl", out.website_base_url))
    return std::unexpected(*e);
  if (auto e = check_url(document.website.auth_base_url, "website.authBaseUrl", out.auth_base_url)) {
    return std::unexpected(*e);
  }
  // Falls back to the authentication URL already normalised above, so that check has to run first.
  // Only an absent value is replaced: an empty string in the document still goes to the check.
  const std::string account = document.account_api_base_url.value_or(out.auth_base_url);
  if (auto e = check_url(account, "account_api_base_url", out.account_api_base_url)) return std::unexpected(*e);
  // The built-in default passes through the same check as a value from the document.
  const std::string status = document.status_url.value_or(std::string(support::kStatusUrl));
  if (auto e = check_url(status, "status_url", out.status_url)) return std::unexpected(*e);
  if (auto e = check_url(document.website.release_handoff_url, "website.releaseHandoffUrl", unused)) {
    return std::unexpected(*e);
  }
  if (auto e = check_url(document.website.download_handoff_url, "website.downloadHandoffUrl", unused)) {
    return std::unexpected(*e);
  }
  // Copied from the document, not from `unused`, so the text keeps its spelling; the check above
  // has already accepted it.
  out.download_handoff_url = document.website.download_handoff_url;

  // Comes last, so a bad version, cache value or URL is reported before a problem with the
  // endpoint.
  auto endpoint = choose_bootstrap_endpoint(document.game_server, from_file);
  if (!endpoint) return support::forward_error(endpoint);
  out.endpoint = std::move(*endpoint);
  return out;
}

std::expected<ValidatedClientBootstrap, ClientBootstrapError> read_and_check_client_bootstrap(std::string_view body,
                                                                                              bool from_file) {
  auto document = read_client_bootstrap_document(body);
  // Text that cannot be read as a document is a Parse error; a document that reads well but breaks
  // a rule becomes a Validation error in the next call.
  if (!document) return std::unexpected(Error::parse(document.error().display()));
  return check_client_bootstrap(*document, from_file);
}

std::expected<ValidatedClientBootstrap, ClientBootstrapError> fetch_client_bootstrap(
    const MetadataSource& source, const support::HttpTestHooks* hooks) {
  // Decides two things: whether the URL test is skipped, and which endpoints
  // choose_bootstrap_endpoint may accept.
  const bool from_file = source.kind == MetadataSource::Kind::File;
  auto body = from_file ? read_body(source, hooks) : body_from_url(source, hooks);
  if (!body) return support::forward_error(body);
  return read_and_check_client_bootstrap(*body, from_file);
}

std::string client_bootstrap_status_line(const ValidatedClientBootstrap& b) {
  const auto e = [](std::string_view value) { return support::escape_log_value(value); };
  return fmt::format(
      "client_bootstrap_status=current latest={} required={} protocol={} website_base_url={} auth_base_url={} "
      "account_api_base_url={} status_url={} endpoint={}:{} server_name={} trust_mode={} region={} environment={}",
      e(b.latest_version), e(b.required_version), b.protocol_version, e(b.website_base_url), e(b.auth_base_url),
      e(b.account_api_base_url), e(b.status_url), e(b.endpoint.host), b.endpoint.port, e(b.endpoint.server_name),
      support::server_trust_mode_name(b.endpoint.trust_mode), e(b.endpoint.region), e(b.endpoint.environment));
}

std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(const ValidatedClientBootstrap& bootstrap,
                                                                          const AddressResolver& resolver) {
  return resolve_server_address(bootstrap.endpoint, resolver);
}

}  // namespace tavu::bootstrap
