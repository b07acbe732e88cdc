/*
 * Runs the account window as a loop over three states: waiting for a refresh, signing in, and
 * signed in. One context lends the window, canvas, devices and store to whichever screen is
 * running, and the loop ends when a screen answers quit, failure or play. The wait writes the next
 * state itself and may leave a prepared form, which the sign-in then takes once. The caller's list
 * of pending refreshes links the states: an abandoned wait goes into it, each turn of the loop
 * polls it, and a later sign-in or sign-out supersedes what it holds.
 */
#include "client/account_ui/account_window.h"

#include <thread>

#include <fmt/format.h>

#include "client/account/gate_memory.h"
#include "client/account_ui/account_panel.h"
#include "client/account_ui/account_screens.h"
#include "client/account_ui/sign_in_window.h"
#include "client/input/input_devices.h"
#include "client/protocol/protocol_envelope.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "support/log.h"
#include "support/text.h"
#include "support/version.h"

namespace tavu::account_ui {

namespace {

using std::chrono::steady_clock;

// Has to be called straight after the SDL call that failed, since a later SDL call may replace the
// error text.
AccountScreenError sdl_error(std::string_view what) {
  return AccountScreenError{AccountScreenError::Kind::Sdl, fmt::format("{}: {}", what, SDL_GetError())};
}

// Owns the window's SDL objects and releases them in reverse order on every
// way out.
struct SdlWindowSet {
  // These four record how far open got, so the destructor releases only what was really made.
  bool sdl_started = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool text_input = false;

  SdlWindowSet() = default;
  // A copy would destroy the same window and renderer a second time.
  SdlWindowSet(const SdlWindowSet&) = delete;
  SdlWindowSet& operator=(const SdlWindowSet&) = delete;
  ~SdlWindowSet() {
    if (text_input) SDL_StopTextInput();
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    // SDL counts subsystem starts, so this takes back only the one made in open and leaves other
    // users of SDL running.
    if (sdl_started) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  // Answers nothing on success. An early return needs no cleanup of its own, because whatever
  // exists by then is already in the members for the destructor.
  std::optional<AccountScreenError> open(ui2d::Screen screen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return sdl_error("SDL video init failed");
    sdl_started = true;
    SDL_Rect bounds{};
    std::optional<SDL_Rect> usable;
    // Unreadable bounds are no failure: usable stays empty and account_window_size falls back to
    // its full size.
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) usable = bounds;
    const SDL_Point size = account_window_size(usable);
    // Created hidden so that a refresh answered quickly does not flash a window; show_window
    // reveals it when a screen is due.
    window = SDL_CreateWindow(kAccountWindowTitle.data(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                              size.y, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return sdl_error("account window could not be created");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) return sdl_error("account window renderer could not be created");
    // Without blending the panels' veils would draw opaque; still usable.
    (void)SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const SDL_Point logical = account_logical_size(screen);
    // Screens draw in the layout's own coordinates from here on, and SDL scales them to the real
    // window, which the player may resize.
    if (SDL_RenderSetLogicalSize(renderer, logical.x, logical.y) != 0) return sdl_error("logical size failed");
    SDL_StartTextInput();
    text_input = true;
    return std::nullopt;
  }
};

AccountWindowOutcome failed(AccountScreenError error) { return AccountWindowFailed{std::move(error)}; }

enum class WaitEnd { Outcome, WorkerGone, OtherAccount, Quit, Failed };

}  // namespace

AccountWindowConfig account_window_config(std::string website_base_url, std::string account_api_base_url) {
  AccountWindowConfig config;
  config.website_base_url = std::move(website_base_url);
  config.account_api_base_url = std::move(account_api_base_url);
  config.client_version = std::string(support::kClientVersion);
  config.protocol_version = fmt::format("{}", protocol::kProtocolVersion);
  return config;
}

// The width is fitted first and the height derived from it; if that is too tall, the height leads
// and the width follows. Bounds of 1920 x 1080 give 1280 x 960. Bounds of 1366 x 728 start at 1280
// x 960, are cut to a height of 728, and get a width of 2912 / 3 = 970, rounded down. Empty or
// negative bounds count as unreadable.
SDL_Point account_window_size(std::optional<SDL_Rect> usable_bounds) {
  if (!usable_bounds || usable_bounds->w <= 0 || usable_bounds->h <= 0) return {1280, 960};
  int w = std::min(usable_bounds->w, 1280);
  int h = (3 * w) / 4;
  const int max_h = std::min(usable_bounds->h, 960);
  if (max_h < h) {
    h = max_h;
    w = (4 * h) / 3;
  }
  return {w, h};
}

SDL_Point account_logical_size(ui2d::Screen screen) { return {screen.width(), screen.height()}; }

// The email is filled in and focus 1 is the password field, so the player has only the password
// left to type.
SignInForm session_expired_form(std::string email) {
  SignInForm form;
  form.email = std::move(email);
  form.notice = "Your session expired. Sign in again.";
  form.notice_is_warning = true;
  form.focus = 1;
  return form;
}

// Uses the same sentence as failure_view does for an unreachable service, so start-up and sign-in
// read alike. It sits in the error view and not in the notice.
SignInForm servers_unreachable_form(std::string email) {
  SignInForm form;
  form.email = std::move(email);
  FormErrorView view;
  view.message = "Couldn't reach the servers. Check your connection.";
  view.kind = FormErrorKind::General;
  form.error_view = std::move(view);
  return form;
}

// The flag is a reference to one owned by run_account_window, so it holds across screens and a
// loop may call this on every pass.
void AccountScreenContext::show_window() {
  if (window_shown) return;
  SDL_ShowWindow(window);
  window_shown = true;
}

void AccountScreenContext::present() {
  SDL_RenderPresent(renderer);
  if (config.seams.after_present) config.seams.after_present(window, renderer);
}

void AccountScreenContext::pause() const {
  if (config.seams.sleep) {
    config.seams.sleep(kPassPause);
  } else {
    std::this_thread::sleep_for(kPassPause);
  }
}

void AccountScreenContext::poll_pending_refreshes() { poll_late_refresh_results(pending_refreshes, store); }

// A clock set before 1970 gives 0. Otherwise the narrowing keeps the low 32 bits, so the value
// wraps about every 49.7 days: 4294967301 ms becomes 5. Callers must not expect it to keep rising.
std::uint32_t AccountScreenContext::now_millis() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(config.seams.wall_now().time_since_epoch()).count();
  return ms < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

namespace {

// The wait for the start-up refresh; the state it leaves is the next one.
std::optional<AccountWindowOutcome> wait_for_refresh(ui2d::Screen screen, AccountScreenContext& context,
                                                     Refreshing refreshing, AccountWindowState& state,
                                                     std::optional<SignInForm>& prepared_form) {
  // The refresh belongs to this function, which either settles it here or moves it to the pending
  // list. An empty return means that state has been set for the next turn; a filled one ends the
  // window.
  account::PendingStartupRefresh& refresh = refreshing.refresh;
  while (true) {
    // Starting as disconnected sends a refresh without a receiver the same way out as one whose
    // worker has gone.
    std::expected<account::StartupRefreshOutcome, support::RecvError> taken =
        std::unexpected(support::RecvError::Disconnected);
    if (refresh.receiver) {
      // The lock covers only the non-blocking receive and is released before the store is touched.
      std::lock_guard lock(refresh.receiver->mutex);
      taken = refresh.receiver->receiver.try_recv();
    }
    if (taken) {
      // The store changes only while it still holds the token this refresh
      // was started with: another copy of the client may have moved on.
      const bool settles = !std::holds_alternative<account::StartupRefreshTransient>(*taken);
      const platform::RefreshTokenStore* store = context.store;
      if (settles && store != nullptr) {
        auto loaded = store->load();
        // Passing no store on keeps the stored token as it is: if this refresh was sent with token
        // A and the store now holds B, B stays. An emptied store is left empty too. A load that
        // fails keeps the store in use, since it does not show that the token has changed.
        if (loaded && (!*loaded || **loaded != refresh.sent_token)) store = nullptr;
      }
      // The branches below test what comes back from here, not the raw outcome, which has been
      // moved away.
      auto result = account::persist_refresh_token(std::move(*taken), store, refresh.last_email, refresh.last_callsign);
      if (auto* signed_in = std::get_if<account::StartupRefreshSignedIn>(&result)) {
        state = AccountSignedIn{std::move(signed_in->account)};
      } else if (std::holds_alternative<account::StartupRefreshRejected>(result)) {
        prepared_form = session_expired_form(refresh.last_email);
        state = SignInNeeded{};
      } else {
        support::write_event_line("native_refresh_token_startup=transient detail=" +
                                  support::escape_log_value(std::get<account::StartupRefreshTransient>(result).text));
        prepared_form = servers_unreachable_form(refresh.last_email);
        state = SignInNeeded{};
      }
      return std::nullopt;
    }
    // The worker ended without an outcome, so the form opens with the email alone and no message.
    // Any other receive error means no answer yet, and the wait goes on.
    if (taken.error() == support::RecvError::Disconnected) {
      SignInForm form;
      form.email = refresh.last_email;
      prepared_form = std::move(form);
      state = SignInNeeded{};
      return std::nullopt;
    }

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      const auto button = input::handle_menu_controller_event(context.devices, event);
      // SDL allocates the dropped text and leaves freeing it to whoever takes the event, so it is
      // released even though drops are ignored here.
      if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
      // Key repeats are left out, so a key held down counts once.
      const bool counted_key =
          event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym != SDLK_UNKNOWN;
      const bool quit = event.type == SDL_QUIT || (counted_key && event.key.keysym.sym == SDLK_q);
      const bool other_account =
          button == SDL_CONTROLLER_BUTTON_B || (counted_key && event.key.keysym.sym == SDLK_ESCAPE);
      if (!quit && !other_account) continue;
      // Either way the open refresh goes to the caller's list: its late
      // outcome still stores a rotated token or clears a refused one.
      context.pending_refreshes.push_back(std::move(refresh));
      // The refresh has been moved away by now, so both ways must leave the loop. Events still
      // queued are left for the next screen.
      if (quit) return AccountWindowQuit{};
      state = SignInNeeded{};
      return std::nullopt;
    }

    // Measured from the start of the refresh, not of this wait: if 200 ms went by before the wait
    // began, the screen appears after 100 ms more. A refresh that answers sooner is never shown as
    // waiting.
    if (context.config.seams.steady_now() - refresh.started_at >= kWaitingScreenDelay) {
      context.show_window();
      const auto items = signing_in_screen_items(refresh.last_callsign);
      if (auto drawn = draw_message_screen(context.canvas, screen, items, context.now_millis()); !drawn) {
        return failed({AccountScreenError::Kind::Sdl, drawn.error()});
      }
      context.present();
    }
    // Also runs while the window is still hidden, which keeps the loop from spinning between two
    // looks at the receiver.
    context.pause();
  }
}

}  // namespace

AccountWindowOutcome run_account_window(const AccountWindowConfig& config, const platform::RefreshTokenStore* store,
                                        AccountWindowState initial,
                                        std::vector<account::PendingStartupRefresh>& pending_refreshes) {
  const ui2d::Screen screen = config.screen;
  // Declared before the canvas and the context that borrow its renderer and window, so it is
  // destroyed after them.
  SdlWindowSet sdl;
  if (auto error = sdl.open(screen)) {
    // A refresh nobody waits for any more still settles the store.
    if (auto* refreshing = std::get_if<Refreshing>(&initial))
      pending_refreshes.push_back(std::move(refreshing->refresh));
    return failed(std::move(*error));
  }
  input::InputDevicesOptions input_options;
  input_options.log_settings = input::read_input_log_settings(config.lookup, config.logs_folder);
  input::InputDevices devices = input::init_input_devices(std::move(input_options));
  ui2d::SdlCanvas canvas(sdl.renderer);
  bool window_shown = false;
  AccountScreenContext context{config,  sdl.window,        sdl.renderer, canvas,
                               devices, pending_refreshes, store,        window_shown};

  AccountWindowState state = std::move(initial);
  std::optional<SignInForm> prepared_form;
  // Stays true for the rest of the run once the player has signed out, and is handed to each later
  // panel.
  bool signed_out_once = false;
  // Carried from the sign-in window to the panel; it stays false when a refresh signs the player
  // in without that window.
  bool pad_input = false;
  while (true) {
    context.poll_pending_refreshes();
    if (auto* refreshing = std::get_if<Refreshing>(&state)) {
      // Moved out of the state first, because the wait assigns a new state while it still reads
      // the refresh; a reference into the variant would dangle at that point.
      Refreshing waiting = std::move(*refreshing);
      if (auto ended = wait_for_refresh(screen, context, std::move(waiting), state, prepared_form))
        return std::move(*ended);
      continue;
    }
    if (std::holds_alternative<SignInNeeded>(state)) {
      // The exchange empties the prepared form, so its message greets the player once and does not
      // return at a later sign-in.
      auto outcome = run_sign_in_window(context, std::exchange(prepared_form, std::nullopt));
      if (auto* failure = std::get_if<SignInWindowFailed>(&outcome)) return failed(std::move(failure->error));
      if (std::holds_alternative<SignInWindowQuit>(outcome)) return AccountWindowQuit{};
      auto& signed_in = std::get<SignInWindowSignedIn>(outcome);
      // The sign-in put its own session in the store; a refresh the player
      // left for it must not replace that.
      account::supersede_abandoned_startup_refreshes(pending_refreshes);
      pad_input = signed_in.pad_input;
      state = AccountSignedIn{std::move(signed_in.account)};
      continue;
    }
    // The two other states have been dealt with above, so the get cannot throw. The reference
    // points into state and ends with the next assignment to it; the panel works on a clone.
    const auto& account = std::get<AccountSignedIn>(state).account;
    context.show_window();
    auto outcome =
        run_account_panel(screen, context, account::clone_account_record(account), signed_out_once, pad_input);
    if (auto* play = std::get_if<PanelPlay>(&outcome)) return AccountWindowPlay{std::move(play->account)};
    if (std::holds_alternative<PanelQuit>(outcome)) return AccountWindowQuit{};
    if (auto* failure = std::get_if<PanelFailed>(&outcome)) return failed(std::move(failure->error));
    // Only a sign-out gets this far. It goes ahead whether or not the store could be cleared; the
    // difference shows only in the log line.
    std::string message;
    if (store == nullptr) {
      message = "no local credential store configured";
    } else if (auto cleared = store->clear(); !cleared) {
      message = "local credential clear failed: " + cleared.error().display();
    } else {
      message = "local credential cleared";
    }
    // A refresh the player left earlier would otherwise sign the next start
    // back in, whenever the cleared store cannot be read to tell.
    account::supersede_abandoned_startup_refreshes(pending_refreshes);
    support::write_event_line("native_account_signout=" + support::escape_log_value(message));
    state = SignInNeeded{};
    signed_out_once = true;
    // After a sign-out the sign-in starts without a prepared form, so no earlier email or message
    // is carried over by it.
    prepared_form.reset();
  }
}

}  // namespace tavu::account_ui
