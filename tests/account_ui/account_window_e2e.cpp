// The account window as a player meets it: SDL under the dummy video driver
// at UI scale 1 (the window is 1024 x 768, its logical size too), events
// pushed between passes, frames read back after each present, the fake
// account service over HTTPS, the real workers, virtual clocks. Every run
// captures standard error, which must never hold a token, the password or
// the fake's marker.
#include <SDL2/SDL.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "client/account/account_startup.h"
#include "client/account/gate_memory.h"
#include "client/account/startup_refresh.h"
#include "client/account_ui/account_panel.h"
#include "client/account_ui/account_screens.h"
#include "client/account_ui/account_window.h"
#include "client/account_ui/sign_in_actions.h"
#include "client/account_ui/sign_in_form.h"
#include "client/account_ui/sign_in_window.h"
#include "client/ui2d/ui_scale.h"
#include "support/http/http_client.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/fake_account_service.h"

namespace tavu::account_ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::FakeAccountService;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEmail = "pilot@example.test";
constexpr std::string_view kPassword = "correct horse";

testing_golden::Picture read_frame(SDL_Renderer* renderer) {
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  testing_golden::Picture picture{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  picture.argb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, picture.argb.data(), w * 4);
  for (auto& pixel : picture.argb) pixel |= 0xff000000u;
  return picture;
}

// The same items drawn by the software renderer on a surface of the
// window's size: what the window must show.
testing_golden::Picture expected_frame(const std::vector<UiItem>& items, std::uint32_t millis) {
  testing_canvas::SoftwareCanvas canvas(1024, 768);
  canvas.clear_black();
  EXPECT_TRUE(draw_message_screen(canvas.canvas(), items, millis));
  testing_golden::Picture picture{1024, 768, canvas.pixels()};
  for (auto& pixel : picture.argb) pixel |= 0xff000000u;
  return picture;
}

void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

void push_text(std::string_view text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  text.copy(event.text.text, std::min(text.size(), sizeof event.text.text - 1));
  SDL_PushEvent(&event);
}

void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

class AccountWindowRun : public testing_files::TempFolder {
 protected:
  // One step per presented frame: it may look at the frame and push the
  // next events; false keeps it for the next frame.
  struct Frame {
    SDL_Window* window;
    SDL_Renderer* renderer;
    Clock::duration elapsed;
  };
  using Step = std::function<bool(const Frame&)>;

  void SetUp() override {
    TempFolder::SetUp();
    support::http_global_init();
    auto started = FakeAccountService::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    const fs::path ca_file = root_ / "ca.pem";
    std::ofstream(ca_file) << fake_->web().ca_pem();
    auto transport = std::make_shared<account::AccountTestTransport>();
    transport->hooks.ca_file = ca_file.string();
    transport->hooks.connect_to = {{fake_->host() + ":443", fake_->web().https_port()}};
    transport_ = transport;
    fake_->add_account({.email = std::string(kEmail), .password = std::string(kPassword), .callsign = "Ace"});
    ui2d::set_ui_scale(1);

    env_["TAVU_GATE_MEMORY_PATH"] = (root_ / "gate" / "account-gate.json").string();
    env_["TAVU_CLIENT_AUTH_CALLBACK_FILE"] = (root_ / "callback.url").string();
    config_ = account_window_config("https://tavu.example", fake_->https_base_url());
    config_.lookup = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(std::string(name));
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    config_.test_transport = transport_;
    config_.logs_folder = root_ / "Logs";
    steady_base_ = Clock::now();
    config_.seams.steady_now = [this] { return steady_base_ + elapsed_; };
    config_.seams.wall_now = [this] { return wall_base_ + elapsed_; };
    config_.seams.sleep = [this](std::chrono::milliseconds pause) {
      elapsed_ += pause;
      // Real time for the workers and the service between passes.
      std::this_thread::sleep_for(1ms);
      if (on_sleep_) on_sleep_();
    };
    config_.seams.after_present = [this](SDL_Window* window, SDL_Renderer* renderer) {
      ++frames_;
      shown_at_every_present_ = shown_at_every_present_ && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
      if (!first_present_) first_present_ = elapsed_;
      if (frames_ > kFrameLimit) {
        ADD_FAILURE() << "no outcome after " << kFrameLimit << " frames; steps left: " << steps_.size();
        push_quit();
        return;
      }
      if (!steps_.empty() && steps_.front()(Frame{window, renderer, elapsed_})) steps_.pop_front();
    };
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fake_.reset();
    TempFolder::TearDown();
  }

  AccountWindowOutcome run(AccountWindowState state) {
    ::testing::internal::CaptureStderr();
    auto outcome = run_account_window(config_, &store_, std::move(state), pending_);
    errors_ = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors_.find(peers::kTokenMarker), std::string::npos) << errors_;
    EXPECT_EQ(errors_.find(kPassword), std::string::npos) << errors_;
    return outcome;
  }

  void then(Step step) { steps_.push_back(std::move(step)); }
  // Pushes events on the next frame.
  void then_push(std::function<void()> push) {
    steps_.push_back([push = std::move(push)](const Frame&) {
      push();
      return true;
    });
  }
  void then_golden(std::string name) {
    steps_.push_back([name = std::move(name)](const Frame& frame) {
      testing_golden::expect_matches_golden("account_ui/" + name + "_1024x768.png", read_frame(frame.renderer));
      return true;
    });
  }
  // The frame shows the sign-in form `form` with the status line `footer`.
  // Waits a bounded number of frames for it (a screen before it, such as
  // the waiting screen, may still be up).
  void then_shows_form(SignInForm form, std::string footer) {
    steps_.push_back([this, form = std::move(form), footer = std::move(footer), tries = 0](const Frame& frame) mutable {
      const auto millis = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>((wall_base_ + frame.elapsed).time_since_epoch())
              .count());
      const auto expected = expected_frame(draw_sign_in_form(form, footer), millis);
      if (read_frame(frame.renderer).argb == expected.argb) return true;
      if (++tries < 200) return false;
      ADD_FAILURE() << "the window never showed the expected form";
      return true;
    });
  }

  std::optional<std::string> held() const { return keyring_->raw(platform::kTokenStorageAppId); }

  // A start-up refresh whose worker is the test.
  struct HandRefresh {
    account::PendingStartupRefresh entry;
    support::Sender<account::StartupRefreshOutcome> sender;
  };
  HandRefresh hand_refresh(std::string sent_token) {
    auto [sender, receiver] = support::make_channel<account::StartupRefreshOutcome>();
    auto shared = std::make_shared<account::StartupRefreshReceiver>();
    shared->receiver = std::move(receiver);
    keyring_->set_raw(platform::kTokenStorageAppId, sent_token);
    account::PendingStartupRefresh entry{std::string(kEmail), "Ace", steady_base_, shared,
                                         support::SecretText(std::move(sent_token))};
    return {std::move(entry), std::move(sender)};
  }
  static account::StartupRefreshOutcome refreshed(std::string token, bool verified = true) {
    account::NativeRefreshedAccount answer;
    answer.schema_version = 1;
    answer.state = "refreshed";
    answer.access_token = support::SecretText("access-" + token);
    answer.refresh_token = support::SecretText(token);
    answer.client_session_id = "7";
    answer.trust.email_verified = verified;
    return account::StartupRefreshRefreshed{std::move(answer)};
  }

  // A session from the fake, as a password sign-in gives it.
  account::SignedInAccount signed_in_account(std::string_view email, std::string_view password) {
    auto client = account::new_account_api_client(fake_->https_base_url(), "0.3.2", "10", std::string("TAVU test"));
    EXPECT_TRUE(client);
    client->test_transport = transport_;
    auto answer = account::login_with_password(*client, email, password);
    EXPECT_TRUE(answer);
    return session_tokens_from_account(std::move(*answer), std::string(email));
  }

  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& request : fake_->web().requests()) n += request.target == path;
    return n;
  }

  static constexpr int kFrameLimit = 2000;
  std::unique_ptr<FakeAccountService> fake_;
  std::shared_ptr<account::AccountTestTransport> transport_;
  std::map<std::string, std::string> env_;
  AccountWindowConfig config_;
  std::shared_ptr<platform::MemoryKeyring> keyring_ = std::make_shared<platform::MemoryKeyring>();
  platform::MemoryRefreshTokenStore store_{keyring_, platform::TokenStorageNamespace::Production};
  std::vector<account::PendingStartupRefresh> pending_;
  Clock::time_point steady_base_;
  // 2026-01-01T00:00:00Z; the activity bar and the dismissals follow it.
  std::chrono::system_clock::time_point wall_base_ = std::chrono::system_clock::from_time_t(1767225600);
  Clock::duration elapsed_{};
  std::function<void()> on_sleep_;
  std::deque<Step> steps_;
  int frames_ = 0;
  bool shown_at_every_present_ = true;
  std::optional<Clock::duration> first_present_;
  std::string errors_;
};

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
  // The one check for "Maverick", 400 ms after the last key, and a moment of
  // real time for its answer to be drawn.
  std::optional<Clock::time_point> asked;
  then([&](const Frame&) {
    if (requests_to("/api/account/native/callsign-availability") == 0) return false;
    if (!asked) asked = Clock::now();
    return Clock::now() - *asked > 300ms;
  });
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
  then_push([] { push_quit(); });
  keyring_->set_raw(platform::kTokenStorageAppId, account.tokens.refresh_token.expose());
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(AccountSignedIn{account})));
  EXPECT_EQ(requests_to("/api/account/native/logout"), 1u);
  EXPECT_EQ(requests_to("/api/account/native/resend-confirmation"), 1u);
  EXPECT_FALSE(held());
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
