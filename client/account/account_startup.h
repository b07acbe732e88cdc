#pragma once
// The account side's steps at the start of a client run, each one call for
// the run: the URL-scheme registration, the refresh-token store, and the
// stored token's load.

#include <cstdio>
#include <expected>
#include <memory>
#include <string>

#include "client/platform/refresh_token_store.h"
#include "support/env.h"

namespace tavu::account {

inline constexpr std::string_view kInvalidStorageNamespaceText =
    "native refresh token storage namespace override is invalid";

// The store chosen by TAVU_CLIENT_TOKEN_STORAGE_APP_ID; a value that is not
// UTF-8 or not accepted gives the error text that ends the run.
std::expected<std::unique_ptr<platform::RefreshTokenStore>, std::string> open_refresh_token_store(
    const support::EnvLookup& lookup);

// Registers the running program (/proc/self/exe) for the tavu scheme; a
// failure is one line on `err`, "native_auth_protocol_registration=failed
// detail=...", and the run goes on.
void register_auth_url_protocol_or_report(const support::EnvLookup& lookup, std::FILE* err = stderr);

}  // namespace tavu::account
