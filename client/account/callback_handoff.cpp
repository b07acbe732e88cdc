/*
 * Carries the browser's answer from the copy of the client that receives it to the one that waits
 * for it, using one small file as the meeting point. The receiving side parses the URL before
 * writing it. The waiting side polls, compares the URL's state with the pending attempt and starts
 * a detached worker for the exchange. BrowserCallbackState is changed only by the polling and
 * cancelling calls; workers get copies and answer through the sender. An attempt must be started
 * before a callback can match, and a cancelled one is remembered so its late answer can be cleared
 * away.
 */
#include "client/account/callback_handoff.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "client/platform/user_folders.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::account {

namespace fs = std::filesystem;

namespace {

// The direct URL: set, valid Unicode and not blank.
std::optional<std::string> env_callback_url(const support::EnvLookup& lookup) {
  auto value = support::env_text(lookup, "TAVU_CLIENT_AUTH_CALLBACK_URL");
  if (!value || support::is_blank(*value)) return std::nullopt;
  return value;
}

// Looser than env_callback_url: a blank value counts here. With the variable set to spaces,
// polling falls through to the file, yet the file is not removed.
bool env_callback_url_holds_text(const support::EnvLookup& lookup) {
  return support::env_text(lookup, "TAVU_CLIENT_AUTH_CALLBACK_URL").has_value();
}

void remove_ignoring_errors(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::optional<fs::path> native_auth_callback_file_path(const support::EnvLookup& lookup) {
  if (auto value = support::env_text(lookup, "TAVU_CLIENT_AUTH_CALLBACK_FILE"); value && !support::is_blank(*value)) {
    return fs::path(std::string(support::trim_unicode_white_space(*value)));
  }
  auto folder = platform::per_user_data_folder(lookup);
  if (!folder) return std::nullopt;
  return *folder / "TAVU" / kAuthCallbackFileName;
}

void discard_stale_auth_callback_file(const support::EnvLookup& lookup) {
  if (env_callback_url_holds_text(lookup)) return;
  if (auto path = native_auth_callback_file_path(lookup)) remove_ignoring_errors(*path);
}

bool is_auth_callback_argument(std::string_view argument) { return parse_auth_callback_url(argument).has_value(); }

std::expected<fs::path, std::string> store_auth_callback_url(std::string_view url, const support::EnvLookup& lookup) {
  // Checked before parsing, with the same limit the reader uses: 4096 bytes pass, 4097 are
  // refused.
  if (url.size() > kMaxAuthCallbackBytes) {
    return std::unexpected(fmt::format("callback URL is longer than {} bytes", kMaxAuthCallbackBytes));
  }
  if (auto parsed = parse_auth_callback_url(url); !parsed) return std::unexpected(parsed.error().display());
  auto path = native_auth_callback_file_path(lookup);
  if (!path) return std::unexpected(std::string("native auth callback file path is unavailable"));
  // A configured path such as "/tmp/cb/" has no file name, so it is reported as a directory before
  // anything is written.
  if (path->filename().empty()) {
    return std::unexpected(fmt::format("failed to replace {}: {}", path->string(), support::os_error_text(EISDIR)));
  }
  auto written = support::atomic_replace(*path, url);
  if (!written && written.error().kind == support::FsError::Kind::Replace) {
    // Some file systems refuse to rename over a file: once more without it.
    const std::string first = written.error().detail;
    // The first failure's detail was copied out above because the second attempt overwrites
    // `written`; the message needs both.
    remove_ignoring_errors(*path);
    written = support::atomic_replace(*path, url);
    if (!written) {
      return std::unexpected(fmt::format("failed to replace {}: {}; retry after removing old callback failed: {}",
                                         path->string(), first, written.error().detail));
    }
  }
  if (!written) return std::unexpected(written.error().display());
  return *path;
}

std::expected<std::optional<std::string>, std::string> read_auth_callback_file(const fs::path& path) {
  // Not through a link, and never waiting on a FIFO or a device.
  auto text =
      support::read_capped_file(path, kMaxAuthCallbackBytes, {.refuse_links = true, .expected_size = std::nullopt});
  if (!text) {
    const int e = text.error().os_error;
    // The normal case while the player is still in the browser, so it is a success holding no text
    // and not an error.
    if (e == ENOENT) return std::optional<std::string>{};
    if (e == EFBIG) return std::unexpected(fmt::format("file is longer than {} bytes", kMaxAuthCallbackBytes));
    return std::unexpected(text.error().display());
  }
  if (!support::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<PendingBrowserSignIn, NativeAuthError> start_browser_sign_in(const BrowserSignInConfig& config,
                                                                           std::string_view website_base_url,
                                                                           WebsiteAccountPage page) {
  // A callback left by an earlier attempt would otherwise greet the new one.
  discard_stale_auth_callback_file(config.lookup);
  auto begun = begin_browser_sign_in(website_base_url, page, config.client_version, config.protocol_version);
  if (!begun) return support::forward_error(begun);
  return PendingBrowserSignIn{std::move(begun->first), std::move(begun->second), std::nullopt, std::nullopt};
}

bool cancel_browser_sign_in(BrowserCallbackState& state) {
  if (!state.pending_browser) return false;
  // The state must be saved before the reset below destroys the attempt.
  state.dismissed_browser_states.push_back(state.pending_browser->attempt.state);
  state.pending_browser.reset();
  return true;
}

void handle_browser_callback_url(const BrowserSignInConfig& config, BrowserCallbackState& state,
                                 std::string_view callback_url) {
  auto parsed = parse_auth_callback_url(callback_url);
  if (!state.pending_browser) {
    // The answer to an attempt the player cancelled is of no use to anyone.
    if (parsed) {
      for (const auto& dismissed : state.dismissed_browser_states) {
        if (dismissed == parsed->state) {
          // Without this the same late answer would be read again on every pass. A callback
          // matching no dismissed state leaves the file alone.
          discard_stale_auth_callback_file(config.lookup);
          break;
        }
      }
    }
    return;
  }
  if (state.callback_watch_running) return;
  // The file stays in place after its URL is handed over, so later passes present the same URL
  // again. Comparing it here keeps a one-time code from being sent twice once the running flag is
  // cleared.
  if (state.last_callback_url && state.last_callback_url->expose() == callback_url) return;
  auto& pending = *state.pending_browser;
  if (!parsed) {
    pending.open_failure = parsed.error().display();
    return;
  }
  // Checked before a worker starts, so a foreign answer costs no exchange. The attempt stays
  // pending, and a later callback with the right state can still complete it.
  if (parsed->state != pending.attempt.state) {
    pending.open_failure = std::string(kForeignCallbackText);
    return;
  }
  state.last_callback_url = SecretText(std::string(callback_url));
  state.callback_watch_running = true;
  try {
    // std::thread copies each argument, so the detached worker holds no reference to `state` or
    // `pending`, which the window may reset meanwhile.
    std::thread(browser_callback_thread_main, config, SecretText(std::string(callback_url)), pending.attempt,
                pending.attempt.state, state.sender)
        .detach();
  } catch (const std::system_error&) {
    // No thread: the attempt goes on waiting and the player can try again.
    state.callback_watch_running = false;
    // Must be cleared with the flag, or the comparison above would drop the same URL on the next
    // pass.
    state.last_callback_url.reset();
    pending.open_failure = "failed to spawn thread";
  }
}

void poll_browser_callback(const BrowserSignInConfig& config, BrowserCallbackState& state, std::FILE* err) {
  if (auto url = env_callback_url(config.lookup)) {
    handle_browser_callback_url(config, state, *url);
    return;
  }
  const auto path = native_auth_callback_file_path(config.lookup);
  if (!path) return;
  auto text = read_auth_callback_file(*path);
  if (!text) {
    // Left in place, an unreadable file would end every later start the
    // same way: say so once, remove it, and go on waiting.
    if (!state.unreadable_file_reported) {
      state.unreadable_file_reported = true;
      support::write_line(
          err, "native_auth_callback_file=unreadable detail=" +
                   support::escape_log_value(
                       fmt::format("FAILED TO READ NATIVE AUTH CALLBACK FILE {}: {}", path->string(), text.error())));
    }
    // A nonblank variable has already returned above, so this spares the file only when the
    // variable is set but blank.
    if (!env_callback_url_holds_text(config.lookup)) remove_ignoring_errors(*path);
    return;
  }
  if (!*text) return;
  // Tolerates a trailing newline in the file. The view points into `text`, which outlives the
  // call; the handler copies what it keeps.
  const std::string_view trimmed = support::trim_unicode_white_space(**text);
  if (!trimmed.empty()) handle_browser_callback_url(config, state, trimmed);
}

// The clock is read on the worker, so expiry is judged when the exchange begins, not when the URL
// was found.
void browser_callback_thread_main(BrowserSignInConfig config, SecretText callback_url, BrowserSignInAttempt attempt,
                                  std::string attempt_state, support::Sender<BrowserChannelMessage> sender) {
  auto result =
      complete_browser_sign_in(config.account_api_base_url, callback_url.expose(), attempt, config.client_version,
                               config.protocol_version, WallClock::now(), config.test_transport.get());
  // Success and failure both travel in this message, labelled with the state so the receiver can
  // tell which attempt it belongs to.
  sender.send(CallbackResult{std::move(attempt_state), std::move(result)});
}

void open_url_worker(std::string url, std::string attempt_state, support::Sender<BrowserChannelMessage> sender) {
  auto opened = open_url_in_browser(url);
  std::optional<std::string> failure;
  if (!opened) failure = opened.error().display();
  sender.send(BrowserOpenResult{std::move(attempt_state), std::move(failure)});
}

// When this returns false no worker exists and no message will arrive, so the return value is the
// only sign of the failure.
bool spawn_open_url_thread(std::string url, std::string attempt_state, support::Sender<BrowserChannelMessage> sender) {
  try {
    std::thread(open_url_worker, std::move(url), std::move(attempt_state), std::move(sender)).detach();
    return true;
  } catch (const std::system_error&) { return false; }
}

}  // namespace tavu::account
