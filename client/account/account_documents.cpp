/*
 * Turns JSON strings into SecretText and compiles the readers of the account records. A token
 * member reaches the two SecretText functions through the descriptor in the header, which names
 * them both; a failed string read goes back with its own error.
 */
#include "client/account/account_documents.h"

#include "support/try.h"

// The account records' compiled readers; the management answers are in
// account_answer_documents.cpp.

namespace tavu::support {

json::Result<SecretText> read_secret_text_json(json::Reader& r) {
  auto text = json::read_json<std::string>(r);
  if (!text) return support::forward_error(text);
  return SecretText(std::move(*text));
}

// The same steps for a json::Value, where the function above takes its string from the Reader.
json::Result<SecretText> read_secret_text_content(const json::Value& v) {
  auto text = json::read_content<std::string>(v);
  if (!text) return support::forward_error(text);
  return SecretText(std::move(*text));
}

}  // namespace tavu::support

namespace tavu::account {

// Each pair of names here matches a TAVU_DECLARE_READERS line in the header, so a rename has to be
// made in both.
TAVU_DEFINE_READERS(NativeTrust, native_trust)
TAVU_DEFINE_READERS(PendingEmailChange, pending_email_change)
TAVU_DEFINE_READERS(NativeAccountActions, native_account_actions)
TAVU_DEFINE_READERS(NativeProfile, native_profile)
TAVU_DEFINE_READERS(NativeDeviceSession, native_device_session)
TAVU_DEFINE_READERS(NativeAuthenticatedAccount, native_authenticated_account)
TAVU_DEFINE_READERS(NativeRefreshedAccount, native_refreshed_account)
TAVU_DEFINE_READERS(NativeAuthExchangeResponseDocument, native_auth_exchange_response)
TAVU_DEFINE_READERS(ApiErrorDocument, api_error_document)
TAVU_DEFINE_READERS(LogoutResponse, logout_response)

}  // namespace tavu::account
