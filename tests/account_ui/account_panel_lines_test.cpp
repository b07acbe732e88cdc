// The account panel's pages as line lists: all thirteen pages, the input
// box window, the devices window, row names, timestamps, the privacy notice
// and the revoke target.
#include <gtest/gtest.h>

#include "client/account_ui/account_panel_lines.h"
#include "client/ui2d/screen.h"
#include "tests/common/first_screen.h"

namespace tavu::account_ui {
namespace {

using testing_screen::screen;

using K = PanelLineKind;
using P = AccountPage;

// Builds one expected line. The kind comes last in PanelLine, and the third member is fixed at 0,
// so a line carrying another value there cannot be written with this helper.
PanelLine pl(std::string text, K kind, bool selected = false) { return PanelLine{std::move(text), selected, 0, kind}; }

// Sessions differ only in handle, label and the current flag. The second stamp is the one printed
// as last used, and its .250 fraction lets the row checks see that fractions are dropped.
account::NativeDeviceSession session(std::string handle, std::optional<std::string> label, bool current = false) {
  return account::NativeDeviceSession{std::move(handle),      std::move(label),           "0.3.2",
                                      "2026-01-01T00:00:00Z", "2026-03-01T08:30:00.250Z", current};
}

account::NativeProfile profile(bool verified) {
  account::NativeProfile p;
  p.email = "pilot@example.test";
  p.callsign = "Ace";
  p.trust.email_verified = verified;
  p.actions.callsign_change_available_at = "2026-04-01T12:00:00Z";
  return p;
}

// The lines between the heading and the status note.
std::vector<PanelLine> body_of(const std::vector<PanelLine>& lines) {
  // A function that returns a value cannot use ASSERT_GE, and EXPECT_GE runs on after a failure.
  // With fewer than four lines the iterators below would cross, so the caller must check the size
  // first.
  EXPECT_GE(lines.size(), 4u);
  return {lines.begin() + 2, lines.end() - 2};
}

// The last line of a page follows the kind of the selected row: an input row asks for typing, a
// toggle row offers toggling, and the other rows get this text.
const std::string kMove = "TAB OR ARROWS MOVE  ENTER OPENS  ESC BACK";
const std::string kType = "TYPE TO EDIT  TAB NEXT  ENTER NEXT  ESC BACK";
const std::string kToggle = "TAB OR ARROWS MOVE  ENTER TOGGLES  ESC BACK";

TEST(AccountPanelLines, EveryPage) {
  const auto verified = profile(true);
  const auto unverified = profile(false);
  struct Case {
    P page;
    // A null profile means that account details are missing. Identity then loses its callsign
    // lines but keeps its two selectable rows, while email shrinks to a note and BACK.
    const account::NativeProfile* profile;
    // Counts selectable rows, not lines. On the privacy page 1 is the leaderboard toggle, the
    // third body line, because the explanation under the presence toggle is skipped.
    std::size_t selection;
    std::string heading;
    std::vector<PanelLine> body;
    std::string hint;
    // A present value switches the deletion page from its password form to the code-ready page.
    // The expected lines do not contain the code itself, so it must stay off the panel.
    std::optional<std::string> proof = std::nullopt;
    // Its use depends on the page: a new email appears as typed, an approval code is masked to one
    // star per character, and on the revoke page "all" picks the target while the password row
    // still reads TYPE HERE.
    std::string input = "";
  };
  const std::vector<Case> cases{
      {P::Manage,
       nullptr,
       5,
       "MANAGE ACCOUNT",
       {pl("IDENTITY", K::Entry), pl("PRIVACY", K::Entry), pl("EMAIL", K::Entry), pl("PASSWORD", K::Entry),
        pl("DEVICES AND SESSIONS", K::Entry), pl("DELETE ACCOUNT", K::Danger, true),
        pl("OPEN ACCOUNT HELP", K::Secondary), pl("BACK TO PLAY", K::Secondary)},
       kMove},
      {P::Identity,
       &unverified,
       0,
       "IDENTITY",
       {pl("CALLSIGN: Ace", K::Body), pl("CONFIRM EMAIL TO KEEP THIS CALLSIGN", K::Note),
        pl("CALLSIGN CHANGE AVAILABLE 2026-04-01 12:00:00 UTC", K::Body), pl("CHANGE CALLSIGN", K::Action, true),
        pl("BACK", K::Secondary)},
       kMove},
      {P::Identity, nullptr, 1, "IDENTITY", {pl("CHANGE CALLSIGN", K::Action), pl("BACK", K::Secondary, true)}, kMove},
      {P::Privacy,
       nullptr,
       1,
       "PRIVACY",
       {pl("PUBLIC PRESENCE  [ ON ]", K::Toggle), pl("SHOW MY CALLSIGN IN PUBLIC PRESENCE", K::Body),
        pl("PUBLIC LEADERBOARD  [ UNAVAILABLE ]", K::Toggle, true), pl("INCLUDE ME ON THE PUBLIC LEADERBOARD", K::Body),
        pl("SAVE CHANGES", K::Action), pl("BACK", K::Secondary)},
       kToggle},
      {P::Email,
       &verified,
       0,
       "EMAIL",
       {pl("ADDRESS: pilot@example.test", K::Body), pl("CONFIRMED", K::Note), pl("CHANGE EMAIL", K::Action, true),
        pl("BACK", K::Secondary)},
       kMove},
      {P::Email,
       &unverified,
       2,
       "EMAIL",
       {pl("ADDRESS: pilot@example.test", K::Body), pl("NOT CONFIRMED - PLAY REMAINS AVAILABLE", K::Note),
        pl("RESEND CONFIRMATION", K::Action), pl("ENTER CONFIRMATION CODE", K::Secondary),
        pl("FIX EMAIL", K::Secondary, true), pl("BACK", K::Secondary)},
       kMove},
      {P::Email,
       nullptr,
       0,
       "EMAIL",
       {pl("ACCOUNT DETAILS UNAVAILABLE. RETURN AND TRY AGAIN.", K::Note), pl("BACK", K::Secondary, true)},
       kMove},
      {P::ConfirmEmail,
       nullptr,
       0,
       "CONFIRM EMAIL",
       {pl("CODE OR LINK:  TYPE HERE_", K::Input, true), pl("CONFIRMATION DOES NOT CHANGE PRIVACY SETTINGS.", K::Body),
        pl("CONFIRM EMAIL", K::Action), pl("CANCEL", K::Secondary)},
       kType},
      {P::ChangeCallsign,
       nullptr,
       2,
       "CHANGE CALLSIGN",
       {pl("NEW CALLSIGN:  TYPE HERE", K::Input), pl("CURRENT PASSWORD:  TYPE HERE", K::Input),
        pl("CALLSIGN: 3-16 LETTERS, NUMBERS, UNDERSCORE, OR HYPHEN.", K::Body),
        pl("AN ACTIVE FLIGHT MAY KEEP THE OLD LABEL UNTIL THE READY ROOM.", K::Body),
        pl("SAVE CALLSIGN", K::Action, true), pl("CANCEL", K::Secondary)},
       kMove},
      {P::ChangePassword,
       nullptr,
       1,
       "CHANGE PASSWORD",
       {pl("CURRENT PASSWORD:  TYPE HERE", K::Input), pl("NEW PASSWORD:  TYPE HERE_", K::Input, true),
        pl("NEW PASSWORD: AT LEAST 8 CHARACTERS.", K::Body),
        pl("CHANGING YOUR PASSWORD SIGNS OUT EVERY DEVICE.", K::Note), pl("CHANGE PASSWORD", K::Action),
        pl("CANCEL", K::Secondary)},
       kType},
      {P::ChangeEmail,
       nullptr,
       3,
       "CHANGE OR FIX EMAIL",
       {pl("NEW EMAIL:  new@example.test", K::Input), pl("CURRENT PASSWORD:  TYPE HERE", K::Input),
        pl("MAILBOX APPROVAL IS REQUIRED. SUCCESS SIGNS OUT EVERY DEVICE.", K::Note), pl("CONTINUE", K::Action),
        pl("CANCEL", K::Secondary, true)},
       kMove,
       std::nullopt,
       "new@example.test"},
      {P::ApproveEmailChange,
       nullptr,
       1,
       "APPROVE EMAIL CHANGE",
       {pl("CODE OR LINK:  ****", K::Input), pl("BOTH MAILBOXES MAY REQUIRE APPROVAL.", K::Body),
        pl("APPROVE EMAIL CHANGE", K::Action, true), pl("CANCEL", K::Secondary)},
       kMove,
       std::nullopt,
       "C0DE"},
      {P::Devices,
       nullptr,
       0,
       "DEVICES AND SESSIONS",
       {pl("SIGN OUT EVERYWHERE", K::Danger, true), pl("BACK", K::Secondary)},
       kMove},
      {P::RevokeSession,
       nullptr,
       1,
       "REVOKE SESSION",
       {pl("TARGET: EVERY DEVICE", K::Body), pl("CURRENT PASSWORD:  TYPE HERE", K::Input),
        pl("REVOKE", K::Danger, true), pl("CANCEL", K::Secondary)},
       kMove,
       std::nullopt,
       "all"},
      {P::DeleteAccount,
       nullptr,
       0,
       "DELETE ACCOUNT",
       {pl("DELETION IS NOT IMMEDIATE. TAVU SUPPORT MUST VERIFY AND PROCESS IT.", K::Body),
        pl("YOU WILL CREATE A 30-MINUTE CODE. NEVER SEND YOUR PASSWORD.", K::Body),
        pl("START DELETION REQUEST", K::Danger, true), pl("BACK", K::Secondary)},
       kMove},
      {P::DeletionProof,
       nullptr,
       0,
       "DELETE ACCOUNT",
       {pl("THIS CREATES SUPPORT PROOF; IT DOES NOT DELETE DATA.", K::Body),
        pl("CURRENT PASSWORD:  TYPE HERE_", K::Input, true), pl("START DELETION REQUEST", K::Danger),
        pl("CANCEL", K::Secondary)},
       kType},
      {P::DeletionProof,
       nullptr,
       0,
       "DELETE ACCOUNT",
       {pl("VERIFICATION CODE READY. YOUR ACCOUNT HAS NOT BEEN DELETED.", K::Note),
        pl("COPY VERIFICATION CODE", K::Action, true), pl("OPEN PRIVATE SUPPORT INSTRUCTIONS", K::Secondary),
        pl("BACK", K::Secondary)},
       kMove,
       std::string("VC-123")},
  };
  for (const Case& c : cases) {
    AccountPanelView view;
    view.page = c.page;
    view.selection = c.selection;
    view.presence_choice = 7;
    view.leaderboard_choice = 2;
    view.deletion_proof = c.proof;
    view.input_text = c.input;
    const auto lines = account_panel_lines(screen, view, c.profile, "status words");
    // Stops the test before the indexing below and the iterator arithmetic in body_of, which both
    // need these four lines.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), pl("TAVU", K::Title));
    EXPECT_EQ(lines[1], pl(c.heading, K::Heading));
    EXPECT_EQ(body_of(lines), c.body) << c.heading << " " << c.selection;
    EXPECT_EQ(lines[lines.size() - 2], pl("status words", K::Note));
    EXPECT_EQ(lines.back(), pl(c.hint, K::Hint)) << c.heading;
  }
  // The status note is there even when empty.
  AccountPanelView view;
  // A default view opens on the manage page: title, heading and eight rows take indexes 0 to 9, so
  // the note is at 10. A row added to that page moves this index.
  EXPECT_EQ(account_panel_lines(screen, view, nullptr, "")[10], pl("", K::Note));
}

TEST(AccountPanelLines, InputBoxWindow) {
  const std::string forty(40, 'p');
  // The label with its colon and two spaces has 19 characters, or 226 px at 12 px each less the
  // final 2 px gap. That leaves 370 px of a 596 px line, room for 30 characters: three dots, 26
  // stars and the cursor.
  EXPECT_EQ(text_input_box(screen, "CURRENT PASSWORD", forty, true, true).text,
            "CURRENT PASSWORD:  ..." + std::string(26, '*') + "_");
  std::string callsign;
  // A repeating alphabet, unlike equal letters, shows which end was cut: substr(11) keeps the last
  // 29 characters, which with the three dots make the 32 shown.
  for (int i = 0; i < 40; ++i) callsign += static_cast<char>('A' + i % 26);
  // "NEW CALLSIGN:  " is 15 characters (178 px): 418 px of room, 34 fit, 32 shown.
  EXPECT_EQ(visible_input_text(screen, "NEW CALLSIGN", callsign, false), "..." + callsign.substr(11));
  EXPECT_EQ(text_input_box(screen, "CODE OR LINK", "", true, true).text, "CODE OR LINK:  TYPE HERE_");
  EXPECT_EQ(text_input_box(screen, "CODE OR LINK", "", false, false).text, "CODE OR LINK:  TYPE HERE");
  // Masking counts characters.
  EXPECT_EQ(text_input_box(screen, "CODE", "\xc3\xa9\xc3\xa9", true, false).text, "CODE:  **");
  // A label leaving room for fewer than four characters shows the tail bare.
  EXPECT_EQ(visible_input_text(screen, std::string(44, 'L'), "abcdefgh", false), "gh");
  // Hides the shared screen for the rest of the test. The window still holds 29 characters and
  // leaves one for the cursor, as in the first check, but this function returns the text unmasked.
  const ui2d::Screen screen(3);
  EXPECT_EQ(visible_input_text(screen, "CURRENT PASSWORD", forty, true), "..." + forty.substr(14));
}

TEST(AccountPanelLines, DevicesWindowFollowsTheSelection) {
  AccountPanelView view;
  view.page = P::Devices;
  // The lambda below picks out the digit at index 7 of each label, so the labels must keep this
  // shape.
  for (int i = 0; i < 5; ++i) view.sessions.push_back(session("h" + std::to_string(i), "Device " + std::to_string(i)));
  const auto shown = [&](std::size_t selection) {
    view.selection = selection;
    std::string names;
    for (const auto& line : account_panel_lines(screen, view, nullptr, "")) {
      if (line.kind == K::Entry) names += line.text.substr(7, 1);
    }
    return names;
  };
  // Three of the five sessions show, with the selected one in the middle where possible: selection
  // 2 starts the window at 1, while 4 is held at start 2 so that the window stays full. Selections
  // 5 and 6 are SIGN OUT EVERYWHERE and BACK, which leave the window at the end.
  const std::pair<std::size_t, std::string> cases[] = {{0, "012"}, {1, "012"}, {2, "123"}, {3, "234"},
                                                       {4, "234"}, {5, "234"}, {6, "234"}};
  for (const auto& [selection, names] : cases) EXPECT_EQ(shown(selection), names) << selection;
  view.selection = 3;
  const auto lines = account_panel_lines(screen, view, nullptr, "");
  EXPECT_TRUE(lines[3].selected);  // session 3 is the middle row
  EXPECT_EQ(lines[5], pl("SIGN OUT EVERYWHERE", K::Danger));

  // With two sessions left, selection 2 no longer means a session but the first row after them, so
  // signing out is selected and moves up to index 4.
  view.sessions.resize(2);
  view.selection = 2;
  const auto two = account_panel_lines(screen, view, nullptr, "");
  EXPECT_EQ(two[2].kind, K::Entry);
  EXPECT_EQ(two[3].kind, K::Entry);
  EXPECT_EQ(two[4], pl("SIGN OUT EVERYWHERE", K::Danger, true));
}

TEST(AccountPanelLines, RowNamesTimestampsNoticeAndRevokeTarget) {
  struct Row {
    std::optional<std::string> label;
    std::string version;
    bool current;
    std::string text;
  };
  // The label loses its control characters, including the two-byte U+0085, and is cut to 32
  // characters. If only blanks are left the version is used, and if that is blank too, the plain
  // client name.
  const std::vector<Row> rows{
      {"Laptop", "0.3.2", true, "Laptop (THIS DEVICE) - LAST USED 2026-03-01 08:30:00 UTC"},
      {std::nullopt, "0.3.2", false, "TAVU 0.3.2 - LAST USED 2026-03-01 08:30:00 UTC"},
      {std::nullopt, "", false, "TAVU CLIENT - LAST USED 2026-03-01 08:30:00 UTC"},
      {"\x01\x7f \t", "  ", false, "TAVU CLIENT - LAST USED 2026-03-01 08:30:00 UTC"},
      {"Bad\nName\xc2\x85", "", false, "BadName - LAST USED 2026-03-01 08:30:00 UTC"},
      {std::string(40, 'x'), "", false, std::string(32, 'x') + " - LAST USED 2026-03-01 08:30:00 UTC"},
  };
  for (const Row& r : rows) {
    auto s = session("h", r.label, r.current);
    s.client_version = r.version;
    EXPECT_EQ(device_session_row_text(s), r.text);
  }

  // Outer spaces go, T becomes a space, a fraction is dropped, and Z or +00:00 turns into UTC. The
  // input need not be a date: a lone Z becomes a space and UTC, and empty text stays empty.
  const std::pair<std::string, std::string> stamps[] = {
      {"2026-03-01T08:30:00.250Z", "2026-03-01 08:30:00 UTC"},
      {" 2026-03-01T08:30:00+00:00 ", "2026-03-01 08:30:00 UTC"},
      {"2026-03-01T08:30:00.5+02:00", "2026-03-01 08:30:00"},
      {"2026-03-01T08:30:00+02:00", "2026-03-01 08:30:00+02:00"},
      {"", ""},
      {"Z", " UTC"},
  };
  for (const auto& [in, out] : stamps) EXPECT_EQ(format_utc_timestamp_label(in), out) << in;

  auto saved = profile(false);
  EXPECT_EQ(privacy_saved_notice(saved), "Privacy settings saved.");
  saved.trust.public_leaderboard_opt_in = true;
  EXPECT_EQ(privacy_saved_notice(saved), "Privacy saved. Public visibility starts after email confirmation.");
  // The leaderboard is now in effect, but presence is opted in without being in effect, so one
  // waiting choice is enough to keep the longer notice.
  saved.trust.public_leaderboard_effective = true;
  saved.trust.public_presence_opt_in = true;
  EXPECT_EQ(privacy_saved_notice(saved), "Privacy saved. Public visibility starts after email confirmation.");

  AccountPanelView view;
  view.page = P::RevokeSession;
  // A handle spelled ALL shows that the word for every device is compare by exact case: this
  // spelling must be looked up as a handle.
  view.sessions = {session("ALL", "Desk"), session("h2", "Phone")};
  // The input text is matched against the session handles, and the row text of the match is shown.
  // h9 matches none, so the line falls back to a general name instead of printing the handle.
  const std::pair<std::string, std::string> targets[] = {
      {"all", "TARGET: EVERY DEVICE"},
      {"ALL", "TARGET: Desk - LAST USED 2026-03-01 08:30:00 UTC"},
      {"h2", "TARGET: Phone - LAST USED 2026-03-01 08:30:00 UTC"},
      {"h9", "TARGET: SELECTED DEVICE"},
  };
  for (const auto& [input, target] : targets) {
    view.input_text = input;
    EXPECT_EQ(account_panel_lines(screen, view, nullptr, "")[2].text, target);
  }
}

}  // namespace
}  // namespace tavu::account_ui
