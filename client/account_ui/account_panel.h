#pragma once
// The signed-in account panel: a short launch countdown when nothing needs
// the player's attention, otherwise the status screen with PLAY, QUIT,
// SIGN OUT (F10), RESEND (R) and DISMISS (D).

#include <string>
#include <variant>

#include "client/account/account_api.h"
#include "client/account/account_records.h"
#include "client/account_ui/account_window.h"
#include "client/ui2d/screen.h"

namespace tavu::account_ui {

struct PanelPlay {
  account::SignedInAccount account;
};
struct PanelSignOut {};
struct PanelQuit {};
struct PanelFailed {
  AccountScreenError error;
};
using AccountPanelOutcome = std::variant<PanelPlay, PanelSignOut, PanelQuit, PanelFailed>;

inline constexpr std::chrono::milliseconds kLaunchCountdown{1200};

// The first banner, from the entry fetch's answer (nothing: it failed).
std::string entry_fetch_banner(const account::AccountResult<account::NativeProfile>& fetched);

AccountPanelOutcome run_account_panel(ui2d::Screen screen, AccountScreenContext& context,
                                      const account::SignedInAccount& account, bool skip_countdown,
                                      bool controller_input);

}  // namespace tavu::account_ui
