// The signing-in, launching, status and browser-wait screens as item lists
// and pictures, and the per-frame poll of late start-up refreshes.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/account_ui/account_screens.h"
#include "client/account_ui/sign_in_form.h"
#include "tests/account_ui/screen_fixtures.h"
#include "client/ui2d/screen.h"
#include "tests/common/first_screen.h"
#include "tests/common/recording_canvas.h"

namespace tavu::account_ui {
namespace {

using testing_screen::screen;

using ui2d::CanvasCallKind;
using ui2d::CanvasColor;
using ui2d::RecordingCanvas;

// session_only stores a notice whose wording appears in none of the expected items: its presence
// selects the fixed session-only sentence.
SignedInAccount account_with(std::optional<std::string> callsign, bool verified, bool session_only) {
  SignedInAccount account;
  account.email = "pilot@example.test";
  account.callsign = std::move(callsign);
  account.email_verified = verified;
  if (session_only) account.storage_notice = "credential storage unavailable";
  return account;
}

TEST(AccountScreens, SigningInAndLaunchingItems) {
  const auto resuming = signing_in_screen_items("Ace");
  const std::vector<UiItem> expected{
      ui_text(UiItemKind::Title, "Tavu"),
      ui_text(UiItemKind::Heading, "Resuming"),
      ui_text(UiItemKind::Body, "Signing you in as Ace."),
      ui_activity_bar(),
      ui_footer("ESC  USE ANOTHER ACCOUNT", std::nullopt, "QUIT (Q)", true),
  };
  EXPECT_EQ(resuming, expected);
  // A name made of spaces counts as missing, yet a name with letters is not trimmed, as the
  // doubled space in the " Ace " check shows.
  EXPECT_EQ(signing_in_screen_items("   ")[2].text, "Signing you in.");
  EXPECT_EQ(signing_in_screen_items("")[2].text, "Signing you in.");
  EXPECT_EQ(signing_in_screen_items(" Ace ")[2].text, "Signing you in as  Ace .");

  const std::vector<UiItem> launching{
      ui_text(UiItemKind::Title, "Tavu"),
      ui_text(UiItemKind::Heading, "Welcome back, Ace"),
      ui_text(UiItemKind::Body, "LAUNCHING"),
      ui_footer("", std::nullopt, "ESC  STAY IN THE HANGAR", true),
  };
  EXPECT_EQ(launching_screen_items("Welcome back, Ace"), launching);
}

TEST(AccountScreens, StatusLinesByReminderCase) {
  account::NativeProfile profile;
  // Differs from the account's Ace, so the heading tells which of the two sources supplied the
  // name.
  profile.callsign = "FromProfile";
  const std::string session_only = "Signed in for this session only \u2014 you'll need to sign in again next launch.";
  struct Case {
    const char* name;
    std::optional<SignedInAccount> account;
    bool with_profile;
    bool unavailable;
    bool dismissed;
    std::string heading;
    std::optional<UiItem> reminder;
  };
  // The rows fix an order of precedence. Missing details win over both the reminder and the
  // callsign, a storage notice wins over the reminder, and otherwise an unconfirmed account with
  // its own callsign gets the reminder unless it was dismissed. A name borrowed from the profile
  // brings no reminder.
  const std::vector<Case> cases{
      {"reminder", account_with("Ace", false, false), true, false, false, "Ace",
       ui_notice("Confirm your email to keep the callsign Ace. You can fly now either way.",
                 {UiChip{"RESEND (R)", true}, UiChip{"DISMISS (D)", false}})},
      {"unavailable", account_with("Ace", false, false), true, true, false, "PILOT",
       ui_text(UiItemKind::Hint, "Account details unavailable. Play is still available.")},
      {"session only", account_with("Ace", false, true), true, false, false, "Ace",
       ui_text(UiItemKind::Hint, session_only)},
      {"dismissed", account_with("Ace", false, false), true, false, true, "Ace", std::nullopt},
      {"confirmed", account_with("Ace", true, false), true, false, false, "Ace", std::nullopt},
      {"no callsign takes the profile's", account_with(std::nullopt, false, false), true, false, false, "FromProfile",
       std::nullopt},
      {"neither", account_with(std::nullopt, false, false), false, false, false, "PILOT", std::nullopt},
      {"no account", std::nullopt, true, false, false, "FromProfile", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto items = signed_in_status_lines(c.with_profile ? &profile : nullptr, false, "",
                                              c.account ? &*c.account : nullptr, c.unavailable, c.dismissed, false);
    // Title, caption and heading come first in all cases. The optional reminder sits before PLAY,
    // so without it the button moves up by one and no gap is left.
    std::vector<UiItem> expected{ui_text(UiItemKind::Title, "Tavu"), ui_text(UiItemKind::Caption, "SIGNED IN AS"),
                                 ui_text(UiItemKind::Heading, c.heading)};
    if (c.reminder) expected.push_back(*c.reminder);
    expected.push_back(ui_button("PLAY", true, true));
    expected.push_back(ui_footer("ENTER  PLAY", std::string("SIGN OUT (F10)"), "QUIT (ESC)", true));
    EXPECT_EQ(items, expected) << c.name;
  }

  const auto account = account_with("Ace", true, false);
  // With a pad the footer names A and B, but signing out stays on F10. The profile can be null
  // because the account supplies the callsign. The passed message becomes a hint after PLAY, which
  // makes six items.
  const auto pad = signed_in_status_lines(nullptr, true, "Confirmation sent.", &account, false, false, true);
  ASSERT_EQ(pad.size(), 6u);
  EXPECT_EQ(pad[3], ui_button("PLAY", false, true));
  EXPECT_EQ(pad[4], ui_text(UiItemKind::Hint, "Confirmation sent."));
  EXPECT_EQ(pad[5], ui_footer("A  PLAY", std::string("SIGN OUT (F10)"), "QUIT (B)", true));
}

TEST(AccountScreens, BrowserWaitItemsAndProgress) {
  struct Case {
    float fraction;
    std::uint16_t per_mille;
  };
  // The fraction is limited to 0 through 1 and cut, not rounded: 0.9999 gives 999, so a full bar
  // means that the fraction reached 1. NaN fails ordered comparisons and has no defined conversion
  // to an integer, so it needs its own rule and must give 0.
  const Case cases[] = {
      {0.5f, 500},   {1.7f, 1000}, {-0.2f, 0}, {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 1000},
      {0.9999f, 999}};
  for (const Case& c : cases) {
    const auto items = browser_wait_items("4:59 LEFT", c.fraction, std::nullopt, std::nullopt);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2], ui_progress_bar("4:59 LEFT", c.per_mille)) << c.fraction;
  }
  // The note goes between the bar and the button as a sixth item. The bar's 216 comes from 0.2167
  // times 1000, or 216.7, with the rest cut off.
  const std::vector<UiItem> with_note{
      ui_text(UiItemKind::Caption, "WAITING FOR YOUR BROWSER"),
      ui_text(UiItemKind::Body,
              "Finish signing in on the tab we opened, then come back here. This window will pick it up "
              "automatically."),
      ui_progress_bar("1:05 LEFT", 216),
      ui_text(UiItemKind::Note, "Link copied."),
      ui_secondary_button("COPY LINK (C)", false),
      ui_text(UiItemKind::Hint, "ESC  CANCEL AND SIGN IN HERE"),
  };
  EXPECT_EQ(browser_wait_items("1:05 LEFT", 0.2167f, std::nullopt, std::string("Link copied.")), with_note);
  // An error replaces the instructions, the bar and the copy button with a retry, so the time and
  // fraction passed below leave no trace in the result.
  const std::vector<UiItem> failed{
      ui_text(UiItemKind::Caption, "WAITING FOR YOUR BROWSER"),
      ui_text(UiItemKind::Error, "The browser could not be opened."),
      ui_secondary_button("ENTER  TRY AGAIN", false),
      ui_text(UiItemKind::Hint, "ESC  SIGN IN HERE"),
  };
  EXPECT_EQ(browser_wait_items("1:05 LEFT", 0.5f, std::string("The browser could not be opened."), std::nullopt),
            failed);
}

TEST(AccountScreens, BrowserWaitPanelDrawsOverTheFrame) {
  // Starts in a mode other than the blending one that the veil needs; otherwise the check for the
  // restored mode would pass without a restore.
  RecordingCanvas canvas(SDL_BLENDMODE_NONE);
  ASSERT_TRUE(draw_browser_wait_screen(canvas, screen, "2:00 LEFT", 0.4f, std::string("Failed."), std::nullopt));
  const auto& calls = canvas.calls();
  // No clear; the veil blends over the whole screen and the mode comes back.
  EXPECT_EQ(canvas.count(CanvasCallKind::Clear), 0u);
  // Takes the first filled rectangle, so the veil must be drawn before the panel's own fills. At
  // alpha 200 of 255 it lets about 22 percent of the frame behind it show through, which works
  // only while blending is on.
  const auto veil =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == CanvasCallKind::FillRect; });
  ASSERT_NE(veil, calls.end());
  EXPECT_EQ(veil->color, (CanvasColor{8, 11, 15, 200}));
  EXPECT_EQ(veil->blend, SDL_BLENDMODE_BLEND);
  EXPECT_EQ(veil->rect.w, 640);
  EXPECT_EQ(veil->rect.h, 480);
  EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_NONE);
  // The red outline of an error panel, and no progress bar.
  const auto outline =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == CanvasCallKind::OutlineRect; });
  ASSERT_NE(outline, calls.end());
  EXPECT_EQ(outline->color, (CanvasColor{232, 111, 92, 255}));
  EXPECT_EQ(outline->rect.w, 364);
  for (const auto& call : calls) EXPECT_NE(call.color, (CanvasColor{34, 48, 64, 255}));

  // A failed veil draws nothing else.
  RecordingCanvas failing;
  failing.fail_at(1, "veil lost");
  const auto drawn = draw_browser_wait_screen(failing, screen, "2:00 LEFT", 0.4f, std::nullopt, std::nullopt);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), "veil lost");
  // Two calls in total: the failure is returned at once, and the panel's outline and texts are not
  // attempted.
  EXPECT_EQ(failing.call_count(), 2u);
}

TEST(AccountScreens, PollingLateRefreshesKeepsTheWaitingOnesInOrder) {
  struct Pending {
    std::string name;
    bool arrived;
  };
  std::vector<Pending> pending{{"first", false}, {"second", true}, {"third", false}};
  std::vector<std::string> asked;
  // Returning true keeps an entry and false removes it. Each entry is asked once, from first to
  // last, and the kept ones close up in order: removing the second leaves first and third.
  poll_late_refresh_results(pending, [&](Pending& entry) {
    asked.push_back(entry.name);
    return !entry.arrived;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "first");
  EXPECT_EQ(pending[1].name, "third");
  poll_late_refresh_results(pending, [](Pending&) { return false; });
  EXPECT_TRUE(pending.empty());
}

TEST(AccountScreens, Goldens) {
  testing::expect_message_golden("signing_in", 0, signing_in_screen_items("Ace"));
  testing::expect_message_golden("launching", 0, launching_screen_items("Ready, Ace"));
  const auto reminder = account_with("Ace", false, false);
  testing::expect_message_golden("status_reminder", 0,
                                 signed_in_status_lines(nullptr, false, "", &reminder, false, false, false));
  // Confirmed, so the storage hint does not compete with a reminder, and the sent message adds a
  // second hint under PLAY.
  const auto session = account_with("Ace", true, true);
  testing::expect_message_golden(
      "status_session_only", 0,
      signed_in_status_lines(nullptr, false, "Confirmation sent.", &session, false, false, true));
  testing::expect_message_golden("status_details_unavailable", 0,
                                 signed_in_status_lines(nullptr, false, "", &reminder, true, false, false));

  SignInForm form;
  form.email = "pilot@example.test";
  set_sign_in_mode(form, SignInMode::SignIn);
  const auto form_items = draw_sign_in_form(form, kSignInFirstStatus);
  // The lambda's own screen parameter hides the shared screen and must be the one used, or both
  // scales would be laid out alike.
  for (std::uint8_t scale : {std::uint8_t{0}, std::uint8_t{3}}) {
    testing::expect_screen_golden(
        "browser_wait", scale, [&](ui2d::Canvas2D& canvas, ui2d::Screen screen) -> ui2d::DrawResult {
          // The form is painted first because the wait panel does not clear the frame but veils
          // what is there. The fixed time keeps anything that moves with the clock the same in
          // each run.
          if (auto r = draw_message_screen(canvas, screen, form_items, testing::kPictureMillis); !r) return r;
          return draw_browser_wait_screen(canvas, screen, "3:07 LEFT", 0.62f, std::nullopt,
                                          std::string("Link copied."));
        });
  }
  // The error panel gets its own picture because it has a red outline and fewer items than the
  // waiting one.
  testing::expect_screen_golden(
      "browser_wait_error", 0, [&](ui2d::Canvas2D& canvas, ui2d::Screen screen) -> ui2d::DrawResult {
        if (auto r = draw_message_screen(canvas, screen, form_items, testing::kPictureMillis); !r) return r;
        return draw_browser_wait_screen(canvas, screen, "3:07 LEFT", 0.62f,
                                        std::string("The browser could not be opened."), std::nullopt);
      });
}

}  // namespace
}  // namespace tavu::account_ui
