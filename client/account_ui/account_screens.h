#pragma once
// The small screens around the sign-in form: resuming a stored session,
// launching, the signed-in status screen, the browser-wait panel drawn over
// the form, and the per-frame look at start-up refreshes that arrived late.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/account/account_records.h"
#include "client/account/signed_in_account.h"
#include "client/account/startup_refresh.h"
#include "client/platform/refresh_token_store.h"
#include "client/account_ui/ui_items.h"
#include "client/ui2d/screen.h"

namespace tavu::account_ui {

using account::SignedInAccount;

std::vector<UiItem> signing_in_screen_items(std::string_view identity);
std::vector<UiItem> launching_screen_items(std::string_view heading);

// `profile` and `account` may be absent; only their callsigns and the
// account's confirmation and session-only state are read.
std::vector<UiItem> signed_in_status_lines(const account::NativeProfile* profile, bool play_unfocused,
                                           std::string_view status_text, const SignedInAccount* account,
                                           bool details_unavailable, bool reminder_dismissed, bool gamepad);

// The veil and the "WAITING FOR YOUR BROWSER" panel over what is drawn; the
// fraction is clamped to 0..1 (not a number counts as 0).
ui2d::DrawResult draw_browser_wait_screen(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::string_view progress_label,
                                          float fraction, const std::optional<std::string>& error,
                                          const std::optional<std::string>& note);

// The items of the wait panel, for tests and the drawing above.
std::vector<UiItem> browser_wait_items(std::string_view progress_label, float fraction,
                                       const std::optional<std::string>& error, const std::optional<std::string>& note);

// Asks `apply` about each pending start-up refresh in order; `apply` looks
// at the entry's result without waiting, applies one that arrived and
// answers whether to keep waiting. Entries it does not keep leave the list;
// the rest keep their order. The window loop passes the account side's
// apply step for its store.
template <class Entry, class Apply>
void poll_late_refresh_results(std::vector<Entry>& pending, Apply&& apply) {
  std::erase_if(pending, [&](Entry& entry) { return !apply(entry); });
}

// The start-up refreshes a screen stopped waiting for: a late outcome still
// stores or clears the token (only while the store holds the one it was
// started with), with its line on `err`.
void poll_late_refresh_results(std::vector<account::PendingStartupRefresh>& pending,
                               const platform::RefreshTokenStore* store, std::FILE* err = stderr);

}  // namespace tavu::account_ui
