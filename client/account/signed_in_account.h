#pragma once
// The record of a signed-in player that the account screens pass around.

#include <optional>
#include <string>

#include "client/account/account_api.h"

namespace tavu::account {

struct SignedInAccount {
  AccountSessionTokens tokens;
  std::string email;  // may be empty
  std::optional<std::string> callsign;
  bool email_verified = false;
  // Set when the refresh token could not be kept: the session lasts for this
  // run only.
  std::optional<std::string> storage_notice;
  bool operator==(const SignedInAccount&) const = default;
};

inline constexpr std::string_view kCredentialStorageUnavailable = "credential storage unavailable";

inline SignedInAccount clone_account_record(const SignedInAccount& account) { return account; }

}  // namespace tavu::account
