// The start-up refresh worker and the callsign worker against the fake
// account service, and what their outcomes do to the stored refresh token.
#include "client/account/startup_refresh.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/account/fake_service_fixture.h"
#include "tests/common/drain_file.h"

namespace tavu::account {
namespace {

using namespace std::chrono_literals;
using platform::MemoryKeyring;
using platform::MemoryRefreshTokenStore;
using platform::TokenStorageNamespace;

std::string drain(std::FILE* f) { return tavu::testing::drain_file(f); }

peers::TestWebAnswer json_answer(int status, std::string body) {
  peers::TestWebAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = {{"Content-Type", "application/json"}};
  return a;
}

// The body carries the code that decides whether the stored token is cleared, together with the
// other members of a refusal.
peers::TestWebAnswer rejection(int status, const std::string& code) {
  return json_answer(
      status,
      nlohmann::json{{"schema_version", 1}, {"state", "rejected"}, {"code", code}, {"message", "Refused."}}.dump());
}

// Adds a token store over an in-memory keyring to the fake service. Tests reach the keyring
// directly to plant a token, inject failures or check the result without going through the store
// under test.
class StartupRefresh : public testing::FakeServiceTest {
 protected:
  void SetUp() override {
    // Comes first because it creates the fake and the transport that the helpers below rely on.
    FakeServiceTest::SetUp();
    store_ = std::make_unique<MemoryRefreshTokenStore>(keyring_, TokenStorageNamespace::Production);
  }
  // A real refresh token of the fake, stored as if by an earlier run.
  SecretText signed_in_token() {
    auto account = login_with_password(client(), "pilot@example.test", "correct horse");
    EXPECT_TRUE(account);
    auto token = clone_session_tokens(*account).refresh_token;
    // The store and the caller now hold the same token, so a refresh started with it still counts
    // as current until a test changes the entry.
    EXPECT_TRUE(store_->store(token));
    return token;
  }
  // Runs the worker on its own thread of control against the fake; the result arrives later
  // through pending.receiver.
  PendingStartupRefresh start(SecretText token) {
    GateMemory memory;
    memory.last_email = "pilot@example.test";
    memory.last_callsign = "Ace";
    return start_startup_refresh_worker(fake_->https_base_url(), memory, std::move(token), "0.3.2", "10", transport_);
  }
  // The account window's wait: poll until the one outcome comes.
  static StartupRefreshOutcome wait_outcome(const PendingStartupRefresh& pending) {
    // The limit turns a worker that never answers into a failed test instead of a hang.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      std::lock_guard lock(pending.receiver->mutex);
      if (auto m = pending.receiver->receiver.try_recv()) return std::move(*m);
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "no outcome";
    // The failure is already recorded; this value only lets the caller finish.
    return StartupRefreshTransient{"none"};
  }
  // Reads the entry that the Production store writes, and gives nothing once it has been cleared.
  std::optional<std::string> stored() const { return keyring_->raw(platform::kTokenStorageAppId); }

  std::shared_ptr<MemoryKeyring> keyring_ = std::make_shared<MemoryKeyring>();
  std::unique_ptr<MemoryRefreshTokenStore> store_;
};

TEST_F(StartupRefresh, RotatedTokenIsStored) {
  const auto token = signed_in_token();
  const auto pending = start(token);
  EXPECT_EQ(pending.last_callsign, "Ace");
  std::FILE* err = std::tmpfile();
  auto result =
      persist_refresh_token(wait_outcome(pending), store_.get(), pending.last_email, pending.last_callsign, err);
  // A successful store is silent, so any line here would mean a failure.
  EXPECT_EQ(drain(err), "");
  ASSERT_TRUE(std::holds_alternative<StartupRefreshSignedIn>(result));
  const auto& account = std::get<StartupRefreshSignedIn>(result).account;
  EXPECT_EQ(account.email, "pilot@example.test");
  EXPECT_EQ(account.callsign, "Ace");
  EXPECT_TRUE(account.email_verified);
  EXPECT_FALSE(account.storage_notice);
  // The two checks together show rotation: the entry holds the token from the answer, not the one
  // that was sent.
  EXPECT_EQ(stored(), account.tokens.refresh_token.expose());
  EXPECT_NE(*stored(), token.expose());
  EXPECT_EQ(startup_refresh_status_text(result), "authenticated");

  // Without a store the session holds for this run only, silently.
  auto again = start(account.tokens.refresh_token);
  std::FILE* quiet = std::tmpfile();
  auto session_only = persist_refresh_token(wait_outcome(again), nullptr, "", "", quiet);
  EXPECT_EQ(drain(quiet), "");
  // A null store is allowed and ends in the same notice as a failing one, but without a log line.
  EXPECT_EQ(std::get<StartupRefreshSignedIn>(session_only).account.storage_notice, "credential storage unavailable");
}

// A refusal that names a dead token or a barred account clears the entry. A 400 with a general
// code and a 503 without a body are transient, so the token is kept for the next start.
TEST_F(StartupRefresh, RefusalsClearOrKeep) {
  struct Case {
    peers::TestWebAnswer answer;
    bool clears;
    std::string status;
  } cases[] = {
      {rejection(401, "refresh_expired"), true, "terminal_rejection code=refresh_expired"},
      {rejection(401, "refresh_revoked"), true, "terminal_rejection code=refresh_revoked"},
      {rejection(403, "account_disabled"), true, "terminal_rejection code=account_disabled"},
      {rejection(403, "email_unconfirmed"), true, "terminal_rejection code=email_unconfirmed"},
      {rejection(401, "refresh_reuse_detected"), true, "terminal_rejection code=refresh_reuse_detected"},
      {rejection(400, "request_rejected"), false, "transient"},
      {json_answer(503, ""), false, "transient"},
  };
  for (auto& c : cases) {
    // Planted anew for every case; otherwise the clearing of one case would decide the result of
    // the next.
    keyring_->set_raw(platform::kTokenStorageAppId, "stored-token");
    fake_->script("POST", "/api/account/native/refresh", {c.answer});
    auto result = persist_refresh_token(wait_outcome(start(SecretText("stored-token"))), store_.get(), "", "");
    EXPECT_EQ(startup_refresh_status_text(result), c.status);
    EXPECT_EQ(stored().has_value(), !c.clears) << c.status;
  }
  // An address the client refuses: transient, nothing sent.
  const auto before = fake_->web().requests().size();
  auto bad = start_startup_refresh_worker("ftp://nowhere", GateMemory{}, SecretText("t"), "0.3.2", "10");
  auto outcome = wait_outcome(bad);
  ASSERT_TRUE(std::holds_alternative<StartupRefreshTransient>(outcome));
  EXPECT_EQ(std::get<StartupRefreshTransient>(outcome).text, "account service address is invalid");
  EXPECT_EQ(fake_->web().requests().size(), before);
}

// The code comes from the server, so it is made fit for one log line. In the third case the blank,
// the newline and the two-byte letter each become one underscore, giving a_b__z. An empty code
// prints as a dash, and 100 characters are cut to 96.
TEST_F(StartupRefresh, StatusTextIsSafeForALogLine) {
  struct Case {
    std::string code;
    std::string text;
  } cases[] = {
      {"refresh_reuse_detected", "terminal_rejection code=refresh_reuse_detected"},
      {"", "terminal_rejection code=-"},
      {"a b\n\xc3\xa9z", "terminal_rejection code=a_b__z"},
      {std::string(100, 'x'), "terminal_rejection code=" + std::string(96, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_refresh_status_text(StartupRefreshRejected{c.code}), c.text);
}

// An abandoned refresh may change the store only while the entry still holds the token it was
// started with. The three blocks share one keyring and build on each other's end state.
TEST_F(StartupRefresh, LateOutcomesAreCompareAndSet) {
  // A late Refreshed after another sign-in replaced the token: superseded.
  {
    const auto token = signed_in_token();
    std::vector<PendingStartupRefresh> abandoned{start(token)};
    // Replaces the entry behind the worker's back, so the comparison fails whenever the outcome
    // arrives.
    keyring_->set_raw(platform::kTokenStorageAppId, "newer-sign-in");
    std::FILE* err = std::tmpfile();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!abandoned.empty() && std::chrono::steady_clock::now() < until) {
      // Polling does not wait: an entry stays in the list until its outcome is there, hence the
      // loop.
      poll_abandoned_startup_refreshes(abandoned, store_.get(), err);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(abandoned.empty());
    EXPECT_EQ(drain(err), "native_refresh_token_late_result=superseded\n");
    EXPECT_EQ(stored(), "newer-sign-in");
  }
  // A late Rejected after a sign-out: nothing to clear, nothing changes.
  {
    fake_->script("POST", "/api/account/native/refresh", {rejection(401, "refresh_revoked")});
    // Started with the token the first block left behind, so only the clear on the next line makes
    // the outcome stale.
    std::vector<PendingStartupRefresh> abandoned{start(SecretText("newer-sign-in"))};
    ASSERT_TRUE(store_->clear());
    std::FILE* err = std::tmpfile();
    // Unlike polling, this waits for the outcome, here for up to nine seconds.
    drain_pending_startup_refreshes(abandoned, store_.get(), 9s, err);
    EXPECT_EQ(drain(err), "native_refresh_token_late_result=superseded\n");
    EXPECT_FALSE(stored());
    // The next block needs the fake's real answer again, not the scripted refusal.
    fake_->clear_script("POST", "/api/account/native/refresh");
  }
  // Still current: the late outcome stores, and a store failure comes first.
  {
    const auto token = signed_in_token();
    std::vector<PendingStartupRefresh> abandoned{start(token)};
    // Only writing fails. Reading still works, so the comparison succeeds and the outcome gets as
    // far as the store.
    keyring_->fail({.read = {}, .write = std::string("disk full"), .del = {}});
    std::FILE* err = std::tmpfile();
    drain_pending_startup_refreshes(abandoned, store_.get(), 9s, err);
    // The sign-in itself stands, so the second line still says authenticated after the first has
    // reported the failed write.
    EXPECT_EQ(drain(err),
              "native_refresh_token_store=session_only detail=refresh token storage failed: Memory store store "
              "refresh token failed: disk full\nnative_refresh_token_late_result=authenticated\n");
    keyring_->fail({});
  }
}

// The player left the start-up refresh, then signed out or signed in
// afresh; only then does the refresh's outcome arrive, driven here through
// its channel, at a moment the store cannot be read to compare. The
// player's later choice holds.
TEST_F(StartupRefresh, ALateOutcomeNeverUndoesALaterSignOutOrSignIn) {
  const struct {
    const char* name;
    std::optional<std::string> left_in_store;  // none: signed out
  } cases[] = {{"signed out", std::nullopt}, {"signed in again", "newer-sign-in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lifts all injected failures, so that preparing the entry and the player's own store or clear
    // succeed.
    keyring_->fail({});
    keyring_->set_raw(platform::kTokenStorageAppId, "old-refresh");
    // With no worker behind the channel, the test alone decides when the outcome arrives.
    auto [sender, receiver] = support::make_channel<StartupRefreshOutcome>();
    // The last member is the token the refresh began with, the one a late outcome is compared
    // against.
    PendingStartupRefresh entry{"pilot@example.test", "Ace", std::chrono::steady_clock::now(),
                                std::make_shared<StartupRefreshReceiver>(), SecretText("old-refresh")};
    entry.receiver->receiver = std::move(receiver);
    std::vector<PendingStartupRefresh> abandoned{std::move(entry)};

    // What the account window does on the player's choice.
    if (c.left_in_store) {
      ASSERT_TRUE(store_->store(SecretText(*c.left_in_store)));
    } else {
      ASSERT_TRUE(store_->clear());
    }
    // Has to run before the outcome is polled: it records the player's choice on the entries
    // themselves, without needing the store.
    supersede_abandoned_startup_refreshes(abandoned);

    // With reading broken, the token comparison cannot tell that the entry is stale; only the call
    // above can. Writing still works, so a wrong decision would show up in the keyring.
    keyring_->fail({.read = std::string("no answer on the bus"), .write = {}, .del = {}});
    NativeRefreshedAccount answer;
    answer.access_token = SecretText("access-rotated");
    answer.refresh_token = SecretText("rotated-refresh");
    ASSERT_TRUE(sender.send(StartupRefreshRefreshed{std::move(answer)}));
    std::FILE* err = std::tmpfile();
    poll_abandoned_startup_refreshes(abandoned, store_.get(), err);
    keyring_->fail({});
    EXPECT_TRUE(abandoned.empty());
    EXPECT_EQ(drain(err), "native_refresh_token_late_result=superseded\n");
    // Absent after the sign-out, and the newer token after the new sign-in; the rotated one must
    // appear in neither case.
    EXPECT_EQ(stored(), c.left_in_store);
  }
}

// At shutdown a hanging server may delay the exit only by the given limit. The refresh is then
// given up: the list is emptied, nothing is logged and the stored token stays for the next start.
TEST_F(StartupRefresh, DrainIsBounded) {
  peers::TestWebAnswer stall = json_answer(200, "{}");
  // The answer's head arrives but its body does not, so the request neither completes nor fails
  // within the limit.
  stall.stall_after_head = true;
  fake_->script("POST", "/api/account/native/refresh", {stall});
  keyring_->set_raw(platform::kTokenStorageAppId, "kept");
  std::vector<PendingStartupRefresh> pending{start(SecretText("kept"))};
  std::FILE* err = std::tmpfile();
  const auto started = std::chrono::steady_clock::now();
  drain_pending_startup_refreshes(pending, store_.get(), 300ms, err);
  const auto took = std::chrono::steady_clock::now() - started;
  // Well above the 300 ms limit to allow for a slow machine, yet far below a network timeout.
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(drain(err), "");
  EXPECT_EQ(stored(), "kept");
}

using CallsignWorker = StartupRefresh;

// One worker serves all names in turn, so replies can be matched to requests by their order. Its
// life hangs on the request channel, which the end of the test closes.
TEST_F(CallsignWorker, AnswersInOrderAndEndsWithItsSenders) {
  fake_->take_callsign("Maverick");
  auto worker = start_callsign_worker(client());
  ASSERT_TRUE(worker);
  fake_->script("POST", "/api/account/native/callsign-availability", {});
  // Sent together before any reply is read, which puts the order to the test: a taken name, a free
  // one and one whose check fails.
  for (const char* name : {"Maverick", "Goose", "x"}) worker->requests.send(name);
  std::vector<CallsignCheckReply> replies;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (replies.size() < 3 && std::chrono::steady_clock::now() < until) {
    if (auto r = worker->replies.try_recv())
      replies.push_back(std::move(*r));
    else
      std::this_thread::sleep_for(5ms);
  }
  // Has to be fatal, as the lines below index all three replies.
  ASSERT_EQ(replies.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<CallsignAnswered>(replies[0]));
  EXPECT_EQ(std::get<CallsignAnswered>(replies[0]).availability.callsign, "Maverick");
  EXPECT_FALSE(std::get<CallsignAnswered>(replies[0]).availability.available);
  ASSERT_TRUE(std::holds_alternative<CallsignAnswered>(replies[1]));
  EXPECT_TRUE(std::get<CallsignAnswered>(replies[1]).availability.available);
  // A failing check carries exactly the text that was sent.
  ASSERT_TRUE(std::holds_alternative<CallsignUnanswered>(replies[2]));
  // With the name in the failed reply, the receiver can tell which check went wrong.
  EXPECT_EQ(std::get<CallsignUnanswered>(replies[2]).callsign, "x");

  // Dropping the request channel ends the worker, which drops its sender.
  worker->requests = {};
  const auto end_by = std::chrono::steady_clock::now() + 5s;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < end_by) {
    auto r = worker->replies.try_recv();
    // An empty channel also yields no reply, so the error is checked: only Disconnected proves
    // that the worker has dropped its sender.
    ended = !r && r.error() == support::RecvError::Disconnected;
    if (!ended) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tavu::account
