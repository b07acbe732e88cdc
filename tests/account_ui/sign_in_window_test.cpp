// The sign-in window's editing and callsign-check rules, and the account
// window's size and prepared forms, as tables.
#include <gtest/gtest.h>

#include "client/account_ui/account_panel.h"
#include "client/account_ui/account_window.h"
#include "client/account_ui/sign_in_window.h"
#include "client/ui2d/screen.h"
#include "tests/common/first_screen.h"

namespace tavu::account_ui {
namespace {

using testing_screen::screen;

using F = SignInField;
using std::chrono::milliseconds;

// Gives a writable reference into the form, so a case can put text in place without running it
// through insert_form_text and its filters. The default branch stands for the code field, so a new
// SignInField value would land on form.code until it gets a case of its own.
std::string& text_of(SignInForm& form, F field) {
  switch (field) {
    case F::Email: return form.email;
    case F::Password: return form.password;
    case F::Callsign: return form.callsign;
    default: return form.code;
  }
}

// The mode is set before focus_order is read, because the order is taken from the form. The focus
// is an index into that order, not a field, so the matching stop has to be searched for. A field
// that is not in the order matches nothing and leaves the focus as set_sign_in_mode left it, so
// callers must pair mode and field.
SignInForm focused_on(SignInMode mode, F field) {
  SignInForm form;
  set_sign_in_mode(form, mode);
  const auto order = focus_order(form);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == FocusStop::field(field)) form.focus = i;
  }
  return form;
}

TEST(AccountWindow, SizeFromTheUsableBounds) {
  const struct {
    std::optional<SDL_Rect> bounds;
    SDL_Point size;
  } cases[] = {
      {SDL_Rect{0, 0, 1920, 1040}, {1280, 960}},
      {SDL_Rect{0, 0, 1000, 700}, {933, 700}},
      {SDL_Rect{0, 0, 1024, 768}, {1024, 768}},
      {SDL_Rect{0, 0, 800, 1200}, {800, 600}},
      {std::nullopt, {1280, 960}},
      {SDL_Rect{0, 0, 0, 0}, {1280, 960}},
  };
  // The window is the largest 4:3 size inside the bounds, capped at 1280 by 960. In 1000 by 700
  // the height decides: 700 * 4 / 3 is 933.3, cut to 933. In 800 by 1200 the width decides: 800 *
  // 3 / 4 is 600. Absent bounds and a 0 by 0 rectangle both give the full 1280 by 960.
  for (const auto& c : cases) {
    const SDL_Point size = account_window_size(c.bounds);
    // -1 marks the row without bounds in a failure message, as there is no width to print.
    EXPECT_EQ(size.x, c.size.x) << (c.bounds ? c.bounds->w : -1);
    EXPECT_EQ(size.y, c.size.y) << (c.bounds ? c.bounds->w : -1);
  }
  // Bytes 0 to 3 pick a size; 7 and 255 lie outside that range and give the same 640 by 480 as
  // byte 0.
  const std::pair<std::uint8_t, SDL_Point> logical[] = {{0, {640, 480}},   {1, {1024, 768}}, {2, {1280, 960}},
                                                        {3, {1920, 1440}}, {7, {640, 480}},  {255, {640, 480}}};
  for (const auto& [byte, size] : logical) {
    EXPECT_EQ(account_logical_size(ui2d::Screen(byte)).x, size.x) << int{byte};
    EXPECT_EQ(account_logical_size(ui2d::Screen(byte)).y, size.y) << int{byte};
  }
}

TEST(AccountWindow, PreparedForms) {
  const SignInForm expired = session_expired_form("pilot@example.test");
  EXPECT_EQ(expired.email, "pilot@example.test");
  EXPECT_EQ(expired.notice, "Your session expired. Sign in again.");
  EXPECT_TRUE(expired.notice_is_warning);
  // The email is already filled in, so the focus goes to the password, which still has to be
  // typed.
  EXPECT_EQ(focused_entry(expired), FocusStop::field(F::Password));

  const SignInForm unreachable = servers_unreachable_form("pilot@example.test");
  // Ends the test here if there is no view, because the lines below dereference the optional.
  ASSERT_TRUE(unreachable.error_view);
  EXPECT_EQ(unreachable.error_view->message, "Couldn't reach the servers. Check your connection.");
  EXPECT_EQ(unreachable.error_view->kind, FormErrorKind::General);
  EXPECT_FALSE(unreachable.error_view->action_label);
  EXPECT_EQ(focused_entry(unreachable), FocusStop::field(F::Email));
}

TEST(SignInWindow, TextInputFiltersAndKeepsTheFieldLimits) {
  // The callsign limit counts bytes: 15 letters plus a two-byte one would make 17, so that letter
  // is dropped whole instead of being cut in half. The strings with hex escapes are split because
  // an escape takes in every hex digit that follows, and the letters b and c are hex digits.
  const struct {
    const char* name;
    F field;
    std::string before;
    std::string typed;
    std::string after;
  } cases[] = {
      {"20 pasted into an empty callsign keep 16", F::Callsign, "", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"10 typed leave room for 6", F::Callsign, "abcdefghij", "0123456789", "abcdefghij012345"},
      {"tab and line break dropped", F::Email, "", "a\tb\nc\rd", "abcd"},
      {"C1 controls and DEL dropped", F::Email, "",
       "a\x7f"
       "b\xc2\x85"
       "c",
       "abc"},
      {"two-byte letters stay whole at the limit", F::Callsign, "abcdefghijklmno", "\xc3\xa9", "abcdefghijklmno"},
      {"a pasted reset link keeps its code", F::Code, "", "https://tavu.example/r?reset_code=K9", "K9"},
  };
  for (const auto& c : cases) {
    // The code field is tested in ResetPassword and the others in CreateAccount, so that
    // focused_on finds a stop for the field.
    SignInMode mode = c.field == F::Code ? SignInMode::ResetPassword : SignInMode::CreateAccount;
    SignInForm form = focused_on(mode, c.field);
    // This sets the text without moving the caret, yet the row with 10 letters expects the digits
    // after them, so input has to start at the end of text put there directly.
    text_of(form, c.field) = c.before;
    insert_form_text(form, c.typed);
    EXPECT_EQ(field_text(form, c.field), c.after) << c.name;
    EXPECT_EQ(form.caret_field, c.field) << c.name;
    EXPECT_EQ(form.caret, focused_field_caret(form)) << c.name;
  }
}

TEST(SignInWindow, EditingAtTheCaretAndOverAMarkedField) {
  SignInForm form = focused_on(SignInMode::SignIn, F::Email);
  insert_form_text(form, "pilot");
  move_caret(form, false);
  move_caret(form, false);
  insert_form_text(form, "\xc3\xa9");  // before "ot"
  EXPECT_EQ(form.email, "pil\xc3\xa9ot");
  // The caret counts characters, not bytes: it stood at 3 after "pil", and the two-byte letter
  // moves it by one to 4.
  EXPECT_EQ(form.caret, 4u);
  delete_form_text(form, true);
  EXPECT_EQ(form.email, "pilot");
  // true deletes before the caret and false after it. The caret is back at 3, so this takes the
  // "o" and not the "l".
  delete_form_text(form, false);
  EXPECT_EQ(form.email, "pilt");
  caret_to_end(form);
  delete_form_text(form, false);  // at the end: nothing
  EXPECT_EQ(form.email, "pilt");

  // A wrong password marks the field: one letter replaces it, and the error
  // about that field goes.
  FormErrorView view;
  view.message = "Check your email and password.";
  view.kind = FormErrorKind::CredentialsRejected;
  view.focus_field = F::Password;
  view.mark_field = true;
  form.password = "secret";
  // Applying the view also moves the focus from the email, where the form started, to
  // view.focus_field; the next insert therefore goes to the password.
  apply_form_error_view(form, view);
  insert_form_text(form, "x");
  EXPECT_EQ(form.password, "x");
  EXPECT_FALSE(form.error_view);

  // The digit after a taken suggestion is not typed.
  form.skip_next_text_input = true;
  insert_form_text(form, "2");
  EXPECT_EQ(form.password, "x");
  // The flag is used up by the one input it suppresses, so later typing is not lost.
  EXPECT_FALSE(form.skip_next_text_input);
}

TEST(SignInWindow, CallsignChecksWaitForTheTextToSettleAndNeverRepeat) {
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  CallsignCheckTracker tracker;
  tracker.changed_at = t0;
  SignInForm form = focused_on(SignInMode::CreateAccount, F::Callsign);
  // a, b and c within 400 ms: nothing before 400 ms after the last, then one
  // request for the whole text.
  for (int i = 0; i < 3; ++i) {
    form.callsign += static_cast<char>('a' + i);
    track_callsign_edit(tracker, form, t0 + milliseconds(100 * i));
    EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(100 * i + 50)));
  }
  // The last edit came at 200 ms, so the wait ends at 600 ms; 599 is the last millisecond at which
  // nothing may be due.
  EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(599)));
  auto due = callsign_check_due(tracker, form, t0 + milliseconds(600));
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, "abc");
  // The test plays the sender here: it records the requested text in in_flight and shows the
  // Checking state, which the reply is later matched against.
  tracker.in_flight = *due;
  form.callsign_availability.state = CallsignAvailabilityState::State::Checking;

  // The text changes while "abc" is in flight: its reply changes nothing
  // shown, and the new text goes next.
  form.callsign = "abcd";
  track_callsign_edit(tracker, form, t0 + milliseconds(700));
  EXPECT_EQ(tracker.pending, "abcd");
  account::CallsignAvailability taken{1, "checked", "abc", false, {"abc1"}};
  apply_callsign_reply(tracker, form, account::CallsignAnswered{taken});
  EXPECT_FALSE(tracker.in_flight);
  EXPECT_EQ(form.callsign_availability.state, CallsignAvailabilityState::State::NotChecked);
  // The wait restarts from the edit at 700 ms, not from the reply, so "abcd" is due at 1100 ms.
  EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(1099)));
  due = callsign_check_due(tracker, form, t0 + milliseconds(1100));
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, "abcd");
  tracker.in_flight = *due;

  account::CallsignAvailability abcd_taken{1, "checked", "abcd", false, {"abcd1", "abcd_2"}};
  apply_callsign_reply(tracker, form, account::CallsignAnswered{abcd_taken});
  EXPECT_EQ(form.callsign_availability.state, CallsignAvailabilityState::State::Taken);
  EXPECT_EQ(form.callsign_availability.suggestions, (std::vector<std::string>{"abcd1", "abcd_2"}));
  // Answered: not asked again while the text stays.
  EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(5000)));

  // An unanswered check shows nothing and is not repeated either; a text
  // that is not a callsign drops what was pending.
  form.callsign = "ab";
  // Two letters are too short for a callsign, so nothing becomes due even 3 seconds later, while
  // the three letters of "abe" are asked about after the usual 400 ms.
  track_callsign_edit(tracker, form, t0 + milliseconds(6000));
  EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(9000)));
  form.callsign = "abe";
  track_callsign_edit(tracker, form, t0 + milliseconds(9000));
  due = callsign_check_due(tracker, form, t0 + milliseconds(9400));
  ASSERT_TRUE(due);
  tracker.in_flight = *due;
  apply_callsign_reply(tracker, form, account::CallsignUnanswered{"abe"});
  EXPECT_EQ(form.callsign_availability.state, CallsignAvailabilityState::State::NotChecked);
  EXPECT_FALSE(callsign_check_due(tracker, form, t0 + milliseconds(20000)));
}

TEST(SignInWindow, ModeInstructionLines) {
  EXPECT_EQ(mode_instruction_line(SignInMode::SignIn), "Enter your email and password.");
  EXPECT_EQ(mode_instruction_line(SignInMode::CreateAccount), "Enter your email, callsign, and password.");
  EXPECT_EQ(mode_instruction_line(SignInMode::ForgotPassword), "We'll email a code if the account exists.");
  EXPECT_EQ(mode_instruction_line(SignInMode::ResetPassword), "Paste the code or the whole link.");
}

TEST(AccountPanel, EntryFetchBanners) {
  account::NativeProfile profile;
  profile.trust.email_verified = true;
  EXPECT_EQ(entry_fetch_banner(profile), "Email confirmed. Callsign secured.");
  // The callsign date is reformatted for display: the fraction .250 is dropped, the T becomes a
  // space and the Z becomes UTC.
  profile.actions.callsign_change_available_at = "2026-03-01T08:30:00.250Z";
  EXPECT_EQ(entry_fetch_banner(profile),
            "Email confirmed. Callsign secured. Callsign changes unlock 2026-03-01 08:30:00 UTC.");
  // The change date is still set from above but no longer shown: an unconfirmed email selects the
  // other text, which uses the lease date instead, if there is one.
  profile.trust.email_verified = false;
  EXPECT_EQ(entry_fetch_banner(profile), "You can play now. Confirm email to keep this callsign.");
  profile.trust.callsign_lease_expires_at = "2026-03-01T08:30:00Z";
  EXPECT_EQ(entry_fetch_banner(profile),
            "You can play now. Confirm email to keep this callsign after 2026-03-01 08:30:00 UTC.");
  EXPECT_EQ(entry_fetch_banner(std::unexpected(account::AccountApiError{account::TemporarilyUnavailable{}})),
            "Account details unavailable.");
}

}  // namespace
}  // namespace tavu::account_ui
