#pragma once
// The account workers: the start-up refresh of a stored refresh token and
// the callsign availability check. Workers are detached threads that send
// over unbounded channels; all storing and clearing of the refresh token
// happens on the main thread, here in `persist_refresh_token` and the late
// paths, which only ever replace the token the refresh was started with.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/account/account_api.h"
#include "client/account/gate_memory.h"
#include "client/account/signed_in_account.h"
#include "client/platform/refresh_token_store.h"
#include "client/platform/target.h"
#include "support/channel.h"
#include "support/secret_text.h"

namespace tavu::account {

struct StartupRefreshRefreshed {
  NativeRefreshedAccount account;
};
struct StartupRefreshRejected {
  std::string code;
};
struct StartupRefreshTransient {
  std::string text;
};
using StartupRefreshOutcome = std::variant<StartupRefreshRefreshed, StartupRefreshRejected, StartupRefreshTransient>;

struct StartupRefreshSignedIn {
  SignedInAccount account;
};
using StartupRefreshResult = std::variant<StartupRefreshSignedIn, StartupRefreshRejected, StartupRefreshTransient>;

// The refusals that settle the stored token for good.
bool is_terminal_refresh_code(std::string_view code);

struct StartupRefreshReceiver {
  std::mutex mutex;
  support::Receiver<StartupRefreshOutcome> receiver;
};

struct PendingStartupRefresh {
  std::string last_email;
  std::string last_callsign;
  std::chrono::steady_clock::time_point started_at;
  std::shared_ptr<StartupRefreshReceiver> receiver;
  // The token the worker sent: a late outcome applies only while the store
  // still holds it.
  SecretText sent_token;
  // Set once the player signed out or signed in again after leaving this
  // refresh: its late outcome then belongs to a session nobody uses and
  // never touches the store, even when the store cannot be read to tell.
  bool superseded = false;
};

// Device label of the start-up worker's client.
inline constexpr std::string_view kStartupDeviceLabel = platform::kDeviceLabel;

PendingStartupRefresh start_startup_refresh_worker(std::string_view account_api_base_url, const GateMemory& memory,
                                                   SecretText refresh_token, std::string_view client_version,
                                                   std::string_view protocol_version,
                                                   std::shared_ptr<const AccountTestTransport> test_transport = {});

void startup_refresh_worker(support::Sender<StartupRefreshOutcome> sender, SecretText refresh_token,
                            AccountResult<AccountApiClient> client);

// Classifies a refresh answer.
StartupRefreshOutcome classify_startup_refresh(AccountResult<NativeRefreshedAccount> answer);

StartupRefreshResult persist_refresh_token(StartupRefreshOutcome outcome, const platform::RefreshTokenStore* store,
                                           std::string_view email, std::string_view callsign, std::FILE* err = stderr);

std::string startup_refresh_status_text(const StartupRefreshResult& result);

// One abandoned refresh: true to keep waiting for it.
bool apply_late_startup_refresh_result(const platform::RefreshTokenStore* store, const PendingStartupRefresh& entry,
                                       std::FILE* err = stderr);

// The player signed out or signed in again: no refresh left earlier may
// store or clear the token any more.
void supersede_abandoned_startup_refreshes(std::vector<PendingStartupRefresh>& list);

// Keeps exactly the entries still waiting, in order.
void poll_abandoned_startup_refreshes(std::vector<PendingStartupRefresh>& list,
                                      const platform::RefreshTokenStore* store, std::FILE* err = stderr);

// At exit: waits for each entry's outcome until `limit` after its start,
// applies it, and drops whatever has not come by then. A token the service
// already rotated would otherwise be lost, and the next start's refresh with
// the old one would look like reuse.
inline constexpr std::chrono::seconds kStartupRefreshDrainLimit{9};
void drain_pending_startup_refreshes(std::vector<PendingStartupRefresh>& list, const platform::RefreshTokenStore* store,
                                     std::chrono::steady_clock::duration limit = kStartupRefreshDrainLimit,
                                     std::FILE* err = stderr);

// ---- callsign availability

struct CallsignAnswered {
  CallsignAvailability availability;
};
struct CallsignUnanswered {
  std::string callsign;
};
using CallsignCheckReply = std::variant<CallsignAnswered, CallsignUnanswered>;

// Lets a worker sleep until its channel has news.
class WaitableWaker final : public support::ChannelWaker {
 public:
  void wake() noexcept override;
  // Returns once woken after `seen` (the count last returned).
  std::uint64_t wait(std::uint64_t seen);
  std::uint64_t count();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

void callsign_availability_worker(support::Receiver<std::string> requests, std::shared_ptr<WaitableWaker> waker,
                                  support::Sender<CallsignCheckReply> replies, AccountApiClient client);

struct CallsignWorker {
  support::Sender<std::string> requests;
  support::Receiver<CallsignCheckReply> replies;
};

// Channels and a detached worker; the worker ends once `requests` and every
// copy of it are gone. Nothing when no thread could be started.
std::optional<CallsignWorker> start_callsign_worker(AccountApiClient client);

}  // namespace tavu::account
