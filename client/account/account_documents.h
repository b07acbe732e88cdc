// The answer documents of the account web service, each a descriptor on the
// JSON engine. Every record refuses keys it does not define, at every level,
// except the browser code-exchange answer, which passes over them. Tokens are
// held as secrets from the moment they are read.
#pragma once

#include <string_view>

#include "client/account/account_records.h"
#include "support/json/read.h"
#include "support/secret_text.h"

namespace tavu::support {

// A token read as a plain JSON string and held as a secret at once.
json::Result<SecretText> read_secret_text_json(json::Reader& r);
// Counterpart for a json::Value. The SecretText descriptor takes both functions, so a change to
// what counts as a token has to go into both or the two ways of reading will differ.
json::Result<SecretText> read_secret_text_content(const json::Value& v);

// Lets a record list a SecretText member like any other field. It stands in tavu::support because
// argument-dependent lookup on For<SecretText> searches the namespace of SecretText; the
// descriptors below stand in tavu::account for the same reason.
constexpr auto json_descriptor(json::For<SecretText>) {
  return json::custom<SecretText>(&read_secret_text_json, &read_secret_text_content);
}

}  // namespace tavu::support

namespace tavu::account {

// Maps the exact wire strings to the enumerators. The pairs are matched by name, so their order is
// free, but a new enumerator needs a row here before an answer can produce it.
constexpr auto json_descriptor(json::For<CallsignState>) {
  return json::unit_enum<CallsignState>({{"provisional", CallsignState::Provisional},
                                         {"permanent", CallsignState::Permanent},
                                         {"neutral", CallsignState::Neutral}});
}

// The wire words are the snake_case forms of the enumerators: "email_unconfirmed" gives
// EmailUnconfirmed. The value arrives as account_gate inside NativeAccountActions.
constexpr auto json_descriptor(json::For<AccountGate>) {
  return json::unit_enum<AccountGate>({{"ready", AccountGate::Ready},
                                       {"email_unconfirmed", AccountGate::EmailUnconfirmed},
                                       {"callsign_claim_required", AccountGate::CallsignClaimRequired}});
}

// Nested in the profile, the signed-in and refreshed accounts and the confirmation answer. As
// unknown keys are refused here too, one new key in this object makes each of those enclosing
// answers fail to read.
constexpr auto json_descriptor(json::For<NativeTrust>) {
  using R = NativeTrust;
  // The lease expiry is the one key that may be left out. Both flags of each public setting,
  // opt-in and effective, have to be sent, as neither is worked out from the other.
  return json::record<R>("NativeTrust", json::required("email_verified", &R::email_verified),
                         json::required("callsign_state", &R::callsign_state),
                         json::optional("callsign_lease_expires_at", &R::callsign_lease_expires_at),
                         json::required("public_presence_opt_in", &R::public_presence_opt_in),
                         json::required("public_presence_effective", &R::public_presence_effective),
                         json::required("public_leaderboard_opt_in", &R::public_leaderboard_opt_in),
                         json::required("public_leaderboard_effective", &R::public_leaderboard_effective))
      .refuse_unknown_keys();
}

// Nested under pending_email_change in NativeAccountActions. When that object is present it has to
// be whole: its three keys are all required, so a lone expires_at does not read.
constexpr auto json_descriptor(json::For<PendingEmailChange>) {
  using R = PendingEmailChange;
  return json::record<R>("PendingEmailChange",
                         json::required("requires_current_approval", &R::requires_current_approval),
                         json::required("requires_new_confirmation", &R::requires_new_confirmation),
                         json::required("expires_at", &R::expires_at))
      .refuse_unknown_keys();
}

// Only the gate is required, so {"account_gate":"ready"} is a complete object and leaves the three
// other members empty.
constexpr auto json_descriptor(json::For<NativeAccountActions>) {
  using R = NativeAccountActions;
  return json::record<R>("NativeAccountActions", json::required("account_gate", &R::account_gate),
                         json::optional("confirmation_resend_available_at", &R::confirmation_resend_available_at),
                         json::optional("callsign_change_available_at", &R::callsign_change_available_at),
                         json::optional("pending_email_change", &R::pending_email_change))
      .refuse_unknown_keys();
}

// Read as an answer of its own and also as the profile member of ProfileUpdatedResponse and
// CallsignChangedResponse, so a key added or removed here changes what those two accept.
constexpr auto json_descriptor(json::For<NativeProfile>) {
  using R = NativeProfile;
  return json::record<R>("NativeProfile", json::required("schema_version", &R::schema_version),
                         json::required("email", &R::email), json::required("callsign", &R::callsign),
                         json::required("avatar_preset_id", &R::avatar_preset_id), json::required("trust", &R::trust),
                         json::required("actions", &R::actions))
      .refuse_unknown_keys();
}

// The full signed-in answer. confirmation_resend_available_at can occur twice, at this level and
// inside actions; the two land in separate members and nothing here reconciles them.
constexpr auto json_descriptor(json::For<NativeAuthenticatedAccount>) {
  using R = NativeAuthenticatedAccount;
  return json::record<R>("NativeAuthenticatedAccount", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("account_id", &R::account_id),
                         json::required("callsign", &R::callsign), json::required("access_token", &R::access_token),
                         json::required("access_token_expires_at", &R::access_token_expires_at),
                         json::required("refresh_token", &R::refresh_token),
                         json::required("refresh_token_expires_at", &R::refresh_token_expires_at),
                         json::required("client_session_id", &R::client_session_id), json::required("trust", &R::trust),
                         json::required("actions", &R::actions),
                         json::optional("confirmation_resend_available_at", &R::confirmation_resend_available_at))
      .refuse_unknown_keys();
}

// Takes the same token, session, trust and actions keys as NativeAuthenticatedAccount but not
// account_id, callsign or the outer resend time. Since unknown keys are refused, an answer that
// carries account_id does not read as this record, and the two cannot be swapped.
constexpr auto json_descriptor(json::For<NativeRefreshedAccount>) {
  using R = NativeRefreshedAccount;
  return json::record<R>("NativeRefreshedAccount", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("access_token", &R::access_token),
                         json::required("access_token_expires_at", &R::access_token_expires_at),
                         json::required("refresh_token", &R::refresh_token),
                         json::required("refresh_token_expires_at", &R::refresh_token_expires_at),
                         json::required("client_session_id", &R::client_session_id), json::required("trust", &R::trust),
                         json::required("actions", &R::actions))
      .refuse_unknown_keys();
}

// Only state is required, because a refusal comes without tokens and a success without a code.
// {"state":"authenticated"} therefore reads without error here, and it is exchange_auth_code that
// then turns it down for the missing access_token. Code that reads this record elsewhere has to
// make the same checks.
constexpr auto json_descriptor(json::For<NativeAuthExchangeResponseDocument>) {
  using R = NativeAuthExchangeResponseDocument;
  return json::record<R>("NativeAuthExchangeResponseDocument", json::required("state", &R::state),
                         json::optional("code", &R::code), json::optional("access_token", &R::access_token),
                         json::optional("refresh_token", &R::refresh_token),
                         json::optional("client_session_id", &R::client_session_id));
}

// A false revoked is still a document that reads well, so the caller has to look at the flag and
// not just at the success of the read.
constexpr auto json_descriptor(json::For<LogoutResponse>) {
  using R = LogoutResponse;
  return json::record<R>("LogoutResponse", json::required("schema_version", &R::schema_version),
                         json::required("revoked", &R::revoked))
      .refuse_unknown_keys();
}

// One element of the sessions array in SessionsResponse. A device without a label is accepted, but
// any other absent key fails the element and with it the whole list.
constexpr auto json_descriptor(json::For<NativeDeviceSession>) {
  using R = NativeDeviceSession;
  return json::record<R>("NativeDeviceSession", json::required("handle", &R::handle),
                         json::optional("label", &R::label), json::required("client_version", &R::client_version),
                         json::required("created_at", &R::created_at), json::required("last_used_at", &R::last_used_at),
                         json::required("current", &R::current))
      .refuse_unknown_keys();
}

// The array is required even when there is nothing to list: an empty one reads as an empty vector,
// while leaving the key out is an error.
constexpr auto json_descriptor(json::For<SessionsResponse>) {
  using R = SessionsResponse;
  return json::record<R>("SessionsResponse", json::required("schema_version", &R::schema_version),
                         json::required("sessions", &R::sessions))
      .refuse_unknown_keys();
}

// The smallest answer, a version and a state. An answer with any further key needs a record of its
// own, as the ones below have, because this one refuses the extra key.
constexpr auto json_descriptor(json::For<ActionResponse>) {
  using R = ActionResponse;
  return json::record<R>("ActionResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state))
      .refuse_unknown_keys();
}

// Both code and message are required, so an error body that has just one of them ends as a read
// error and not as a half-filled document.
constexpr auto json_descriptor(json::For<ApiErrorDocument>) {
  using R = ApiErrorDocument;
  return json::record<R>("ApiErrorDocument", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("code", &R::code),
                         json::required("message", &R::message))
      .refuse_unknown_keys();
}

// Carries the whole profile after the change, read by the NativeProfile descriptor with its nested
// trust and actions, so a caller can replace its copy and need not merge fields.
constexpr auto json_descriptor(json::For<ProfileUpdatedResponse>) {
  using R = ProfileUpdatedResponse;
  return json::record<R>("ProfileUpdatedResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("profile", &R::profile))
      .refuse_unknown_keys();
}

// Besides the new profile it brings an access token with its expiry, both required. No refresh
// token or session id is read here, so those have to be kept from the earlier sign-in or refresh.
constexpr auto json_descriptor(json::For<CallsignChangedResponse>) {
  using R = CallsignChangedResponse;
  return json::record<R>("CallsignChangedResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("profile", &R::profile),
                         json::required("access_token", &R::access_token),
                         json::required("access_token_expires_at", &R::access_token_expires_at))
      .refuse_unknown_keys();
}

// Has the same three fields as PendingEmailChange, but flat beside the version and state and not
// as a nested object. A field added to one is not picked up by the other.
constexpr auto json_descriptor(json::For<EmailChangePendingResponse>) {
  using R = EmailChangePendingResponse;
  return json::record<R>("EmailChangePendingResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state),
                         json::required("requires_current_approval", &R::requires_current_approval),
                         json::required("requires_new_confirmation", &R::requires_new_confirmation),
                         json::required("expires_at", &R::expires_at))
      .refuse_unknown_keys();
}

// The trust object may be left out; the member is then empty, and a caller must not take that for
// a NativeTrust with its flags false.
constexpr auto json_descriptor(json::For<ConfirmationResponse>) {
  using R = ConfirmationResponse;
  return json::record<R>("ConfirmationResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::optional("trust", &R::trust))
      .refuse_unknown_keys();
}

// The proof is read as an ordinary string and does not pass through the SecretText functions,
// unlike the tokens in the records above.
constexpr auto json_descriptor(json::For<DeletionProofResponse>) {
  using R = DeletionProofResponse;
  return json::record<R>("DeletionProofResponse", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("proof", &R::proof),
                         json::required("expires_at", &R::expires_at))
      .refuse_unknown_keys();
}

// suggestions is required whatever available says, so an answer for a free callsign still has to
// send the array, if only an empty one.
constexpr auto json_descriptor(json::For<CallsignAvailability>) {
  using R = CallsignAvailability;
  return json::record<R>("CallsignAvailability", json::required("schema_version", &R::schema_version),
                         json::required("state", &R::state), json::required("callsign", &R::callsign),
                         json::required("available", &R::available), json::required("suggestions", &R::suggestions))
      .refuse_unknown_keys();
}

// Each record is read through its compiled readers (account_documents.cpp
// and account_answer_documents.cpp), so the files that read documents do not
// instantiate the whole reading tree again.
TAVU_DECLARE_READERS(NativeTrust, native_trust)
TAVU_DECLARE_READERS(PendingEmailChange, pending_email_change)
TAVU_DECLARE_READERS(NativeAccountActions, native_account_actions)
TAVU_DECLARE_READERS(NativeProfile, native_profile)
TAVU_DECLARE_READERS(NativeDeviceSession, native_device_session)
TAVU_DECLARE_READERS(NativeAuthenticatedAccount, native_authenticated_account)
TAVU_DECLARE_READERS(NativeRefreshedAccount, native_refreshed_account)
TAVU_DECLARE_READERS(NativeAuthExchangeResponseDocument, native_auth_exchange_response)
TAVU_DECLARE_READERS(ApiErrorDocument, api_error_document)
TAVU_DECLARE_READERS(LogoutResponse, logout_response)
TAVU_DECLARE_READERS(SessionsResponse, sessions_response)
TAVU_DECLARE_READERS(ActionResponse, action_response)
TAVU_DECLARE_READERS(ProfileUpdatedResponse, profile_updated_response)
TAVU_DECLARE_READERS(CallsignChangedResponse, callsign_changed_response)
TAVU_DECLARE_READERS(EmailChangePendingResponse, email_change_pending_response)
TAVU_DECLARE_READERS(ConfirmationResponse, confirmation_response)
TAVU_DECLARE_READERS(DeletionProofResponse, deletion_proof_response)
TAVU_DECLARE_READERS(CallsignAvailability, callsign_availability)

// One reader per answer document: the whole body in, the document or the
// reader's error out.
template <class T>
json::Result<T> read_account_document(std::string_view body) {
  // T cannot be deduced from the body and has to be named by the caller, and it needs a descriptor
  // above. The body is only viewed, so its bytes have to stay alive until the call returns.
  return json::read_document<T>(body);
}

}  // namespace tavu::account
