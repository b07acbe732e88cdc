#pragma once
// A valid bootstrap document, as text and as a record, for the tables of
// every bootstrap test.
#include <string>
#include <string_view>

#include "client/bootstrap/bootstrap_document.h"
#include "support/build_constants.h"

namespace tavu::bootstrap::testing {

// One line, so error columns are easy to follow. The download hand-off keeps
// capitals in its host (kept as written).
inline std::string valid_document_text() {
  return R"({"schemaVersion":"tavu_client_bootstrap_v1","latestClientVersion":"0.3.2",)"
         R"("requiredClientVersion":"0.3.0","protocol":{"requiredVersion":10,"minimumVersion":9},)"
         R"("website":{"baseUrl":"https://tavu.example","authBaseUrl":"https://auth.tavu.example",)"
         R"("releaseHandoffUrl":"https://tavu.example/release","downloadHandoffUrl":"https://Tavu.Example/download"},)"
         R"("cache":{"ttlSeconds":300,"staleWhileRevalidateSeconds":60},)"
         R"("gameServer":{"primary":{"host":"play.tavu.example","port":4433,"serverName":"play.tavu.example",)"
         R"("trustMode":"public-pki","region":"eu-west","environment":"production","status":"available"}}})";
}

inline ClientBootstrapEndpointDocument valid_endpoint() {
  ClientBootstrapEndpointDocument e;
  e.host = "play.tavu.example";
  e.port = 4433;
  e.server_name = "play.tavu.example";
  e.trust_mode = "public-pki";
  e.region = "eu-west";
  e.environment = "production";
  e.status = "available";
  return e;
}

inline ClientBootstrapDocument valid_document() {
  ClientBootstrapDocument d;
  d.schema_version = "tavu_client_bootstrap_v1";
  d.latest_client_version = "0.3.2";
  d.required_client_version = "0.3.0";
  d.protocol = {10, 9};
  d.website = {"https://tavu.example", "https://auth.tavu.example", "https://tavu.example/release",
               "https://Tavu.Example/download"};
  d.cache = {300, 60};
  d.game_server.primary = valid_endpoint();
  return d;
}

// `text` with its first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace tavu::bootstrap::testing
