#pragma once
// The sign-in form: the texts the player types, the mode, the focus and
// caret, the last error and the pending browser sign-in; the focus and caret
// operations the window loop calls; and the screen items the form draws as.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/account/browser_sign_in.h"
#include "client/account/callback_handoff.h"
#include "client/account_ui/ui_items.h"

namespace tavu::account_ui {

using account::BrowserSignInAttempt;
using account::PendingBrowserSignIn;

enum class SignInMode : std::uint8_t { ForgotPassword = 0, ResetPassword = 1, SignIn = 2, CreateAccount = 3 };

enum class SignInField : std::uint8_t { Email = 0, Password = 1, Callsign = 2, Code = 3, None = 4 };

enum class SignInButton : std::uint8_t {
  Recover = 0,
  HaveCode = 1,
  ToSignIn = 2,
  ToCreateAccount = 3,
  Submit = 4,
  RetrySignup = 6,
};

// A text field (kind 0, id = SignInField) or a button (kind 1, id =
// SignInButton).
struct FocusStop {
  std::uint8_t kind = 0;
  std::uint8_t id = 0;
  static constexpr FocusStop field(SignInField f) { return {0, static_cast<std::uint8_t>(f)}; }
  static constexpr FocusStop button(SignInButton b) { return {1, static_cast<std::uint8_t>(b)}; }
  bool is_field() const { return kind == 0; }
  SignInField as_field() const { return static_cast<SignInField>(id); }
  SignInButton as_button() const { return static_cast<SignInButton>(id); }
  bool operator==(const FocusStop&) const = default;
};

// The numbers of the first four are those of the field the error points at.
enum class FormErrorKind : std::uint8_t {
  EmailTaken = 0,
  CredentialsRejected = 1,
  CallsignTaken = 2,
  CodeRejected = 3,
  General = 4,
  SignupOutcomeUnknown = 5,
};

struct FormErrorView {
  std::string message;
  std::optional<std::string> action_label;  // replaces the submit label
  FormErrorKind kind = FormErrorKind::General;
  SignInField focus_field = SignInField::None;  // applied when set, not kept
  bool mark_field = false;                      // applied when set, not kept
  bool operator==(const FormErrorView&) const = default;
};

struct CallsignAvailabilityState {
  enum class State : std::uint8_t { NotChecked, Checking, Available, Taken };
  State state = State::NotChecked;
  std::vector<std::string> suggestions;  // Taken only, in the service's order
  bool operator==(const CallsignAvailabilityState&) const = default;
};

struct SignInForm {
  std::string email;
  std::string password;  // the new password in ResetPassword
  std::string callsign;
  std::string code;  // a reset code or a pasted link
  std::vector<std::string> dismissed_browser_states;
  std::optional<FormErrorView> error_view;
  std::optional<std::string> notice;
  std::optional<PendingBrowserSignIn> pending_browser;
  CallsignAvailabilityState callsign_availability;
  SignInField caret_field = SignInField::None;
  std::size_t caret = 0;  // in characters
  std::size_t focus = 0;  // index into focus_order
  bool password_visible = false;
  bool quit_armed = false;
  bool notice_is_warning = false;  // the notice is drawn muted
  // Set when a suggestion replaces the callsign: the window then ignores the
  // next text-input event and checks the new text again.
  bool skip_next_text_input = false;
  bool pad_input = false;
  SignInMode mode = SignInMode::SignIn;
  SignInField error_field = SignInField::None;  // typing replaces its whole text
};

// The text of a field; the empty text for None.
const std::string& field_text(const SignInForm& form, SignInField field);

std::vector<FocusStop> focus_order(const SignInForm& form);
// The stop at `focus`; the index is always inside the order.
FocusStop focused_entry(const SignInForm& form);
// Brings `focus` back inside the order after a change that shortened it.
void clamp_focus(SignInForm& form);

void set_sign_in_mode(SignInForm& form, SignInMode mode);
// Enter on a text field: moves to the next stop when that is a field and
// answers false; otherwise moves nothing and answers sign_in_form_ready.
bool advance_from_field(SignInForm& form);
bool sign_in_form_ready(const SignInForm& form);
void move_caret(SignInForm& form, bool right);
void caret_to_end(SignInForm& form);
std::size_t focused_field_caret(const SignInForm& form);
void begin_browser_wait(SignInForm& form, BrowserSignInAttempt attempt, std::string authorize_url);
bool cancel_browser_wait(SignInForm& form);

// Sets the error view: the focus goes to its field, a marked field becomes
// the select-all field, a sign-up conflict forgets the password.
void apply_form_error_view(SignInForm& form, FormErrorView view);

// "1 ABC", "2 DEF", ...
std::vector<std::string> number_suggestions(const std::vector<std::string>& suggestions);

std::vector<UiItem> draw_sign_in_form(const SignInForm& form, std::string_view status_line);

// The window's first status line.
inline constexpr std::string_view kSignInFirstStatus = "Saved login is protected by your operating system.";
// The first status line for a run whose token store did or did not keep
// working: a store that failed saves nothing, so nothing is promised.
constexpr std::string_view sign_in_first_status(bool store_working) {
  return store_working ? kSignInFirstStatus : std::string_view();
}

// The wait panel's label ("{}:{:02} LEFT") and remaining share of the
// attempt's lifetime at `now`.
struct BrowserWaitProgress {
  std::string label;
  float fraction = 0.0f;
  bool operator==(const BrowserWaitProgress&) const = default;
};
BrowserWaitProgress browser_wait_progress(const BrowserSignInAttempt& attempt,
                                          std::chrono::system_clock::time_point now);

}  // namespace tavu::account_ui
