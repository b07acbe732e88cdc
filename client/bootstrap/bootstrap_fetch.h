#pragma once
// The bootstrap document's road: get the body (web service or local file),
// read it, check every value in a fixed order, choose the endpoint. The first
// failure ends it. Nothing is cached: every call starts from the source.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "client/bootstrap/bootstrap_document.h"
#include "client/bootstrap/bootstrap_endpoint.h"
#include "client/bootstrap/bootstrap_error.h"
#include "client/bootstrap/metadata_source.h"

namespace tavu::support {
struct HttpTestHooks;
}

namespace tavu::bootstrap {

inline constexpr std::string_view kClientBootstrapSchema = "tavu_client_bootstrap_v1";
inline constexpr std::string_view kBootstrapPath = "/api/client-bootstrap.json";
inline constexpr std::string_view kBootstrapCanaryPath = "/api/client-bootstrap-prod-canary.json";
inline constexpr std::size_t kBootstrapBodyLimit = 10u << 20;

struct ValidatedClientBootstrap {
  std::string latest_version;    // "v" + the normalised latestClientVersion
  std::string required_version;  // "v" + the normalised requiredClientVersion
  std::uint16_t protocol_version = 0;
  std::string website_base_url;
  std::string auth_base_url;
  std::string account_api_base_url;
  std::string status_url;
  std::string download_handoff_url;  // as written
  BootstrapServerEndpoint endpoint;
  bool operator==(const ValidatedClientBootstrap&) const = default;
};

// The checks alone, on a document already read; `from_file` says whether it
// came from a local file (which may name a local server).
std::expected<ValidatedClientBootstrap, ClientBootstrapError> check_client_bootstrap(
    const ClientBootstrapDocument& document, bool from_file);

// Body checks of a document text (UTF-8, read, check), without the source.
std::expected<ValidatedClientBootstrap, ClientBootstrapError> read_and_check_client_bootstrap(std::string_view body,
                                                                                              bool from_file);

// Fetches, reads and checks. Blocks for at most the 5-second request limit
// plus the body transfer. `hooks` only from tests and in-process runs.
std::expected<ValidatedClientBootstrap, ClientBootstrapError> fetch_client_bootstrap(
    const MetadataSource& source, const support::HttpTestHooks* hooks = nullptr);

// "client_bootstrap_status=current latest={} required={} protocol={}
// website_base_url={} auth_base_url={} account_api_base_url={} status_url={}
// endpoint={}:{} server_name={} trust_mode={} region={} environment={}",
// every value from the document passed through the log-value escaper: a
// version text may hold a line break and still pass the checks.
std::string client_bootstrap_status_line(const ValidatedClientBootstrap& bootstrap);

std::expected<SocketAddress, ClientBootstrapError> resolve_server_address(const ValidatedClientBootstrap& bootstrap,
                                                                          const AddressResolver& resolver);

}  // namespace tavu::bootstrap
