// The answer documents of the account web service as plain records. Their
// JSON descriptors and readers are in account_documents.h; the files that only
// pass the records around include this one and not the JSON engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/secret_text.h"

namespace tavu::account {

using support::SecretText;

// The wire strings are tied to these names in account_documents.h, not to the numeric values.
enum class CallsignState : std::uint8_t { Provisional, Permanent, Neutral };

// A new gate also needs its wire string in the descriptor, or no answer can select it.
enum class AccountGate : std::uint8_t { Ready, EmailUnconfirmed, CallsignClaimRequired };

// Starts as a provisional callsign with every flag false, so an unfilled record grants nothing.
struct NativeTrust {
  bool email_verified = false;
  CallsignState callsign_state = CallsignState::Provisional;
  // Empty when the answer has no lease expiry; otherwise the text as received, which the
  // descriptor does not parse as a time.
  std::optional<std::string> callsign_lease_expires_at;
  bool public_presence_opt_in = false;
  bool public_presence_effective = false;
  bool public_leaderboard_opt_in = false;
  bool public_leaderboard_effective = false;
  bool operator==(const NativeTrust&) const = default;
};

// Whether a change is pending is told by the optional around this record in NativeAccountActions,
// not by a flag inside it.
struct PendingEmailChange {
  bool requires_current_approval = false;
  bool requires_new_confirmation = false;
  std::string expires_at;
  bool operator==(const PendingEmailChange&) const = default;
};

// An empty optional means the key was absent from the answer.
struct NativeAccountActions {
  // Ready is also the starting value, so a record that was not filled from an answer says Ready
  // too; check that the read succeeded before relying on it.
  AccountGate account_gate = AccountGate::Ready;
  std::optional<std::string> confirmation_resend_available_at;
  std::optional<std::string> callsign_change_available_at;
  std::optional<PendingEmailChange> pending_email_change;
  bool operator==(const NativeAccountActions&) const = default;
};

struct NativeProfile {
  // Zero until an answer is read. The descriptors just store the number, so comparing it with a
  // supported version is up to the caller.
  std::uint8_t schema_version = 0;
  std::string email;
  std::string callsign;
  std::string avatar_preset_id;
  NativeTrust trust;
  NativeAccountActions actions;
  bool operator==(const NativeProfile&) const = default;
};

// The tokens are SecretText, so their text is reached through expose(); the expiry times beside
// them are plain strings.
struct NativeAuthenticatedAccount {
  std::uint8_t schema_version = 0;
  std::string state;
  std::string account_id;
  std::string callsign;
  SecretText access_token;
  std::string access_token_expires_at;
  SecretText refresh_token;
  std::string refresh_token_expires_at;
  std::string client_session_id;
  NativeTrust trust;
  NativeAccountActions actions;
  // Separate from the member of the same name inside actions; equality compares both.
  std::optional<std::string> confirmation_resend_available_at;
  bool operator==(const NativeAuthenticatedAccount&) const = default;
};

// Has no account id or callsign, so those have to be carried over from what the client already
// holds.
struct NativeRefreshedAccount {
  std::uint8_t schema_version = 0;
  std::string state;
  SecretText access_token;
  std::string access_token_expires_at;
  SecretText refresh_token;
  std::string refresh_token_expires_at;
  std::string client_session_id;
  NativeTrust trust;
  NativeAccountActions actions;
  bool operator==(const NativeRefreshedAccount&) const = default;
};

// Everything but state is optional, so success is judged by state first and the tokens are then
// checked one by one, as exchange_auth_code does.
struct NativeAuthExchangeResponseDocument {
  std::string state;
  std::optional<std::string> code;
  std::optional<SecretText> access_token;
  std::optional<SecretText> refresh_token;
  std::optional<std::string> client_session_id;
  bool operator==(const NativeAuthExchangeResponseDocument&) const = default;
};

struct LogoutResponse {
  std::uint8_t schema_version = 0;
  bool revoked = false;
  bool operator==(const LogoutResponse&) const = default;
};

// The optional label is the one member that tells "not sent" from "sent empty"; in the others an
// empty string stands as received.
struct NativeDeviceSession {
  std::string handle;
  std::optional<std::string> label;
  std::string client_version;
  std::string created_at;
  std::string last_used_at;
  bool current = false;
  bool operator==(const NativeDeviceSession&) const = default;
};

// Equality includes the order of the sessions, since vectors compare element by element.
struct SessionsResponse {
  std::uint8_t schema_version = 0;
  std::vector<NativeDeviceSession> sessions;
  bool operator==(const SessionsResponse&) const = default;
};

struct ActionResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  bool operator==(const ActionResponse&) const = default;
};

struct ApiErrorDocument {
  std::uint8_t schema_version = 0;
  std::string state;
  std::string code;
  std::string message;
  bool operator==(const ApiErrorDocument&) const = default;
};

struct ProfileUpdatedResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  NativeProfile profile;
  bool operator==(const ProfileUpdatedResponse&) const = default;
};

// The access token belongs with its expiry below: store the two together, or the new token will be
// judged by the old time.
struct CallsignChangedResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  NativeProfile profile;
  SecretText access_token;
  std::string access_token_expires_at;
  bool operator==(const CallsignChangedResponse&) const = default;
};

struct EmailChangePendingResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  bool requires_current_approval = false;
  bool requires_new_confirmation = false;
  std::string expires_at;
  bool operator==(const EmailChangePendingResponse&) const = default;
};

// An empty trust means the answer did not include it, so the trust already held is neither
// confirmed nor changed by this record.
struct ConfirmationResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  std::optional<NativeTrust> trust;
  bool operator==(const ConfirmationResponse&) const = default;
};

struct DeletionProofResponse {
  std::uint8_t schema_version = 0;
  std::string state;
  std::string proof;  // shown to the player, so not a secret
  std::string expires_at;
  bool operator==(const DeletionProofResponse&) const = default;
};

// suggestions may be empty whichever way available is set; the two are read independently.
struct CallsignAvailability {
  std::uint8_t schema_version = 0;
  std::string state;
  std::string callsign;
  bool available = false;
  std::vector<std::string> suggestions;
  bool operator==(const CallsignAvailability&) const = default;
};

}  // namespace tavu::account
