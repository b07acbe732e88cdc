/*
 * Opens the store for the refresh token and registers the program for the sign-in URL scheme. The
 * two differ in how they fail: the first hands its error text to the caller, the second writes a
 * log line and returns normally.
 */
#include "client/account/account_startup.h"

#include <filesystem>
#include <system_error>

#include "client/platform/process_info.h"
#include "client/platform/refresh_token_store.h"
#include "client/platform/url_scheme.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::account {

std::expected<std::unique_ptr<platform::RefreshTokenStore>, std::string> open_refresh_token_store(
    const support::EnvLookup& lookup) {
  auto raw = support::env_os_text(lookup, "TAVU_CLIENT_TOKEN_STORAGE_APP_ID");
  // An unset variable skips this check and goes on as an empty optional, leaving the choice to the
  // namespace selection.
  if (raw && !support::is_valid_utf8(*raw)) return std::unexpected(std::string(kInvalidStorageNamespaceText));
  const auto ns = platform::select_token_storage_namespace(raw);
  if (!ns) return std::unexpected(std::string(kInvalidStorageNamespaceText));
  return platform::new_refresh_token_store(*ns);
}

void register_auth_url_protocol_or_report(const support::EnvLookup& lookup, std::FILE* err) {
  const auto exe = platform::current_executable_path();
  // A missing executable path is put into the same error form as a failed registration, so one
  // branch reports both.
  std::expected<void, std::string> registered =
      !exe ? std::unexpected("current executable path unavailable: " + exe.error())
           : platform::register_auth_url_protocol(*exe, lookup);
  if (!registered) {
    // Escaped so that the error text stays within the single log line.
    support::write_line(
        err, "native_auth_protocol_registration=failed detail=" + support::escape_log_value(registered.error()));
  }
}

}  // namespace tavu::account
