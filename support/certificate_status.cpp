/*
 * Builds the refusal text from GnuTLS's own wording, and keeps just the general phrase when the
 * library supplies no reasons.
 */
#include "support/certificate_status.h"

#include <gnutls/gnutls.h>

namespace tavu::support {

std::string certificate_failure_text(unsigned status) {
  std::string text = "certificate verification failed";
  gnutls_datum_t out{nullptr, 0};
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
    std::string reasons(reinterpret_cast<const char*>(out.data), out.size);
    // The caller owns the printed buffer, so it is released once copied.
    gnutls_free(out.data);
    // The library ends every reason with a blank.
    while (!reasons.empty() && (reasons.back() == ' ' || reasons.back() == '\0')) reasons.pop_back();
    if (!reasons.empty()) text += ": " + reasons;
  }
  return text;
}

}  // namespace tavu::support
