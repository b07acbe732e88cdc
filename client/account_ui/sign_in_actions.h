#pragma once
// The sign-in form's primary action against the account service: sign in,
// create an account, ask for a reset code, or set a new password with a code
// and sign in. A new session's refresh token is kept for the next launch and
// the e-mail and callsign are remembered for the next start.

#include <variant>

#include "client/account/account_api.h"
#include "client/account_ui/sign_in_form.h"
#include "client/account_ui/sign_in_seams.h"

namespace tavu::account_ui {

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
inline constexpr std::string_view kStorageUnavailableNotice = "credential storage unavailable";
// The avatar every sign-up starts with.
inline constexpr std::string_view kSignupAvatarPreset = "preset-green-ace-01";

SignedInAccount session_tokens_from_account(account::NativeAuthenticatedAccount answer, std::string email);

// Blocks until its one or two requests are answered. Without `keeper` the
// session is kept for this run only; without `remember` nothing is
// remembered.
SignInActionResult dispatch_sign_in_action(const account::AccountApiClient& client, const SignInForm& form,
                                           RefreshTokenKeeper* keeper, const RememberLogin& remember);

}  // namespace tavu::account_ui
