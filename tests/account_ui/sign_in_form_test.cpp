// The sign-in form model: focus orders, mode switches, caret moves,
// readiness, browser waits and error views, then the items each mode and
// footer case draws as (compared as data), and golden pictures of the form.
#include <gtest/gtest.h>

#include "client/account_ui/account_texts.h"
#include "client/account_ui/sign_in_form.h"
#include "tests/account_ui/screen_fixtures.h"

namespace tavu::account_ui {
namespace {

// Sets the identifying state and the two times, which is all that the cancelling and countdown
// tests read. The rest of the attempt keeps its defaults.
BrowserSignInAttempt attempt_of(std::string state, std::chrono::system_clock::time_point issued_at,
                                std::chrono::system_clock::time_point expiry) {
  BrowserSignInAttempt attempt;
  attempt.state = std::move(state);
  attempt.issued_at = issued_at;
  attempt.expiry = expiry;
  return attempt;
}

using B = SignInButton;
using F = SignInField;
using M = SignInMode;
constexpr auto f = FocusStop::field;
constexpr auto b = FocusStop::button;

// Goes through the real mode switch, so the focus is worked out while the form is still blank and
// lands on index 0. Tests that fill in fields afterwards do not move it; those that need another
// stop set `focus` themselves.
SignInForm form_in(M mode) {
  SignInForm form;
  set_sign_in_mode(form, mode);
  return form;
}

// The view names no field, so a test using it sees the effect of the kind alone.
FormErrorView error_of(FormErrorKind kind, std::string message = "Problem.") {
  return FormErrorView{std::move(message), std::nullopt, kind, F::None, false};
}

// `focus` is an index into this list, so the exact order matters to each test that sets a number.
// A rejected password moves Recover ahead of ToCreateAccount, HaveCode appears once an e-mail is
// typed, and an unknown sign-up outcome replaces the whole list in whichever mode the form is.
TEST(SignInForm, FocusOrdersFollowModeErrorAndEmail) {
  struct Case {
    const char* name;
    M mode;
    std::optional<FormErrorKind> error;
    std::string email;
    std::vector<FocusStop> expected;
  };
  const std::vector<Case> cases{
      {"sign in",
       M::SignIn,
       std::nullopt,
       "",
       {f(F::Email), f(F::Password), b(B::Submit), b(B::ToCreateAccount), b(B::Recover)}},
      {"rejected password",
       M::SignIn,
       FormErrorKind::CredentialsRejected,
       "",
       {f(F::Email), f(F::Password), b(B::Submit), b(B::Recover), b(B::ToCreateAccount)}},
      {"create",
       M::CreateAccount,
       std::nullopt,
       "",
       {f(F::Email), f(F::Callsign), f(F::Password), b(B::Submit), b(B::ToSignIn)}},
      {"reset", M::ResetPassword, std::nullopt, "", {f(F::Code), f(F::Password), b(B::Submit), b(B::Recover)}},
      {"forgot, no email", M::ForgotPassword, std::nullopt, "", {f(F::Email), b(B::Submit), b(B::ToSignIn)}},
      {"forgot, email",
       M::ForgotPassword,
       std::nullopt,
       "a",
       {f(F::Email), b(B::Submit), b(B::HaveCode), b(B::ToSignIn)}},
      {"conflict", M::CreateAccount, FormErrorKind::SignupOutcomeUnknown, "a", {b(B::ToSignIn), b(B::RetrySignup)}},
      {"conflict in sign in", M::SignIn, FormErrorKind::SignupOutcomeUnknown, "", {b(B::ToSignIn), b(B::RetrySignup)}},
  };
  for (const Case& c : cases) {
    // Mode, e-mail and error are set directly on a default form, so these three inputs alone
    // decide the order.
    SignInForm form;
    form.mode = c.mode;
    form.email = c.email;
    if (c.error) form.error_view = error_of(*c.error);
    EXPECT_EQ(focus_order(form), c.expected) << c.name;
  }
}

// The focus goes to the first empty field that the new mode shows, or to Submit if none is empty.
// Fields of other modes do not count: a filled e-mail has no bearing on ResetPassword, which shows
// the code and the password.
TEST(SignInForm, ModeSwitchFocusesTheFirstEmptyFieldAndClearsModeState) {
  struct Case {
    M mode;
    std::string email, password, callsign, code;
    std::size_t focus;
  };
  // In CreateAccount the order is e-mail, callsign, password, Submit. With just the e-mail filled
  // the focus is 1, with the callsign too it is 2, and with all three it is 3, the Submit button.
  const Case cases[] = {
      {M::SignIn, "", "", "", "", 0},
      {M::SignIn, "a@b", "", "", "", 1},
      {M::SignIn, "a@b", "pw", "", "", 2},
      {M::CreateAccount, "a@b", "", "", "", 1},
      {M::CreateAccount, "a@b", "", "Ace", "", 2},
      {M::CreateAccount, "a@b", "pw", "Ace", "", 3},
      {M::ResetPassword, "a@b", "pw", "", "", 0},
      {M::ResetPassword, "", "", "", "C", 1},
      {M::ResetPassword, "", "pw", "", "C", 2},
      {M::ForgotPassword, "", "", "", "", 0},
      {M::ForgotPassword, "a@b", "", "", "", 1},
  };
  for (const Case& c : cases) {
    SignInForm form;
    form.email = c.email;
    form.password = c.password;
    form.callsign = c.callsign;
    form.code = c.code;
    // Each piece of state starts out set, so a value that the switch should clear cannot pass by
    // having been clear already. This error would also cut the focus order to two buttons, so an
    // expected focus of 2 or 3 fits only once it is gone.
    form.error_view = error_of(FormErrorKind::SignupOutcomeUnknown);
    form.error_field = F::Email;
    form.notice = "Password changed.";
    form.notice_is_warning = form.quit_armed = form.skip_next_text_input = true;
    form.callsign_availability = {CallsignAvailabilityState::State::Taken, {"X"}};
    form.password_visible = form.pad_input = true;
    form.caret_field = F::Email;
    form.caret = 2;
    set_sign_in_mode(form, c.mode);
    EXPECT_EQ(form.focus, c.focus) << static_cast<int>(c.mode) << " " << c.email << c.password << c.callsign << c.code;
    EXPECT_FALSE(form.error_view);
    EXPECT_EQ(form.error_field, F::None);
    EXPECT_FALSE(form.notice || form.notice_is_warning || form.quit_armed || form.skip_next_text_input);
    EXPECT_EQ(form.callsign_availability, CallsignAvailabilityState{});
    // What the player typed and chose stays.
    EXPECT_TRUE(form.password_visible && form.pad_input);
    // The caret number is left alone even if the focus has moved on. That works because
    // `caret_field` records whose caret it is, and a caret kept for another field is read as
    // standing at the end.
    EXPECT_EQ(form.caret, 2u);
  }
}

// The caret counts characters, not bytes. `error_field` naming the focused field means that its
// whole text is selected; a move then goes to the start or the end, wherever the caret was, and
// drops the selection.
TEST(SignInForm, CaretMovesByCharactersAndSelectAllJumpsToAnEnd) {
  struct Case {
    const char* name;
    F caret_field;
    std::size_t caret;
    F error_field;
    bool right;
    std::size_t expected;
  };
  // The e-mail "añb" has three characters in four bytes.
  const Case cases[] = {
      {"right at the end stays", F::Email, 3, F::None, true, 3},
      {"left at the start stays", F::Email, 0, F::None, false, 0},
      {"left inside", F::Email, 2, F::None, false, 1},
      {"right inside", F::Email, 1, F::None, true, 2},
      {"caret of another field starts at the end", F::Password, 0, F::None, false, 2},
      {"stored caret past the end is limited", F::Email, 9, F::None, false, 2},
      {"select-all, right", F::Email, 1, F::Email, true, 3},
      {"select-all, left", F::Email, 2, F::Email, false, 0},
  };
  for (const Case& c : cases) {
    SignInForm form;
    // The literal is split on purpose: `b` is a hexadecimal digit, so written in one piece it
    // would be read as part of the `\xb1` escape.
    form.email =
        "a\xc3\xb1"
        "b";
    form.caret_field = c.caret_field;
    form.caret = c.caret;
    form.error_field = c.error_field;
    // Two cases first settle where the caret is and then step. A caret that belongs to the
    // password counts as 3 here and moves left to 2; a stored 9 is limited to 3 and also ends at
    // 2.
    move_caret(form, c.right);
    EXPECT_EQ(form.caret, c.expected) << c.name;
    EXPECT_EQ(form.caret_field, F::Email) << c.name;
    EXPECT_EQ(form.error_field, F::None) << c.name;
  }
  // On a button nothing moves.
  SignInForm on_button;
  // Index 2 is Submit in the sign-in order. With no field focused the stored caret stays at 7 and
  // is not claimed for a field, while the caret that is reported reads 0.
  on_button.focus = 2;
  on_button.caret = 7;
  move_caret(on_button, false);
  EXPECT_EQ(on_button.caret, 7u);
  EXPECT_EQ(on_button.caret_field, F::None);
  EXPECT_EQ(focused_field_caret(on_button), 0u);

  SignInForm end;
  end.email =
      "a\xc3\xb1"
      "b";
  // Marks the e-mail as selected, to show that jumping to the end drops the selection just as a
  // move does. The end is 3, the number of characters, and not 4, the number of bytes.
  end.error_field = F::Email;
  caret_to_end(end);
  EXPECT_EQ(end.caret, 3u);
  EXPECT_EQ(end.error_field, F::None);
}

TEST(SignInForm, ReadinessCountsCharactersNotBytes) {
  struct Case {
    std::string callsign;
    int two_byte_letters;
    bool ready;
  };
  // Seven two-byte letters are 14 bytes, so a byte count would wrongly accept them as a password
  // of 8 or more. The other refusals come from the callsign: too short, a space inside, or 17
  // letters.
  const Case cases[] = {{"Ace", 8, true},  {"Ace", 7, false},    {"Ac", 8, false},
                        {"A c", 8, false}, {"Ace_1-x", 8, true}, {"ABCDEFGHIJKLMNOPQ", 8, false}};
  for (const Case& c : cases) {
    SignInForm form = form_in(M::CreateAccount);
    form.callsign = c.callsign;
    for (int i = 0; i < c.two_byte_letters; ++i) form.password += "\xc3\xa9";
    EXPECT_EQ(sign_in_form_ready(form), c.ready) << c.callsign << " " << c.two_byte_letters;
    const auto items = draw_sign_in_form(form, "");
    // The line is looked up by its text, so the test does not depend on how many items stand above
    // it.
    const auto rule =
        std::find_if(items.begin(), items.end(), [](const UiItem& i) { return i.text == "8+ characters"; });
    ASSERT_NE(rule, items.end());
    // This line answers for the password alone: with eight letters it shows 1 even when a bad
    // callsign keeps the form from being ready.
    EXPECT_EQ(rule->state, c.two_byte_letters >= 8 ? 1 : 0);
  }
  // Outside sign-up the form is always ready.
  EXPECT_TRUE(sign_in_form_ready(form_in(M::SignIn)));
}

// The return value says whether to submit now. False covers two cases, a move to the next field
// and a form that is not ready yet, and the focus tells them apart.
TEST(SignInForm, AdvanceFromFieldMovesToTheNextFieldOrAnswersReadiness) {
  SignInForm form = form_in(M::SignIn);
  EXPECT_FALSE(advance_from_field(form));
  EXPECT_EQ(form.focus, 1u);
  // The stop after the password is a button, so there is no next field to go to. The focus stays
  // at 1 and readiness is the answer, which is true in sign-in mode even with empty fields.
  EXPECT_TRUE(advance_from_field(form));
  EXPECT_EQ(form.focus, 1u);

  SignInForm create = form_in(M::CreateAccount);
  // Index 2 is the password, the last field of sign-up. "short" has five characters, so the answer
  // is false and the player stays there to go on typing.
  create.focus = 2;
  create.callsign = "Ace";
  create.password = "short";
  EXPECT_FALSE(advance_from_field(create));
  EXPECT_EQ(create.focus, 2u);
  create.password = "long enough";
  EXPECT_TRUE(advance_from_field(create));
}

// Cancelling adds the attempt's state to the dismissed list and ends the wait. The second call
// finds no wait, answers false and adds nothing, so the state is not listed twice.
TEST(SignInForm, CancellingTheBrowserWaitTwice) {
  SignInForm form;
  // An entry from an earlier wait, to show that both starting and cancelling a wait keep the list
  // and that the new state goes at its end.
  form.dismissed_browser_states = {"older"};
  begin_browser_wait(form, attempt_of("state-1", {}, {}), "https://example.test/authorize");
  ASSERT_TRUE(form.pending_browser);
  EXPECT_FALSE(form.pending_browser->open_failure || form.pending_browser->browser_notice);
  EXPECT_TRUE(cancel_browser_wait(form));
  EXPECT_FALSE(cancel_browser_wait(form));
  EXPECT_EQ(form.dismissed_browser_states, (std::vector<std::string>{"older", "state-1"}));
  EXPECT_FALSE(form.pending_browser);
}

TEST(SignInForm, ASignupConflictWhileSubmitIsFocusedLeavesTheFocusOnSignIn) {
  SignInForm form = form_in(M::CreateAccount);
  form.email = "a@b";
  form.callsign = "Ace";
  form.password = "long enough";
  form.password_visible = true;
  // Index 3 is Submit in the sign-up order. The conflict order has two stops, so 3 is out of range
  // and becomes 0, ToSignIn. Limiting it to the last index instead would give 1, RetrySignup, and
  // the next press of the key would repeat the sign-up.
  form.focus = 3;
  ASSERT_EQ(focused_entry(form), b(B::Submit));
  std::string footer;
  // For a sign-up this error leaves open whether the account was created, hence the conflict
  // order. The password is dropped, and its visibility is switched off with it so that the next
  // one typed starts masked.
  sign_in_result_text(form, footer, SignInFailed{account::TemporarilyUnavailable{}});
  EXPECT_EQ(form.focus, 0u);
  EXPECT_EQ(focused_entry(form), b(B::ToSignIn));
  EXPECT_TRUE(form.password.empty());
  EXPECT_FALSE(form.password_visible);
  // Any other shortening is clamped the same way.
  SignInForm forgot = form_in(M::ForgotPassword);
  // With an e-mail the order has four stops and index 3 is ToSignIn. Clearing the e-mail removes
  // HaveCode and leaves three, so the clamp sends the focus back to 0.
  forgot.email = "a";
  forgot.focus = 3;
  forgot.email.clear();
  clamp_focus(forgot);
  EXPECT_EQ(forgot.focus, 0u);
}

TEST(SignInForm, WaitProgressCountsDownTheAttempt) {
  using namespace std::chrono;
  // A fixed start, with the current time passed in as an argument, keeps the countdown independent
  // of the real clock.
  const system_clock::time_point start{seconds(1'000'000)};
  const BrowserSignInAttempt attempt = attempt_of("s", start, start + seconds(300));
  EXPECT_EQ(browser_wait_progress(attempt, start), (BrowserWaitProgress{"5:00 LEFT", 1.0f}));
  // 300 s less 12.5 s leaves 287.5 s. The label drops the half second: 4 times 60 is 240, and 47
  // remain.
  EXPECT_EQ(browser_wait_progress(attempt, start + milliseconds(12'500)).label, "4:47 LEFT");
  EXPECT_EQ(browser_wait_progress(attempt, start + seconds(150)), (BrowserWaitProgress{"2:30 LEFT", 0.5f}));
  // One second past the expiry the remaining time is held at zero, so neither the label nor the
  // fraction goes negative.
  EXPECT_EQ(browser_wait_progress(attempt, start + seconds(301)), (BrowserWaitProgress{"0:00 LEFT", 0.0f}));
  // An attempt that expires when it is issued has no length to divide by, and must give 0 rather
  // than an undefined fraction.
  EXPECT_EQ(browser_wait_progress(attempt_of("s", start, start), start).fraction, 0.0f);
}

// The items of each mode and footer case, as data.
class SignInFormItems : public ::testing::Test {
 protected:
  static UiItem title() { return ui_text(UiItemKind::Title, "Tavu"); }
  // The defaults describe an idle, unmasked field with the caret at 0, so an expected list spells
  // out just what differs. The four flags follow each other in the order masked, focused, error,
  // select_all.
  static UiItem field(std::string label, std::string value, std::optional<std::string> status = std::nullopt,
                      std::size_t caret = 0, bool masked = false, bool focused = false, bool error = false,
                      bool select_all = false) {
    return ui_field(std::move(label), std::move(value), std::move(status), caret, masked, focused, error, select_all);
  }
};

TEST_F(SignInFormItems, SignInModeAsOpened) {
  SignInForm form = form_in(M::SignIn);
  // With the focus on the e-mail there is another field to go to, so the footer's left text offers
  // NEXT FIELD. The status string given to the draw call comes back as the Hint line above the
  // footer.
  const std::vector<UiItem> expected{
      title(),
      ui_text(UiItemKind::Heading, "Sign in"),
      field("EMAIL", "", std::nullopt, 0, false, true),
      field("PASSWORD", "", std::string("SHOW (F2)"), 0, true),
      ui_button("SIGN IN", false, true),
      ui_secondary_button("CREATE ACCOUNT", false),
      ui_link("Forgot password?", false, true),
      ui_text(UiItemKind::Hint, std::string(kSignInFirstStatus)),
      ui_footer("ENTER  NEXT FIELD", std::nullopt, "BROWSER (B)   QUIT (ESC)", false),
  };
  EXPECT_EQ(draw_sign_in_form(form, kSignInFirstStatus), expected);
}

TEST_F(SignInFormItems, SignInWithARejectedPasswordAndAMutedNotice) {
  SignInForm form = form_in(M::SignIn);
  form.email = "pilot@example.test";
  form.password = "wrong";
  form.notice = "Password changed.";
  form.notice_is_warning = true;
  std::string footer;
  // The rejection keeps the typing but moves the player to the password: it is focused, marked as
  // wrong and selected, with the caret at 5, the length of "wrong". Typing therefore replaces it.
  sign_in_result_text(form, footer, SignInFailed{account::Rejected{"invalid_credentials", "no", 401}});
  // Set again after the result has been applied, so the muted line expected below rests on these
  // two assignments, whatever the result did to the notice.
  form.notice = "Password changed.";
  form.notice_is_warning = true;
  // Pad input changes the key names throughout: SHOW (Y), A and B. On the last field the footer
  // names the submit button's label instead of NEXT FIELD.
  form.pad_input = true;
  const std::string message = "That didn't match. Your typing is kept \u2014 edit it, or reset your password.";
  const std::vector<UiItem> expected{
      title(),
      ui_text(UiItemKind::Heading, "Sign in"),
      ui_text(UiItemKind::Muted, "Password changed."),
      field("EMAIL", "pilot@example.test"),
      field("PASSWORD", "wrong", std::string("SHOW (Y)"), 5, true, true, true, true),
      ui_text(UiItemKind::Error, message),
      ui_button("SIGN IN AGAIN", false, true),
      ui_secondary_button("RESET PASSWORD", false),
      ui_link("Create account", false, true),
      ui_text(UiItemKind::Hint, ""),
      ui_footer("A  SIGN IN AGAIN", std::nullopt, "B  QUIT", false),
  };
  EXPECT_EQ(draw_sign_in_form(form, ""), expected);
  // Index 3 would be ToCreateAccount on a plain sign-in form. After a rejected password it is
  // Recover, matching the drawn list, where RESET PASSWORD comes before the link to create an
  // account.
  form.focus = 3;
  EXPECT_EQ(focused_entry(form), b(B::Recover));
}

TEST_F(SignInFormItems, CreateAccountCallsignLines) {
  using S = CallsignAvailabilityState::State;
  struct Case {
    std::string callsign;
    CallsignAvailabilityState check;
    UiItem rule;
    std::optional<std::string> status;
  };
  const std::string rule = "3\u201316 \u00b7 letters, numbers, _ or -";
  // The callsign's own rule is tested before the availability: "a c" shows the rule as unmet,
  // state 0, although a check is marked as running. For a valid callsign the state is 1, or 2 when
  // it is taken. Suggestions are numbered from 1, and only Available puts a status on the field
  // itself.
  const Case cases[] = {
      {"ab", {S::NotChecked, {}}, ui_check_line(0, rule), std::nullopt},
      {"abc", {S::Checking, {}}, ui_check_line(1, "Checking\u2026"), std::nullopt},
      {"abc", {S::NotChecked, {}}, ui_check_line(1, rule), std::nullopt},
      {"abc", {S::Available, {}}, ui_check_line(1, rule), std::string("\u2713 AVAILABLE")},
      {"abc",
       {S::Taken, {"ABC1", "ABC_2"}},
       ui_check_line(2, "abc is taken. Try: 1 ABC1 \u00b7 2 ABC_2"),
       std::nullopt},
      {"a c", {S::Checking, {}}, ui_check_line(0, rule), std::nullopt},
  };
  for (const Case& c : cases) {
    SignInForm form = form_in(M::CreateAccount);
    form.callsign = c.callsign;
    form.callsign_availability = c.check;
    const auto items = draw_sign_in_form(form, "");
    // Guards the two fixed positions read next: after title, heading and e-mail, item 3 is the
    // callsign field and item 4 the line under it.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[3].status, c.status) << c.callsign;
    EXPECT_EQ(items[4], c.rule) << c.callsign;
  }
}

TEST_F(SignInFormItems, CreateAccountWithATakenEmail) {
  SignInForm form = form_in(M::CreateAccount);
  form.email = "pilot@example.test";
  form.callsign = "Ace";
  form.password = "12345678";
  form.password_visible = true;
  std::string footer;
  // This refusal is definite, so unlike an unknown outcome it keeps the password and the normal
  // form. The error stands right under the e-mail, which is marked but not selected, so that the
  // player can edit the address. The caret is at 18, the length of the address.
  sign_in_result_text(form, footer, SignInFailed{account::Rejected{"email_taken", "taken", 409}});
  const std::vector<UiItem> expected{
      title(),
      ui_text(UiItemKind::Heading, "Create account"),
      field("EMAIL", "pilot@example.test", std::nullopt, 18, false, true, true),
      ui_text(UiItemKind::Error, "There's already an account on this email."),
      field("CALLSIGN", "Ace"),
      ui_check_line(1, "3\u201316 \u00b7 letters, numbers, _ or -"),
      field("PASSWORD", "12345678", std::string("HIDE (F2)")),
      ui_check_line(1, "8+ characters"),
      ui_button("CREATE ACCOUNT", false, true),
      ui_link("Sign in instead", false, true),
      ui_text(UiItemKind::Hint, ""),
      ui_footer("ENTER  NEXT FIELD", std::nullopt, "BROWSER (B)   BACK (ESC)", false),
  };
  EXPECT_EQ(draw_sign_in_form(form, ""), expected);
}

TEST_F(SignInFormItems, ResetStepsAndTheConflictScreen) {
  SignInForm forgot = form_in(M::ForgotPassword);
  // Without an e-mail the link to enter a code is drawn disabled, with a line saying why, which
  // agrees with the focus order leaving HaveCode out. The e-mail is the last field here, so ENTER
  // is labelled SEND CODE.
  const std::vector<UiItem> step_one{
      title(),
      ui_step(1, 2),
      ui_text(UiItemKind::Heading, "Reset password"),
      ui_text(UiItemKind::Body, "We'll email a code if the account exists."),
      field("EMAIL", "", std::nullopt, 0, false, true),
      ui_button("SEND CODE", false, true),
      ui_link("I already have a code", false, false),
      ui_check_line(0, "Enter your email first \u2014 we'll sign you in when the reset lands."),
      ui_link("Sign in", false, true),
      ui_text(UiItemKind::Hint, "status"),
      ui_footer("ENTER  SEND CODE", std::nullopt, "BROWSER (B)   BACK (ESC)", false),
  };
  EXPECT_EQ(draw_sign_in_form(forgot, "status"), step_one);

  SignInForm reset = form_in(M::ResetPassword);
  reset.email = "pilot@example.test";
  // Index 3 is Recover, drawn as the link to send a new code. The footer's left text follows the
  // focus and names that action, not the submit button.
  reset.focus = 3;
  // Once quitting is armed, the right side of the footer gives way to the warning and is drawn
  // bright. The left side still describes the focused entry.
  reset.quit_armed = true;
  const std::vector<UiItem> step_two{
      title(),
      ui_step(2, 2),
      ui_text(UiItemKind::Heading, "Enter your code"),
      ui_text(UiItemKind::Body, "Sent to pilot@example.test. Paste the code or the whole link."),
      field("CODE", ""),
      field("NEW PASSWORD", "", std::string("SHOW (F2)"), 0, true),
      ui_button("SET PASSWORD & SIGN IN", false, true),
      ui_text(UiItemKind::Note, "Signs out your other devices."),
      ui_link("Send a new code", true, true),
      ui_text(UiItemKind::Hint, ""),
      ui_footer("ENTER  SEND A NEW CODE", std::nullopt, "ESC AGAIN QUITS \u00b7 ANY KEY CANCELS", true),
  };
  EXPECT_EQ(draw_sign_in_form(reset, ""), step_two);

  SignInForm conflict = form_in(M::CreateAccount);
  // Applied after `form_in`, because a mode switch clears the error view and the conflict screen
  // with it.
  apply_form_error_view(conflict, error_of(FormErrorKind::SignupOutcomeUnknown));
  conflict.focus = 1;
  conflict.pad_input = true;
  const std::vector<UiItem> check{
      title(),
      ui_text(UiItemKind::Heading, "Check before retrying"),
      ui_text(UiItemKind::Body, "Your account may already exist. Try signing in with this email."),
      ui_button("SIGN IN", false, true),
      ui_secondary_button("TRY SIGNUP AGAIN", true),
      ui_text(UiItemKind::Note, "Your password wasn't kept."),
      ui_footer("A  TRY SIGNUP AGAIN", std::nullopt, "B  BACK", true),
  };
  // The conflict screen has no Hint line, so the status passed in appears nowhere in the expected
  // list.
  EXPECT_EQ(draw_sign_in_form(conflict, "ignored"), check);
}

TEST_F(SignInFormItems, FooterRightTextByDeviceModeAndQuitArming) {
  struct Case {
    M mode;
    bool pad;
    bool armed;
    std::string right;
  };
  // Sign-in is the outermost mode, so leaving it quits, while the other modes tested go back.
  // Arming takes precedence over that wording, and the pad flag chooses the button name. The
  // browser shortcut is offered for the keyboard alone.
  const Case cases[] = {
      {M::SignIn, false, false, "BROWSER (B)   QUIT (ESC)"},
      {M::CreateAccount, false, false, "BROWSER (B)   BACK (ESC)"},
      {M::SignIn, true, false, "B  QUIT"},
      {M::ResetPassword, true, false, "B  BACK"},
      {M::SignIn, true, true, "B AGAIN QUITS \u00b7 ANY INPUT CANCELS"},
      {M::SignIn, false, true, "ESC AGAIN QUITS \u00b7 ANY KEY CANCELS"},
  };
  for (const Case& c : cases) {
    SignInForm form = form_in(c.mode);
    form.pad_input = c.pad;
    form.quit_armed = c.armed;
    // The footer is the last item in each mode, so the test needs no index that changes with the
    // fields shown.
    const UiItem footer = draw_sign_in_form(form, "").back();
    EXPECT_EQ(footer.right, c.right);
    EXPECT_EQ(footer.right_bright, c.armed);
  }
}

TEST(SignInFormGoldens, EachModeAndErrorCase) {
  using S = CallsignAvailabilityState::State;
  SignInForm sign_in = form_in(M::SignIn);
  sign_in.email = "pilot@example.test";
  // Both caret values are needed: 18 is the end of the address, and naming the field makes the
  // number count for it.
  sign_in.caret_field = F::Email;
  sign_in.caret = 18;
  testing::expect_message_golden("form_sign_in", 0, draw_sign_in_form(sign_in, kSignInFirstStatus));

  SignInForm create = form_in(M::CreateAccount);
  create.email = "pilot@example.test";
  create.callsign = "Ace_1";
  create.password = "correct horse";
  create.callsign_availability = {S::Available, {}};
  testing::expect_message_golden("form_create_account", 0,
                                 draw_sign_in_form(create, "Enter your email, callsign, and password."));

  SignInForm forgot = form_in(M::ForgotPassword);
  forgot.email = "pilot@example.test";
  testing::expect_message_golden("form_forgot_password", 0, draw_sign_in_form(forgot, ""));

  SignInForm reset = form_in(M::ResetPassword);
  reset.email = "pilot@example.test";
  // The field shows the pasted link just as it was entered. The code is taken out of it when the
  // action runs, not while the form is drawn.
  reset.code = "https://tavu.example/reset?reset_code=4F7K2";
  testing::expect_message_golden(
      "form_reset_password", 0,
      draw_sign_in_form(reset, "Reset request submitted. Check your mail and enter the code."));

  SignInForm conflict = form_in(M::CreateAccount);
  conflict.password = "lost";
  std::string footer;
  // The returned text in `footer` is what the next line draws with. The string is then reused for
  // the rejected sign-in, whose picture gets the fixed first status instead.
  sign_in_result_text(conflict, footer, SignInFailed{account::InvalidResponse{}});
  testing::expect_message_golden("form_signup_conflict", 0, draw_sign_in_form(conflict, footer));

  SignInForm wrong = form_in(M::SignIn);
  wrong.email = "pilot@example.test";
  wrong.password = "wrong password";
  sign_in_result_text(wrong, footer, SignInFailed{account::Rejected{"invalid_credentials", "no", 401}});
  testing::expect_message_golden("form_password_error", 0, draw_sign_in_form(wrong, kSignInFirstStatus));

  SignInForm taken = form_in(M::CreateAccount);
  taken.email = "pilot@example.test";
  taken.callsign = "abc";
  // Index 1 is the callsign in the sign-up order. It is set by hand because the mode switch ran on
  // a blank form and left the focus on the e-mail.
  taken.focus = 1;
  // Three suggestions make the line longer than the two used in the item test, so the picture also
  // covers how the wider text is laid out.
  taken.callsign_availability = {S::Taken, {"ABC1", "ABC_2", "ABC-3"}};
  testing::expect_message_golden("form_callsign_taken", 0, draw_sign_in_form(taken, ""));
}

}  // namespace
}  // namespace tavu::account_ui
