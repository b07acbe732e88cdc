#pragma once
// The callback hand-off of a browser sign-in: the second copy of the client,
// started by the desktop for a tavu://auth/callback URL, writes the URL into
// a private per-user file; the running sign-in window looks for it on every
// pass, matches it with its pending attempt and runs the code exchange on a
// worker thread. Workers report over one channel and never touch the
// window's state.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/account/account_api.h"
#include "client/account/browser_sign_in.h"
#include "support/channel.h"
#include "support/env.h"
#include "support/secret_text.h"

namespace tavu::account {

inline constexpr std::string_view kAuthCallbackFileName = "native-auth-callback.url";
// A callback URL is a few hundred bytes; anything longer is not one.
inline constexpr std::size_t kMaxAuthCallbackBytes = 4096;
inline constexpr std::string_view kForeignCallbackText =
    "This browser response belongs to a different sign-in attempt.";

// TAVU_CLIENT_AUTH_CALLBACK_FILE (trimmed) when set and not blank; else
// "TAVU/native-auth-callback.url" in the per-user data folder; else nothing.
std::optional<std::filesystem::path> native_auth_callback_file_path(const support::EnvLookup& lookup);

// Removes the hand-off file, ignoring every error; does nothing while
// TAVU_CLIENT_AUTH_CALLBACK_URL holds any valid text (the file is then not
// this run's to remove).
void discard_stale_auth_callback_file(const support::EnvLookup& lookup);

// Whether a command-line argument is a callback for the hand-off: a text the
// callback parser accepts. A refusal from the browser (an "error" pair) is
// none: any web page can start the client with one.
bool is_auth_callback_argument(std::string_view argument);

// The second copy's work: refuses a URL the callback parser refuses (its
// text) or one longer than 4096 bytes, then replaces the hand-off file with
// the URL byte for byte (folder 0700, file 0600). The path on success, the
// failure text otherwise (never quoting the URL).
std::expected<std::filesystem::path, std::string> store_auth_callback_url(std::string_view url,
                                                                          const support::EnvLookup& lookup);

// The file's text when it is a regular file (not followed through a link),
// at most 4096 bytes of UTF-8; nothing when it does not exist. Never blocks.
std::expected<std::optional<std::string>, std::string> read_auth_callback_file(const std::filesystem::path& path);

// ---- the sign-in window's side

struct PendingBrowserSignIn {
  BrowserSignInAttempt attempt;
  std::string authorize_url;
  std::optional<std::string> open_failure;  // the browser or the callback failed; Enter retries
  std::optional<std::string> browser_notice;
  bool operator==(const PendingBrowserSignIn&) const = default;
};

struct BrowserOpenResult {
  std::string label;  // the attempt's state
  std::optional<std::string> failure;
};

struct CallbackResult {
  std::string attempt_state;
  std::expected<AccountSessionTokens, std::string> result;
};

using BrowserChannelMessage = std::variant<BrowserOpenResult, CallbackResult>;

// What the browser road needs of the run; copied into each worker.
struct BrowserSignInConfig {
  std::string account_api_base_url;  // also the base of the code exchange
  std::string client_version;        // as built, "0.3.2"
  std::string protocol_version;      // "10"
  support::EnvLookup lookup;
  std::shared_ptr<const AccountTestTransport> test_transport{};  // tests only
};

struct BrowserCallbackState {
  std::optional<PendingBrowserSignIn> pending_browser;
  std::vector<std::string> dismissed_browser_states;
  std::optional<SecretText> last_callback_url;  // the URL last handed to an exchange
  bool callback_watch_running = false;
  bool unreadable_file_reported = false;
  support::Sender<BrowserChannelMessage> sender;
};

// Discards a hand-off file left from before, then makes a fresh attempt and
// its authorize URL.
std::expected<PendingBrowserSignIn, NativeAuthError> start_browser_sign_in(const BrowserSignInConfig& config,
                                                                           std::string_view website_base_url,
                                                                           WebsiteAccountPage page);

// Takes the pending attempt out, remembering its state as dismissed; false
// when none was pending.
bool cancel_browser_sign_in(BrowserCallbackState& state);

// Matches one callback URL with the pending attempt and starts at most one
// exchange per attempt.
void handle_browser_callback_url(const BrowserSignInConfig& config, BrowserCallbackState& state,
                                 std::string_view callback_url);

// One pass of the window's loop: the environment URL, else the hand-off
// file. An unreadable file is reported once on `err`, removed, and counts as
// no callback.
void poll_browser_callback(const BrowserSignInConfig& config, BrowserCallbackState& state, std::FILE* err = stderr);

// Worker bodies; each sends one message, dropped when the window is gone.
void browser_callback_thread_main(BrowserSignInConfig config, SecretText callback_url, BrowserSignInAttempt attempt,
                                  std::string attempt_state, support::Sender<BrowserChannelMessage> sender);
void open_url_worker(std::string url, std::string attempt_state, support::Sender<BrowserChannelMessage> sender);

// Starts `open_url_worker` on a detached thread; false when no thread could
// be started.
bool spawn_open_url_thread(std::string url, std::string attempt_state, support::Sender<BrowserChannelMessage> sender);

}  // namespace tavu::account
