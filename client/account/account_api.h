// The client's side of the account web service: one blocking call per
// endpoint, each building one HTTPS request through the shared frame (URL,
// compact body, headers, bearer token, time limit) and turning the answer
// into a checked document or an `AccountApiError`. Only a request that got no
// answer is logged (its reason, which `TemporarilyUnavailable` does not
// carry); no line or error text quotes a body, a password, a token or a
// query.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/account/account_records.h"
#include "support/http/http_client.h"
#include "support/secret_text.h"

namespace tavu::account {

struct InvalidBaseUrl {};
struct InvalidClientVersion {};
struct ProtocolVersionUnsupported {};
struct InvalidRequest {
  std::string reason;  // always one of the frame's fixed texts
};
struct InvalidResponse {};
struct CredentialStorageUnavailable {};
struct TemporarilyUnavailable {};
struct ClientUpdateRequired {};
struct Rejected {
  std::string code;
  std::string message;
  std::uint16_t status = 0;
};

struct AccountApiError
    : std::variant<InvalidBaseUrl, InvalidClientVersion, ProtocolVersionUnsupported, InvalidRequest, InvalidResponse,
                   CredentialStorageUnavailable, TemporarilyUnavailable, ClientUpdateRequired, Rejected> {
  using variant::variant;
  std::string code() const;
  std::string display() const;
};

bool operator==(const AccountApiError& a, const AccountApiError& b);

template <class T>
using AccountResult = std::expected<T, AccountApiError>;

// Where the requests go in tests: trusted roots and host mapping, and a
// shorter time limit. Built only from code.
struct AccountTestTransport {
  support::HttpTestHooks hooks;
  std::optional<std::chrono::milliseconds> time_limit;
};

struct AccountApiClient {
  std::string base_url;          // path "/", no fragment
  std::string client_version;    // "v" and three digit groups
  std::string protocol_version;  // "10"
  std::optional<std::string> device_label;
  std::shared_ptr<const AccountTestTransport> test_transport{};
};

// Writes the event line of an account service request that got no answer at
// all (refused certificate, no connection, time limit): the endpoint's fixed
// path and the HTTP client's reason in full, "native_account_api=unavailable
// path={} detail={}". The HTTP client's texts hold no path, query or body.
void report_unanswered_request(std::string_view path, const support::HttpError& error);

AccountResult<AccountApiClient> new_account_api_client(std::string_view base_url, std::string_view client_version,
                                                       std::string protocol_version,
                                                       std::optional<std::string> device_label);

std::optional<std::string> normalize_client_version(std::string_view text);
std::optional<std::string> normalize_device_label(std::optional<std::string> label);

struct AccountSessionTokens {
  SecretText access_token;
  SecretText refresh_token;
  std::string client_session_id;
  bool operator==(const AccountSessionTokens&) const = default;
};

AccountSessionTokens clone_session_tokens(const NativeAuthenticatedAccount& account);
AccountSessionTokens refreshed_session_tokens(const NativeRefreshedAccount& account);
AccountSessionTokens local_session_tokens(SecretText access_token);

enum class FailedActionOutcome : std::uint8_t { OutcomeUnknown, ServiceUnreachable, Other };
FailedActionOutcome failed_action_outcome(const AccountApiError& error, bool after_signup);

// ---- frame helpers

AccountResult<std::string> read_response_body(const support::HttpResponse& answer);
AccountApiError status_fallback_error(std::uint16_t status);
AccountApiError read_api_error_response(std::uint16_t status, const support::HttpResponse& answer);
AccountResult<ActionResponse> receive_action_response(const support::HttpResponse& answer);
AccountResult<NativeAuthenticatedAccount> receive_authenticated_response(const support::HttpResponse& answer);
AccountResult<NativeAuthenticatedAccount> check_authenticated_response(NativeAuthenticatedAccount account);
AccountResult<std::string> confirmation_code_body(std::string_view code);

// ---- session endpoints

AccountResult<NativeAuthenticatedAccount> login_with_password(const AccountApiClient& client, std::string_view email,
                                                              std::string_view password);
AccountResult<NativeAuthenticatedAccount> signup_account(const AccountApiClient& client, std::string_view email,
                                                         std::string_view password, std::string_view requested_callsign,
                                                         std::string_view avatar_preset_id, bool public_presence_opt_in,
                                                         bool public_leaderboard_opt_in);
AccountResult<NativeRefreshedAccount> refresh_session(const AccountApiClient& client, const SecretText& refresh_token);
AccountResult<void> logout_session(const AccountApiClient& client, const SecretText& refresh_token);
AccountResult<NativeProfile> fetch_native_profile(const AccountApiClient& client, const SecretText& access_token);
AccountResult<std::vector<NativeDeviceSession>> fetch_device_sessions(const AccountApiClient& client,
                                                                      const SecretText& access_token);
AccountResult<ConfirmationResponse> confirm_email(const AccountApiClient& client, std::string_view confirmation_code,
                                                  const SecretText* access_token);

// ---- account management endpoints

struct ProfileSettingsPatch {
  std::optional<std::string> avatar_preset_id;
  std::optional<bool> public_presence_opt_in;
  std::optional<bool> public_leaderboard_opt_in;
};

bool is_session_handle(std::string_view text);

AccountResult<DeletionProofResponse> create_deletion_proof(const AccountApiClient& client,
                                                           const SecretText& access_token,
                                                           std::string_view current_password);
AccountResult<void> reset_password_with_code(const AccountApiClient& client, std::string_view reset_code,
                                             std::string_view new_password);
AccountResult<NativeProfile> update_profile_settings(const AccountApiClient& client, const SecretText& access_token,
                                                     const ProfileSettingsPatch& patch);
AccountResult<CallsignChangedResponse> change_callsign(const AccountApiClient& client, const SecretText& access_token,
                                                       std::string_view current_password,
                                                       std::string_view new_callsign);
AccountResult<void> change_password(const AccountApiClient& client, const SecretText& access_token,
                                    std::string_view current_password, std::string_view new_password);
AccountResult<void> revoke_device_sessions(const AccountApiClient& client, const SecretText& access_token,
                                           std::string_view current_password, std::string_view target);
AccountResult<void> resend_confirmation_email(const AccountApiClient& client, std::string_view email);
// True when the change is done ("email_changed"), false when only this
// mailbox's approval was recorded.
AccountResult<bool> confirm_email_change(const AccountApiClient& client, std::string_view confirmation_code);
AccountResult<EmailChangePendingResponse> request_email_change(const AccountApiClient& client,
                                                               const SecretText& access_token,
                                                               std::string_view current_password,
                                                               std::string_view new_email);
AccountResult<ActionResponse> post_account_email_request(const AccountApiClient& client, std::string_view path,
                                                         std::string_view email);
AccountResult<CallsignAvailability> check_callsign_availability(const AccountApiClient& client,
                                                                std::string_view callsign);

}  // namespace tavu::account
