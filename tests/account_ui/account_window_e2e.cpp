// The account window as a player meets it, on the harness of
// window_fixture.h. Every run captures standard error, which must never hold
// a token, the password or the fake's marker.
#include "tests/account_ui/window_fixture.h"

namespace tavu::account_ui {
namespace {

// ---- the start-up refresh

using AccountWindowE2e = AccountWindowRun;

TEST_F(AccountWindowE2e, AQuickRefreshShowsNoWaitingScreenAndCountsDownToPlay) {
  auto refresh = hand_refresh("old-refresh");
  on_sleep_ = [&] {
    if (elapsed_ >= 100ms && refresh.sender.send(refreshed("rotated-refresh"))) refresh.sender = {};
  };
  const auto outcome = run(Refreshing{std::move(refresh.entry)});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_;
  const auto& account = std::get<AccountWindowPlay>(outcome).account;
  EXPECT_EQ(account.tokens.refresh_token.expose(), "rotated-refresh");
  EXPECT_EQ(account.email, kEmail);
  EXPECT_EQ(held(), "rotated-refresh");
  // Nothing was drawn while waiting: the first frame is the panel's, after
  // the answer, on a window shown by then; the countdown ran 1.2 s.
  ASSERT_TRUE(first_present_);
  EXPECT_GE(*first_present_, 100ms);
  EXPECT_LT(*first_present_, 300ms);
  EXPECT_TRUE(shown_at_every_present_);
  EXPECT_GE(elapsed_, 1300ms);
  EXPECT_EQ(errors_, "");
}

TEST_F(AccountWindowE2e, ASlowRefreshShowsTheWaitingScreenAndQHandsItToTheCallersDrain) {
  auto refresh = hand_refresh("old-refresh");
  then_golden("window_signing_in");
  then([](const Frame& frame) {
    EXPECT_GE(frame.elapsed, 300ms);
    push_key(SDLK_q);
    return true;
  });
  const auto outcome = run(Refreshing{std::move(refresh.entry)});
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(outcome));
  ASSERT_EQ(pending_.size(), 1u);
  // The service rotated the token after all: the drain at exit keeps it.
  refresh.sender.send(refreshed("rotated-late"));
  ::testing::internal::CaptureStderr();
  account::drain_pending_startup_refreshes(pending_, &store_, 1s);
  const std::string late = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(late, "native_refresh_token_late_result=authenticated\n");
  EXPECT_EQ(held(), "rotated-late");
}

TEST_F(AccountWindowE2e, ARejectedRefreshGivesTheExpiredFormWithFocusOnThePassword) {
  auto refresh = hand_refresh("old-refresh");
  refresh.sender.send(account::StartupRefreshRejected{"refresh_expired"});
  then_golden("window_session_expired");
  then_shows_form(session_expired_form(std::string(kEmail)), std::string(kSignInFirstStatus));
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(refresh.entry)})));
  EXPECT_EQ(errors_, "");
  EXPECT_FALSE(held());  // a refusal settles the stored token
}

TEST_F(AccountWindowE2e, ABare503GivesTheUnreachableFormAndTheTransientLine) {
  peers::TestWebAnswer unavailable;
  unavailable.status = 503;
  fake_->script("POST", "/api/account/native/refresh", {unavailable});
  keyring_->set_raw(platform::kTokenStorageAppId, "stored-refresh");
  account::GateMemory memory;
  memory.last_email = std::string(kEmail);
  memory.last_callsign = "Ace";
  auto entry = account::start_startup_refresh_worker(fake_->https_base_url(), memory,
                                                     support::SecretText("stored-refresh"), "0.3.2", "10", transport_);
  then_shows_form(servers_unreachable_form(std::string(kEmail)), std::string(kSignInFirstStatus));
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(entry)})));
  EXPECT_EQ(errors_, "native_refresh_token_startup=transient detail=account service is temporarily unavailable\n");
  EXPECT_EQ(held(), "stored-refresh");
}

TEST_F(AccountWindowE2e, AWorkerGoneWithoutAnOutcomeLeavesTheEmailOnly) {
  auto refresh = hand_refresh("old-refresh");
  refresh.sender = {};
  SignInForm expected;
  expected.email = std::string(kEmail);
  then_shows_form(expected, std::string(kSignInFirstStatus));
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(refresh.entry)})));
}

TEST_F(AccountWindowE2e, EscapeGivesABlankFormAndALateRefreshIsStillApplied) {
  auto refresh = hand_refresh("old-refresh");
  then_push([] { push_key(SDLK_ESCAPE); });  // on the waiting screen
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then_push([&] { refresh.sender.send(refreshed("rotated-late")); });
  then([&](const Frame&) { return held() == "rotated-late"; });
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(refresh.entry)})));
  EXPECT_TRUE(pending_.empty());
  EXPECT_EQ(errors_, "native_refresh_token_late_result=authenticated\n");
}

// The player leaves the waiting screen, signs in with the password and
// signs out; only then does the stored session's refresh answer, at a
// moment the keyring cannot be read. The sign-out holds.
TEST_F(AccountWindowE2e, ASignOutHoldsAgainstTheRefreshLeftBeforeIt) {
  auto refresh = hand_refresh("old-refresh");
  then_push([] { push_key(SDLK_ESCAPE); });  // on the waiting screen
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then_push([] {
    push_text(kEmail);
    push_key(SDLK_TAB);
    push_text(kPassword);
    push_key(SDLK_RETURN);
  });
  then_shows(launching_screen_items("Ace"));
  then_push([] { push_key(SDLK_ESCAPE); });  // stops the countdown
  then_push([] { push_key(SDLK_F10); });
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then_push([&] {
    EXPECT_FALSE(held());
    keyring_->fail({.read = std::string("no answer on the bus"), .write = {}, .del = {}});
    refresh.sender.send(refreshed("rotated-late"));
  });
  then([&](const Frame&) { return pending_.empty(); });
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(refresh.entry)})));
  keyring_->fail({});
  EXPECT_FALSE(held());
  EXPECT_EQ(errors_, "native_account_signout=local credential cleared\nnative_refresh_token_late_result=superseded\n");
}

// ---- the sign-in window

using SignInWindowE2e = AccountWindowRun;

TEST_F(SignInWindowE2e, SignInByKeyboardStoresTheTokenAndRemembersTheLogin) {
  then_push([] {
    push_text(kEmail);
    push_key(SDLK_TAB);
    push_text("wrong horse");
    push_key(SDLK_RETURN);
  });
  then_golden("window_wrong_password");
  then_push([] {
    push_text(kPassword);  // replaces the marked password whole
    push_key(SDLK_RETURN);
  });
  // The panel: the callsign is confirmed, so it counts down to play.
  const auto outcome = run(SignInNeeded{});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_;
  const auto& account = std::get<AccountWindowPlay>(outcome).account;
  EXPECT_EQ(account.email, kEmail);
  EXPECT_EQ(account.callsign, "Ace");
  ASSERT_TRUE(held());
  EXPECT_EQ(*held(), account.tokens.refresh_token.expose());
  const auto memory = account::load_gate_memory(config_.lookup);
  EXPECT_EQ(memory.last_email, kEmail);
  EXPECT_EQ(memory.last_callsign, "Ace");
  EXPECT_EQ(errors_, "");
  const std::string gate_text = [&] {
    std::ifstream in(env_["TAVU_GATE_MEMORY_PATH"]);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(gate_text.find(peers::kTokenMarker), std::string::npos);
  EXPECT_EQ(gate_text.find(kPassword), std::string::npos);
}

TEST_F(SignInWindowE2e, EscapeTwiceQuitsAndOtherKeysDisarm) {
  SignInForm armed;
  armed.quit_armed = true;
  then_push([] { push_key(SDLK_ESCAPE); });
  then_shows_form(armed, "Enter your email and password.");
  then_push([] {
    push_key(SDLK_F2);  // any other key disarms
    push_key(SDLK_ESCAPE);
  });
  then_push([] { push_key(SDLK_ESCAPE); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

TEST_F(SignInWindowE2e, TabWrapsBothWays) {
  SignInForm wrapped;
  wrapped.focus = 4;  // Shift+Tab from the e-mail: the last stop
  then_push([] { push_key(SDLK_TAB, KMOD_LSHIFT); });
  then_shows_form(wrapped, std::string(kSignInFirstStatus));
  then_push([] { push_key(SDLK_TAB); });
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

TEST_F(SignInWindowE2e, AStoreThatFailedAtThisStartPromisesNoSavedLogin) {
  // The start's load finds no keeper: nothing this run signs in is saved.
  keyring_->fail({.read = std::string("no secret service"), .write = {}, .del = {}});
  EXPECT_FALSE(store_.load());
  then_shows_form(SignInForm{}, "");
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

TEST_F(SignInWindowE2e, ATakenCallsignOffersNumberedSuggestionsAndTheSecondIsTaken) {
  fake_->take_callsign("Maverick");
  then_push([] {
    push_key(SDLK_TAB);
    push_key(SDLK_TAB);
    push_key(SDLK_TAB);
    push_key(SDLK_RETURN);  // ToCreateAccount
    push_text("new@example.test");
    push_key(SDLK_TAB);
    push_text("Mav");
  });
  then_push([] { push_text("erick"); });
  // The one check for "Maverick", 400 ms after the last key; the golden
  // step waits for the window to draw its answer.
  then([&](const Frame&) { return requests_to("/api/account/native/callsign-availability") > 0; });
  then_golden("window_callsign_taken");
  then_push([] {
    push_key(SDLK_2);
    push_text("2");  // the digit's own text input is not typed
    push_key(SDLK_TAB);
    push_text("long password");
    push_key(SDLK_RETURN);
  });
  then_push([] { push_key(SDLK_RETURN); });  // PLAY: the new callsign is at stake
  const auto outcome = run(SignInNeeded{});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_;
  EXPECT_EQ(std::get<AccountWindowPlay>(outcome).account.callsign, "Maverick_2");
  const auto created = fake_->account("new@example.test");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->callsign, "Maverick_2");
  // "Mav" and "Maverick" each at most once; the suggestion once: no repeats.
  std::map<std::string, int> checked;
  for (const auto& request : fake_->web().requests()) {
    if (request.target == "/api/account/native/callsign-availability") ++checked[request.body];
  }
  for (const auto& [body, count] : checked) EXPECT_EQ(count, 1) << body;
}

// ---- the account panel

using AccountPanelE2e = AccountWindowRun;

TEST_F(AccountPanelE2e, ACountdownPlaysAnUnchangedCopyWithoutARequest) {
  const auto account = signed_in_account(kEmail, kPassword);
  const std::size_t before = fake_->web().requests().size();
  const auto outcome = run(AccountSignedIn{account});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome));
  EXPECT_EQ(std::get<AccountWindowPlay>(outcome).account, account);
  EXPECT_EQ(fake_->web().requests().size(), before);
  EXPECT_GE(elapsed_, 1200ms);
  EXPECT_LT(elapsed_, 1300ms);
}

TEST_F(AccountPanelE2e, AtStakeTheStatusOpensAtOnceAndF10NeedsTwoPresses) {
  fake_->add_account(
      {.email = "fresh@example.test", .password = "password one", .callsign = "Rookie", .confirmed = false});
  const auto account = signed_in_account("fresh@example.test", "password one");
  then_golden("window_status_at_stake");
  then_push([] {
    push_key(SDLK_F10);
    push_key(SDLK_d);  // disarms, and dismisses
    push_key(SDLK_F10);
  });
  then([&](const Frame&) {
    EXPECT_EQ(requests_to("/api/account/native/logout"), 0u);
    push_key(SDLK_r);
    return true;
  });
  then_push([] {
    push_key(SDLK_F10);
    push_key(SDLK_F10);
  });
  // Signed out: the window clears the token and shows a blank form.
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then([&](const Frame&) {
    EXPECT_FALSE(held());
    push_text(kEmail);
    push_key(SDLK_TAB);
    push_text(kPassword);
    push_key(SDLK_RETURN);
    return true;
  });
  // Signed in again in this window: no countdown, so Escape on the first
  // frame is the status screen's back (quit), not a stopped countdown.
  then_push([] { push_key(SDLK_ESCAPE); });
  keyring_->set_raw(platform::kTokenStorageAppId, account.tokens.refresh_token.expose());
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(AccountSignedIn{account})));
  EXPECT_EQ(requests_to("/api/account/native/logout"), 1u);
  EXPECT_EQ(requests_to("/api/account/native/resend-confirmation"), 1u);
  EXPECT_EQ(errors_, "native_account_signout=local credential cleared\n");
  const auto memory = account::load_gate_memory(config_.lookup);
  EXPECT_TRUE(account::parse_dismissed_at(memory, "fresh@example.test", wall_base_ + elapsed_));
}

TEST_F(AccountPanelE2e, AReadOnlyGateFileAndAServiceThatIsDownStillDismissAndSignOut) {
  fake_->add_account(
      {.email = "fresh@example.test", .password = "password one", .callsign = "Rookie", .confirmed = false});
  const auto account = signed_in_account("fresh@example.test", "password one");
  // A folder where the file should be: the store fails.
  fs::create_directories(env_["TAVU_GATE_MEMORY_PATH"]);
  peers::TestWebAnswer down;
  down.status = 503;
  fake_->script("POST", "/api/account/native/logout", {down});
  then_push([] {
    push_key(SDLK_d);
    push_key(SDLK_F10);
    push_key(SDLK_F10);
  });
  // After the sign-out the next panel run must not count down.
  then_push([] {
    push_text("fresh@example.test");
    push_key(SDLK_TAB);
    push_text("password one");
    push_key(SDLK_RETURN);
  });
  then_push([] { push_key(SDLK_RETURN); });  // PLAY on the status screen
  const auto outcome = run(AccountSignedIn{account});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_;
  EXPECT_NE(errors_.find("gate_memory_store=failed detail="), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("native_account_logout=remote_unavailable code=temporarily_unavailable\n"), std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("native_account_signout=local credential cleared\n"), std::string::npos) << errors_;
}

}  // namespace
}  // namespace tavu::account_ui
