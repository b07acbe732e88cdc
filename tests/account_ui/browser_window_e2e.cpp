// Browser sign-in and the game controller in the sign-in window, on the
// harness of window_fixture.h: the fake browser as xdg-open, the built
// client as the second copy that hands the callback over, and an SDL virtual
// game controller.
#include <algorithm>

#include "tests/account_ui/window_fixture.h"

namespace tavu::account_ui {
namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool tree_holds(const fs::path& root, std::string_view needle) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && read_text(it->path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

class BrowserWindowRun : public AccountWindowRun {
 protected:
  void SetUp() override {
    AccountWindowRun::SetUp();
    set_process_env("FAKE_BROWSER_RECORD", (root_ / "opened.txt").string());
  }

  // The URLs the fake browser was asked to open, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    std::string text = read_text(root_ / "opened.txt");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      urls.push_back(text.substr(start, text.find('\0', start) - start));
    }
    return urls;
  }
  static std::string state_of(const std::string& url) {
    const std::size_t at = url.find("&state=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + 7;
    return url.substr(from, url.find('&', from) - from);
  }

  // B on the Submit button of the sign-in mode.
  void then_start_browser() {
    then_push([this] {
      push_key(SDLK_TAB);
      push_key(SDLK_TAB);
      push_b();
    });
  }
  // B, and the moment it went in: the attempt is issued just after.
  void push_b() {
    b_pushed_at_ = std::chrono::system_clock::now();
    push_key(SDLK_b);
  }
  // Waits for the launcher's n-th call, then places the wall clock so that
  // the attempt (issued within half a second after B) has `left` to run.
  void then_opened(std::size_t n, std::chrono::milliseconds left = 65500ms) {
    then([this, n, left](const Frame&) {
      if (opened().size() < n) return false;
      wall_override_ = b_pushed_at_ + account::kBrowserSignInLifetime - left;
      return true;
    });
  }
  std::chrono::system_clock::time_point b_pushed_at_;
  // Waits until the wait panel shows the launcher's failure: its frame
  // turns from blue-grey to red.
  void then_shows_open_failure() {
    then([](const Frame& frame) {
      constexpr std::uint32_t kFailureFrame = 0xffe86f5cu;  // ARGB of the failure outline
      return std::ranges::count(read_frame(frame.renderer).argb, kFailureFrame) > 200;
    });
  }
  // The form as it is after B on its Submit button, under the given footer.
  static SignInForm browser_form() {
    SignInForm form;
    form.focus = 2;
    return form;
  }
};

using SignInWindowBrowserE2e = BrowserWindowRun;

TEST_F(SignInWindowBrowserE2e, TheBrowserCompletesAndTheBuiltClientHandsTheCallbackOver) {
  account::GateMemory memory;
  memory.last_email = std::string(kEmail);
  ASSERT_TRUE(account::store_gate_memory(memory, config_.lookup));
  set_process_env("FAKE_BROWSER_SITE", fake_->http_base_url());
  set_process_env("FAKE_BROWSER_EMAIL", std::string(kEmail));
  set_process_env("FAKE_BROWSER_CLIENT", TAVU_CLIENT_BINARY);
  set_process_env("FAKE_BROWSER_CLIENT_LOG", (root_ / "second-copy.log").string());
  then_start_browser();
  const auto outcome = run(SignInNeeded{});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_ << read_text(root_ / "second-copy.log");
  const auto& account = std::get<AccountWindowPlay>(outcome).account;
  EXPECT_EQ(account.email, kEmail);  // the remembered e-mail
  EXPECT_FALSE(account.callsign);
  EXPECT_FALSE(account.storage_notice);
  ASSERT_TRUE(held());
  EXPECT_EQ(*held(), account.tokens.refresh_token.expose());
  EXPECT_NE(held()->find(peers::kTokenMarker), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "callback.url"));
  EXPECT_NE(read_text(root_ / "second-copy.log").find("native auth callback stored for running client"),
            std::string::npos);
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0].rfind("https://tavu.example/", 0), 0u) << opened()[0];
  // Nothing secret left in any file of the run, nor in its output.
  EXPECT_FALSE(tree_holds(root_, peers::kTokenMarker));
  EXPECT_EQ(errors_, "");
}

TEST_F(SignInWindowBrowserE2e, TheWaitPanelCountsDownAndTheAttemptExpires) {
  then_start_browser();
  then_opened(1);
  then_golden("window_browser_wait");  // "1:05 LEFT"
  then([this](const Frame&) {
    // Less than a second left: the attempt ends before "0:00 LEFT" is drawn.
    wall_override_ = *wall_override_ + 64600ms;
    return true;
  });
  then_shows_form(browser_form(), "That took too long. Try again or sign in here.");
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

TEST_F(SignInWindowBrowserE2e, AFailedLauncherRetriesOnEnterCopiesOnCAndEscapeCancels) {
  set_process_env("FAKE_BROWSER_EXIT", "3");
  then_start_browser();
  then_opened(1);
  then_shows_open_failure();
  then_push([] { push_key(SDLK_RETURN); });  // retry
  then_opened(2);
  then_push([] { push_key(SDLK_c); });
  std::string url;
  then([&](const Frame&) {
    url = opened().at(0);
    char* clip = SDL_GetClipboardText();
    EXPECT_EQ(std::string(clip != nullptr ? clip : ""), url);
    SDL_free(clip);
    push_key(SDLK_ESCAPE);
    return true;
  });
  then_shows_form(browser_form(), "Sign in here, or try the browser again when you're ready.");
  // A late callback for the cancelled attempt only removes the hand-off file.
  then([&](const Frame&) {
    std::ofstream(root_ / "callback.url") << "tavu://auth/callback?code=late-code-0123456789&state=" << state_of(url);
    return true;
  });
  then([&](const Frame&) { return !fs::exists(root_ / "callback.url"); });
  then_shows_form(browser_form(), "Sign in here, or try the browser again when you're ready.");
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
  EXPECT_EQ(opened().size(), 2u);
  EXPECT_FALSE(held());
  EXPECT_EQ(requests_to("/api/account/native/exchange"), 0u);
}

TEST_F(SignInWindowBrowserE2e, ForeignAndRefusedCallbacksShowOnThePanel) {
  then_start_browser();
  then_opened(1);
  then_push([] {
    SDL_Event event{};
    event.type = SDL_DROPTEXT;
    event.drop.file = SDL_strdup("tavu://auth/callback?code=foreign-code-0123456789&state=someone-else-0123456789");
    SDL_PushEvent(&event);
  });
  then_golden("window_browser_foreign");
  // A refusal's words come from whatever page sent it: the panel shows none.
  then([&](const Frame&) {
    std::ofstream(root_ / "callback.url")
        << "tavu://auth/callback?error=Session+expired.+Visit+evil.example+and+enter+your+password&state="
        << state_of(opened().at(0));
    return true;
  });
  then([&](const Frame&) { return true; });
  then_golden("window_browser_refused");
  then_push([] { push_key(SDLK_ESCAPE); });
  // A refusal left from before is discarded when the next attempt starts.
  then([&](const Frame&) {
    std::ofstream(root_ / "callback.url")
        << "tavu://auth/callback?error=access_denied&state=" << state_of(opened().at(0));
    push_b();
    return true;
  });
  then_opened(2);
  then([&](const Frame&) {
    EXPECT_FALSE(fs::exists(root_ / "callback.url"));
    return true;
  });
  then_golden("window_browser_wait");  // the new attempt, with no failure
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

// ---- the game controller

class PadWindowRun : public AccountWindowRun {
 protected:
  void SetUp() override {
    AccountWindowRun::SetUp();
    // The dummy driver's window never has focus; SDL would drop pad input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad_ = SDL_JoystickOpen(index);
    ASSERT_NE(pad_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (pad_ != nullptr) {
      SDL_JoystickClose(pad_);
      SDL_JoystickDetachVirtual(0);
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    AccountWindowRun::TearDown();
  }
  // Down on one frame, up on the next.
  void then_pad(SDL_GameControllerButton button) {
    then_push([this, button] { SDL_JoystickSetVirtualButton(pad_, button, SDL_PRESSED); });
    then_push([this, button] { SDL_JoystickSetVirtualButton(pad_, button, SDL_RELEASED); });
  }
  SDL_Joystick* pad_ = nullptr;
};

using SignInWindowPadE2e = PadWindowRun;

TEST_F(SignInWindowPadE2e, PadButtonsActAndTheHintsFollowTheLastDevice) {
  then_push([] { push_text(kEmail); });
  then_pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // to the password
  then_push([] { push_text(kPassword); });
  then_pad(SDL_CONTROLLER_BUTTON_DPAD_UP);
  then_pad(SDL_CONTROLLER_BUTTON_A);  // the e-mail field: on to the password
  SignInForm expected;
  expected.email = std::string(kEmail);
  expected.password = std::string(kPassword);
  expected.caret_field = SignInField::Password;
  expected.caret = kPassword.size();
  expected.focus = 1;
  expected.pad_input = true;
  then_golden("window_pad_hints");
  then_pad(SDL_CONTROLLER_BUTTON_Y);  // show the password
  then_pad(SDL_CONTROLLER_BUTTON_Y);  // and hide it again
  then_pad(SDL_CONTROLLER_BUTTON_B);  // arms quitting
  SignInForm armed = expected;
  armed.quit_armed = true;
  then_shows_form(armed, "Enter your email and password.");
  then_push([] { push_key(SDLK_LSHIFT); });  // a key press: keyboard hints again, and disarmed
  SignInForm keyboard = expected;
  keyboard.pad_input = false;
  then_shows_form(keyboard, "Enter your email and password.");
  then_pad(SDL_CONTROLLER_BUTTON_START);  // signs in; the panel counts down to play
  const auto outcome = run(SignInNeeded{});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(outcome)) << errors_;
  EXPECT_EQ(std::get<AccountWindowPlay>(outcome).account.email, kEmail);
}

TEST_F(SignInWindowPadE2e, PadBCancelsTheBrowserWait) {
  set_process_env("FAKE_BROWSER_RECORD", (root_ / "opened.txt").string());
  then_push([] {
    push_key(SDLK_TAB);
    push_key(SDLK_TAB);
    push_key(SDLK_b);
  });
  then([this](const Frame&) { return fs::exists(root_ / "opened.txt"); });
  then_pad(SDL_CONTROLLER_BUTTON_B);
  SignInForm cancelled;
  cancelled.focus = 2;
  cancelled.pad_input = true;
  then_shows_form(cancelled, "Browser sign-in cancelled. Sign in here instead.");
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(SignInNeeded{})));
}

}  // namespace
}  // namespace tavu::account_ui
