#pragma once
// The account window: its own SDL window between start-up and the game. It
// waits briefly for the start-up refresh of a stored session, then runs the
// sign-in window or the signed-in account panel on the same window, and
// hands the signed-in account back for play.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <SDL2/SDL.h>

#include "client/account/account_api.h"
#include "client/account/signed_in_account.h"
#include "client/account/startup_refresh.h"
#include "client/account_ui/sign_in_form.h"
#include "client/platform/refresh_token_store.h"
#include "support/env.h"
#include "client/ui2d/screen.h"

namespace tavu::input {
struct InputDevices;
}
namespace tavu::ui2d {
class SdlCanvas;
}

namespace tavu::account_ui {

// A failure that ends the window; the shell shows the SDL kind as "SDL
// client error: {}" and the other as "account client error: {}".
struct AccountScreenError {
  enum class Kind : std::uint8_t { Sdl, AccountClient };
  Kind kind = Kind::Sdl;
  std::string text;
  bool operator==(const AccountScreenError&) const = default;
};

// What every loop of the window waits and measures with; tests run them on
// virtual time and look at each presented frame.
struct AccountLoopSeams {
  std::function<std::chrono::steady_clock::time_point()> steady_now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
  // The pause after each pass (16 ms).
  std::function<void(std::chrono::milliseconds)> sleep;
  // Called after every present: a test reads the window's pixels and
  // pushes the next events here.
  std::function<void(SDL_Window*, SDL_Renderer*)> after_present;
};

// What the window needs of the run; the shell fills it from its
// configuration.
struct AccountWindowConfig {
  std::string website_base_url;      // normalised, base of the browser sign-in pages
  std::string account_api_base_url;  // base of the account service and of the code exchange
  std::string client_version;        // as built, "0.3.2"
  std::string protocol_version;      // "10"
  support::EnvLookup lookup = support::process_env();
  std::optional<std::filesystem::path> logs_folder;  // where the input log goes
  AccountLoopSeams seams;
  // The layout of its screens: the sign-in comes before a render target is
  // chosen, so the first preset unless a caller picks another.
  ui2d::Screen screen{};
  std::shared_ptr<const account::AccountTestTransport> test_transport{};  // tests only
};

// The config with this build's versions and the process environment.
AccountWindowConfig account_window_config(std::string website_base_url, std::string account_api_base_url);

struct SignInNeeded {};
struct Refreshing {
  account::PendingStartupRefresh refresh;
};
struct AccountSignedIn {
  account::SignedInAccount account;
};
using AccountWindowState = std::variant<SignInNeeded, Refreshing, AccountSignedIn>;

struct AccountWindowQuit {};
struct AccountWindowFailed {
  AccountScreenError error;
};
struct AccountWindowPlay {
  account::SignedInAccount account;
};
using AccountWindowOutcome = std::variant<AccountWindowQuit, AccountWindowFailed, AccountWindowPlay>;

inline constexpr std::string_view kAccountWindowTitle = "TAVU Account";
inline constexpr std::chrono::milliseconds kPassPause{16};
inline constexpr std::chrono::milliseconds kWaitingScreenDelay{300};

// The window size for the usable bounds of display 0 (at most 1280 x 960,
// 4:3); 1280 x 960 when the bounds cannot be read.
SDL_Point account_window_size(std::optional<SDL_Rect> usable_bounds);
// The logical size of a screen layout.
SDL_Point account_logical_size(ui2d::Screen screen);

account_ui::SignInForm session_expired_form(std::string email);
account_ui::SignInForm servers_unreachable_form(std::string email);

// What one screen borrows from the window for its run.
struct AccountScreenContext {
  const AccountWindowConfig& config;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ui2d::SdlCanvas& canvas;
  input::InputDevices& devices;
  std::vector<account::PendingStartupRefresh>& pending_refreshes;
  const platform::RefreshTokenStore* store = nullptr;
  bool& window_shown;

  void show_window();
  // Presents, then hands the frame to the test hook.
  void present();
  void pause() const;
  void poll_pending_refreshes();
  // The activity bar's time: wall-clock milliseconds, modulo 2^32.
  std::uint32_t now_millis() const;
};

// Runs the window until the player quits, a failure ends it, or the player
// chooses to play. Open refreshes the player stopped waiting for go to
// `pending_refreshes`, which the caller keeps and drains before exit.
AccountWindowOutcome run_account_window(const AccountWindowConfig& config, const platform::RefreshTokenStore* store,
                                        AccountWindowState initial,
                                        std::vector<account::PendingStartupRefresh>& pending_refreshes);

}  // namespace tavu::account_ui
