#pragma once
// The words for a server certificate that verification refused, one text for
// every connection that checks one (the game connection and every HTTPS
// fetch), so a refusal reads the same wherever it happens.

#include <string>

namespace tavu::support {

// "certificate verification failed: " followed by the TLS library's own
// reasons for the verification status bits (a GnuTLS
// gnutls_certificate_status_t set), e.g. "The certificate is NOT trusted.
// The certificate issuer is unknown."
std::string certificate_failure_text(unsigned status);

}  // namespace tavu::support
