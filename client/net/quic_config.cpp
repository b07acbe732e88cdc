#include "client/net/quic_config.h"

#include <gnutls/gnutls.h>

namespace tavu::net {
namespace {

std::string tls_text(int rv) { return gnutls_strerror(rv); }

// Adds one DER certificate as a trust anchor; the error is GnuTLS's text.
std::optional<std::string> add_anchor(TlsCredentials& creds, std::span<const std::uint8_t> der) {
  gnutls_datum_t datum{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  if (der.empty()) return tls_text(GNUTLS_E_NO_CERTIFICATE_FOUND);
  const int rv = gnutls_certificate_set_x509_trust_mem(creds.get(), &datum, GNUTLS_X509_FMT_DER);
  if (rv < 0) return tls_text(rv);
  if (rv == 0) return tls_text(GNUTLS_E_NO_CERTIFICATE_FOUND);
  return std::nullopt;
}

}  // namespace

TlsCredentials::TlsCredentials() {
  if (gnutls_certificate_allocate_credentials(&cred_) < 0) cred_ = nullptr;
}

TlsCredentials::~TlsCredentials() {
  if (cred_ != nullptr) gnutls_certificate_free_credentials(cred_);
}

std::vector<platform::DerCertificate> default_platform_roots() {
  return platform::platform_root_certificates(platform::process_env);
}

std::expected<QuicClientConfig, QuicConfigError> build_quic_client_config(
    std::optional<std::span<const std::uint8_t>> certificate_der, const RootProvider& roots) {
  // GnuTLS initialises its crypto provider once per process on load, so
  // there is no provider to install here.
  auto creds = std::make_shared<TlsCredentials>();
  if (!creds->valid()) return std::unexpected(QuicConfigError{tls_text(GNUTLS_E_MEMORY_ERROR)});

  if (certificate_der) {
    if (auto err = add_anchor(*creds, *certificate_der)) { return std::unexpected(QuicConfigError{*err}); }
  } else {
    const auto certs = roots();
    if (certs.empty()) {
      return std::unexpected(QuicConfigError{"no platform root certificates available for public-pki trust"});
    }
    for (const auto& der : certs) {
      if (auto err = add_anchor(*creds, der)) return std::unexpected(QuicConfigError{*err});
    }
  }
  QuicClientConfig config;
  config.credentials = std::move(creds);
  config.transport.keep_alive_interval = std::chrono::seconds(10);
  config.transport.max_idle_timeout = std::chrono::seconds(240);
  return config;
}

std::expected<QuicServerConfig, QuicConfigError> build_quic_server_config(const std::string& chain_pem,
                                                                          const std::string& key_pem,
                                                                          TransportSettings transport) {
  auto creds = std::make_shared<TlsCredentials>();
  if (!creds->valid()) return std::unexpected(QuicConfigError{tls_text(GNUTLS_E_MEMORY_ERROR)});
  gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(chain_pem.data())),
                      static_cast<unsigned>(chain_pem.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(key_pem.data())),
                     static_cast<unsigned>(key_pem.size())};
  const int rv = gnutls_certificate_set_x509_key_mem(creds->get(), &cert, &key, GNUTLS_X509_FMT_PEM);
  if (rv < 0) return std::unexpected(QuicConfigError{tls_text(rv)});
  return QuicServerConfig{std::move(creds), transport};
}

}  // namespace tavu::net
