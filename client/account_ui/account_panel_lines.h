#pragma once
// What each page of the signed-in account panel shows: the ordered lines of
// a page (title, heading, rows, status note, key hint) and the panel's line
// helpers: input boxes, device rows, timestamps and the privacy notice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/account/account_records.h"
#include "client/ui2d/screen.h"

namespace tavu::account_ui {

enum class PanelLineKind : std::uint8_t {
  Title = 0,
  Heading = 1,
  Body = 2,
  Input = 3,  // drawn as built, not upper-cased
  Action = 4,
  Entry = 5,
  Secondary = 6,
  Toggle = 7,
  Danger = 8,
  Note = 9,
  Hint = 10,
};

struct PanelLine {
  std::string text;
  bool selected = false;
  std::uint8_t indent = 0;
  PanelLineKind kind = PanelLineKind::Body;
  bool operator==(const PanelLine&) const = default;
};

enum class AccountPage : std::uint8_t {
  Ready = 0,
  Manage = 1,
  Identity = 2,
  Privacy = 3,
  Email = 4,
  ConfirmEmail = 5,
  ChangeCallsign = 6,
  ChangePassword = 7,
  ChangeEmail = 8,
  ApproveEmailChange = 9,
  Devices = 10,
  RevokeSession = 11,
  DeleteAccount = 12,
  DeletionProof = 13,
};

// The fields of the panel loop's state that the pages read.
struct AccountPanelView {
  std::string input_text;
  std::string password_text;
  std::vector<account::NativeDeviceSession> sessions;
  std::optional<std::string> deletion_proof;
  std::size_t selection = 0;
  std::uint8_t presence_choice = 0;     // 0 off, 1 on, 2 unavailable
  std::uint8_t leaderboard_choice = 0;  // 0 off, 1 on, 2 unavailable
  AccountPage page = AccountPage::Manage;
};

std::vector<PanelLine> account_panel_lines(ui2d::Screen screen, const AccountPanelView& view,
                                           const account::NativeProfile* profile, std::string status);

PanelLine text_input_box(ui2d::Screen screen, std::string_view label, std::string_view text, bool masked,
                         bool selected);
std::string visible_input_text(ui2d::Screen screen, std::string_view label, std::string_view text, bool selected);
void push_choice_with_cancel(std::vector<PanelLine>& lines, std::size_t selection, AccountPage page,
                             std::string_view label);
std::string device_session_row_text(const account::NativeDeviceSession& session);
std::string format_utc_timestamp_label(std::string_view timestamp);
std::string privacy_saved_notice(const account::NativeProfile& saved);

}  // namespace tavu::account_ui
