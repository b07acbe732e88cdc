#include "client/bootstrap/bootstrap_document.h"

#include <cstdint>
#include <optional>

#include "support/json/read.h"

namespace tavu::bootstrap {

TAVU_DEFINE_READERS(ClientBootstrapProtocol, client_bootstrap_protocol)
TAVU_DEFINE_READERS(ClientBootstrapWebsite, client_bootstrap_website)
TAVU_DEFINE_READERS(ClientBootstrapCache, client_bootstrap_cache)
TAVU_DEFINE_READERS(ClientBootstrapCertificateDocument, client_bootstrap_certificate_document)
TAVU_DEFINE_READERS(ClientBootstrapEndpointDocument, client_bootstrap_endpoint_document)
TAVU_DEFINE_READERS(ClientBootstrapGameServer, client_bootstrap_game_server)
TAVU_DEFINE_READERS(ClientBootstrapDocument, client_bootstrap_document)

namespace {

constexpr std::size_t kMaxDepth = 127;

// The place of the first array or object opened 128 levels deep, anywhere in
// the body. The engine counts only the levels it reads into records; skipped
// unknown values nest without a budget, and the document allows none of them
// past 127 levels either.
std::optional<json::Error> too_deep(std::string_view body) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        json::Error e = json::syntax_error(json::ErrorKind::RecursionLimitExceeded);
        e.line = line;
        e.column = static_cast<std::uint32_t>(i - line_start + 1);
        return e;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::nullopt;
}

bool before(const json::Error& a, const json::Error& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

}  // namespace

json::Result<ClientBootstrapDocument> read_client_bootstrap_document(std::string_view body) {
  auto document = json::read_document<ClientBootstrapDocument>(body);
  // The engine's own limit stops the levels it reads; a fault the reader met
  // earlier in the body is reported first.
  if (auto deep = too_deep(body)) {
    if (document || !document.error().has_position() || before(*deep, document.error())) {
      return std::unexpected(std::move(*deep));
    }
  }
  return document;
}

}  // namespace tavu::bootstrap
