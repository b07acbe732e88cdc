/*
 * Turns account errors and sign-in results into on-screen words and into changes of the form. An
 * error code is looked up in a banner table; the form's own mapping tries more exact sentences
 * first and falls back on that lookup last. A sign-in result either gives its account out, moves
 * the form on to its next mode, or becomes an error view on the form. The button row reads the
 * same form afterwards, so an action label set by an error view appears there as the submit text.
 */
#include "client/account_ui/account_texts.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace tavu::account_ui {

namespace {

struct Banner {
  std::string_view code;
  std::string_view text;
};

// These texts are named because more than one code in the table below answers with them; a change
// here changes the banner for the whole group.
constexpr std::string_view kSessionExpired = "SESSION EXPIRED. RETURN TO READY, SIGN OUT, THEN SIGN IN AGAIN.";
constexpr std::string_view kUpdateRequired = "CLIENT UPDATE REQUIRED BEFORE ACCOUNT ACCESS";
constexpr std::string_view kServiceUnavailable =
    "ACCOUNT SERVICE UNAVAILABLE. STORED LOGIN WAS KEPT; RETRY WHEN STATUS RECOVERS.";
constexpr std::string_view kCodeInvalid = "THAT CODE IS INVALID, EXPIRED, OR ALREADY USED. REQUEST A NEW ONE.";

// Searched from the front and the first match wins, so a second entry with the same code would not
// be reached. The views point at string literals, which outlive every use of the table.
constexpr std::array kBanners{
    Banner{"rate_limited", "TOO MANY ATTEMPTS. WAIT A WHILE, THEN TRY AGAIN."},
    Banner{"session_expired", kSessionExpired},
    Banner{"refresh_expired", kSessionExpired},
    Banner{"refresh_revoked", kSessionExpired},
    Banner{"invalid_authentication", kSessionExpired},
    Banner{"refresh_reuse_detected", kSessionExpired},
    Banner{"invalid_request", "CHECK THE REQUIRED FIELDS AND TRY AGAIN."},
    Banner{"update_conflict", "ACCOUNT DETAILS CHANGED ELSEWHERE. GO BACK, REOPEN THIS SCREEN, AND TRY AGAIN."},
    Banner{"signup_disabled", "ACCOUNT CREATION IS TEMPORARILY CLOSED. USE ACCOUNT HELP FOR DETAILS."},
    Banner{"account_disabled", "ACCOUNT DISABLED - OPEN ACCOUNT HELP FOR SUPPORT"},
    Banner{"email_unavailable", "THAT EMAIL ADDRESS IS UNAVAILABLE. CHOOSE ANOTHER."},
    Banner{"callsign_cooldown", "CALLSIGN CHANGES ARE STILL ON COOLDOWN. CHECK IDENTITY FOR THE NEXT AVAILABLE TIME."},
    Banner{"invalid_credentials", "EMAIL OR PASSWORD WAS NOT ACCEPTED"},
    Banner{"client_update_required", kUpdateRequired},
    Banner{"protocol_version_unsupported", kUpdateRequired},
    Banner{"temporarily_unavailable", kServiceUnavailable},
    Banner{"invalid_account_api_response", kServiceUnavailable},
    Banner{"email_or_callsign_conflict", "THAT EMAIL OR CALLSIGN IS UNAVAILABLE. CHOOSE ANOTHER."},
    Banner{"email_confirmation_required", "CONFIRM YOUR EMAIL BEFORE THIS ACCOUNT CHANGE."},
    Banner{"action_code_invalid_or_expired", kCodeInvalid},
    Banner{"authorization_code_invalid_or_expired", kCodeInvalid},
};

constexpr std::string_view kDefaultBanner = "ACCOUNT ACTION COULD NOT BE COMPLETED. CHECK YOUR DETAILS AND TRY AGAIN.";

// Tests run from the particular to the general and the first fit returns, so their order is part
// of the result. A code is matched only in the modes it makes sense for: email_taken while signing
// in passes every test, is not in the banner table either, and ends with the default banner.
FormErrorView failure_view(const SignInForm& form, const account::AccountApiError& error) {
  using account::FailedActionOutcome;
  const auto outcome = account::failed_action_outcome(error, form.mode == SignInMode::CreateAccount);
  const std::string code = error.code();
  const auto view = [](std::string message, std::optional<std::string> label, FormErrorKind kind, SignInField field,
                       bool mark) {
    return FormErrorView{std::move(message), std::move(label), kind, field, mark};
  };
  // Tested before any code, because a signup with an unknown outcome may have gone through. With
  // no label of its own, the view leaves the button row at the mode's usual text.
  if (outcome == FailedActionOutcome::OutcomeUnknown) {
    return view("Your account may already exist. Try signing in with this email.", std::nullopt,
                FormErrorKind::SignupOutcomeUnknown, SignInField::None, false);
  }
  // Outside the reset mode these two codes fall through to the shared banner instead, since there
  // is no code field to point at.
  if (form.mode == SignInMode::ResetPassword &&
      (code == "authorization_code_invalid_or_expired" || code == "action_code_invalid_or_expired")) {
    return view("That code isn't valid any more.", std::nullopt, FormErrorKind::CodeRejected, SignInField::Code, false);
  }
  if (form.mode == SignInMode::CreateAccount) {
    if (code == "email_taken") {
      return view("There's already an account on this email.", std::nullopt, FormErrorKind::EmailTaken,
                  SignInField::Email, false);
    }
    if (code == "callsign_taken") {
      return view("That callsign is taken.", std::nullopt, FormErrorKind::CallsignTaken, SignInField::Callsign, true);
    }
    // The service does not say which of the two is in use. The view points at the callsign but
    // leaves the mark off, unlike callsign_taken just above.
    if (code == "email_or_callsign_conflict") {
      return view("That email or callsign is already taken.", std::nullopt, FormErrorKind::CallsignTaken,
                  SignInField::Callsign, false);
    }
  }
  if (form.mode == SignInMode::SignIn && code == "invalid_credentials") {
    return view("That didn't match. Your typing is kept \u2014 edit it, or reset your password.", "SIGN IN AGAIN",
                FormErrorKind::CredentialsRejected, SignInField::Password, true);
  }
  // Comes after the code tests, so a code recognised above keeps its exact sentence even when the
  // outcome counts as unreachable.
  if (outcome == FailedActionOutcome::ServiceUnreachable) {
    return view("Couldn't reach the servers. Check your connection.", "TRY AGAIN", FormErrorKind::General,
                SignInField::None, false);
  }
  return view(account_error_text(error), "TRY AGAIN", FormErrorKind::General, SignInField::None, false);
}

// The switch has no default, so a compiler can warn when a mode is added without a label; the last
// return serves only values outside the enum.
std::string_view mode_submit_label(SignInMode mode) {
  switch (mode) {
    case SignInMode::SignIn: return "SIGN IN";
    case SignInMode::CreateAccount: return "CREATE ACCOUNT";
    case SignInMode::ResetPassword: return "SET PASSWORD & SIGN IN";
    case SignInMode::ForgotPassword: return "SEND CODE";
  }
  return "";
}

// An empty answer stands for a pairing of mode and button without a text: Recover gives "SEND A
// NEW CODE" in the reset mode but nothing in the create mode. Submit is empty in all modes because
// its text depends on the form's error view, so form_button_row deals with it before calling here.
std::string_view button_label(SignInMode mode, SignInButton button) {
  using B = SignInButton;
  using M = SignInMode;
  switch (button) {
    case B::Recover: return mode == M::ResetPassword ? "SEND A NEW CODE" : mode == M::SignIn ? "FORGOT PASSWORD?" : "";
    case B::HaveCode: return mode == M::ForgotPassword ? "I ALREADY HAVE A CODE" : "";
    case B::ToSignIn: return mode == M::ForgotPassword || mode == M::CreateAccount ? "SIGN IN" : "";
    case B::ToCreateAccount: return mode == M::SignIn ? "CREATE ACCOUNT" : "";
    case B::RetrySignup: return "TRY SIGNUP AGAIN";
    case B::Submit: break;
  }
  return "";
}

}  // namespace

std::string account_error_text(const account::AccountApiError& error) {
  const std::string code = error.code();
  for (const Banner& banner : kBanners) {
    if (banner.code == code) return std::string(banner.text);
  }
  return std::string(kDefaultBanner);
}

// An empty answer covers both a failure and a step that finished without a session; the form and
// the status line tell them apart. The result is taken by value so that the account can be moved
// out of it.
std::optional<SignedInAccount> sign_in_result_text(SignInForm& form, std::string& footer_text,
                                                   SignInActionResult result) {
  if (auto* signed_in = std::get_if<SignedIn>(&result)) {
    form.password_visible = false;
    return std::move(signed_in->account);
  }
  // The request succeeded but brought no session. The form's mode is still the one that was
  // submitted, so it has to be read before set_sign_in_mode changes it.
  if (std::holds_alternative<NoSession>(result)) {
    switch (form.mode) {
      case SignInMode::ForgotPassword:
        footer_text = "Reset request submitted. Check your mail and enter the code.";
        set_sign_in_mode(form, SignInMode::ResetPassword);
        break;
      // Reached when the password was changed but the login right after it failed. Notice,
      // password and focus are set after the mode switch, so nothing the switch does to the form
      // can undo them.
      case SignInMode::ResetPassword:
        footer_text.clear();
        set_sign_in_mode(form, SignInMode::SignIn);
        form.notice = "Password changed.";
        form.password.clear();
        form.password_visible = false;
        form.focus = 1;  // the password field of the sign-in stops
        break;
      // dispatch_sign_in_action answers these two modes with a session or a failure, so this
      // branch mainly keeps the switch complete.
      case SignInMode::SignIn:
      case SignInMode::CreateAccount: footer_text = "Account action complete."; break;
    }
    return std::nullopt;
  }
  const auto& failed = std::get<SignInFailed>(result);
  // The view is worked out from the form as submitted, before applying it changes anything.
  apply_form_error_view(form, failure_view(form, failed.error));
  return std::nullopt;
}

FormErrorView new_action_result_entry(SignInField field, std::string message, bool mark) {
  return FormErrorView{std::move(message), std::nullopt, static_cast<FormErrorKind>(field), field, mark};
}

std::string form_button_row(const SignInForm& form) {
  const std::string_view key = form.pad_input ? "A" : "ENTER";
  // An error view without an action label leaves the mode's own label in place.
  const std::string submit_label = form.error_view && form.error_view->action_label
                                       ? *form.error_view->action_label
                                       : std::string(mode_submit_label(form.mode));
  const auto order = focus_order(form);
  const FocusStop stop = focused_entry(form);
  if (stop.is_field()) {
    // The size check keeps the last stop from reading past the order. On the last field before a
    // button the hint names the submission, such as "ENTER  SIGN IN"; on an earlier field it is
    // "ENTER  NEXT FIELD".
    const bool next_is_field = form.focus + 1 < order.size() && order[form.focus + 1].is_field();
    return fmt::format("{}  {}", key, next_is_field ? std::string("NEXT FIELD") : submit_label);
  }
  if (stop.as_button() == SignInButton::Submit) return fmt::format("{}  {}", key, submit_label);
  return fmt::format("{}  {}", key, button_label(form.mode, stop.as_button()));
}

}  // namespace tavu::account_ui
