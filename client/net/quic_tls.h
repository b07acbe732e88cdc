#pragma once
// The TLS side of one QUIC connection: a GnuTLS session limited to TLS 1.3
// and wired to the connection through the crypto reference the library's
// GnuTLS glue calls back with. Kept apart from the connection so the
// connection only sees a handle and a failure text.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "client/net/quic_config.h"
#include "client/net/quic_error.h"

namespace tavu::net::detail {

class TlsSession {
 public:
  TlsSession() = default;
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Client role: the certificate is verified for `server_name`, which is also
  // sent as SNI unless it is an IP literal; `alpn` is offered when not empty.
  // The certificate must also be issued for a TLS server. `server_name` must
  // outlive the session (the verifier keeps a pointer).
  std::optional<QuicError> start_client(const TlsCredentials& credentials, const std::string& server_name,
                                        const std::vector<std::string>& alpn, ngtcp2_crypto_conn_ref* ref);
  // Server role: presents the identity in `credentials`.
  std::optional<QuicError> start_server(const TlsCredentials& credentials, ngtcp2_crypto_conn_ref* ref);

  gnutls_session_t native() const { return session_; }
  // Why the handshake failed, as precisely as GnuTLS and the library tell.
  std::string failure_text(ngtcp2_conn* conn) const;
  // Server role: the DNS name the client asked for, if any.
  std::optional<std::string> requested_server_name() const;

 private:
  std::optional<QuicError> init(bool server, const TlsCredentials& credentials);

  gnutls_session_t session_ = nullptr;
  // What the verifier checks; it reads them at the handshake, so they live
  // as long as the session.
  std::array<gnutls_typed_vdata_st, 2> verify_data_{};
};

}  // namespace tavu::net::detail
