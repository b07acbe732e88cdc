#pragma once
// Sign-in for a live run: the refresh-token store, then the access token
// given to the run, or the account window with a start-up refresh when a
// token is stored. Happens once per run.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/account/startup_refresh.h"
#include "client/account_ui/account_window.h"
#include "client/platform/refresh_token_store.h"
#include "client/shell/launch_options.h"
#include "client/shell/run_error.h"
#include "support/env.h"

namespace tavu::shell {

using TokenStoreFactory = std::function<std::unique_ptr<platform::RefreshTokenStore>(platform::TokenStorageNamespace)>;

struct SignInHooks {
  TokenStoreFactory token_store;  // empty: the platform's store
  std::optional<account_ui::AccountLoopSeams> account_seams;
  std::shared_ptr<const account::AccountTestTransport> account_transport;
};

// What sign-in leaves for the rest of the run. Open start-up refreshes are
// waited for (briefly) when it is dropped, on every way out of the run.
class RunAccount {
 public:
  RunAccount() = default;
  RunAccount(RunAccount&&) = default;
  RunAccount& operator=(RunAccount&&) = delete;
  ~RunAccount();

  std::unique_ptr<platform::RefreshTokenStore> store;
  std::vector<account::PendingStartupRefresh> pending;
};

enum class SignInOutcome : bool { SignedIn, Quit };

// `logs_folder` is where the account window's input log goes. On SignedIn
// the configuration carries the access token.
std::expected<SignInOutcome, RunError> sign_in_for_run(RunConfig& config, RunAccount& account,
                                                       const support::EnvLookup& lookup,
                                                       const std::optional<std::filesystem::path>& logs_folder,
                                                       const SignInHooks& hooks);

// "client_auth_status access_token_present={} access_token_source={}
// token_storage={} native_session_present={}".
std::string client_auth_status_line(bool access_token_present, bool supplied, bool native_session_present);

}  // namespace tavu::shell
