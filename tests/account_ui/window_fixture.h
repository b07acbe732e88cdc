// The account window's test harness: SDL under the dummy video driver at UI
// scale 1 (the window is 1024 x 768, its logical size too), events pushed
// between passes, frames read back after each present, the fake account
// service over HTTPS, the real workers and virtual clocks. The fake browser
// stands first in PATH as xdg-open, so no test ever opens a real one.
#pragma once

#include <SDL2/SDL.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <utility>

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
#include "client/ui2d/screen.h"
#include "support/http/http_client.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/fake_account_service.h"

namespace tavu::account_ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::FakeAccountService;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEmail = "pilot@example.test";
constexpr std::string_view kPassword = "correct horse";

inline testing_golden::Picture read_frame(SDL_Renderer* renderer) {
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
// The window's layout in these tests: 1024x768.
inline constexpr ui2d::Screen kWindowScreen{1};

inline testing_golden::Picture expected_frame(const std::vector<UiItem>& items, std::uint32_t millis) {
  testing_canvas::SoftwareCanvas canvas(1024, 768);
  canvas.clear_black();
  EXPECT_TRUE(draw_message_screen(canvas.canvas(), kWindowScreen, items, millis));
  testing_golden::Picture picture{1024, 768, canvas.pixels()};
  for (auto& pixel : picture.argb) pixel |= 0xff000000u;
  return picture;
}

inline void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

inline void push_text(std::string_view text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  text.copy(event.text.text, std::min(text.size(), sizeof event.text.text - 1));
  SDL_PushEvent(&event);
}

inline void push_quit() {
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
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) set_process_env("SDL_VIDEODRIVER", "dummy");
    fs::create_directories(root_ / "bin");
    fs::create_symlink(TAVU_FAKE_BROWSER, root_ / "bin" / "xdg-open");
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    set_process_env("PATH", (root_ / "bin").string() + ":" + old_path_);
    // The second copy of the client hands the callback over through here.
    set_process_env("TAVU_CLIENT_AUTH_CALLBACK_FILE", (root_ / "callback.url").string());

    env_["TAVU_GATE_MEMORY_PATH"] = (root_ / "gate" / "account-gate.json").string();
    env_["TAVU_CLIENT_AUTH_CALLBACK_FILE"] = (root_ / "callback.url").string();
    config_ = account_window_config("https://tavu.example", fake_->https_base_url());
    config_.lookup = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(std::string(name));
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    config_.test_transport = transport_;
    config_.screen = kWindowScreen;
    config_.logs_folder = root_ / "Logs";
    steady_base_ = Clock::now();
    config_.seams.steady_now = [this] { return steady_base_ + elapsed_; };
    config_.seams.wall_now = [this] { return wall_override_ ? *wall_override_ : wall_base_ + elapsed_; };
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
      // Bounded in real time, not in frames: the workers and the service
      // run in real time, and a busy machine gives them fewer frames.
      if (Clock::now() - started_ > kRunLimit) {
        ADD_FAILURE() << "no outcome after " << frames_ << " frames; steps left: " << steps_.size();
        push_quit();
        return;
      }
      if (!steps_.empty() && steps_.front()(Frame{window, renderer, elapsed_})) steps_.pop_front();
    };
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const auto& name : set_names_) ::unsetenv(name.c_str());
    ::setenv("PATH", old_path_.c_str(), 1);
    fake_.reset();
    TempFolder::TearDown();
  }

  AccountWindowOutcome run(AccountWindowState state) {
    started_ = Clock::now();
    ::testing::internal::CaptureStderr();
    auto outcome =
        run_account_window(config_, store_override_ != nullptr ? store_override_ : &store_, std::move(state), pending_);
    errors_ = ::testing::internal::GetCapturedStderr();
    if (unmatched_golden_) {
      testing_golden::expect_matches_golden(unmatched_golden_->first, unmatched_golden_->second);
      unmatched_golden_.reset();
    }
    EXPECT_EQ(errors_.find(peers::kTokenMarker), std::string::npos) << errors_;
    EXPECT_EQ(errors_.find(kPassword), std::string::npos) << errors_;
    return outcome;
  }

  void set_process_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    if (name != "PATH") set_names_.push_back(name);
  }

  void then(Step step) { steps_.push_back(std::move(step)); }
  // Pushes events on the next frame.
  void then_push(std::function<void()> push) {
    steps_.push_back([push = std::move(push)](const Frame&) {
      push();
      return true;
    });
  }
  // The frame shows the golden picture `name`. Waits for it, as for any
  // screen: a worker's answer may still be on its way. A run that ends
  // without it compares the last frame, which writes the picture and the
  // diff. Rewriting goldens takes the first frame: review what it wrote.
  void then_golden(std::string name) {
    steps_.push_back([this, name = std::move(name)](const Frame& frame) {
      const std::string relative = "account_ui/" + name + "_1024x768.png";
      auto picture = read_frame(frame.renderer);
      const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
      if (update != nullptr && std::string(update) == "1") {
        testing_golden::expect_matches_golden(relative, picture);
        return true;
      }
      const auto golden = testing_golden::read_png(testing_golden::golden_root() / relative);
      if (golden && golden->width == picture.width && golden->argb == picture.argb) {
        unmatched_golden_.reset();
        return true;
      }
      unmatched_golden_ = {relative, std::move(picture)};
      return false;
    });
  }
  // The frame shows the screen of `items`. Waits for it, as a player
  // looks before pressing the next key: a screen before it, such as the
  // waiting screen, may still be up. Gives up only with the whole run.
  void then_shows(std::vector<UiItem> items) {
    steps_.push_back([this, items = std::move(items)](const Frame& frame) {
      const auto millis = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>((wall_base_ + frame.elapsed).time_since_epoch())
              .count());
      return read_frame(frame.renderer).argb == expected_frame(items, millis).argb;
    });
  }
  // The frame shows the sign-in form `form` with the status line `footer`.
  void then_shows_form(const SignInForm& form, const std::string& footer) {
    then_shows(draw_sign_in_form(form, footer));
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

  static constexpr std::chrono::seconds kRunLimit{40};
  Clock::time_point started_;
  // The golden a step still waits for, with the last frame it saw.
  std::optional<std::pair<std::string, testing_golden::Picture>> unmatched_golden_;
  std::unique_ptr<FakeAccountService> fake_;
  std::shared_ptr<account::AccountTestTransport> transport_;
  std::map<std::string, std::string> env_;
  AccountWindowConfig config_;
  std::shared_ptr<platform::MemoryKeyring> keyring_ = std::make_shared<platform::MemoryKeyring>();
  platform::MemoryRefreshTokenStore store_{keyring_, platform::TokenStorageNamespace::Production};
  // The store the window gets instead of the in-memory one.
  const platform::RefreshTokenStore* store_override_ = nullptr;
  std::vector<account::PendingStartupRefresh> pending_;
  Clock::time_point steady_base_;
  // 2026-01-01T00:00:00Z; the activity bar and the dismissals follow it.
  std::chrono::system_clock::time_point wall_base_ = std::chrono::system_clock::from_time_t(1767225600);
  Clock::duration elapsed_{};
  // Set by the browser tests to place the wall clock against an attempt's
  // real issue time.
  std::optional<std::chrono::system_clock::time_point> wall_override_;
  std::string old_path_;
  std::vector<std::string> set_names_;
  std::function<void()> on_sleep_;
  std::deque<Step> steps_;
  int frames_ = 0;
  bool shown_at_every_present_ = true;
  std::optional<Clock::duration> first_present_;
  std::string errors_;
};

}  // namespace tavu::account_ui
