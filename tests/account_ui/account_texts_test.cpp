// Account texts: the banner of every error code, the form's outcome
// sentences and error views, the button row, and the word wrap.
#include <gtest/gtest.h>

#include "client/account_ui/account_texts.h"
#include "client/account_ui/wrap_text.h"
#include "tests/account_ui/screen_fixtures.h"

namespace tavu::account_ui {
namespace {

using account::AccountApiError;
using account::Rejected;
using F = SignInField;
using M = SignInMode;

// The message and status are the same for all codes, and "server words" occurs in none of the
// expected texts, so the banner must come from the code.
AccountApiError rejected(std::string code) { return Rejected{std::move(code), "server words", 400}; }

TEST(AccountTexts, EveryCodeHasItsBanner) {
  const std::string expired = "SESSION EXPIRED. RETURN TO READY, SIGN OUT, THEN SIGN IN AGAIN.";
  const std::string update = "CLIENT UPDATE REQUIRED BEFORE ACCOUNT ACCESS";
  const std::string unavailable = "ACCOUNT SERVICE UNAVAILABLE. STORED LOGIN WAS KEPT; RETRY WHEN STATUS RECOVERS.";
  const std::string code_bad = "THAT CODE IS INVALID, EXPIRED, OR ALREADY USED. REQUEST A NEW ONE.";
  const std::string fallback = "ACCOUNT ACTION COULD NOT BE COMPLETED. CHECK YOUR DETAILS AND TRY AGAIN.";
  // Groups of codes share a sentence: the five expired-session codes, for example, all ask for a
  // new sign-in. An empty code, wrong-case spellings and several codes with no sentence of their
  // own end at the fallback.
  const std::vector<std::pair<std::string, std::string>> codes{
      {"rate_limited", "TOO MANY ATTEMPTS. WAIT A WHILE, THEN TRY AGAIN."},
      {"session_expired", expired},
      {"refresh_expired", expired},
      {"refresh_revoked", expired},
      {"invalid_authentication", expired},
      {"refresh_reuse_detected", expired},
      {"invalid_request", "CHECK THE REQUIRED FIELDS AND TRY AGAIN."},
      {"update_conflict", "ACCOUNT DETAILS CHANGED ELSEWHERE. GO BACK, REOPEN THIS SCREEN, AND TRY AGAIN."},
      {"signup_disabled", "ACCOUNT CREATION IS TEMPORARILY CLOSED. USE ACCOUNT HELP FOR DETAILS."},
      {"account_disabled", "ACCOUNT DISABLED - OPEN ACCOUNT HELP FOR SUPPORT"},
      {"email_unavailable", "THAT EMAIL ADDRESS IS UNAVAILABLE. CHOOSE ANOTHER."},
      {"callsign_cooldown", "CALLSIGN CHANGES ARE STILL ON COOLDOWN. CHECK IDENTITY FOR THE NEXT AVAILABLE TIME."},
      {"invalid_credentials", "EMAIL OR PASSWORD WAS NOT ACCEPTED"},
      {"client_update_required", update},
      {"protocol_version_unsupported", update},
      {"temporarily_unavailable", unavailable},
      {"invalid_account_api_response", unavailable},
      {"email_or_callsign_conflict", "THAT EMAIL OR CALLSIGN IS UNAVAILABLE. CHOOSE ANOTHER."},
      {"email_confirmation_required", "CONFIRM YOUR EMAIL BEFORE THIS ACCOUNT CHANGE."},
      {"action_code_invalid_or_expired", code_bad},
      {"authorization_code_invalid_or_expired", code_bad},
      {"invalid_account_api_base_url", fallback},
      {"invalid_client_version", fallback},
      {"credential_storage_unavailable", fallback},
      {"request_rejected", fallback},
      {"RATE_LIMITED", fallback},  // codes compare case and all
      {"Rate_limited", fallback},
      {"", fallback},
  };
  for (const auto& [code, banner] : codes) EXPECT_EQ(account_error_text(rejected(code)), banner) << code;

  // A fixed kind reads as a rejection with its code name.
  const std::vector<std::pair<AccountApiError, std::string>> kinds{
      {account::InvalidBaseUrl{}, fallback},
      {account::InvalidClientVersion{}, fallback},
      {account::ProtocolVersionUnsupported{}, update},
      {account::InvalidRequest{"missing"}, "CHECK THE REQUIRED FIELDS AND TRY AGAIN."},
      {account::InvalidResponse{}, unavailable},
      {account::CredentialStorageUnavailable{}, fallback},
      {account::TemporarilyUnavailable{}, unavailable},
      {account::ClientUpdateRequired{}, update},
  };
  for (const auto& [error, banner] : kinds) EXPECT_EQ(account_error_text(error), banner) << error.code();
}

TEST(AccountTexts, FailedActionsBecomeErrorViews) {
  const std::string unreachable = "Couldn't reach the servers. Check your connection.";
  const std::string may_exist = "Your account may already exist. Try signing in with this email.";
  struct Case {
    M mode;
    AccountApiError error;
    std::string message;
    std::optional<std::string> label;
    FormErrorKind kind;
    std::size_t focus;
    // None where no single field can be blamed: a conflict over email or callsign moves the focus
    // to 1 but marks nothing, while a taken callsign marks its field too.
    F error_field;
  };
  // The TemporarilyUnavailable kind and a rejection with that code differ here: the first reads as
  // an unreachable server, the second as a server's answer with its banner. While creating an
  // account, an unavailable service or an invalid response leaves the outcome unknown, so the
  // message says that the account may already exist.
  const std::vector<Case> cases{
      {M::SignIn, account::TemporarilyUnavailable{}, unreachable, "TRY AGAIN", FormErrorKind::General, 4, F::None},
      {M::SignIn, rejected("temporarily_unavailable"),
       "ACCOUNT SERVICE UNAVAILABLE. STORED LOGIN WAS KEPT; RETRY WHEN STATUS RECOVERS.", "TRY AGAIN",
       FormErrorKind::General, 4, F::None},
      {M::CreateAccount, account::TemporarilyUnavailable{}, may_exist, std::nullopt,
       FormErrorKind::SignupOutcomeUnknown, 0, F::None},
      {M::CreateAccount, account::InvalidResponse{}, may_exist, std::nullopt, FormErrorKind::SignupOutcomeUnknown, 0,
       F::None},
      {M::CreateAccount, rejected("invalid_credentials"), "EMAIL OR PASSWORD WAS NOT ACCEPTED", "TRY AGAIN",
       FormErrorKind::General, 4, F::None},
      {M::SignIn, rejected("invalid_credentials"),
       "That didn't match. Your typing is kept \u2014 edit it, or reset your password.", "SIGN IN AGAIN",
       FormErrorKind::CredentialsRejected, 1, F::Password},
      {M::CreateAccount, rejected("email_taken"), "There's already an account on this email.", std::nullopt,
       FormErrorKind::EmailTaken, 0, F::None},
      {M::CreateAccount, rejected("callsign_taken"), "That callsign is taken.", std::nullopt,
       FormErrorKind::CallsignTaken, 1, F::Callsign},
      {M::CreateAccount, rejected("email_or_callsign_conflict"), "That email or callsign is already taken.",
       std::nullopt, FormErrorKind::CallsignTaken, 1, F::None},
      {M::ResetPassword, rejected("action_code_invalid_or_expired"), "That code isn't valid any more.", std::nullopt,
       FormErrorKind::CodeRejected, 0, F::None},
      {M::ResetPassword, rejected("authorization_code_invalid_or_expired"), "That code isn't valid any more.",
       std::nullopt, FormErrorKind::CodeRejected, 0, F::None},
      {M::ForgotPassword, account::InvalidResponse{}, unreachable, "TRY AGAIN", FormErrorKind::General, 0, F::None},
      {M::ForgotPassword, rejected("rate_limited"), "TOO MANY ATTEMPTS. WAIT A WHILE, THEN TRY AGAIN.", "TRY AGAIN",
       FormErrorKind::General, 0, F::None},
  };
  for (const Case& c : cases) {
    SignInForm form;
    set_sign_in_mode(form, c.mode);
    // Starts away from 0 where the mode has more than four stops. A general error then shows that
    // it keeps the focus at 4, while rejected credentials and a taken callsign move it to 1 and a
    // taken email to 0.
    form.focus = focus_order(form).size() > 4 ? 4 : 0;
    // A stale mark that none of the cases expects, so each outcome must replace or clear it.
    form.error_field = F::Code;
    // Failures report through error_view; the footer text must come back untouched, and no account
    // is returned.
    std::string footer = "before";
    EXPECT_FALSE(sign_in_result_text(form, footer, SignInFailed{c.error}));
    ASSERT_TRUE(form.error_view) << c.message;
    EXPECT_EQ(form.error_view->message, c.message);
    EXPECT_EQ(form.error_view->action_label, c.label) << c.message;
    EXPECT_EQ(form.error_view->kind, c.kind) << c.message;
    EXPECT_EQ(form.focus, c.focus) << c.message;
    EXPECT_EQ(form.error_field, c.error_field) << c.message;
    EXPECT_EQ(footer, "before");
  }
}

TEST(AccountTexts, SuccessfulActionsMoveTheForm) {
  SignInForm forgot;
  set_sign_in_mode(forgot, M::ForgotPassword);
  forgot.email = "pilot@example.test";
  std::string footer;
  // A finished request gives no session but moves the form on to the mode where the code is
  // entered, with the focus on its first stop.
  EXPECT_FALSE(sign_in_result_text(forgot, footer, NoSession{}));
  EXPECT_EQ(footer, "Reset request submitted. Check your mail and enter the code.");
  EXPECT_EQ(forgot.mode, M::ResetPassword);
  EXPECT_EQ(forgot.focus, 0u);

  // Carries on from the form that the first step left in reset mode. The footer still holds that
  // step's sentence, which this step must clear.
  SignInForm reset = forgot;
  reset.code = "C0DE";
  reset.password = "new password";
  reset.password_visible = true;
  EXPECT_FALSE(sign_in_result_text(reset, footer, NoSession{}));
  EXPECT_EQ(footer, "");
  EXPECT_EQ(reset.mode, M::SignIn);
  EXPECT_EQ(reset.notice, "Password changed.");
  // The new password must not stay in the form or remain set to visible. Focus 1 is the password
  // field of the sign-in mode, ready for typing it.
  EXPECT_TRUE(reset.password.empty());
  EXPECT_FALSE(reset.password_visible);
  EXPECT_EQ(reset.focus, 1u);

  for (const M mode : {M::SignIn, M::CreateAccount}) {
    SignInForm form;
    set_sign_in_mode(form, mode);
    EXPECT_FALSE(sign_in_result_text(form, footer, NoSession{}));
    EXPECT_EQ(footer, "Account action complete.");
  }

  SignInForm signed_in;
  // Set beforehand so that the last check proves that signing in hides the password again.
  signed_in.password_visible = true;
  SignedInAccount account;
  account.email = "pilot@example.test";
  const auto handed = sign_in_result_text(signed_in, footer, SignedIn{account});
  // The account is handed out for SignedIn, while the earlier outcomes gave an empty result, so it
  // is checked before it is read.
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->email, "pilot@example.test");
  EXPECT_FALSE(signed_in.password_visible);
}

TEST(AccountTexts, NewActionResultEntryPointsAtItsField) {
  // The kind follows from the field: Callsign gives CallsignTaken and Code gives CodeRejected. The
  // last argument is passed through, and no action label is set.
  const auto view = new_action_result_entry(F::Callsign, "That callsign is taken.", true);
  EXPECT_EQ(view,
            (FormErrorView{"That callsign is taken.", std::nullopt, FormErrorKind::CallsignTaken, F::Callsign, true}));
  EXPECT_EQ(new_action_result_entry(F::Code, "x", false).kind, FormErrorKind::CodeRejected);
}

TEST(AccountTexts, ButtonRowNamesWhatEnterDoes) {
  struct Case {
    M mode;
    std::size_t focus;
    bool pad;
    bool password_error;
    std::string email;
    std::string row;
  };
  // Enter goes from a field to the next, but on the last field of a form it submits. After
  // rejected credentials the sign-in form loses its create-account entry, so focus 3 changes from
  // CREATE ACCOUNT to FORGOT PASSWORD?. A pad changes just the key name, from ENTER to A.
  const Case cases[] = {
      {M::SignIn, 0, false, false, "", "ENTER  NEXT FIELD"},
      {M::SignIn, 1, false, false, "", "ENTER  SIGN IN"},
      {M::SignIn, 1, false, true, "", "ENTER  SIGN IN AGAIN"},
      {M::SignIn, 1, true, true, "", "A  SIGN IN AGAIN"},
      {M::SignIn, 2, false, false, "", "ENTER  SIGN IN"},
      {M::SignIn, 3, false, false, "", "ENTER  CREATE ACCOUNT"},
      {M::SignIn, 4, false, false, "", "ENTER  FORGOT PASSWORD?"},
      {M::SignIn, 3, false, true, "", "ENTER  FORGOT PASSWORD?"},
      {M::ForgotPassword, 0, false, false, "", "ENTER  SEND CODE"},
      {M::ForgotPassword, 2, false, false, "a", "ENTER  I ALREADY HAVE A CODE"},
      {M::ForgotPassword, 3, true, false, "a", "A  SIGN IN"},
      {M::ResetPassword, 0, false, false, "", "ENTER  NEXT FIELD"},
      {M::ResetPassword, 1, false, false, "", "ENTER  SET PASSWORD & SIGN IN"},
      {M::ResetPassword, 3, false, false, "", "ENTER  SEND A NEW CODE"},
      {M::CreateAccount, 2, false, false, "", "ENTER  CREATE ACCOUNT"},
      {M::CreateAccount, 4, false, false, "", "ENTER  SIGN IN"},
  };
  for (const Case& c : cases) {
    SignInForm form;
    set_sign_in_mode(form, c.mode);
    form.email = c.email;
    form.pad_input = c.pad;
    if (c.password_error) {
      form.error_view = FormErrorView{"x", "SIGN IN AGAIN", FormErrorKind::CredentialsRejected, F::None, false};
    }
    // Set last, because the mode and the error decide which stops exist and so what a focus number
    // means.
    form.focus = c.focus;
    EXPECT_EQ(form_button_row(form), c.row) << static_cast<int>(c.mode) << " " << c.focus;
  }
}

TEST(AccountTexts, WrapTextLines) {
  struct Case {
    std::string text;
    // Pixels, not characters. A character takes 6 px per scale step, with the last gap left off:
    // at scale 1 ten characters are 59 px, and at scale 2 five are 58 px, which cuts forty letters
    // into eight lines.
    std::int32_t width;
    std::int32_t scale;
    bool upper;
    std::vector<std::string> lines;
  };
  const std::string forty(40, 'x');
  // Spaces between words collapse, but a leading indent or quote mark is repeated on each wrapped
  // line and counts toward the width: "> wrap here" is 11 characters, so it splits where 10 fit.
  // Empty text gives one empty line, blank text none. Characters are counted, not bytes, and
  // upper-casing leaves the accented letters alone. Even at width 0 a line takes one character, so
  // wrapping still ends.
  const std::vector<Case> cases{
      {"", 100, 1, false, {""}},
      {"   ", 100, 1, false, {}},
      {forty, 59, 2, false, std::vector<std::string>(8, "xxxxx")},
      {"one  two   three", 1000, 1, false, {"one two three"}},
      {"> quoted words wrap here", 59, 1, false, {"> quoted", "> words", "> wrap", "> here"}},
      {">tight", 100, 1, false, {"> tight"}},
      {"  indented words", 59, 1, false, {"  indented", "  words"}},
      {"lower case", 1000, 1, true, {"LOWER CASE"}},
      {"\xc3\xa9t\xc3\xa9 caf\xc3\xa9", 23, 1, true, {"\xc3\xa9T\xc3\xa9", "CAF\xc3\xa9"}},
      {"ab", 0, 1, false, {"a", "b"}},
      {"short then averyveryverylongword", 59, 1, false, {"short then", "averyveryv", "erylongwor", "d"}},
  };
  // In the last case ten characters fit, so the 21-letter word starts on its own line and is cut
  // into pieces of 10, 10 and 1.
  for (const Case& c : cases) EXPECT_EQ(wrap_text_lines(c.text, c.width, c.scale, c.upper), c.lines) << c.text;
}

}  // namespace
}  // namespace tavu::account_ui
