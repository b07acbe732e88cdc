/*
 * Carries out a submitted sign-in form against the account service and answers with a session, a
 * step finished without one, or a failure. The form's mode picks the request, and every path that
 * gains a session ends in finish_session, which saves the refresh token and the remembered login
 * text. Trouble with the local store never turns a request that succeeded into a failure. The form
 * is only read here; sign_in_result_text applies the answer to it.
 */
#include "client/account_ui/sign_in_actions.h"

#include "client/account/gate_memory.h"
#include "client/account_ui/sign_in_text_rules.h"
#include "support/log.h"

namespace tavu::account_ui {

namespace {

constexpr std::string_view kResetRequestPath = "/api/account/native/request-password-reset";

void log_failure(std::string_view key, std::string_view value, std::string_view detail) {
  support::write_event_line(support::format_log_line("", {{key, value}, {"detail", detail}}));
}

// A missing store or a failed write still answers SignedIn, with a storage notice on the account;
// only the failed write is logged.
SignInActionResult finish_session(SignedInAccount account, const platform::RefreshTokenStore* store,
                                  const support::EnvLookup& gate_lookup) {
  if (store == nullptr) {
    account.storage_notice = std::string(kStorageUnavailableNotice);
  } else if (auto stored = store->store(account.tokens.refresh_token); !stored) {
    log_failure("native_refresh_token_store", "session_only", stored.error().display());
    account.storage_notice = std::string(kStorageUnavailableNotice);
  }
  // Loaded, changed and written back, so whatever else the memory holds goes back with it. An
  // account without a callsign is remembered with an empty one.
  auto memory = account::load_gate_memory(gate_lookup);
  account::remember_login_text(memory, account.email, account.callsign.value_or(std::string()));
  account::store_gate_memory_or_report(memory, gate_lookup);
  return SignedIn{std::move(account)};
}

SignInActionResult signed_in_or_failed(account::AccountResult<account::NativeAuthenticatedAccount> answer,
                                       const SignInForm& form, const platform::RefreshTokenStore* store,
                                       const support::EnvLookup& gate_lookup) {
  if (!answer) return SignInFailed{std::move(answer.error())};
  // The email comes from the form, as typed, and not from the service's answer.
  return finish_session(session_tokens_from_account(std::move(*answer), form.email), store, gate_lookup);
}

}  // namespace

// The tokens are cloned before the callsign is moved out of the answer. An empty callsign leaves
// the optional unset, so readers have one way to see that there is none.
SignedInAccount session_tokens_from_account(account::NativeAuthenticatedAccount answer, std::string email) {
  SignedInAccount account;
  account.tokens = account::clone_session_tokens(answer);
  account.email = std::move(email);
  if (!answer.callsign.empty()) account.callsign = std::move(answer.callsign);
  account.email_verified = answer.trust.email_verified;
  return account;
}

SignInActionResult dispatch_sign_in_action(const account::AccountApiClient& client, const SignInForm& form,
                                           const platform::RefreshTokenStore* store,
                                           const support::EnvLookup& gate_lookup) {
  switch (form.mode) {
    case SignInMode::SignIn:
      return signed_in_or_failed(account::login_with_password(client, form.email, form.password), form, store,
                                 gate_lookup);
    case SignInMode::CreateAccount:
      return signed_in_or_failed(
          account::signup_account(client, form.email, form.password, form.callsign, kSignupAvatarPreset, false, false),
          form, store, gate_lookup);
    case SignInMode::ForgotPassword: {
      auto answer = account::post_account_email_request(client, kResetRequestPath, form.email);
      if (!answer) return SignInFailed{std::move(answer.error())};
      // A reply that arrives but has another schema version or state counts as an invalid
      // response, so the form does not move on to asking for a code.
      if (answer->schema_version != 1 || answer->state != "reset_requested") {
        return SignInFailed{account::InvalidResponse{}};
      }
      return NoSession{};
    }
    case SignInMode::ResetPassword: {
      const std::string code = parse_pasted_code(form.code);
      if (auto reset = account::reset_password_with_code(client, code, form.password); !reset) {
        return SignInFailed{std::move(reset.error())};
      }
      // The password has changed already: a store that cannot forget the old
      // session's token must not turn that into a reported failure.
      if (store != nullptr) {
        if (auto cleared = store->clear(); !cleared)
          log_failure("native_refresh_token_clear", "failed", cleared.error().display());
      }
      // The reset's answer is checked only for failure, so the session comes from a login with the
      // new password.
      auto answer = account::login_with_password(client, form.email, form.password);
      // Not reported as a failure, because the password has already changed: sign_in_result_text
      // answers this with "Password changed." and returns to the sign-in mode.
      if (!answer) return NoSession{};
      return finish_session(session_tokens_from_account(std::move(*answer), form.email), store, gate_lookup);
    }
  }
  // Reached only by a mode value outside the enum, since each case above returns.
  return NoSession{};
}

}  // namespace tavu::account_ui
