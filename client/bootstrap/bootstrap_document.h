/*
 * Declares the records of the bootstrap document and ties their members to JSON keys. Each struct
 * has a json_descriptor overload, picked by its json::For tag, that pairs every key with a member
 * pointer and marks it required or optional. Inner records come before the ones that hold them,
 * from the certificate up to the whole document. The reader declarations near the end name the
 * same records as the definitions in bootstrap_document.cpp, so the two lists must be kept in
 * step. read_client_bootstrap_document is the entry point for a full body.
 */
#pragma once
// The client bootstrap document as written: camelCase keys, unknown keys
// skipped at every level, every record also readable as an array of its
// values. Judging the values is the work of the checks (bootstrap_check.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::bootstrap {

namespace json = tavu::json;

// Plain numbers, unlike the client versions in the document, which are text. Nothing here requires
// the minimum to be at or below the required version.
struct ClientBootstrapProtocol {
  std::uint16_t required_version = 0;
  std::uint16_t minimum_version = 0;
  bool operator==(const ClientBootstrapProtocol&) const = default;
};

// The addresses are held as the text that was read; this record neither parses nor normalises
// them.
struct ClientBootstrapWebsite {
  std::string base_url;
  std::string auth_base_url;
  std::string release_handoff_url;
  std::string download_handoff_url;
  bool operator==(const ClientBootstrapWebsite&) const = default;
};

// Both durations are whole seconds in 32 unsigned bits, and neither has an upper bound here.
struct ClientBootstrapCache {
  std::uint32_t ttl_seconds = 0;
  std::uint32_t stale_while_revalidate_seconds = 0;
  bool operator==(const ClientBootstrapCache&) const = default;
};

// Raw values. validate_certificate in bootstrap_endpoint.cpp turns them into a
// BootstrapCertificatePin, after normalising the URL and trimming and lower-casing the digest.
struct ClientBootstrapCertificateDocument {
  std::string url;
  std::string sha256;
  bool operator==(const ClientBootstrapCertificateDocument&) const = default;
};

// trust_mode and status are text rather than enums, so an unknown word can be read and is refused
// later by validate_bootstrap_endpoint, with a message that names the field.
struct ClientBootstrapEndpointDocument {
  std::string host;
  // 0 is the starting value and also one that validation refuses.
  std::uint16_t port = 0;
  std::string server_name;
  std::string trust_mode;
  // Whether it may be absent depends on trust_mode: it is refused with public-pki, and needed with
  // local-certificate unless the document came from a local file.
  std::optional<ClientBootstrapCertificateDocument> certificate;
  std::string region;
  std::string environment;
  std::string status;
  bool operator==(const ClientBootstrapEndpointDocument&) const = default;
};

// choose_bootstrap_endpoint looks at the fallback only when the primary's status is not
// "available".
struct ClientBootstrapGameServer {
  ClientBootstrapEndpointDocument primary;
  std::optional<ClientBootstrapEndpointDocument> fallback;
  bool operator==(const ClientBootstrapGameServer&) const = default;
};

// The root record. The nested records are held by value, so a copy of the document owns everything
// in it.
struct ClientBootstrapDocument {
  std::string schema_version;
  std::string latest_client_version;
  std::string required_client_version;
  ClientBootstrapProtocol protocol;
  ClientBootstrapWebsite website;
  ClientBootstrapCache cache;
  ClientBootstrapGameServer game_server;
  // Optional keeps a missing address distinct from one given as an empty string.
  std::optional<std::string> account_api_base_url;
  std::optional<std::string> status_url;
  bool operator==(const ClientBootstrapDocument&) const = default;
};

// The array form of a record carries no keys, so the order of the entries matters as much as their
// names: keep it the same as in the struct. An array of 7 and 5 then means required version 7 and
// minimum version 5.
constexpr auto json_descriptor(json::For<ClientBootstrapProtocol>) {
  using R = ClientBootstrapProtocol;
  return json::record<R>("ClientBootstrapProtocol", json::required("requiredVersion", &R::required_version),
                         json::required("minimumVersion", &R::minimum_version));
}

constexpr auto json_descriptor(json::For<ClientBootstrapWebsite>) {
  using R = ClientBootstrapWebsite;
  return json::record<R>("ClientBootstrapWebsite", json::required("baseUrl", &R::base_url),
                         json::required("authBaseUrl", &R::auth_base_url),
                         json::required("releaseHandoffUrl", &R::release_handoff_url),
                         json::required("downloadHandoffUrl", &R::download_handoff_url));
}

constexpr auto json_descriptor(json::For<ClientBootstrapCache>) {
  using R = ClientBootstrapCache;
  return json::record<R>("ClientBootstrapCache", json::required("ttlSeconds", &R::ttl_seconds),
                         json::required("staleWhileRevalidateSeconds", &R::stale_while_revalidate_seconds));
}

constexpr auto json_descriptor(json::For<ClientBootstrapCertificateDocument>) {
  using R = ClientBootstrapCertificateDocument;
  return json::record<R>("ClientBootstrapCertificateDocument", json::required("url", &R::url),
                         json::required("sha256", &R::sha256));
}

// certificate is the one optional entry, yet it stands in the middle; moving it would shift the
// places of region, environment and status in the array form.
constexpr auto json_descriptor(json::For<ClientBootstrapEndpointDocument>) {
  using R = ClientBootstrapEndpointDocument;
  return json::record<R>("ClientBootstrapEndpointDocument", json::required("host", &R::host),
                         json::required("port", &R::port), json::required("serverName", &R::server_name),
                         json::required("trustMode", &R::trust_mode), json::optional("certificate", &R::certificate),
                         json::required("region", &R::region), json::required("environment", &R::environment),
                         json::required("status", &R::status));
}

// Only the fallback may be left out; a primary that is out of use is marked by its status instead.
constexpr auto json_descriptor(json::For<ClientBootstrapGameServer>) {
  using R = ClientBootstrapGameServer;
  return json::record<R>("ClientBootstrapGameServer", json::required("primary", &R::primary),
                         json::optional("fallback", &R::fallback));
}

// The last two keys also have a snake_case alias; the other keys are listed in camelCase alone.
constexpr auto json_descriptor(json::For<ClientBootstrapDocument>) {
  using R = ClientBootstrapDocument;
  return json::record<R>("ClientBootstrapDocument", json::required("schemaVersion", &R::schema_version),
                         json::required("latestClientVersion", &R::latest_client_version),
                         json::required("requiredClientVersion", &R::required_client_version),
                         json::required("protocol", &R::protocol), json::required("website", &R::website),
                         json::required("cache", &R::cache), json::required("gameServer", &R::game_server),
                         json::optional("accountApiBaseUrl", &R::account_api_base_url).alias("account_api_base_url"),
                         json::optional("statusUrl", &R::status_url).alias("status_url"));
}

TAVU_DECLARE_READERS(ClientBootstrapProtocol, client_bootstrap_protocol)
TAVU_DECLARE_READERS(ClientBootstrapWebsite, client_bootstrap_website)
TAVU_DECLARE_READERS(ClientBootstrapCache, client_bootstrap_cache)
TAVU_DECLARE_READERS(ClientBootstrapCertificateDocument, client_bootstrap_certificate_document)
TAVU_DECLARE_READERS(ClientBootstrapEndpointDocument, client_bootstrap_endpoint_document)
TAVU_DECLARE_READERS(ClientBootstrapGameServer, client_bootstrap_game_server)
TAVU_DECLARE_READERS(ClientBootstrapDocument, client_bootstrap_document)

// One document: one JSON value, then only white space; 127 levels of nesting.
// The error is the reader's, with its place.
json::Result<ClientBootstrapDocument> read_client_bootstrap_document(std::string_view body);

}  // namespace tavu::bootstrap
