/*
 * Runs token refreshes and callsign checks on detached threads and hands their results back
 * through channels. A refresh answer becomes a refreshed, rejected or transient outcome, and
 * persist_refresh_token then stores the new token, clears the old one or leaves the store alone.
 * Outcomes that arrive after the window stopped waiting go through the poll or drain function,
 * which first checks that they still concern the stored token. The callsign worker takes one
 * request at a time and sleeps on a WaitableWaker while its queue is empty.
 */
#include "client/account/startup_refresh.h"

#include <array>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "support/log.h"
#include "support/text.h"

namespace tavu::account {

namespace {

constexpr std::array<std::string_view, 5> kTerminalCodes = {"refresh_expired", "refresh_revoked", "account_disabled",
                                                            "email_unconfirmed", "refresh_reuse_detected"};

// Whether the store still holds the token a refresh was started with. A
// store that cannot be read counts as unchanged.
bool store_still_holds(const platform::RefreshTokenStore* store, const SecretText& sent) {
  // With no store there is nothing to overwrite, as persist_refresh_token then touches no storage.
  if (store == nullptr) return true;
  auto loaded = store->load();
  if (!loaded) return true;
  // A store that was read but holds no token counts as changed, so a late refresh cannot bring
  // back a token that was removed.
  return *loaded && **loaded == sent;
}

}  // namespace

bool is_terminal_refresh_code(std::string_view code) {
  for (auto terminal : kTerminalCodes) {
    if (code == terminal) return true;
  }
  return false;
}

StartupRefreshOutcome classify_startup_refresh(AccountResult<NativeRefreshedAccount> answer) {
  if (answer) return StartupRefreshRefreshed{std::move(*answer)};
  if (const auto* rejected = std::get_if<Rejected>(&answer.error())) {
    // Only the listed codes lead to clearing the stored token. Any other rejection falls through
    // to transient, which keeps it.
    if (is_terminal_refresh_code(rejected->code)) return StartupRefreshRejected{rejected->code};
  }
  return StartupRefreshTransient{describe_account_api_error(answer.error())};
}

void startup_refresh_worker(support::Sender<StartupRefreshOutcome> sender, SecretText refresh_token,
                            AccountResult<AccountApiClient> client) {
  // A client that could not be built still produces an outcome, so the receiver gets an error text
  // and not just a closed channel.
  StartupRefreshOutcome outcome = client ? classify_startup_refresh(refresh_session(*client, refresh_token))
                                         : StartupRefreshTransient{describe_account_api_error(client.error())};
  sender.send(std::move(outcome));
}

PendingStartupRefresh start_startup_refresh_worker(std::string_view account_api_base_url, const GateMemory& memory,
                                                   SecretText refresh_token, std::string_view client_version,
                                                   std::string_view protocol_version,
                                                   std::shared_ptr<const AccountTestTransport> test_transport) {
  auto [sender, receiver] = support::make_channel<StartupRefreshOutcome>();
  auto client = new_account_api_client(account_api_base_url, client_version, std::string(protocol_version),
                                       std::string(kStartupDeviceLabel));
  if (client) client->test_transport = std::move(test_transport);
  PendingStartupRefresh pending;
  // This copy must be made before the token is moved into the thread below; late outcomes are
  // compared with it.
  pending.sent_token = refresh_token;
  try {
    std::thread(startup_refresh_worker, std::move(sender), std::move(refresh_token), std::move(client)).detach();
  } catch (const std::system_error&) {
    // No worker: the channel's only sender is gone with the thread object,
    // so the window finds the refresh over and asks for a sign-in.
  }
  pending.started_at = std::chrono::steady_clock::now();
  // Shared, so copies of the pending record read from one receiver, guarded by its mutex.
  pending.receiver = std::make_shared<StartupRefreshReceiver>();
  pending.receiver->receiver = std::move(receiver);
  pending.last_email = memory.last_email;
  pending.last_callsign = memory.last_callsign;
  return pending;
}

StartupRefreshResult persist_refresh_token(StartupRefreshOutcome outcome, const platform::RefreshTokenStore* store,
                                           std::string_view email, std::string_view callsign, std::FILE* err) {
  if (auto* refreshed = std::get_if<StartupRefreshRefreshed>(&outcome)) {
    SignedInAccount account;
    account.tokens = refreshed_session_tokens(refreshed->account);
    if (store != nullptr) {
      // A failed store does not fail the sign-in: the new tokens stay in the account record and
      // storage_notice tells the screens about it.
      if (auto stored = store->store(account.tokens.refresh_token); !stored) {
        support::write_line(err, "native_refresh_token_store=session_only detail=" +
                                     support::escape_log_value(stored.error().display()));
        account.storage_notice = std::string(kCredentialStorageUnavailable);
      }
    } else {
      account.storage_notice = std::string(kCredentialStorageUnavailable);
    }
    account.email = std::string(email);
    // The optional is set even for an empty callsign, so readers must test for empty text as well
    // as for a missing value.
    account.callsign = std::string(callsign);
    account.email_verified = refreshed->account.trust.email_verified;
    return StartupRefreshSignedIn{std::move(account)};
  }
  if (auto* rejected = std::get_if<StartupRefreshRejected>(&outcome)) {
    if (store != nullptr) {
      // A failed clear is only logged; the caller still gets the rejection.
      if (auto cleared = store->clear(); !cleared) {
        support::write_line(
            err, "native_refresh_token_clear=failed detail=" + support::escape_log_value(cleared.error().display()));
      }
    }
    return std::move(*rejected);
  }
  // Storage is left untouched, so the stored token can be used for another attempt.
  return std::get<StartupRefreshTransient>(std::move(outcome));
}

std::string startup_refresh_status_text(const StartupRefreshResult& result) {
  if (std::holds_alternative<StartupRefreshSignedIn>(result)) return "authenticated";
  if (std::holds_alternative<StartupRefreshTransient>(result)) return "transient";
  const std::string& code = std::get<StartupRefreshRejected>(result).code;
  return "terminal_rejection code=" + support::log_word(code);
}

namespace {

// Applies one outcome that the window no longer waits for.
void apply_late_outcome(StartupRefreshOutcome outcome, const platform::RefreshTokenStore* store,
                        const PendingStartupRefresh& entry, std::FILE* err) {
  const bool settles = !std::holds_alternative<StartupRefreshTransient>(outcome);
  // Transient outcomes skip this test because they neither store nor clear. The flag is read
  // before the store, so a superseded entry is dropped even when the store cannot be read and
  // would count as unchanged.
  if (settles && (entry.superseded || !store_still_holds(store, entry.sent_token))) {
    // Another sign-in or a sign-out changed the store meanwhile: this
    // outcome belongs to a session nobody uses any more.
    support::write_line(err, "native_refresh_token_late_result=superseded");
    return;
  }
  const auto result = persist_refresh_token(std::move(outcome), store, entry.last_email, entry.last_callsign, err);
  support::write_line(err, "native_refresh_token_late_result=" + startup_refresh_status_text(result));
}

}  // namespace

bool apply_late_startup_refresh_result(const platform::RefreshTokenStore* store, const PendingStartupRefresh& entry,
                                       std::FILE* err) {
  if (!entry.receiver) return false;
  // A placeholder that is replaced under the lock below.
  std::expected<StartupRefreshOutcome, support::RecvError> received = std::unexpected(support::RecvError::Empty);
  {
    // The lock covers only the receive; storing and logging happen after it is released.
    std::lock_guard lock(entry.receiver->mutex);
    received = entry.receiver->receiver.try_recv();
  }
  // Empty means the worker may still answer, so the entry is kept. Any other error means no
  // outcome will come, and the entry is dropped.
  if (!received) return received.error() == support::RecvError::Empty;
  apply_late_outcome(std::move(*received), store, entry, err);
  return false;
}

void supersede_abandoned_startup_refreshes(std::vector<PendingStartupRefresh>& list) {
  // Entries are marked and not removed, so a later poll or drain still receives their outcomes and
  // logs them as superseded.
  for (auto& entry : list) entry.superseded = true;
}

void poll_abandoned_startup_refreshes(std::vector<PendingStartupRefresh>& list,
                                      const platform::RefreshTokenStore* store, std::FILE* err) {
  // The predicate does the work as well as the test: it applies an outcome that has arrived, then
  // has the entry erased.
  std::erase_if(
      list, [&](const PendingStartupRefresh& entry) { return !apply_late_startup_refresh_result(store, entry, err); });
}

void drain_pending_startup_refreshes(std::vector<PendingStartupRefresh>& list, const platform::RefreshTokenStore* store,
                                     std::chrono::steady_clock::duration limit, std::FILE* err) {
  for (const auto& entry : list) {
    // The attempt comes before the time test, so an outcome already waiting is applied even past
    // the limit. Limits run from each entry's own start: with 9 seconds and starts at 0 and 2,
    // waiting ends by about 9 and 11, not 18.
    while (apply_late_startup_refresh_result(store, entry, err)) {
      if (std::chrono::steady_clock::now() >= entry.started_at + limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  list.clear();
}

void WaitableWaker::wake() noexcept {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  // Notifying after the lock is released spares the woken thread from blocking on it at once.
  changed_.notify_all();
}

std::uint64_t WaitableWaker::wait(std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  // Comparing counts covers spurious wake-ups and a wake that came before this call. If seen is 4
  // and the count is already 5, it returns without sleeping.
  changed_.wait(lock, [&] { return count_ != seen; });
  return count_;
}

std::uint64_t WaitableWaker::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

void callsign_availability_worker(support::Receiver<std::string> requests, std::shared_ptr<WaitableWaker> waker,
                                  support::Sender<CallsignCheckReply> replies, AccountApiClient client) {
  while (true) {
    // Read the count before looking, so a send in between is not missed.
    const std::uint64_t seen = waker->count();
    auto next = requests.try_recv();
    if (!next) {
      // Ends the thread once no sender is left.
      if (next.error() == support::RecvError::Disconnected) return;
      waker->wait(seen);
      continue;
    }
    std::string sent = *next;
    auto answer = check_callsign_availability(client, *next);
    if (answer) {
      replies.send(CallsignAnswered{std::move(*answer)});
    } else {
      // The failed reply carries the callsign, so the receiver can tell which request went
      // unanswered.
      replies.send(CallsignUnanswered{std::move(sent)});
    }
  }
}

std::optional<CallsignWorker> start_callsign_worker(AccountApiClient client) {
  auto waker = std::make_shared<WaitableWaker>();
  // The channel and the worker must share this one waker, or a request would not end the worker's
  // sleep. The reply channel is made without one.
  auto [request_sender, request_receiver] = support::make_channel<std::string>(waker);
  auto [reply_sender, reply_receiver] = support::make_channel<CallsignCheckReply>();
  try {
    std::thread(callsign_availability_worker, std::move(request_receiver), waker, std::move(reply_sender),
                std::move(client))
        .detach();
  } catch (const std::system_error&) { return std::nullopt; }
  return CallsignWorker{std::move(request_sender), std::move(reply_receiver)};
}

}  // namespace tavu::account
