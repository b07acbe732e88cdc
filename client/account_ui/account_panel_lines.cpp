/*
 * Turns a view of the account panel into the ordered text lines to show, keeping no state between
 * calls. account_panel_lines puts the title first, lets page_lines add the current page, then adds
 * the status and a key hint. The view's selection runs through all of it: it counts a page's
 * selectable rows from 0, and page_lines, choice_row and on_input_box each hold part of that
 * numbering, so a row that is added or moved must be changed in all of them. Typed text goes
 * through text_input_box, which masks it if asked, and visible_input_text, which cuts it to the
 * room left.
 */
#include "client/account_ui/account_panel_lines.h"

#include <algorithm>

#include "client/account_ui/wrap_text.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/screen.h"
#include "support/text.h"

namespace tavu::account_ui {

namespace {

using K = PanelLineKind;
using P = AccountPage;

constexpr ui2d::PresetValues kPanelWidth{620, 992, 1240, 1860};
constexpr ui2d::PresetValues kLineMargin{24, 38, 48, 72};
constexpr ui2d::PresetValues kFontScale{2, 4, 4, 6};
constexpr ui2d::PresetValues kCharacterAdvance{12, 24, 24, 36};
// An input shows at most this many characters, leading dots included, even where the panel has
// room for more.
constexpr std::size_t kInputWindowCap = 32;
constexpr std::size_t kDevicesShown = 3;
// Counts characters kept, not bytes, for a device label and a client version alike.
constexpr std::size_t kDeviceNameCap = 32;
constexpr std::string_view kProductTitle = "TAVU";

PanelLine line(std::string text, K kind, bool selected = false) {
  return PanelLine{std::move(text), selected, 0, kind};
}

// Byte offsets of each character.
std::vector<std::size_t> character_starts(std::string_view text) {
  // Characters of 1, 2 and 1 bytes give 0, 1, 3. The loop ends because each step moves on by the
  // character's length in bytes.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    at += ui2d::next_text_character(text.substr(at)).length;
  }
  return starts;
}

// Cuts at the first byte of a character, so a multi-byte one is not split. With 10 characters and
// a count of 4 the copy begins at starts[6]; a count of 10 or more returns the whole text.
std::string last_characters(std::string_view text, std::size_t count) {
  const auto starts = character_starts(text);
  if (count >= starts.size()) return std::string(text);
  return std::string(text.substr(starts[starts.size() - count]));
}

// Any value other than 0 and 2 reads as ON.
std::string choice_value(std::uint8_t choice) {
  if (choice == 0) return "OFF";
  if (choice == 2) return "UNAVAILABLE";
  return "ON";
}

// Drops code points below 32 and from 127 to 159, so a name can't bring a tab or line break into a
// row. Dropped ones don't count towards the cap: A, tab, B with a cap of 2 gives AB.
std::string without_controls(std::string_view text, std::size_t cap) {
  std::string out;
  std::size_t kept = 0;
  while (!text.empty() && kept < cap) {
    const auto ch = ui2d::next_text_character(text);
    const bool control = ch.code_point < 32 || (ch.code_point >= 127 && ch.code_point <= 159);
    if (!control) {
      out.append(text.substr(0, ch.length));
      ++kept;
    }
    text.remove_prefix(ch.length);
  }
  return out;
}

// The row of the confirming button, which equals the number of input boxes above it; CANCEL takes
// the row after. ChangeEmail has two boxes at rows 0 and 1, so its button is row 2 and CANCEL row
// 3. DeletionProof's value holds for its password form, before a proof exists. Pages that don't
// end in this pair give nothing.
std::optional<std::size_t> choice_row(P page) {
  switch (page) {
    case P::ConfirmEmail:
    case P::ApproveEmailChange:
    case P::RevokeSession:
    case P::DeletionProof: return 1;
    case P::ChangeCallsign:
    case P::ChangePassword:
    case P::ChangeEmail: return 2;
    default: return std::nullopt;
  }
}

// True for the rows above choice_row's button. DeletionProof needs the extra test because once a
// proof exists its row 0 is the copy button, not the password box.
bool on_input_box(const AccountPanelView& view) {
  switch (view.page) {
    case P::ConfirmEmail:
    case P::ApproveEmailChange:
    case P::RevokeSession: return view.selection == 0;
    case P::DeletionProof: return !view.deletion_proof && view.selection == 0;
    case P::ChangeCallsign:
    case P::ChangePassword:
    case P::ChangeEmail: return view.selection <= 1;
    default: return false;
  }
}

// The first two Privacy rows are its toggles; SAVE CHANGES and BACK below them fall through to the
// general hint.
std::string_view hint_text(const AccountPanelView& view) {
  if (view.page == P::Privacy && view.selection <= 1) return "TAB OR ARROWS MOVE  ENTER TOGGLES  ESC BACK";
  if (on_input_box(view)) return "TYPE TO EDIT  TAB NEXT  ENTER NEXT  ESC BACK";
  return "TAB OR ARROWS MOVE  ENTER OPENS  ESC BACK";
}

// On the RevokeSession page input_text isn't shown as typed text: it holds the target, either the
// word all or a session handle. A handle that is not in the list still gets a general label, so
// the TARGET line is not left empty.
std::string revoke_target_label(const AccountPanelView& view) {
  if (view.input_text == "all") return "EVERY DEVICE";
  for (const auto& session : view.sessions) {
    if (session.handle == view.input_text) return device_session_row_text(session);
  }
  return "SELECTED DEVICE";
}

// Adds the current page's lines. Rows passed to sel or text_input_box run from 0 without gaps down
// the page; headings, body text and notes take no row. A selection past the last row simply leaves
// every line unselected.
void page_lines(ui2d::Screen screen, std::vector<PanelLine>& out, const AccountPanelView& view,
                const account::NativeProfile* profile) {
  const std::size_t s = view.selection;
  const auto sel = [&](std::string text, K kind, std::size_t row) {
    out.push_back(line(std::move(text), kind, s == row));
  };
  switch (view.page) {
    case P::Ready: break;
    case P::Manage:
      out.push_back(line("MANAGE ACCOUNT", K::Heading));
      sel("IDENTITY", K::Entry, 0);
      sel("PRIVACY", K::Entry, 1);
      sel("EMAIL", K::Entry, 2);
      sel("PASSWORD", K::Entry, 3);
      sel("DEVICES AND SESSIONS", K::Entry, 4);
      sel("DELETE ACCOUNT", K::Danger, 5);
      sel("OPEN ACCOUNT HELP", K::Secondary, 6);
      sel("BACK TO PLAY", K::Secondary, 7);
      break;
    case P::Identity:
      out.push_back(line("IDENTITY", K::Heading));
      // Without a profile only the details are left out; the two buttons keep rows 0 and 1.
      if (profile != nullptr) {
        out.push_back(line("CALLSIGN: " + profile->callsign, K::Body));
        out.push_back(line(profile->trust.email_verified ? "CONFIRMED CALLSIGN" : "CONFIRM EMAIL TO KEEP THIS CALLSIGN",
                           K::Note));
        if (profile->actions.callsign_change_available_at) {
          out.push_back(line(
              "CALLSIGN CHANGE AVAILABLE " + format_utc_timestamp_label(*profile->actions.callsign_change_available_at),
              K::Body));
        }
      }
      sel("CHANGE CALLSIGN", K::Action, 0);
      sel("BACK", K::Secondary, 1);
      break;
    case P::Privacy:
      out.push_back(line("PRIVACY", K::Heading));
      sel("PUBLIC PRESENCE  [ " + choice_value(view.presence_choice) + " ]", K::Toggle, 0);
      out.push_back(line("SHOW MY CALLSIGN IN PUBLIC PRESENCE", K::Body));
      sel("PUBLIC LEADERBOARD  [ " + choice_value(view.leaderboard_choice) + " ]", K::Toggle, 1);
      out.push_back(line("INCLUDE ME ON THE PUBLIC LEADERBOARD", K::Body));
      sel("SAVE CHANGES", K::Action, 2);
      sel("BACK", K::Secondary, 3);
      break;
    case P::Email:
      out.push_back(line("EMAIL", K::Heading));
      // This page has three layouts, and the same row differs between them: row 1 is BACK for a
      // confirmed address, ENTER CONFIRMATION CODE for an unconfirmed one, and nothing without a
      // profile. Code acting on the selection has to make the same distinctions.
      if (profile == nullptr) {
        out.push_back(line("ACCOUNT DETAILS UNAVAILABLE. RETURN AND TRY AGAIN.", K::Note));
        sel("BACK", K::Secondary, 0);
        break;
      }
      out.push_back(line("ADDRESS: " + profile->email, K::Body));
      if (profile->trust.email_verified) {
        out.push_back(line("CONFIRMED", K::Note));
        sel("CHANGE EMAIL", K::Action, 0);
        sel("BACK", K::Secondary, 1);
      } else {
        out.push_back(line("NOT CONFIRMED - PLAY REMAINS AVAILABLE", K::Note));
        sel("RESEND CONFIRMATION", K::Action, 0);
        sel("ENTER CONFIRMATION CODE", K::Secondary, 1);
        sel("FIX EMAIL", K::Secondary, 2);
        sel("BACK", K::Secondary, 3);
      }
      break;
    case P::ConfirmEmail:
      out.push_back(line("CONFIRM EMAIL", K::Heading));
      out.push_back(text_input_box(screen, "CODE OR LINK", view.input_text, true, s == 0));
      out.push_back(line("CONFIRMATION DOES NOT CHANGE PRIVACY SETTINGS.", K::Body));
      push_choice_with_cancel(out, s, view.page, "CONFIRM EMAIL");
      break;
    case P::ChangeCallsign:
      out.push_back(line("CHANGE CALLSIGN", K::Heading));
      out.push_back(text_input_box(screen, "NEW CALLSIGN", view.input_text, false, s == 0));
      out.push_back(text_input_box(screen, "CURRENT PASSWORD", view.password_text, true, s == 1));
      out.push_back(line("CALLSIGN: 3-16 LETTERS, NUMBERS, UNDERSCORE, OR HYPHEN.", K::Body));
      out.push_back(line("AN ACTIVE FLIGHT MAY KEEP THE OLD LABEL UNTIL THE READY ROOM.", K::Body));
      push_choice_with_cancel(out, s, view.page, "SAVE CALLSIGN");
      break;
    case P::ChangePassword:
      out.push_back(line("CHANGE PASSWORD", K::Heading));
      // The two fields swap places here: password_text is row 0 and input_text, the new password,
      // is row 1. The callsign and email forms put input_text first.
      out.push_back(text_input_box(screen, "CURRENT PASSWORD", view.password_text, true, s == 0));
      out.push_back(text_input_box(screen, "NEW PASSWORD", view.input_text, true, s == 1));
      out.push_back(line("NEW PASSWORD: AT LEAST 8 CHARACTERS.", K::Body));
      out.push_back(line("CHANGING YOUR PASSWORD SIGNS OUT EVERY DEVICE.", K::Note));
      push_choice_with_cancel(out, s, view.page, "CHANGE PASSWORD");
      break;
    case P::ChangeEmail:
      out.push_back(line("CHANGE OR FIX EMAIL", K::Heading));
      out.push_back(text_input_box(screen, "NEW EMAIL", view.input_text, false, s == 0));
      out.push_back(text_input_box(screen, "CURRENT PASSWORD", view.password_text, true, s == 1));
      out.push_back(line("MAILBOX APPROVAL IS REQUIRED. SUCCESS SIGNS OUT EVERY DEVICE.", K::Note));
      push_choice_with_cancel(out, s, view.page, "CONTINUE");
      break;
    case P::ApproveEmailChange:
      out.push_back(line("APPROVE EMAIL CHANGE", K::Heading));
      out.push_back(text_input_box(screen, "CODE OR LINK", view.input_text, true, s == 0));
      out.push_back(line("BOTH MAILBOXES MAY REQUIRE APPROVAL.", K::Body));
      push_choice_with_cancel(out, s, view.page, "APPROVE EMAIL CHANGE");
      break;
    case P::Devices: {
      out.push_back(line("DEVICES AND SESSIONS", K::Heading));
      const std::size_t n = view.sessions.size();
      std::size_t first = 0;
      std::size_t shown = n;
      // A long list shows a window of three that keeps the selected device in the middle where it
      // can. With 5 sessions, selection 0 shows 0 to 2, selection 2 shows 1 to 3 and selection 4
      // shows 2 to 4. On the two buttons below, the anchor stays at the last session, so the
      // window rests at the end of the list.
      if (n > kDevicesShown) {
        const std::size_t anchor = std::min(s, n - 1);
        first = std::min(n - kDevicesShown, anchor > 0 ? anchor - 1 : 0);
        shown = kDevicesShown;
      }
      // Rows carry the index into sessions, not the place in the window, so scrolling doesn't
      // change what a selection means. The buttons follow at n and n + 1; with no sessions they
      // are rows 0 and 1.
      for (std::size_t i = first; i < first + shown; ++i) sel(device_session_row_text(view.sessions[i]), K::Entry, i);
      sel("SIGN OUT EVERYWHERE", K::Danger, n);
      sel("BACK", K::Secondary, n + 1);
      break;
    }
    case P::RevokeSession:
      out.push_back(line("REVOKE SESSION", K::Heading));
      out.push_back(line("TARGET: " + revoke_target_label(view), K::Body));
      out.push_back(text_input_box(screen, "CURRENT PASSWORD", view.password_text, true, s == 0));
      push_choice_with_cancel(out, s, view.page, "REVOKE");
      break;
    case P::DeleteAccount:
      out.push_back(line("DELETE ACCOUNT", K::Heading));
      out.push_back(line("DELETION IS NOT IMMEDIATE. TAVU SUPPORT MUST VERIFY AND PROCESS IT.", K::Body));
      out.push_back(line("YOU WILL CREATE A 30-MINUTE CODE. NEVER SEND YOUR PASSWORD.", K::Body));
      sel("START DELETION REQUEST", K::Danger, 0);
      sel("BACK", K::Secondary, 1);
      break;
    case P::DeletionProof:
      out.push_back(line("DELETE ACCOUNT", K::Heading));
      // With a proof the page has three buttons at rows 0 to 2; before it, a password box at row 0
      // and the button pair at 1 and 2. The proof text itself is not put in a line, only the
      // notice that it is ready.
      if (view.deletion_proof) {
        out.push_back(line("VERIFICATION CODE READY. YOUR ACCOUNT HAS NOT BEEN DELETED.", K::Note));
        sel("COPY VERIFICATION CODE", K::Action, 0);
        sel("OPEN PRIVATE SUPPORT INSTRUCTIONS", K::Secondary, 1);
        sel("BACK", K::Secondary, 2);
      } else {
        out.push_back(line("THIS CREATES SUPPORT PROOF; IT DOES NOT DELETE DATA.", K::Body));
        out.push_back(text_input_box(screen, "CURRENT PASSWORD", view.password_text, true, s == 0));
        push_choice_with_cancel(out, s, view.page, "START DELETION REQUEST");
      }
      break;
  }
}

}  // namespace

std::vector<PanelLine> account_panel_lines(ui2d::Screen screen, const AccountPanelView& view,
                                           const account::NativeProfile* profile, std::string status) {
  std::vector<PanelLine> lines;
  // Enough for the longest page: Manage makes 12 lines, which are the title, a heading, eight
  // rows, the status and the hint.
  lines.reserve(16);
  lines.push_back(line(std::string(kProductTitle), K::Title));
  page_lines(screen, lines, view, profile);
  // An empty status still takes its line, so the status and the hint are the last two lines on
  // each page.
  lines.push_back(line(std::move(status), K::Note));
  PanelLine& hint = lines.emplace_back();
  hint.text = hint_text(view);
  hint.kind = K::Hint;
  return lines;
}

std::string visible_input_text(ui2d::Screen screen, std::string_view label, std::string_view text, bool selected) {
  const std::int32_t f = screen.at(kFontScale);
  // The 3 is the colon and two spaces, and the 1 is the underscore, that text_input_box puts
  // around the text. Both functions must agree on these or the line outgrows the panel.
  const std::size_t fixed_characters = ui2d::bitmap_character_count(label) + 3 + (selected ? 1 : 0);
  const std::int64_t room =
      std::int64_t{screen.at(kPanelWidth)} - screen.at(kLineMargin) - text_width_for(fixed_characters, f);
  // The lower bound keeps the divisor above zero.
  const std::int64_t advance = std::max<std::int32_t>(screen.at(kCharacterAdvance), 2);
  const std::size_t fit = static_cast<std::size_t>(std::max<std::int64_t>(room, 0) / advance);
  // Room for 20 characters gives a limit of 20, so a text of 30 shows three dots and its last 17.
  // Room for 50 is held to 32, so a text of 40 shows the dots and its last 29. The end is kept
  // because that is where typing goes on.
  const std::size_t limit = std::min(fit, kInputWindowCap);
  if (ui2d::bitmap_character_count(text) <= limit) return std::string(text);
  // From 4 up, at least one real character follows the three dots; in less room the dots are left
  // out.
  if (fit >= 4) return "..." + last_characters(text, limit - 3);
  return last_characters(text, limit);
}

PanelLine text_input_box(ui2d::Screen screen, std::string_view label, std::string_view text, bool masked,
                         bool selected) {
  // The placeholder is chosen before masking, so an empty password box reads TYPE HERE rather than
  // nine stars. Masking gives one star per character and comes before the cut, so the cut only
  // ever handles the stars.
  std::string shown = text.empty() ? std::string("TYPE HERE")
                      : masked     ? std::string(ui2d::bitmap_character_count(text), '*')
                                   : std::string(text);
  std::string out(label);
  out += ":  ";
  out += visible_input_text(screen, label, shown, selected);
  if (selected) out += '_';
  return PanelLine{std::move(out), selected, 0, K::Input};
}

void push_choice_with_cancel(std::vector<PanelLine>& lines, std::size_t selection, AccountPage page,
                             std::string_view label) {
  // Takes the row from choice_row so that the buttons and the key hint share one numbering; a page
  // without an entry there would start at row 0.
  const std::size_t row = choice_row(page).value_or(0);
  const K kind = page == P::RevokeSession || page == P::DeletionProof ? K::Danger : K::Action;
  lines.push_back(line(std::string(label), kind, selection == row));
  lines.push_back(line("CANCEL", K::Secondary, selection == row + 1));
}

std::string device_session_row_text(const account::NativeDeviceSession& session) {
  std::string name;
  // Control characters go before the blank test, so a label made only of them counts as missing.
  // The name then falls back to the client version, and to a fixed name if that is blank too.
  if (session.label) name = without_controls(*session.label, kDeviceNameCap);
  if (support::is_blank(name)) {
    const std::string version = without_controls(session.client_version, kDeviceNameCap);
    name = support::is_blank(version) ? std::string("TAVU CLIENT") : "TAVU " + version;
  }
  std::string row = std::move(name);
  if (session.current) row += " (THIS DEVICE)";
  row += " - LAST USED ";
  row += format_utc_timestamp_label(session.last_used_at);
  return row;
}

std::string format_utc_timestamp_label(std::string_view timestamp) {
  std::string_view text = support::trim_unicode_white_space(timestamp);
  bool utc = false;
  // The zone must be read before the cut at the dot, which would take the Z away with the
  // fraction. A time ending in T09:30:05.250Z comes out ending in 09:30:05 UTC. Nothing is parsed
  // or checked: text without a known ending just gets no UTC.
  if (!text.empty() && text.back() == 'Z') {
    text.remove_suffix(1);
    utc = true;
  } else if (text.size() >= 6 && text.ends_with("+00:00")) {
    text.remove_suffix(6);
    utc = true;
  }
  std::string out(text.substr(0, text.find('.')));
  std::replace(out.begin(), out.end(), 'T', ' ');
  if (utc) out += " UTC";
  return out;
}

std::string privacy_saved_notice(const account::NativeProfile& saved) {
  const auto& trust = saved.trust;
  // One setting that is chosen but not yet in effect is enough for the longer notice; a setting
  // that is switched off doesn't count.
  if ((trust.public_presence_opt_in && !trust.public_presence_effective) ||
      (trust.public_leaderboard_opt_in && !trust.public_leaderboard_effective)) {
    return "Privacy saved. Public visibility starts after email confirmation.";
  }
  return "Privacy settings saved.";
}

}  // namespace tavu::account_ui
