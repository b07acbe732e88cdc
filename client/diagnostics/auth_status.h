#pragma once
// The sign-in status line, printed once per run after the sign-in phase.

#include <string>

#include "client/platform/refresh_token_store.h"

namespace tavu::diagnostics {

// "client_auth_status access_token_present={} access_token_source={}
// token_storage={} native_session_present={}": the source is "supplied" for a
// token given from outside (command line, environment, development fixture),
// else "native"; the storage is the refresh-token store in use.
std::string log_client_auth_status(bool access_token_present, bool token_supplied, bool native_session_present,
                                   platform::TokenStorageKind storage = platform::current_token_storage_kind());

}  // namespace tavu::diagnostics
