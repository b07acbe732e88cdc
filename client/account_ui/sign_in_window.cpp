/*
 * Runs the sign-in window: a frame loop that feeds SDL events into the form, asks a worker about
 * callsigns, follows a browser sign-in and draws the result until the player signs in, quits or
 * drawing fails. Text editing and the callsign tracker are free functions over the form; SignInRun
 * holds the state of one run and ties them to the event loop. Worker replies and browser results
 * arrive over channels that the loop drains without waiting, whereas submitting the form blocks
 * the loop until the service answers. An ended run is reported as an optional outcome passed up
 * through the handlers.
 */
#include "client/account_ui/sign_in_window.h"

#include <fmt/format.h>

#include "client/account/account_api.h"
#include "client/account/callback_handoff.h"
#include "client/account/gate_memory.h"
#include "client/account_ui/account_screens.h"
#include "client/account_ui/account_texts.h"
#include "client/account_ui/sign_in_actions.h"
#include "client/account_ui/sign_in_text_rules.h"
#include "client/input/input_devices.h"
#include "client/ui2d/canvas.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::account_ui {

namespace {

using std::chrono::steady_clock;

// The writable counterpart of field_text. The stand-by string for None is cleared at each use, so
// text written to it does not survive to the next call.
std::string& mutable_field(SignInForm& form, SignInField field) {
  switch (field) {
    case SignInField::Email: return form.email;
    case SignInField::Password: return form.password;
    case SignInField::Callsign: return form.callsign;
    case SignInField::Code: return form.code;
    case SignInField::None: break;
  }
  static std::string none;
  none.clear();
  return none;
}

// The byte length of the character at the start of `text`; an ill-formed
// byte counts as a character of its own so nothing is ever stuck.
std::size_t char_length(std::string_view text) {
  const auto decoded = support::decode_utf8(text);
  return decoded ? decoded->length : 1;
}

// Ends on ill-formed text too, because char_length answers at least 1 there.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += char_length(text.substr(i))) ++n;
  return n;
}

// Turns a caret into a position for insert and erase. If the first letter takes two bytes, caret 1
// becomes offset 2; a caret beyond the text gives the text's size.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; chars > 0 && i < text.size(); --chars) i += char_length(text.substr(i));
  return i;
}

// Drops control characters and ill-formed bytes, so a line break at the end of a pasted code does
// not get into the field.
bool is_dropped_character(std::string_view text) {
  const auto decoded = support::decode_utf8(text);
  if (!decoded) return true;
  const char32_t c = decoded->code_point;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The caret on field f as editing sees it: the stored one when it belongs to
// f, capped at the text, else the end of the text.
std::size_t editing_caret(const SignInForm& form, SignInField f) {
  const std::size_t n = char_count(field_text(form, f));
  return form.caret_field == f ? std::min(form.caret, n) : n;
}

// Works through the shared numbers of fields and error kinds. A General error (4) matches no
// editable field, so it stays while the player types.
void drop_error_of_field(SignInForm& form, SignInField f) {
  if (form.error_view && static_cast<std::uint8_t>(form.error_view->kind) == static_cast<std::uint8_t>(f)) {
    form.error_view.reset();
  }
}

std::optional<SignInField> focused_field(const SignInForm& form) {
  const FocusStop stop = focused_entry(form);
  if (!stop.is_field()) return std::nullopt;
  return stop.as_field();
}

}  // namespace

// The limits are in bytes, since insert_form_text compares them with size(). For a callsign that
// is the same as characters, because its valid characters are ASCII.
std::size_t field_limit(SignInField field) {
  switch (field) {
    case SignInField::Email: return 320;
    case SignInField::Password: return 1024;
    case SignInField::Callsign: return 16;
    case SignInField::Code: return 1024;
    case SignInField::None: break;
  }
  return 0;
}

std::string_view mode_instruction_line(SignInMode mode) {
  switch (mode) {
    case SignInMode::SignIn: return "Enter your email and password.";
    case SignInMode::CreateAccount: return "Enter your email, callsign, and password.";
    case SignInMode::ForgotPassword: return "We'll email a code if the account exists.";
    case SignInMode::ResetPassword: return "Paste the code or the whole link.";
  }
  return "";
}

// Filters the text, then puts it at the caret or over a marked field, and finally reduces a pasted
// link to its code. With a button focused it does nothing and leaves the skip flag set.
void insert_form_text(SignInForm& form, std::string_view text) {
  const auto field = focused_field(form);
  if (!field) return;
  // The digit key that took a suggestion also arrives as text input; without this the 2 of "2
  // ace_2" would be added to the new callsign.
  if (form.skip_next_text_input) {
    form.skip_next_text_input = false;
    return;
  }
  const SignInField f = *field;
  const std::size_t limit = field_limit(f);
  std::string filtered;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = char_length(text.substr(i));
    const std::string_view one = text.substr(i, len);
    i += len;
    if (is_dropped_character(one)) continue;
    // Stops at the first character that does not fit instead of trying later, shorter ones, so the
    // kept text is an unbroken beginning and no character is split.
    if (filtered.size() + one.size() > limit) break;
    filtered += one;
  }
  std::string& value = mutable_field(form, f);
  std::size_t caret = 0;
  // Typing over a marked field replaces its whole text: "a" over "bob" leaves "a" with the caret
  // at 1.
  if (form.error_field == f) {
    value = filtered;
    caret = char_count(value);
  } else {
    caret = editing_caret(form, f);
    std::size_t at = byte_offset(value, caret);
    for (std::size_t i = 0; i < filtered.size();) {
      const std::size_t len = char_length(std::string_view(filtered).substr(i));
      // The limit now counts the existing text as well. A callsign of 15 characters takes just the
      // first letter of a pasted "abc".
      if (value.size() + len > limit) break;
      value.insert(at, filtered, i, len);
      // The offset advances in bytes and the caret in characters; mixing them up would misplace
      // text after the first multi-byte character.
      at += len;
      i += len;
      ++caret;
    }
  }
  form.error_field = SignInField::None;
  form.caret_field = f;
  form.caret = std::min(caret, char_count(value));
  drop_error_of_field(form, f);
  // Runs after every insert, so a link is recognised once it is complete in the field. The byte
  // limit has already been applied to the link, not just to the code in it. The caret then belongs
  // at the end of the shorter text.
  if (f == SignInField::Code) {
    std::string parsed = parse_pasted_code(form.code);
    if (parsed != form.code) {
      form.code = std::move(parsed);
      caret_to_end(form);
    }
  }
}

// Removes one whole character before or after the caret. Unlike typing, it does not treat a marked
// field as selected: the mark goes and a single character is deleted.
void delete_form_text(SignInForm& form, bool before_caret) {
  const auto field = focused_field(form);
  if (!field) return;
  const SignInField f = *field;
  form.error_field = SignInField::None;
  std::string& value = mutable_field(form, f);
  const std::size_t c = editing_caret(form, f);
  if (before_caret) {
    if (c > 0) {
      // Both offsets are found by walking characters. For an "n" followed by a two-byte letter,
      // caret 2 erases bytes 1 to 3 and leaves "n" with caret 1.
      const std::size_t from = byte_offset(value, c - 1);
      value.erase(from, byte_offset(value, c) - from);
      form.caret = c - 1;
      form.caret_field = f;
    }
    // Backspace dismisses the field's error even at the start of the text, where nothing is
    // erased; Delete does so only when it removed something.
    drop_error_of_field(form, f);
    return;
  }
  if (c < char_count(value)) {
    const std::size_t from = byte_offset(value, c);
    value.erase(from, char_length(std::string_view(value).substr(from)));
    form.caret_field = f;
    form.caret = c;
    drop_error_of_field(form, f);
  }
}

// Finds edits by comparing with the last text seen, so typing, deleting and taking a suggestion
// all count without reporting themselves. Each edit restarts the delay and voids the old answer.
void track_callsign_edit(CallsignCheckTracker& tracker, SignInForm& form, steady_clock::time_point now) {
  if (form.callsign == tracker.last_seen) return;
  tracker.last_seen = form.callsign;
  tracker.changed_at = now;
  tracker.last_answered.reset();
  form.callsign_availability = {};
  if (!is_valid_callsign(form.callsign)) {
    tracker.pending.reset();
  } else if (tracker.in_flight) {
    // While a request is out, the newest valid text waits here and replaces an older waiting one,
    // so quick typing does not build up a queue.
    tracker.pending = form.callsign;
  }
}

void apply_callsign_reply(CallsignCheckTracker& tracker, SignInForm& form, const account::CallsignCheckReply& reply) {
  const auto* answered = std::get_if<account::CallsignAnswered>(&reply);
  const std::string& text =
      answered != nullptr ? answered->availability.callsign : std::get<account::CallsignUnanswered>(reply).callsign;
  // Frees the single request slot; callsign_check_due sends nothing while it is taken.
  if (tracker.in_flight == text) tracker.in_flight.reset();
  // A text that got its reply is not sent again until it changes, so an
  // unchanged callsign never turns into a loop of requests.
  tracker.last_answered = text;
  // The player has typed on since the request, so the answer must not be shown for the new text.
  if (form.callsign != text) return;
  // An unanswered check leaves this at NotChecked, which the form draws as the plain rule without
  // claiming anything about the name.
  CallsignAvailabilityState state;
  if (answered != nullptr) {
    if (answered->availability.available) {
      state.state = CallsignAvailabilityState::State::Available;
    } else {
      state.state = CallsignAvailabilityState::State::Taken;
      state.suggestions = answered->availability.suggestions;
    }
  }
  form.callsign_availability = std::move(state);
}

// Lets a text through when no request is out, it is valid, it has rested for kCallsignCheckDelay
// and it has no reply yet. The caller must record it in in_flight after sending, or it would be
// due again on the next frame.
std::optional<std::string> callsign_check_due(CallsignCheckTracker& tracker, const SignInForm& form,
                                              steady_clock::time_point now) {
  if (tracker.in_flight || !is_valid_callsign(form.callsign)) return std::nullopt;
  if (now - tracker.changed_at < kCallsignCheckDelay) return std::nullopt;
  std::string candidate = tracker.pending ? std::move(*std::exchange(tracker.pending, std::nullopt)) : form.callsign;
  // The waiting text can be out of date if the callsign was edited after the previous reply. It is
  // already taken out of pending, so the next call uses the form's text instead.
  if (candidate != form.callsign) return std::nullopt;
  if (tracker.last_answered == candidate) return std::nullopt;
  return candidate;
}

namespace {

enum class PadAction { None, Activate, Back, TogglePassword, Submit, Previous, Next };

// Buttons without a menu meaning become None, which handle_event uses to leave an armed quit
// alone.
PadAction pad_action(std::uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadAction::Activate;
    case SDL_CONTROLLER_BUTTON_B: return PadAction::Back;
    case SDL_CONTROLLER_BUTTON_Y: return PadAction::TogglePassword;
    case SDL_CONTROLLER_BUTTON_START: return PadAction::Submit;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadAction::Previous;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadAction::Next;
    default: return PadAction::None;
  }
}

// Both reset modes lead to the same page, so the website opens on the task the player was already
// doing.
account::WebsiteAccountPage website_page(SignInMode mode) {
  switch (mode) {
    case SignInMode::SignIn: return account::WebsiteAccountPage::Login;
    case SignInMode::CreateAccount: return account::WebsiteAccountPage::Signup;
    case SignInMode::ForgotPassword:
    case SignInMode::ResetPassword: return account::WebsiteAccountPage::ForgotPassword;
  }
  return account::WebsiteAccountPage::Login;
}

constexpr std::string_view kExpiredFooter = "That took too long. Try again or sign in here.";
constexpr std::string_view kEscapeCancelFooter = "Sign in here, or try the browser again when you're ready.";
constexpr std::string_view kPadCancelFooter = "Browser sign-in cancelled. Sign in here instead.";
constexpr std::string_view kRetryNotice = "Trying your browser again\xe2\x80\xa6";
constexpr std::string_view kCopiedNotice = "Link copied.";
constexpr std::string_view kCopyFailedNotice =
    "Could not copy the link. Select the browser link again and try once more.";

// One run of the window, from the first frame to its outcome. It keeps a reference to the context,
// which must outlive it, and owns the client, the worker, the form and the browser state.
class SignInRun {
 public:
  SignInRun(AccountScreenContext& context, account::AccountApiClient client, account::CallsignWorker worker,
            SignInForm form)
      : context_(context), client_(std::move(client)), worker_(std::move(worker)), form_(std::move(form)) {
    const auto& config = context_.config;
    browser_config_ = account::BrowserSignInConfig{config.account_api_base_url, config.client_version,
                                                   config.protocol_version, config.lookup, config.test_transport};
    // The thread that opens the browser gets the sender and reports through it; browser_steps
    // reads the other end on the loop's thread, so the form needs no lock.
    auto [sender, receiver] = support::make_channel<account::BrowserChannelMessage>();
    browser_.sender = std::move(sender);
    browser_messages_ = std::move(receiver);
    tracker_.changed_at = now();
    // A prepared form can arrive with a focus index that does not fit its mode.
    clamp_focus(form_);
    // The line about the protected login is shown only with a store that is present and has not
    // been unreachable in this run.
    footer_ = std::string(sign_in_first_status(context_.store != nullptr && !context_.store->unreachable_this_run()));
  }

  SignInWindowOutcome run() {
    while (true) {
      context_.poll_pending_refreshes();
      // Edits are tracked before replies are applied, because tracking clears the availability and
      // the last answer that a reply sets. Replies come before the due check, so a freed slot can
      // be used in the same frame.
      track_callsign_edit(tracker_, form_, now());
      while (auto reply = worker_.replies.try_recv()) apply_callsign_reply(tracker_, form_, *reply);
      if (auto due = callsign_check_due(tracker_, form_, now())) {
        // The text is marked as in flight only once the worker has accepted it; otherwise the
        // tracker would wait for a reply that cannot come.
        if (worker_.requests.send(*due)) {
          tracker_.in_flight = std::move(*due);
          form_.callsign_availability = {CallsignAvailabilityState::State::Checking, {}};
        }
      }
      context_.show_window();
      if (auto ended = browser_steps()) return std::move(*ended);
      SDL_Event event;
      while (SDL_PollEvent(&event) != 0) {
        auto ended = handle_event(event);
        // SDL leaves the dropped string to the receiver to free. This comes after the handler has
        // read it and before the return, so an event that ends the run does not leak it.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
        if (ended) return std::move(*ended);
        // An event can shorten the order, for example by emptying the e-mail in ForgotPassword,
        // and the next event in the queue already relies on the index.
        clamp_focus(form_);
      }
      if (auto drawn = draw(); !drawn) return SignInWindowFailed{{AccountScreenError::Kind::Sdl, drawn.error()}};
      context_.present();
      context_.pause();
    }
  }

 private:
  steady_clock::time_point now() const { return context_.config.seams.steady_now(); }
  std::chrono::system_clock::time_point wall_now() const { return context_.config.seams.wall_now(); }

  // The hand-off steps keep the pending attempt in the form; they run on a
  // state that holds it for the length of the call.
  template <class Step>
  void with_browser_state(Step&& step) {
    // Until the values are moved back, the step has to read browser_ and not form_: a moved-from
    // optional still reports that it holds a value.
    browser_.pending_browser = std::move(form_.pending_browser);
    browser_.dismissed_browser_states = std::move(form_.dismissed_browser_states);
    step();
    form_.pending_browser = std::move(browser_.pending_browser);
    form_.dismissed_browser_states = std::move(browser_.dismissed_browser_states);
  }

  // Takes results first, then checks the expiry, then polls for a callback. A result that is
  // already in the channel thus wins over an expiry in the same frame.
  std::optional<SignInWindowOutcome> browser_steps() {
    while (auto message = browser_messages_.try_recv()) {
      if (auto* opened = std::get_if<account::BrowserOpenResult>(&*message)) {
        // The label is the state of the attempt the browser was opened for; a late report about an
        // earlier attempt is skipped.
        if (!form_.pending_browser || form_.pending_browser->attempt.state != opened->label) continue;
        if (opened->failure) {
          form_.pending_browser->open_failure = std::move(opened->failure);
        } else {
          // The browser did open, so the "Trying your browser again" notice has served its
          // purpose.
          form_.pending_browser->browser_notice.reset();
        }
        continue;
      }
      auto& callback = std::get<account::CallbackResult>(*message);
      if (!form_.pending_browser || form_.pending_browser->attempt.state != callback.attempt_state) continue;
      browser_.callback_watch_running = false;
      if (!callback.result) {
        // A failed exchange is shown in the same place as a failed opening, which also lets Enter
        // open the link again.
        form_.pending_browser->open_failure = std::move(callback.result.error());
        continue;
      }
      return finish_browser_sign_in(std::move(*callback.result));
    }
    if (form_.pending_browser && form_.pending_browser->attempt.expiry - wall_now() < std::chrono::seconds(1)) {
      // Less than a second left: it ends here, so "0:00 LEFT" is never shown.
      form_.pending_browser.reset();
      // Clears the remains of the ended attempt, as cancel_browser does, so that a later attempt
      // starts without an old callback or a running-watch flag.
      browser_.last_callback_url.reset();
      browser_.callback_watch_running = false;
      account::discard_stale_auth_callback_file(context_.config.lookup);
      footer_ = std::string(kExpiredFooter);
    }
    // Runs on every frame, including those without a pending attempt.
    with_browser_state([&] { account::poll_browser_callback(browser_config_, browser_, stderr); });
    return std::nullopt;
  }

  // A token that cannot be stored does not fail the sign-in: the account gets a notice and the
  // session goes on for this run. The e-mail comes from the gate memory, since the player may have
  // typed none here; the callsign stays unset.
  SignInWindowOutcome finish_browser_sign_in(account::AccountSessionTokens tokens) {
    account::SignedInAccount account;
    if (context_.store == nullptr) {
      account.storage_notice = std::string(account::kCredentialStorageUnavailable);
    } else if (auto stored = context_.store->store(tokens.refresh_token); !stored) {
      support::write_event_line(support::format_log_line(
          "", {{"native_refresh_token_store", "session_only"}, {"detail", stored.error().display()}}));
      account.storage_notice = std::string(account::kCredentialStorageUnavailable);
    }
    form_.pending_browser.reset();
    const auto memory = account::load_gate_memory(context_.config.lookup);
    // Moved only now, because the store above still needed the refresh token.
    account.tokens = std::move(tokens);
    account.email = memory.last_email;
    account::discard_stale_auth_callback_file(context_.config.lookup);
    return SignInWindowSignedIn{std::move(account), form_.pad_input};
  }

  void start_browser_sign_in() {
    auto started =
        account::start_browser_sign_in(browser_config_, context_.config.website_base_url, website_page(form_.mode));
    if (!started) {
      footer_ = started.error().display();
      return;
    }
    // The attempt must be in the form first, as open_browser takes its link and state from there.
    // A failed start leaves the form as it was and shows the reason in the footer.
    begin_browser_wait(form_, std::move(started->attempt), std::move(started->authorize_url));
    open_browser();
    footer_.clear();
  }

  // Needs a pending attempt. The result arrives later as a message; if the thread does not start,
  // no message will come, so the failure is written here.
  void open_browser() {
    auto& pending = *form_.pending_browser;
    if (!account::spawn_open_url_thread(pending.authorize_url, pending.attempt.state, browser_.sender)) {
      pending.open_failure = "failed to spawn thread";
    }
  }

  void cancel_browser(std::string_view footer) {
    cancel_browser_wait(form_);
    browser_.last_callback_url.reset();
    browser_.callback_watch_running = false;
    footer_ = std::string(footer);
    account::discard_stale_auth_callback_file(context_.config.lookup);
  }

  // Checks readiness itself because a focused Submit button and the pad's Start come here
  // directly. The request then blocks the loop, so no frame is drawn until it is answered.
  std::optional<SignInWindowOutcome> submit() {
    if (!sign_in_form_ready(form_)) return std::nullopt;
    auto result = dispatch_sign_in_action(client_, form_, context_.store, context_.config.lookup);
    if (auto account = sign_in_result_text(form_, footer_, std::move(result))) {
      return SignInWindowSignedIn{std::move(*account), form_.pad_input};
    }
    return std::nullopt;
  }

  void to_mode(SignInMode mode) {
    set_sign_in_mode(form_, mode);
    footer_ = std::string(mode_instruction_line(mode));
  }

  // Goes one step back: ResetPassword to ForgotPassword, that and CreateAccount to SignIn. In
  // SignIn the first call arms quitting and a second one ends the run, unless handle_event
  // disarmed it in between.
  std::optional<SignInWindowOutcome> back() {
    switch (form_.mode) {
      case SignInMode::SignIn:
        if (form_.quit_armed) return SignInWindowQuit{};
        form_.quit_armed = true;
        footer_ = std::string(mode_instruction_line(SignInMode::SignIn));
        break;
      case SignInMode::CreateAccount:
      case SignInMode::ForgotPassword: to_mode(SignInMode::SignIn); break;
      case SignInMode::ResetPassword: to_mode(SignInMode::ForgotPassword); break;
    }
    return std::nullopt;
  }

  std::optional<SignInWindowOutcome> activate_button(SignInButton button) {
    switch (button) {
      case SignInButton::Recover:
      case SignInButton::HaveCode:
      case SignInButton::ToSignIn:
      // The first four buttons share their numbers with the modes they open: Recover (0) gives
      // ForgotPassword (0) and ToCreateAccount (3) gives CreateAccount (3). Renumbering one enum
      // alone would open the wrong mode.
      case SignInButton::ToCreateAccount: to_mode(static_cast<SignInMode>(button)); break;
      case SignInButton::Submit: return submit();
      // Clears the error view, which brings the sign-up fields back. The password was forgotten
      // with the error, so with e-mail and callsign filled the focus lands on index 2, the
      // password.
      case SignInButton::RetrySignup: set_sign_in_mode(form_, SignInMode::CreateAccount); break;
    }
    return std::nullopt;
  }

  void move_focus(bool forward) {
    const std::size_t n = focus_order(form_).size();
    // Wraps at both ends. Adding n first keeps the unsigned value from going below zero: from 0 of
    // 5 stops, backwards gives (0 + 5 - 1) % 5 = 4.
    form_.focus = forward ? (form_.focus + 1) % n : (form_.focus + n - 1) % n;
  }

  void toggle_password() {
    // ForgotPassword has no password field, so a toggle there would silently change what a later
    // mode shows.
    if (form_.mode != SignInMode::ForgotPassword) form_.password_visible = !form_.password_visible;
  }

  std::optional<SignInWindowOutcome> pad(PadAction action) {
    switch (action) {
      case PadAction::Activate: {
        const FocusStop stop = focused_entry(form_);
        if (!stop.is_field()) return activate_button(stop.as_button());
        const auto order = focus_order(form_);
        if (form_.focus + 1 < order.size() && order[form_.focus + 1].is_field()) {
          ++form_.focus;
          return std::nullopt;
        }
        // Past the last field A acts as a submit, and submit itself turns away a form that is not
        // ready.
        return submit();
      }
      case PadAction::Back: return back();
      case PadAction::Next: move_focus(true); break;
      case PadAction::Previous: move_focus(false); break;
      case PadAction::TogglePassword: toggle_password(); break;
      case PadAction::Submit:
        // Start must not send a second sign-up while the first may have gone through, so it takes
        // the way to signing in.
        if (form_.error_view && form_.error_view->kind == FormErrorKind::SignupOutcomeUnknown) {
          to_mode(SignInMode::SignIn);
          return std::nullopt;
        }
        return submit();
      case PadAction::None: break;
    }
    return std::nullopt;
  }

  // Counts k from 1, and the caller has checked that the suggestion exists. The text is copied
  // before the availability is cleared, because clearing destroys the list it comes from.
  void take_suggestion(std::size_t k) {
    const auto& availability = form_.callsign_availability;
    form_.callsign = availability.suggestions[k - 1];
    form_.callsign_availability = {};
    form_.skip_next_text_input = true;
  }

  std::optional<SignInWindowOutcome> key(const SDL_Keysym& keysym) {
    const FocusStop stop = focused_entry(form_);
    switch (keysym.sym) {
      case SDLK_ESCAPE: return back();
      case SDLK_RETURN:
        if (!stop.is_field()) return activate_button(stop.as_button());
        // When the form is not ready, Enter on the last field leaves everything in place.
        if (advance_from_field(form_)) return submit();
        break;
      case SDLK_TAB: move_focus((keysym.mod & KMOD_SHIFT) == 0); break;
      case SDLK_DOWN: move_focus(true); break;
      case SDLK_UP: move_focus(false); break;
      case SDLK_LEFT: move_caret(form_, false); break;
      case SDLK_RIGHT: move_caret(form_, true); break;
      case SDLK_HOME:
        if (stop.is_field()) {
          // Like an arrow key, Home ends the marked state, so the next typed character is inserted
          // and does not replace the text.
          form_.error_field = SignInField::None;
          form_.caret_field = stop.as_field();
          form_.caret = 0;
        }
        break;
      case SDLK_END:
        if (stop.is_field()) caret_to_end(form_);
        break;
      case SDLK_BACKSPACE: delete_form_text(form_, true); break;
      case SDLK_DELETE: delete_form_text(form_, false); break;
      case SDLK_F2: toggle_password(); break;
      case SDLK_1:
      case SDLK_2:
      case SDLK_3: {
        const auto k = static_cast<std::size_t>(keysym.sym - SDLK_0);
        // Digits pick a suggestion only in the callsign field while its name is taken; elsewhere
        // they reach the field as ordinary text input.
        if (stop == FocusStop::field(SignInField::Callsign) &&
            form_.callsign_availability.state == CallsignAvailabilityState::State::Taken &&
            form_.callsign_availability.suggestions.size() >= k) {
          take_suggestion(k);
        }
        break;
      }
      case SDLK_b:
        // Inside a field B is a letter to type, so the shortcut works only from a button.
        if (!stop.is_field()) start_browser_sign_in();
        break;
      default: break;
    }
    return std::nullopt;
  }

  // The keys and buttons that act while the browser sign-in is pending.
  void browser_wait_input(std::optional<std::uint8_t> button, const SDL_Event& event, bool counted_key) {
    if (button == SDL_CONTROLLER_BUTTON_B) {
      cancel_browser(kPadCancelFooter);
      return;
    }
    // Leaves out the other pad buttons as well as key repeats; during the wait the pad can only
    // cancel.
    if (!counted_key) return;
    auto& pending = *form_.pending_browser;
    switch (event.key.keysym.sym) {
      case SDLK_ESCAPE: cancel_browser(kEscapeCancelFooter); break;
      case SDLK_RETURN:
        // Enter opens the same link of the same attempt again, and only after a failure. The old
        // failure is cleared before open_browser, which may set a new one.
        if (pending.open_failure) {
          pending.browser_notice = std::string(kRetryNotice);
          pending.open_failure.reset();
          open_browser();
        }
        break;
      case SDLK_c:
        pending.browser_notice =
            std::string(SDL_SetClipboardText(pending.authorize_url.c_str()) == 0 ? kCopiedNotice : kCopyFailedNotice);
        break;
      default: break;
    }
  }

  void drop_step(const SDL_Event& event) {
    if (event.type != SDL_DROPFILE && event.type != SDL_DROPTEXT) return;
    if (event.drop.file == nullptr) return;
    const std::string dropped(event.drop.file);
    // Files and other dropped text are ignored; only a string that starts with the seven
    // characters of the tavu scheme is treated as a sign-in callback.
    if (dropped.size() < 7 || dropped.compare(0, 7, "tavu://") != 0) return;
    with_browser_state([&] { account::handle_browser_callback_url(browser_config_, browser_, dropped); });
  }

  std::optional<SignInWindowOutcome> handle_event(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return SignInWindowQuit{};
    const auto button = input::handle_menu_controller_event(context_.devices, event);
    const PadAction action = button ? pad_action(*button) : PadAction::None;
    if (button) {
      form_.pad_input = true;
      // Back is left out because a second Back is what confirms quitting; a button without an
      // action does not cancel it either.
      if (action != PadAction::None && action != PadAction::Back) form_.quit_armed = false;
    }
    // Repeats do not count, so holding Escape arms quitting but does not confirm it.
    const bool counted_key = event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym != SDLK_UNKNOWN;
    if (counted_key) {
      form_.pad_input = false;
      if (event.key.keysym.sym != SDLK_ESCAPE) form_.quit_armed = false;
    }
    // While the browser is awaited the form beneath takes no input, but a dropped callback still
    // has to get through.
    if (form_.pending_browser) {
      browser_wait_input(button, event, counted_key);
      drop_step(event);
      return std::nullopt;
    }
    std::optional<SignInWindowOutcome> ended;
    if (button) {
      ended = pad(action);
    } else if (counted_key) {
      ended = key(event.key.keysym);
    } else if (event.type == SDL_TEXTINPUT) {
      insert_form_text(form_, event.text.text);
    }
    if (ended) return ended;
    drop_step(event);
    // Tracked after each event, so the delay runs from the edit itself and not from the next
    // frame.
    track_callsign_edit(tracker_, form_, now());
    return std::nullopt;
  }

  // The form is drawn first and the wait screen after it, on the same canvas, while an attempt is
  // pending.
  ui2d::DrawResult draw() {
    const auto items = draw_sign_in_form(form_, footer_);
    const std::uint32_t millis = context_.now_millis();
    if (auto drawn = draw_message_screen(context_.canvas, items, millis); !drawn) return drawn;
    if (!form_.pending_browser) return {};
    const auto progress = browser_wait_progress(form_.pending_browser->attempt, wall_now());
    return draw_browser_wait_screen(context_.canvas, progress.label, progress.fraction,
                                    form_.pending_browser->open_failure, form_.pending_browser->browser_notice);
  }

  AccountScreenContext& context_;
  account::AccountApiClient client_;
  account::CallsignWorker worker_;
  SignInForm form_;
  std::string footer_;
  CallsignCheckTracker tracker_;
  account::BrowserSignInConfig browser_config_;
  // Its pending attempt and dismissed states are filled only inside with_browser_state; between
  // those calls the form holds them.
  account::BrowserCallbackState browser_;
  support::Receiver<account::BrowserChannelMessage> browser_messages_;
};

}  // namespace

// Sets up the client and the worker before the loop starts; if either fails, the outcome is a
// failure and no frame is drawn.
SignInWindowOutcome run_sign_in_window(AccountScreenContext& context, std::optional<SignInForm> prepared) {
  const auto& config = context.config;
  auto client = account::new_account_api_client(config.account_api_base_url, config.client_version,
                                                config.protocol_version, std::string(account::kStartupDeviceLabel));
  if (!client) { return SignInWindowFailed{{AccountScreenError::Kind::AccountClient, client.error().display()}}; }
  // Set before the worker starts, so the client passed to it already has the transport.
  client->test_transport = config.test_transport;
  auto worker = account::start_callsign_worker(*client);
  if (!worker) return SignInWindowFailed{{AccountScreenError::Kind::AccountClient, "failed to spawn thread"}};
  SignInRun run(context, std::move(*client), std::move(*worker), prepared ? std::move(*prepared) : SignInForm{});
  return run.run();
}

}  // namespace tavu::account_ui
