/*
 * Builds the sign-in status line from three flags and the storage kind; it returns the text
 * without printing it, and reports whether a token is present, not the token itself.
 */
#include "client/diagnostics/auth_status.h"

#include <fmt/format.h>

namespace tavu::diagnostics {

std::string log_client_auth_status(bool access_token_present, bool token_supplied, bool native_session_present,
                                   platform::TokenStorageKind storage) {
  return fmt::format(
      "client_auth_status access_token_present={} access_token_source={} token_storage={} native_session_present={}",
      access_token_present ? 1 : 0, token_supplied ? "supplied" : "native", platform::token_storage_kind_text(storage),
      native_session_present ? 1 : 0);
}

}  // namespace tavu::diagnostics
