#include "client/account_ui/sign_in_actions.h"

#include "client/account_ui/sign_in_text_rules.h"
#include "support/log.h"

namespace tavu::account_ui {

namespace {

constexpr std::string_view kResetRequestPath = "/api/account/native/request-password-reset";

void log_failure(std::string_view key, std::string_view value, std::string_view detail) {
  support::write_event_line(support::format_log_line("", {{key, value}, {"detail", detail}}));
}

SignInActionResult finish_session(SignedInAccount account, RefreshTokenKeeper* keeper, const RememberLogin& remember) {
  if (keeper == nullptr) {
    account.storage_notice = std::string(kStorageUnavailableNotice);
  } else if (auto stored = keeper->store(account.tokens.refresh_token); !stored) {
    log_failure("native_refresh_token_store", "session_only", stored.error());
    account.storage_notice = std::string(kStorageUnavailableNotice);
  }
  if (remember) {
    if (auto kept = remember(account.email, account.callsign.value_or(std::string())); !kept) {
      log_failure("gate_memory_store", "failed", kept.error());
    }
  }
  return SignedIn{std::move(account)};
}

SignInActionResult signed_in_or_failed(account::AccountResult<account::NativeAuthenticatedAccount> answer,
                                       const SignInForm& form, RefreshTokenKeeper* keeper,
                                       const RememberLogin& remember) {
  if (!answer) return SignInFailed{std::move(answer.error())};
  return finish_session(session_tokens_from_account(std::move(*answer), form.email), keeper, remember);
}

}  // namespace

SignedInAccount session_tokens_from_account(account::NativeAuthenticatedAccount answer, std::string email) {
  SignedInAccount account;
  account.tokens = account::clone_session_tokens(answer);
  account.email = std::move(email);
  if (!answer.callsign.empty()) account.callsign = std::move(answer.callsign);
  account.email_verified = answer.trust.email_verified;
  return account;
}

SignInActionResult dispatch_sign_in_action(const account::AccountApiClient& client, const SignInForm& form,
                                           RefreshTokenKeeper* keeper, const RememberLogin& remember) {
  switch (form.mode) {
    case SignInMode::SignIn:
      return signed_in_or_failed(account::login_with_password(client, form.email, form.password), form, keeper,
                                 remember);
    case SignInMode::CreateAccount:
      return signed_in_or_failed(
          account::signup_account(client, form.email, form.password, form.callsign, kSignupAvatarPreset, false, false),
          form, keeper, remember);
    case SignInMode::ForgotPassword: {
      auto answer = account::post_account_email_request(client, kResetRequestPath, form.email);
      if (!answer) return SignInFailed{std::move(answer.error())};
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
      if (keeper != nullptr) {
        if (auto cleared = keeper->clear(); !cleared)
          log_failure("native_refresh_token_clear", "failed", cleared.error());
      }
      auto answer = account::login_with_password(client, form.email, form.password);
      if (!answer) return NoSession{};
      return finish_session(session_tokens_from_account(std::move(*answer), form.email), keeper, remember);
    }
  }
  return NoSession{};
}

}  // namespace tavu::account_ui
