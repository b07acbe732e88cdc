#pragma once
// What the sign-in screens take from the browser sign-in and token-store side
// of the account area, narrowed to what these screens read. The window loop
// fills the two interfaces; the records are the shapes that side hands over.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/account/account_api.h"

namespace tavu::account_ui {

// The signed-in player the sign-in window hands to the account panel.
// `email_verified` also means the callsign is no longer at stake; a present
// `storage_notice` means the session holds for this run only.
struct SignedInAccount {
  account::AccountSessionTokens tokens;
  std::string email;
  std::optional<std::string> callsign;
  bool email_verified = false;
  std::optional<std::string> storage_notice;
  bool operator==(const SignedInAccount&) const = default;
};

// An independent copy, for the window that hands the account on and keeps
// its own.
inline SignedInAccount clone_account_record(const SignedInAccount& account) { return account; }

// The part of a browser sign-in attempt the form and its wait panel read.
struct BrowserSignInAttempt {
  std::string state;
  std::chrono::system_clock::time_point created_at;
  std::chrono::system_clock::time_point expires_at;
  bool operator==(const BrowserSignInAttempt&) const = default;
};

struct PendingBrowserSignIn {
  BrowserSignInAttempt attempt;
  std::string authorize_url;
  std::optional<std::string> open_failure;
  std::optional<std::string> browser_notice;
  bool operator==(const PendingBrowserSignIn&) const = default;
};

// The stored refresh token as the form actions use it. Errors are the
// store's display form ("refresh token storage failed: ...").
class RefreshTokenKeeper {
 public:
  virtual ~RefreshTokenKeeper() = default;
  virtual std::expected<void, std::string> store(const support::SecretText& refresh_token) = 0;
  virtual std::expected<void, std::string> clear() = 0;
};

// Loads the gate memory, remembers the e-mail and callsign texts in it and
// stores it; the error is the text of a failed store.
using RememberLogin =
    std::function<std::expected<void, std::string>(std::string_view email, std::string_view callsign)>;

}  // namespace tavu::account_ui
