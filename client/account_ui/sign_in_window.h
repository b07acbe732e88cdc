#pragma once
// The sign-in window: the form's loop on the account window. Keyboard and
// game controller, text editing with the field limits, the callsign
// availability check on a worker, the form's submission, and browser
// sign-in with its waiting panel.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/account/startup_refresh.h"
#include "client/account_ui/account_window.h"
#include "client/account_ui/sign_in_form.h"

namespace tavu::account_ui {

struct SignInWindowQuit {};
struct SignInWindowFailed {
  AccountScreenError error;
};
struct SignInWindowSignedIn {
  account::SignedInAccount account;
  bool pad_input = false;
};
using SignInWindowOutcome = std::variant<SignInWindowQuit, SignInWindowFailed, SignInWindowSignedIn>;

// The callsign check's bookkeeping: one request at a time, sent 400 ms after
// the last change, and never again for a text already answered.
struct CallsignCheckTracker {
  std::string last_seen;
  std::optional<std::string> in_flight;
  std::optional<std::string> pending;
  // The text of the last reply; cleared by any change of the text.
  std::optional<std::string> last_answered;
  std::chrono::steady_clock::time_point changed_at{};
};

inline constexpr std::chrono::milliseconds kCallsignCheckDelay{400};

void track_callsign_edit(CallsignCheckTracker& tracker, SignInForm& form, std::chrono::steady_clock::time_point now);
void apply_callsign_reply(CallsignCheckTracker& tracker, SignInForm& form, const account::CallsignCheckReply& reply);
// The text to send now, if the sending rule allows one; takes `pending`.
std::optional<std::string> callsign_check_due(CallsignCheckTracker& tracker, const SignInForm& form,
                                              std::chrono::steady_clock::time_point now);

// Byte limits of the four fields.
std::size_t field_limit(SignInField field);

// A text-input event on the focused field: control characters dropped, the
// field's limit kept, a marked field replaced.
void insert_form_text(SignInForm& form, std::string_view text);
// Backspace (before the caret) or Delete (at the caret).
void delete_form_text(SignInForm& form, bool before_caret);

std::string_view mode_instruction_line(SignInMode mode);

SignInWindowOutcome run_sign_in_window(AccountScreenContext& context, std::optional<SignInForm> prepared);

}  // namespace tavu::account_ui
