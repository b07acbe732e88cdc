/*
 * Prepares a GnuTLS session for one side of a QUIC handshake and can later explain why that
 * handshake failed. Both roles share one setup path that creates the session, limits its protocol
 * version, hooks it to ngtcp2 and attaches the credentials; the client role then adds the server
 * name, certificate checks and ALPN. The connection reference is stored last, and ngtcp2's
 * callbacks find their connection through it, so a start call must succeed before the handshake is
 * driven. Setup errors come back as values.
 */
#include "client/net/quic_tls.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <climits>
#include <cstring>

#include "support/certificate_status.h"

namespace tavu::net::detail {
namespace {

// TLS 1.3 only, without the middlebox compatibility mode that QUIC forbids.
constexpr const char* tls_priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

QuicError gnutls_failure(int rv) { return QuicError{QuicErrorKind::Config, 0, gnutls_strerror(rv)}; }

}  // namespace

TlsSession::~TlsSession() {
  if (session_ != nullptr) gnutls_deinit(session_);
}

std::optional<QuicError> TlsSession::init(bool server, const TlsCredentials& credentials) {
  // QUIC does not use the EndOfEarlyData message of TLS 1.3, so GnuTLS must leave it out.
  const unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA;
  if (int rv = gnutls_init(&session_, flags); rv < 0) {
    // The destructor frees any non-null session, so a failed creation has to leave null here.
    // After the later failures the pointer stays set and the destructor releases the
    // half-configured session.
    session_ = nullptr;
    return gnutls_failure(rv);
  }
  if (int rv = gnutls_priority_set_direct(session_, tls_priority, nullptr); rv < 0) { return gnutls_failure(rv); }
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(session_)
                                : ngtcp2_crypto_gnutls_configure_client_session(session_);
  if (configured != 0) return QuicError{QuicErrorKind::Config, 0, "cannot set up QUIC TLS session"};
  // GnuTLS keeps the pointer and makes no copy, so the credentials must outlive the session.
  if (int rv = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials.get()); rv < 0) {
    return gnutls_failure(rv);
  }
  return std::nullopt;
}

std::optional<QuicError> TlsSession::start_client(const TlsCredentials& credentials, const std::string& server_name,
                                                  const std::vector<std::string>& alpn, ngtcp2_crypto_conn_ref* ref) {
  if (auto err = init(false, credentials)) return err;
  // An IP literal is never sent as SNI; the certificate must then carry
  // that address, which the verifier checks.
  asio::error_code ec;
  (void)asio::ip::make_address(server_name, ec);
  // An error means the name is not an address: "localhost" fails to parse and is sent as SNI,
  // while a dotted IPv4 address parses and is skipped.
  if (ec) {
    if (int rv = gnutls_server_name_set(session_, GNUTLS_NAME_DNS, server_name.data(), server_name.size()); rv < 0) {
      return gnutls_failure(rv);
    }
  }
  // The certificate must name the server and be issued for a TLS server (an
  // extended key usage without server authentication is refused, whichever
  // anchor the chain ends at).
  verify_data_[0] = {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(const_cast<char*>(server_name.c_str())),
                     0};
  // The size of 0, here and for the host name above, tells GnuTLS that the value is a
  // NUL-terminated string.
  verify_data_[1] = {GNUTLS_DT_KEY_PURPOSE_OID,
                     reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0};
  gnutls_session_set_verify_cert2(session_, verify_data_.data(), static_cast<unsigned>(verify_data_.size()), 0);
  if (!alpn.empty()) {
    std::vector<gnutls_datum_t> protos;
    for (const auto& p : alpn) {
      // These entries only point into `alpn`; GnuTLS copies the names in the call below, so the
      // vector can be local.
      protos.push_back(
          {reinterpret_cast<unsigned char*>(const_cast<char*>(p.data())), static_cast<unsigned>(p.size())});
    }
    if (int rv = gnutls_alpn_set_protocols(session_, protos.data(), static_cast<unsigned>(protos.size()), 0); rv < 0) {
      return gnutls_failure(rv);
    }
  }
  gnutls_session_set_ptr(session_, ref);
  return std::nullopt;
}

std::optional<QuicError> TlsSession::start_server(const TlsCredentials& credentials, ngtcp2_crypto_conn_ref* ref) {
  if (auto err = init(true, credentials)) return err;
  gnutls_session_set_ptr(session_, ref);
  return std::nullopt;
}

std::string TlsSession::failure_text(ngtcp2_conn* conn) const {
  if (session_ != nullptr) {
    const unsigned status = gnutls_session_get_verify_cert_status(session_);
    // UINT_MAX means no verification took place and 0 means it passed. Neither explains the
    // failure, so the search moves on to the TLS error, then the alert, then a generic text.
    if (status != 0 && status != UINT_MAX) return support::certificate_failure_text(status);
  }
  if (conn != nullptr) {
    if (const int err = ngtcp2_conn_get_tls_error(conn); err != 0) {
      if (err == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR || err == GNUTLS_E_CERTIFICATE_ERROR) {
        return "certificate verification failed";
      }
    }
    if (const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn); alert != 0) {
      const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
      return std::string("alert ") + (name ? name : std::to_string(alert));
    }
  }
  return "handshake failure";
}

std::optional<std::string> TlsSession::requested_server_name() const {
  if (session_ == nullptr) return std::nullopt;
  char name[256];
  std::size_t len = sizeof name;
  unsigned type = 0;
  // A missing name and one too long for the buffer both come back negative, so the caller sees
  // either as no name.
  if (gnutls_server_name_get(session_, name, &len, &type, 0) < 0 || type != GNUTLS_NAME_DNS) { return std::nullopt; }
  return std::string(name, strnlen(name, std::min(len, sizeof name)));
}

}  // namespace tavu::net::detail
