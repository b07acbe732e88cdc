/*
 * Shows the signed-in status screen and returns whether the player plays, quits or signs out, or
 * that the screen failed. A launch countdown may come first: if it runs out, play starts without
 * the status screen, and if it is stopped, the status screen opens without fetching details.
 * Otherwise the profile is fetched once, and each pass of the loop then polls pending refreshes,
 * handles the queued events and draws a frame. The banner, the armed sign-out and the dismissed
 * reminder are local state carried from frame to frame.
 */
#include "client/account_ui/account_panel.h"

#include <fmt/format.h>

#include "client/account/gate_memory.h"
#include "client/account/startup_refresh.h"
#include "client/account_ui/account_panel_lines.h"
#include "client/account_ui/account_screens.h"
#include "client/account_ui/account_texts.h"
#include "client/input/input_devices.h"
#include "client/ui2d/canvas.h"
#include "support/log.h"

namespace tavu::account_ui {

namespace {

constexpr std::string_view kResendPath = "/api/account/native/resend-confirmation";
constexpr std::string_view kArmedBanner = "Press F10 again to sign out. Your unconfirmed callsign is at stake.";

bool callsign_at_stake(const account::SignedInAccount& account) {
  // The empty test matters because persist_refresh_token sets the callsign even when its text is
  // empty.
  return account.callsign && !account.callsign->empty() && !account.email_verified;
}

bool counted_key(const SDL_Event& event) {
  // Key repeats are left out. Otherwise holding F10 would arm the sign-out and then confirm it.
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym != SDLK_UNKNOWN;
}

void free_drop(SDL_Event& event) {
  // SDL hands ownership of this text to whoever takes the event from the queue. The pointer is
  // dead afterwards, so no later step may read it.
  if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

enum class CountdownEnd { Play, Stopped, Quit, Failed };

// The launch countdown: Play when it runs out, the status screen when the
// player stops it.
std::pair<CountdownEnd, std::string> run_countdown(ui2d::Screen screen, AccountScreenContext& context,
                                                   const account::SignedInAccount& account) {
  const auto& seams = context.config.seams;
  // A steady clock keeps changes to the system time from stretching or cutting the countdown.
  const auto deadline = seams.steady_now() + kLaunchCountdown;
  const std::string heading = account.callsign && !account.callsign->empty() ? *account.callsign : "PILOT";
  while (true) {
    // Tested before the events are read, so once the deadline has passed a stop key still in the
    // queue has no effect.
    if (seams.steady_now() >= deadline) return {CountdownEnd::Play, {}};
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      const auto button = input::handle_menu_controller_event(context.devices, event);
      free_drop(event);
      if (event.type == SDL_QUIT) return {CountdownEnd::Quit, {}};
      // When the event gave no controller button, the comparison is simply false.
      if ((counted_key(event) && event.key.keysym.sym == SDLK_ESCAPE) || button == SDL_CONTROLLER_BUTTON_B) {
        return {CountdownEnd::Stopped, {}};
      }
    }
    const auto items = launching_screen_items(heading);
    if (auto drawn = draw_message_screen(context.canvas, screen, items, context.now_millis()); !drawn) {
      return {CountdownEnd::Failed, drawn.error()};
    }
    context.present();
    context.pause();
  }
}

}  // namespace

std::string entry_fetch_banner(const account::AccountResult<account::NativeProfile>& fetched) {
  if (!fetched) return "Account details unavailable.";
  if (fetched->trust.email_verified) {
    const auto& unlock = fetched->actions.callsign_change_available_at;
    return fmt::format("Email confirmed. Callsign secured.{}",
                       unlock ? fmt::format(" Callsign changes unlock {}.", format_utc_timestamp_label(*unlock)) : "");
  }
  const auto& lease = fetched->trust.callsign_lease_expires_at;
  if (lease) {
    return fmt::format("You can play now. Confirm email to keep this callsign after {}.",
                       format_utc_timestamp_label(*lease));
  }
  return "You can play now. Confirm email to keep this callsign.";
}

AccountPanelOutcome run_account_panel(ui2d::Screen screen, AccountScreenContext& context,
                                      const account::SignedInAccount& given, bool skip_countdown,
                                      bool controller_input) {
  const auto& config = context.config;
  account::GateMemory memory = account::load_gate_memory(config.lookup);
  // Uses the same fallback as account.email further down, so a dismissal stored with D is found
  // under the same key next time.
  const std::string account_key = given.email.empty() ? memory.last_email : given.email;
  const bool at_stake = callsign_at_stake(given);
  bool details_fetched = true;
  // The countdown is skipped when the status screen has something to say: a storage notice, or an
  // unconfirmed callsign without a recent dismissal. A dismissal three days old allows the
  // countdown; one eight days old does not.
  if (!skip_countdown && !given.storage_notice &&
      (!at_stake || account::parse_dismissed_at(memory, account_key, config.seams.wall_now()))) {
    auto [end, text] = run_countdown(screen, context, given);
    switch (end) {
      case CountdownEnd::Play: return PanelPlay{account::clone_account_record(given)};
      case CountdownEnd::Quit: return PanelQuit{};
      case CountdownEnd::Failed: return PanelFailed{{AccountScreenError::Kind::Sdl, std::move(text)}};
      // False means that no fetch was tried. The banner stays empty, and the missing profile is
      // not reported as a failure when the lines are built.
      case CountdownEnd::Stopped: details_fetched = false; break;
    }
  }

  auto client = account::new_account_api_client(config.account_api_base_url, config.client_version,
                                                config.protocol_version, std::string(account::kStartupDeviceLabel));
  if (!client) { return PanelFailed{{AccountScreenError::Kind::AccountClient, client.error().display()}}; }
  client->test_transport = config.test_transport;
  account::SignedInAccount account = account::clone_account_record(given);
  if (account.email.empty()) account.email = memory.last_email;
  std::optional<account::NativeProfile> profile;
  std::string banner;
  if (details_fetched) {
    // Runs on this thread before the first frame is drawn. A failure changes the banner but does
    // not close the panel.
    auto fetched = account::fetch_native_profile(*client, account.tokens.access_token);
    banner = entry_fetch_banner(fetched);
    if (fetched) profile = std::move(*fetched);
  }
  bool reminder_dismissed = false;
  bool sign_out_armed = false;

  while (true) {
    context.poll_pending_refreshes();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      const auto button = input::handle_menu_controller_event(context.devices, event);
      free_drop(event);
      enum class Command { None, Activate, Back } command = Command::None;
      if (button) {
        // Follows the device used last: a controller button sets it and a counted key resets it,
        // and the status lines are built from it.
        controller_input = true;
        if (*button == SDL_CONTROLLER_BUTTON_A || *button == SDL_CONTROLLER_BUTTON_START) command = Command::Activate;
        if (*button == SDL_CONTROLLER_BUTTON_B) command = Command::Back;
      } else if (counted_key(event)) {
        const SDL_Keycode sym = event.key.keysym.sym;
        if (sym == SDLK_RETURN) command = Command::Activate;
        if (sym == SDLK_ESCAPE) command = Command::Back;
      }
      if (event.type == SDL_QUIT) return PanelQuit{};
      if (counted_key(event)) {
        controller_input = false;
        const SDL_Keycode sym = event.key.keysym.sym;
        if (sym == SDLK_F10) {
          // With a callsign at stake the first F10 only arms the sign-out and the second carries
          // it out. In other cases the first press signs out.
          if (sign_out_armed || !callsign_at_stake(account)) {
            // A failed remote logout is logged and does not keep the player signed in here.
            if (auto out = account::logout_session(*client, account.tokens.refresh_token); !out) {
              support::write_event_line(support::format_log_line(
                  "", {{"native_account_logout", "remote_unavailable"}, {"code", out.error().code()}}));
            }
            return PanelSignOut{};
          }
          sign_out_armed = true;
          banner = std::string(kArmedBanner);
          continue;
        }
        // Any other counted key disarms, so F10, D, F10 ends armed again and not signed out.
        sign_out_armed = false;
        if (sym == SDLK_d && callsign_at_stake(account)) {
          account::format_dismissed_at(memory, account.email, config.seams.wall_now());
          // Saved at once. If that fails, the reminder still counts as dismissed while this panel
          // is open.
          account::store_gate_memory_or_report(memory, config.lookup);
          reminder_dismissed = true;
          banner = "Confirmation reminder dismissed for seven days.";
          continue;
        }
        if (sym == SDLK_r && callsign_at_stake(account)) {
          auto answer = account::post_account_email_request(*client, kResendPath, account.email);
          if (answer && answer->schema_version == 1 && answer->state == "confirmation_resend_submitted") {
            banner = "Confirmation email requested.";
          } else {
            // An answer that arrived but has the wrong version or state is shown as an invalid
            // response; otherwise the request's own error is shown.
            banner = account_error_text(answer ? account::AccountApiError{account::InvalidResponse{}} : answer.error());
          }
          continue;
        }
      }
      // Acted on only after the key handling above, and moving the account out is fine because the
      // function ends here.
      if (command == Command::Activate) return PanelPlay{std::move(account)};
      if (command == Command::Back) return PanelQuit{};
    }
    // Rebuilt for every frame, so banner and flag changes show on the next draw. A missing profile
    // counts as a failure only if a fetch was tried.
    const auto items = signed_in_status_lines(profile ? &*profile : nullptr, false, banner, &account,
                                              details_fetched && !profile, reminder_dismissed, controller_input);
    if (auto drawn = draw_message_screen(context.canvas, screen, items, context.now_millis()); !drawn) {
      return PanelFailed{{AccountScreenError::Kind::Sdl, drawn.error()}};
    }
    context.present();
    context.pause();
  }
}

}  // namespace tavu::account_ui
