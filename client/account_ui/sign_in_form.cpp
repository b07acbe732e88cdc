/*
 * Turns the sign-in form's state into a focus order and a flat list of screen items, and changes
 * that state for mode switches, caret moves, errors and the browser wait. The stops come from
 * focus_order, which derives them from the mode, the error view and whether the e-mail is empty.
 * The focus is a bare index into that result, so a change to any of the three can shift what the
 * index means or leave it past the end. draw_sign_in_form emits fields and buttons in the same
 * sequence, so the two must be changed together.
 */
#include "client/account_ui/sign_in_form.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/account_ui/account_texts.h"
#include "client/account_ui/sign_in_text_rules.h"
#include "client/ui2d/bitmap_font.h"

namespace tavu::account_ui {

namespace {

using B = SignInButton;
using F = SignInField;

// Carets and the password minimum count characters, not bytes, so a two-byte letter is one caret
// step.
std::size_t characters(std::string_view text) { return ui2d::bitmap_character_count(text); }

bool has_error_kind(const SignInForm& form, FormErrorKind kind) {
  return form.error_view && form.error_view->kind == kind;
}

constexpr std::string_view kCallsignRule = "3\u201316 \u00b7 letters, numbers, _ or -";

}  // namespace

// Hands out a reference into the form, so later edits show through it. None needs a static string
// because a reference to a local one would dangle.
const std::string& field_text(const SignInForm& form, SignInField field) {
  static const std::string kNone;
  switch (field) {
    case F::Email: return form.email;
    case F::Password: return form.password;
    case F::Callsign: return form.callsign;
    case F::Code: return form.code;
    case F::None: break;
  }
  return kNone;
}

std::vector<FocusStop> focus_order(const SignInForm& form) {
  const auto f = FocusStop::field;
  const auto b = FocusStop::button;
  // Tested before the mode: this error replaces the whole form with two buttons, so no field can
  // take the focus while it stands.
  if (has_error_kind(form, FormErrorKind::SignupOutcomeUnknown)) return {b(B::ToSignIn), b(B::RetrySignup)};
  switch (form.mode) {
    case SignInMode::SignIn:
      // After rejected credentials the reset button is drawn above the sign-up link, so Recover
      // and ToCreateAccount swap places here as well.
      if (has_error_kind(form, FormErrorKind::CredentialsRejected)) {
        return {f(F::Email), f(F::Password), b(B::Submit), b(B::Recover), b(B::ToCreateAccount)};
      }
      return {f(F::Email), f(F::Password), b(B::Submit), b(B::ToCreateAccount), b(B::Recover)};
    case SignInMode::CreateAccount: return {f(F::Email), f(F::Callsign), f(F::Password), b(B::Submit), b(B::ToSignIn)};
    case SignInMode::ResetPassword: return {f(F::Code), f(F::Password), b(B::Submit), b(B::Recover)};
    case SignInMode::ForgotPassword:
      if (form.email.empty()) return {f(F::Email), b(B::Submit), b(B::ToSignIn)};
      return {f(F::Email), b(B::Submit), b(B::HaveCode), b(B::ToSignIn)};
  }
  // Reached for a mode value outside the enum; it keeps the order non-empty, which the size() - 1
  // in focused_entry and the modulo in the window's move_focus rely on.
  return {f(F::Email)};
}

FocusStop focused_entry(const SignInForm& form) {
  const auto order = focus_order(form);
  assert(form.focus < order.size() && "the focus index is kept inside the focus order");
  // A release build still answers with a stop of the order.
  return order[std::min(form.focus, order.size() - 1)];
}

// An index past the end goes back to the first stop, not the last one. With the focus at 3 in
// CreateAccount, an unknown sign-up outcome leaves two stops and the focus lands on 0, the sign-in
// button.
void clamp_focus(SignInForm& form) {
  const std::size_t size = focus_order(form).size();
  if (form.focus >= size) form.focus = 0;
}

// Clears what belonged to the old mode but keeps the typed texts, so an e-mail carries over from
// one mode to the next. The error view has to go before focus_order is asked, because it can
// change the order.
void set_sign_in_mode(SignInForm& form, SignInMode mode) {
  form.mode = mode;
  form.error_view.reset();
  form.error_field = F::None;
  form.quit_armed = false;
  form.notice_is_warning = false;
  form.skip_next_text_input = false;
  form.notice.reset();
  form.callsign_availability = {};
  const auto order = focus_order(form);
  form.focus = 0;
  // The focus goes to the first empty field, or to Submit when none is empty. In SignIn with an
  // e-mail and no password that is index 1; with both filled it is 2.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].is_field() && field_text(form, order[i].as_field()).empty()) {
      form.focus = i;
      return;
    }
    if (order[i] == FocusStop::button(B::Submit)) {
      form.focus = i;
      return;
    }
  }
}

// Checks locally for sign-up alone; the other modes count as ready even with empty fields. The
// availability answer plays no part, so a callsign shown as taken does not block the submit.
bool sign_in_form_ready(const SignInForm& form) {
  if (form.mode != SignInMode::CreateAccount) return true;
  return is_valid_callsign(form.callsign) && characters(form.password) >= 8;
}

// In SignIn, Enter on the e-mail moves 0 to 1 and answers false; on the password the next stop is
// a button, so the answer is the readiness. A false answer can therefore also mean that a sign-up
// is incomplete and the focus stayed.
bool advance_from_field(SignInForm& form) {
  const auto order = focus_order(form);
  if (form.focus + 1 < order.size() && order[form.focus + 1].is_field()) {
    ++form.focus;
    return false;
  }
  return sign_in_form_ready(form);
}

void move_caret(SignInForm& form, bool right) {
  const FocusStop stop = focused_entry(form);
  if (!stop.is_field()) return;
  const F field = stop.as_field();
  const std::size_t n = characters(field_text(form, field));
  std::size_t position = 0;
  // A marked field behaves like selected text: the first arrow drops the mark and puts the caret
  // at the start (left) or the end (right) without a further step.
  if (form.error_field == field) {
    form.error_field = F::None;
    position = right ? n : 0;
  } else {
    // A caret stored for another field means nothing here, so it starts from the end. A stored 9
    // in a text of 5 characters is first capped to 5, and a left step then gives 4.
    position = form.caret_field == field ? std::min(form.caret, n) : n;
    if (right) {
      position = std::min(position + 1, n);
    } else if (position > 0) {
      --position;
    }
  }
  form.caret_field = field;
  form.caret = std::min(position, n);
}

// The mark is dropped even when the focus is on a button; the caret changes only on a field.
void caret_to_end(SignInForm& form) {
  form.error_field = F::None;
  const FocusStop stop = focused_entry(form);
  if (!stop.is_field()) return;
  form.caret_field = stop.as_field();
  form.caret = characters(field_text(form, stop.as_field()));
}

std::size_t focused_field_caret(const SignInForm& form) {
  const FocusStop stop = focused_entry(form);
  if (!stop.is_field()) return 0;
  const std::size_t n = characters(field_text(form, stop.as_field()));
  return form.caret_field == stop.as_field() ? std::min(form.caret, n) : n;
}

// Replaces an earlier attempt outright and starts with no failure and no notice.
void begin_browser_wait(SignInForm& form, BrowserSignInAttempt attempt, std::string authorize_url) {
  form.pending_browser = PendingBrowserSignIn{std::move(attempt), std::move(authorize_url), std::nullopt, std::nullopt};
}

bool cancel_browser_wait(SignInForm& form) {
  if (!form.pending_browser) return false;
  // The state must be copied out before the reset destroys the attempt. The window hands this list
  // to its callback steps together with the pending attempt.
  form.dismissed_browser_states.push_back(form.pending_browser->attempt.state);
  form.pending_browser.reset();
  return true;
}

// The new view is stored before focus_order runs, since its kind can change the order. A rejected
// password in SignIn gives focus 1. When the named field is not in the order, the focus stays and
// nothing is marked; a mark without a focus field has no effect.
void apply_form_error_view(SignInForm& form, FormErrorView view) {
  if (view.kind == FormErrorKind::SignupOutcomeUnknown) {
    form.password.clear();
    form.password_visible = false;
  }
  const F focus_field = view.focus_field;
  const bool mark = view.mark_field;
  form.error_view = std::move(view);
  form.error_field = F::None;
  if (focus_field != F::None) {
    const auto order = focus_order(form);
    const auto at = std::find(order.begin(), order.end(), FocusStop::field(focus_field));
    if (at != order.end()) {
      form.focus = static_cast<std::size_t>(at - order.begin());
      if (mark) form.error_field = focus_field;
    }
  }
  // The conflict view leaves two stops; the focus must stay inside them.
  clamp_focus(form);
}

// The numbers count from 1 to match the digit keys with which the window takes a suggestion.
std::vector<std::string> number_suggestions(const std::vector<std::string>& suggestions) {
  std::vector<std::string> numbered;
  numbered.reserve(suggestions.size());
  for (std::size_t i = 0; i < suggestions.size(); ++i) numbered.push_back(fmt::format("{} {}", i + 1, suggestions[i]));
  return numbered;
}

namespace {

// Collects the items of one draw. It holds the form by reference and the focused stop by value, so
// the form must outlive it and must not change while it is in use.
struct FormDrawer {
  const SignInForm& form;
  FocusStop focused;
  std::vector<UiItem> items;

  bool focused_on(FocusStop stop) const { return focused == stop; }

  void field(F id, std::string label, bool masked, std::optional<std::string> status) {
    const bool is_focused = focused_on(FocusStop::field(id));
    // The error kinds 0 to 3 share their numbers with the fields, so CredentialsRejected (1)
    // appears under the password (1). Renumbering either enum would move messages to the wrong
    // field.
    const bool error =
        form.error_view && static_cast<std::uint8_t>(form.error_view->kind) == static_cast<std::uint8_t>(id);
    items.push_back(ui_field(std::move(label), field_text(form, id), std::move(status),
                             is_focused ? focused_field_caret(form) : 0, masked, is_focused, error,
                             form.error_field == id));
    if (error) items.push_back(ui_text(UiItemKind::Error, form.error_view->message));
  }

  void password(std::string label) {
    // The hint follows the last used device; both keys lead to the window's toggle_password.
    const char* key = form.pad_input ? "Y" : "F2";
    field(F::Password, std::move(label), !form.password_visible,
          fmt::format("{} ({})", form.password_visible ? "HIDE" : "SHOW", key));
  }

  // Kinds 0 to 3 are drawn under their field and the unknown sign-up outcome has its own screen,
  // which leaves General for this line.
  void form_wide_warning() {
    if (has_error_kind(form, FormErrorKind::General))
      items.push_back(ui_text(UiItemKind::Warning, form.error_view->message));
  }

  void submit(std::string_view label, bool primary) {
    std::string text =
        form.error_view && form.error_view->action_label ? *form.error_view->action_label : std::string(label);
    items.push_back(ui_button(std::move(text), focused_on(FocusStop::button(B::Submit)), primary));
  }

  void link(std::string text, B target, bool enabled) {
    items.push_back(ui_link(std::move(text), focused_on(FocusStop::button(target)), enabled));
  }

  void secondary(std::string text, B target) {
    items.push_back(ui_secondary_button(std::move(text), focused_on(FocusStop::button(target))));
  }

  // An invalid text shows the rule as unmet whatever the availability says; for a valid one,
  // NotChecked and Available both show the rule as met.
  void callsign_rule() {
    using S = CallsignAvailabilityState::State;
    const auto& check = form.callsign_availability;
    if (!is_valid_callsign(form.callsign)) {
      items.push_back(ui_check_line(0, std::string(kCallsignRule)));
    } else if (check.state == S::Checking) {
      items.push_back(ui_check_line(1, "Checking\u2026"));
    } else if (check.state != S::Taken) {
      items.push_back(ui_check_line(1, std::string(kCallsignRule)));
    } else {
      // Reads like "ace is taken. Try: 1 ace_1" with further suggestions after a dot; the numbers
      // are the keys to press.
      items.push_back(ui_check_line(2, fmt::format("{} is taken. Try: {}", form.callsign,
                                                   fmt::join(number_suggestions(check.suggestions), " \u00b7 "))));
    }
  }
};

std::string footer_right(const SignInForm& form) {
  if (form.quit_armed) {
    return form.pad_input ? "B AGAIN QUITS \u00b7 ANY INPUT CANCELS" : "ESC AGAIN QUITS \u00b7 ANY KEY CANCELS";
  }
  const bool sign_in = form.mode == SignInMode::SignIn;
  if (form.pad_input) return sign_in ? "B  QUIT" : "B  BACK";
  return fmt::format("BROWSER (B)   {}", sign_in ? "QUIT (ESC)" : "BACK (ESC)");
}

}  // namespace

std::vector<UiItem> draw_sign_in_form(const SignInForm& form, std::string_view status_line) {
  FormDrawer d{form, focused_entry(form), {}};
  // Room for the longest screen without regrowing: sign-up with one error line comes to 12 items.
  d.items.reserve(16);
  d.items.push_back(ui_text(UiItemKind::Title, "Tavu"));
  if (form.mode == SignInMode::ForgotPassword || form.mode == SignInMode::ResetPassword) {
    // Relies on the enum numbers: ForgotPassword (0) is step 1 of 2 and ResetPassword (1) is step
    // 2 of 2.
    d.items.push_back(ui_step(static_cast<std::uint8_t>(static_cast<std::uint8_t>(form.mode) + 1), 2));
  }

  // Takes over the screen in whatever mode the form is, with the same two buttons as focus_order.
  // The status line is not drawn here.
  if (has_error_kind(form, FormErrorKind::SignupOutcomeUnknown)) {
    d.items.push_back(ui_text(UiItemKind::Heading, "Check before retrying"));
    d.items.push_back(ui_text(UiItemKind::Body, "Your account may already exist. Try signing in with this email."));
    d.items.push_back(ui_button("SIGN IN", d.focused_on(FocusStop::button(B::ToSignIn)), true));
    d.secondary("TRY SIGNUP AGAIN", B::RetrySignup);
    d.items.push_back(ui_text(UiItemKind::Note, "Your password wasn't kept."));
    d.items.push_back(
        ui_footer(form_button_row(form), std::nullopt, form.pad_input ? "B  BACK" : "BROWSER (B)   BACK (ESC)", true));
    // A member of a local is not moved implicitly, so without std::move the whole list would be
    // copied.
    return std::move(d.items);
  }

  switch (form.mode) {
    case SignInMode::SignIn:
      d.items.push_back(ui_text(UiItemKind::Heading, "Sign in"));
      if (form.notice)
        d.items.push_back(ui_text(form.notice_is_warning ? UiItemKind::Muted : UiItemKind::Body, *form.notice));
      d.field(F::Email, "EMAIL", false, std::nullopt);
      d.password("PASSWORD");
      d.form_wide_warning();
      d.submit("SIGN IN", true);
      // The more useful next step gets the big button; the sequence must match the swapped stops
      // in focus_order.
      if (has_error_kind(form, FormErrorKind::CredentialsRejected)) {
        d.secondary("RESET PASSWORD", B::Recover);
        d.link("Create account", B::ToCreateAccount, true);
      } else {
        d.secondary("CREATE ACCOUNT", B::ToCreateAccount);
        d.link("Forgot password?", B::Recover, true);
      }
      break;
    case SignInMode::CreateAccount:
      d.items.push_back(ui_text(UiItemKind::Heading, "Create account"));
      d.field(F::Email, "EMAIL", false, std::nullopt);
      d.field(F::Callsign, "CALLSIGN", false,
              form.callsign_availability.state == CallsignAvailabilityState::State::Available
                  ? std::optional<std::string>("\u2713 AVAILABLE")
                  : std::nullopt);
      d.callsign_rule();
      d.password("PASSWORD");
      d.items.push_back(ui_check_line(characters(form.password) >= 8 ? 1 : 0, "8+ characters"));
      d.form_wide_warning();
      // Drawn as primary only once the form is ready, though the button stays a focus stop before
      // that.
      d.submit("CREATE ACCOUNT", sign_in_form_ready(form));
      d.link(has_error_kind(form, FormErrorKind::EmailTaken) ? "Sign in instead" : "Already have an account?",
             B::ToSignIn, true);
      break;
    case SignInMode::ResetPassword:
      d.items.push_back(ui_text(UiItemKind::Heading, "Enter your code"));
      d.items.push_back(
          ui_text(UiItemKind::Body, fmt::format("Sent to {}. Paste the code or the whole link.", form.email)));
      d.field(F::Code, "CODE", false, std::nullopt);
      d.password("NEW PASSWORD");
      d.form_wide_warning();
      d.submit("SET PASSWORD & SIGN IN", true);
      d.items.push_back(ui_text(UiItemKind::Note, "Signs out your other devices."));
      d.link("Send a new code", B::Recover, true);
      break;
    case SignInMode::ForgotPassword:
      d.items.push_back(ui_text(UiItemKind::Heading, "Reset password"));
      d.items.push_back(ui_text(UiItemKind::Body, "We'll email a code if the account exists."));
      d.field(F::Email, "EMAIL", false, std::nullopt);
      d.form_wide_warning();
      d.submit("SEND CODE", true);
      d.link("I already have a code", B::HaveCode, !form.email.empty());
      d.items.push_back(ui_check_line(form.email.empty() ? 0 : 1,
                                      "Enter your email first \u2014 we'll sign you in when the reset lands."));
      d.link("Sign in", B::ToSignIn, true);
      break;
  }

  d.items.push_back(ui_text(UiItemKind::Hint, std::string(status_line)));
  // The last argument is true when quitting is armed or a button has the focus. A focused button
  // is also the condition for the window's B key to open the browser sign-in.
  d.items.push_back(
      ui_footer(form_button_row(form), std::nullopt, footer_right(form), form.quit_armed || !d.focused.is_field()));
  return std::move(d.items);
}

// Works in whole seconds, rounded down. With a lifetime of 300 seconds and 90.7 left, the label is
// "1:30 LEFT" and the fraction 90 / 300 = 0.3. Past the expiry it gives "0:00 LEFT" and 0.
BrowserWaitProgress browser_wait_progress(const BrowserSignInAttempt& attempt,
                                          std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto left = attempt.expiry > now ? duration_cast<seconds>(attempt.expiry - now).count() : 0;
  const auto lifetime = std::chrono::duration<double>(attempt.expiry - attempt.issued_at).count();
  BrowserWaitProgress progress;
  progress.label = fmt::format("{}:{:02} LEFT", left / 60, left % 60);
  // A lifetime of zero would divide by zero, and a clock set back before issued_at would give more
  // than 1, hence the guard and the cap.
  if (lifetime > 0 && left > 0) {
    progress.fraction = static_cast<float>(std::min(1.0, static_cast<double>(left) / lifetime));
  }
  return progress;
}

}  // namespace tavu::account_ui
