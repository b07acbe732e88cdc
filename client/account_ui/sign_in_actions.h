#pragma once
// The sign-in form's primary action against the account service: sign in,
// create an account, ask for a reset code, or set a new password with a code
// and sign in. A new session's refresh token is kept for the next launch and
// the e-mail and callsign are remembered for the next start.

#include <variant>

#include "client/account/account_api.h"
#include "client/account_ui/sign_in_form.h"
#include "client/account/signed_in_account.h"
#include "client/platform/refresh_token_store.h"
#include "support/env.h"

namespace tavu::account_ui {

using account::SignedInAccount;

struct SignInFailed {
  account::AccountApiError error;
  bool operator==(const SignInFailed&) const = default;
};
// The action succeeded and no session was started.
struct NoSession {
  bool operator==(const NoSession&) const = default;
};
struct SignedIn {
  SignedInAccount account;
  bool operator==(const SignedIn&) const = default;
};
using SignInActionResult = std::variant<SignInFailed, NoSession, SignedIn>;

// Set on a session that was not stored: it lasts for this run only.
inline constexpr std::string_view kStorageUnavailableNotice = account::kCredentialStorageUnavailable;
// The avatar every sign-up starts with.
inline constexpr std::string_view kSignupAvatarPreset = "preset-green-ace-01";

SignedInAccount session_tokens_from_account(account::NativeAuthenticatedAccount answer, std::string email);

// Blocks until its one or two requests are answered. Without a store the
// session is kept for this run only. A new session's e-mail and callsign go
// into the gate memory that `gate_lookup` locates.
SignInActionResult dispatch_sign_in_action(const account::AccountApiClient& client, const SignInForm& form,
                                           const platform::RefreshTokenStore* store,
                                           const support::EnvLookup& gate_lookup = support::process_env());

}  // namespace tavu::account_ui
