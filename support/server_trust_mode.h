#pragma once
// How the client trusts the game server's certificate. Kept here, below the
// network client, so the bootstrap document can name it too.
#include <cstdint>
#include <string_view>

namespace tavu::support {

// PublicPki: the platform's roots, and the server name must be a public DNS
// name. LocalCertificate: the one configured certificate is the only root.
enum class ServerTrustMode : std::uint8_t { PublicPki, LocalCertificate };

// "public-pki" or "local-certificate", as on the command line.
constexpr std::string_view server_trust_mode_name(ServerTrustMode mode) {
  return mode == ServerTrustMode::PublicPki ? "public-pki" : "local-certificate";
}

}  // namespace tavu::support
