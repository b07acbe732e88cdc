#pragma once
// TLS trust and transport settings for QUIC connections.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/platform/trust_store.h"

typedef struct gnutls_certificate_credentials_st* gnutls_certificate_credentials_t;

namespace tavu::net {

// Transport parameters of one connection. The defaults are the client's
// production values; tests shorten the timeouts.
struct TransportSettings {
  std::chrono::nanoseconds keep_alive_interval = std::chrono::seconds(10);
  std::chrono::nanoseconds max_idle_timeout = std::chrono::seconds(240);
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
  std::uint64_t stream_receive_window = 1u << 20;      // per stream, bytes
  std::uint64_t connection_receive_window = 8u << 20;  // all streams, bytes
  std::uint64_t max_incoming_uni_streams = 16;
  std::size_t stream_send_buffer = 1u << 20;  // unacknowledged bytes kept per stream
  // Application protocols offered by a client. The game needs none; tests
  // set one to reach servers that insist on it.
  std::vector<std::string> alpn;
};

// Shared GnuTLS certificate credentials (trust anchors or a server identity).
class TlsCredentials {
 public:
  TlsCredentials();
  ~TlsCredentials();
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;
  gnutls_certificate_credentials_t get() const { return cred_; }
  bool valid() const { return cred_ != nullptr; }

 private:
  gnutls_certificate_credentials_t cred_ = nullptr;
};

struct QuicClientConfig {
  std::shared_ptr<TlsCredentials> credentials;  // root store, no client certificate
  TransportSettings transport;
};

struct QuicServerConfig {
  std::shared_ptr<TlsCredentials> credentials;  // certificate chain and key
  TransportSettings transport;
};

// Why a configuration could not be built; `text` follows
// "failed to configure QUIC client: " in the session's error.
struct QuicConfigError {
  std::string text;
};

using RootProvider = std::function<std::vector<platform::DerCertificate>()>;

// The platform's roots as the process environment selects them.
std::vector<platform::DerCertificate> default_platform_roots();

// Trust: with `certificate_der`, that one DER certificate is the only anchor;
// without, the roots from `roots` (public PKI). Keep-alive 10 s, idle 240 s.
std::expected<QuicClientConfig, QuicConfigError> build_quic_client_config(
    std::optional<std::span<const std::uint8_t>> certificate_der, const RootProvider& roots = default_platform_roots);

// Server identity from PEM texts of the certificate chain and the private key.
std::expected<QuicServerConfig, QuicConfigError> build_quic_server_config(const std::string& chain_pem,
                                                                          const std::string& key_pem,
                                                                          TransportSettings transport = {});

}  // namespace tavu::net
