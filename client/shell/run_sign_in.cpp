/*
 * Gets the run an access token, either the one already in the config or one obtained through the
 * account window. The token storage is chosen first, and its store is kept in the caller's
 * RunAccount, along with refreshes still pending. That object must outlive sign-in, since its
 * destructor finishes those refreshes.
 */
#include "client/shell/run_sign_in.h"

#include <fmt/format.h>

#include <variant>

#include "client/account/account_api.h"
#include "client/account/account_startup.h"
#include "client/account/gate_memory.h"
#include "client/platform/refresh_token_store.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

// The body runs before the members are destroyed, so the store is still there for the pending
// refreshes.
RunAccount::~RunAccount() {
  if (!pending.empty()) account::drain_pending_startup_refreshes(pending, store.get());
}

// Reports the token's presence as 1 or 0 and leaves its text out of the log.
std::string client_auth_status_line(bool access_token_present, bool supplied, bool native_session_present) {
  return fmt::format(
      "client_auth_status access_token_present={} access_token_source={} token_storage={} native_session_present={}",
      access_token_present ? 1 : 0, supplied ? "supplied" : "native",
      platform::token_storage_kind_text(platform::current_token_storage_kind()), native_session_present ? 1 : 0);
}

std::expected<SignInOutcome, RunError> sign_in_for_run(RunConfig& config, RunAccount& account,
                                                       const support::EnvLookup& lookup,
                                                       const std::optional<std::filesystem::path>& logs_folder,
                                                       const SignInHooks& hooks) {
  const auto raw = support::env_os_text(lookup, "TAVU_CLIENT_TOKEN_STORAGE_APP_ID");
  // Checked before the namespace is selected, so malformed bytes end in the same error as a
  // rejected name. An unset variable passes through as empty.
  if (raw && !support::is_valid_utf8(*raw))
    return std::unexpected(RunError{RunError::Kind::AccountClient, std::string(account::kInvalidStorageNamespaceText)});
  const auto ns = platform::select_token_storage_namespace(raw);
  if (!ns)
    return std::unexpected(RunError{RunError::Kind::AccountClient, std::string(account::kInvalidStorageNamespaceText)});
  account.store = hooks.token_store ? hooks.token_store(*ns) : platform::new_refresh_token_store(*ns);
  // Loaded in every case: a stored session is kept in step even when the
  // run was given its own access token.
  auto stored = platform::load_stored_refresh_token(*account.store);

  // A supplied token returns from here, so no window opens.
  if (config.access_token) {
    const auto tokens = account::local_session_tokens(*config.access_token);
    support::write_event_line(client_auth_status_line(!tokens.access_token.empty(), true, false));
    return SignInOutcome::SignedIn;
  }

  auto window = account_ui::account_window_config(config.website_base_url, config.account_api_base_url);
  window.lookup = lookup;
  window.logs_folder = logs_folder;
  if (hooks.account_seams) window.seams = *hooks.account_seams;
  window.test_transport = hooks.account_transport;
  // Without a stored token the window starts by asking for a sign-in. With one, it starts on a
  // refresh already under way, and the stored token is moved into that worker.
  account_ui::AccountWindowState start = account_ui::SignInNeeded{};
  if (stored) {
    start = account_ui::Refreshing{account::start_startup_refresh_worker(
        window.account_api_base_url, account::load_gate_memory(lookup), std::move(*stored), window.client_version,
        window.protocol_version, hooks.account_transport)};
  }
  auto outcome = account_ui::run_account_window(window, account.store.get(), std::move(start), account.pending);
  // Closing the window is an outcome and not an error; the config is left without a token.
  if (std::holds_alternative<account_ui::AccountWindowQuit>(outcome)) return SignInOutcome::Quit;
  if (const auto* failed = std::get_if<account_ui::AccountWindowFailed>(&outcome)) {
    // The kind picks the prefix of the printed text: "SDL client error: " or "account client
    // error: ".
    const auto kind = failed->error.kind == account_ui::AccountScreenError::Kind::Sdl ? RunError::Kind::Sdl
                                                                                      : RunError::Kind::AccountClient;
    return std::unexpected(RunError{kind, failed->error.text});
  }
  // Quit and failure have returned above; std::get would throw on anything but a play outcome.
  auto& play = std::get<account_ui::AccountWindowPlay>(outcome);
  // Stored where a supplied token would be, so both paths leave it in the same field.
  config.access_token = play.account.tokens.access_token;
  support::write_event_line(client_auth_status_line(!play.account.tokens.access_token.empty(), false, true));
  return SignInOutcome::SignedIn;
}

}  // namespace tavu::shell
