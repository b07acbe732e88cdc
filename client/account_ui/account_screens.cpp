/*
 * Builds the item lists for the screens around sign-in and draws the one that lies over the form.
 * The list builders only choose texts and buttons from their arguments; signed_in_status_lines
 * first lets reminder_case pick a single notice. draw_browser_wait_screen takes its list from
 * browser_wait_items, sizes a centred panel to fit it, and draws veil, panel, outline and items in
 * that order. The last function ties the generic polling loop to the account side's step for late
 * refreshes.
 */
#include "client/account_ui/account_screens.h"

#include <cmath>

#include <fmt/format.h>

#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::account_ui {

using ui2d::palette::rgba;

namespace {

constexpr ui2d::PresetValues kWaitPanelWidth{364, 582, 728, 1092};

// The status screen shows at most one of these, so two notices can't compete for the space above
// PLAY.
enum class Reminder { Unavailable, SessionOnly, Confirm, None };

// The order of the tests is the order of importance. An unconfirmed account with a storage notice
// gets the session-only line, not the email reminder, and dismissing silences only the reminder.
// Without a callsign on the account there is no name to keep, so nothing is asked.
Reminder reminder_case(const SignedInAccount* account, bool details_unavailable, bool reminder_dismissed) {
  if (details_unavailable) return Reminder::Unavailable;
  if (account == nullptr) return Reminder::None;
  if (account->storage_notice) return Reminder::SessionOnly;
  if (!account->callsign) return Reminder::None;
  if (reminder_dismissed || account->email_verified) return Reminder::None;
  return Reminder::Confirm;
}

}  // namespace

std::vector<UiItem> signing_in_screen_items(std::string_view identity) {
  return {
      ui_text(UiItemKind::Title, "Tavu"),
      ui_text(UiItemKind::Heading, "Resuming"),
      ui_text(UiItemKind::Body, support::is_blank(identity) ? std::string("Signing you in.")
                                                            : fmt::format("Signing you in as {}.", identity)),
      ui_activity_bar(),
      ui_footer("ESC  USE ANOTHER ACCOUNT", std::nullopt, "QUIT (Q)", true),
  };
}

std::vector<UiItem> launching_screen_items(std::string_view heading) {
  return {
      ui_text(UiItemKind::Title, "Tavu"),
      ui_text(UiItemKind::Heading, std::string(heading)),
      ui_text(UiItemKind::Body, "LAUNCHING"),
      ui_footer("", std::nullopt, "ESC  STAY IN THE HANGAR", true),
  };
}

std::vector<UiItem> signed_in_status_lines(const account::NativeProfile* profile, bool play_unfocused,
                                           std::string_view status_text, const SignedInAccount* account,
                                           bool details_unavailable, bool reminder_dismissed, bool gamepad) {
  const Reminder reminder = reminder_case(account, details_unavailable, reminder_dismissed);
  std::string callsign = "PILOT";
  // When details are unavailable the heading stays PILOT, even if an account or profile was passed
  // in. Otherwise the account's callsign wins over the profile's.
  if (reminder != Reminder::Unavailable) {
    // An empty profile callsign counts as none: the heading never goes blank.
    if (account != nullptr && account->callsign) {
      callsign = *account->callsign;
    } else if (profile != nullptr && !profile->callsign.empty()) {
      callsign = profile->callsign;
    }
  }
  std::vector<UiItem> items{
      ui_text(UiItemKind::Title, "Tavu"),
      ui_text(UiItemKind::Caption, "SIGNED IN AS"),
      ui_text(UiItemKind::Heading, callsign),
  };
  switch (reminder) {
    case Reminder::Unavailable:
      items.push_back(ui_text(UiItemKind::Hint, "Account details unavailable. Play is still available."));
      break;
    case Reminder::SessionOnly:
      items.push_back(ui_text(UiItemKind::Hint,
                              "Signed in for this session only \u2014 you'll need to sign in again next launch."));
      break;
    case Reminder::Confirm:
      // This case requires a callsign on the account, so the sentence names that one and not the
      // PILOT stand-by.
      items.push_back(
          ui_notice(fmt::format("Confirm your email to keep the callsign {}. You can fly now either way.", callsign),
                    {UiChip{"RESEND (R)", true}, UiChip{"DISMISS (D)", false}}));
      break;
    case Reminder::None: break;
  }
  // PLAY is added whatever the reminder was; none of the notices holds the player back.
  items.push_back(ui_button("PLAY", !play_unfocused, true));
  if (!status_text.empty()) items.push_back(ui_text(UiItemKind::Hint, std::string(status_text)));
  // A gamepad changes only the PLAY and QUIT labels; signing out stays on F10.
  items.push_back(ui_footer(gamepad ? "A  PLAY" : "ENTER  PLAY", std::string("SIGN OUT (F10)"),
                            gamepad ? "QUIT (B)" : "QUIT (ESC)", true));
  return items;
}

std::vector<UiItem> browser_wait_items(std::string_view progress_label, float fraction,
                                       const std::optional<std::string>& error,
                                       const std::optional<std::string>& note) {
  std::vector<UiItem> items{ui_text(UiItemKind::Caption, "WAITING FOR YOUR BROWSER")};
  // An error replaces the whole waiting view: progress, note and the copy button are left out, and
  // ENTER offers another try.
  if (error) {
    items.push_back(ui_text(UiItemKind::Error, *error));
    items.push_back(ui_secondary_button("ENTER  TRY AGAIN", false));
    items.push_back(ui_text(UiItemKind::Hint, "ESC  SIGN IN HERE"));
    return items;
  }
  items.push_back(ui_text(UiItemKind::Body,
                          "Finish signing in on the tab we opened, then come back here. This window will pick it up "
                          "automatically."));
  // Not a number has to be caught first: std::clamp would hand it back unchanged, and converting
  // it to an integer is undefined.
  const float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  // The bar counts in thousandths, rounded down: 0.25 gives 250, and 1.5 is clamped and gives
  // 1000.
  items.push_back(ui_progress_bar(std::string(progress_label), static_cast<std::uint16_t>(1000.0f * clamped)));
  if (note) items.push_back(ui_text(UiItemKind::Note, *note));
  items.push_back(ui_secondary_button("COPY LINK (C)", false));
  items.push_back(ui_text(UiItemKind::Hint, "ESC  CANCEL AND SIGN IN HERE"));
  return items;
}

ui2d::DrawResult draw_browser_wait_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::string_view progress_label,
                                          float fraction, const std::optional<std::string>& error,
                                          const std::optional<std::string>& note) {
  const std::int32_t sw = screen.width();
  const std::int32_t sh = screen.height();
  // The veil blends over this frame's form whatever blend mode is in force,
  // and leaves that mode as it found it.
  auto previous = canvas.blend_mode();
  if (!previous) return support::forward_error(previous);
  if (*previous != SDL_BLENDMODE_BLEND) {
    if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !r) return r;
  }
  // The result is held back rather than returned, so that the blend mode is put back even when the
  // veil fails.
  auto veiled = canvas.set_draw_color(ui2d::color_from_word(rgba(8, 11, 15, 200)));
  if (veiled) veiled = canvas.fill_rect(ui_rect(0, 0, sw, sh));
  if (*previous != SDL_BLENDMODE_BLEND) {
    // A failed restore is reported only if the veil succeeded; otherwise the veil's earlier error
    // is the one returned below.
    if (auto r = canvas.set_blend_mode(*previous); !r && veiled) return r;
  }
  if (!veiled) return veiled;

  // The same list is measured, laid out and drawn, so the panel's height always matches its
  // contents and grows with an added note.
  const auto items = browser_wait_items(progress_label, fraction, error, note);
  const std::int64_t w = screen.at(kWaitPanelWidth);
  const std::int64_t h =
      std::max<std::int64_t>(std::int64_t{ui_items_natural_height(screen, items)} + screen.at(kItemsPanelMargin), 1);
  // Half of the space left over goes on each side: a panel 728 wide on a screen 1280 wide starts
  // at x 276.
  const SDL_Rect panel = ui_rect((sw - w) / 2, (sh - h) / 2, w, h);
  const auto layouts = layout_ui_items(screen, panel, items);
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(rgba(11, 15, 20))); !r) return r;
  if (auto r = canvas.fill_rect(panel); !r) return r;
  // The outline comes after the fill, which would otherwise cover it, and changes colour when
  // there is an error.
  if (auto r = canvas.set_draw_color(ui2d::color_from_word(error ? rgba(232, 111, 92) : rgba(46, 67, 84))); !r)
    return r;
  if (auto r = canvas.outline_rect(panel); !r) return r;
  return render_ui_items(canvas, screen, items, layouts, wall_clock_millis());
}

void poll_late_refresh_results(std::vector<account::PendingStartupRefresh>& pending,
                               const platform::RefreshTokenStore* store, std::FILE* err) {
  // This calls the template in the header, not itself: a lambda with captures can't convert to a
  // store pointer. The step's answer means keep waiting, so entries answered with false leave the
  // list.
  poll_late_refresh_results(pending, [&](const account::PendingStartupRefresh& entry) {
    return account::apply_late_startup_refresh_result(store, entry, err);
  });
}

}  // namespace tavu::account_ui
