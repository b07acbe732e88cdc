/*
 * Expands the shared reader macro once for each answer type named here, pairing the type with its
 * snake_case name; account_api.cpp parses answers of these types with read_account_document.
 */
#include "client/account/account_documents.h"

namespace tavu::account {

TAVU_DEFINE_READERS(SessionsResponse, sessions_response)
TAVU_DEFINE_READERS(ActionResponse, action_response)
TAVU_DEFINE_READERS(ProfileUpdatedResponse, profile_updated_response)
TAVU_DEFINE_READERS(CallsignChangedResponse, callsign_changed_response)
TAVU_DEFINE_READERS(EmailChangePendingResponse, email_change_pending_response)
TAVU_DEFINE_READERS(ConfirmationResponse, confirmation_response)
TAVU_DEFINE_READERS(DeletionProofResponse, deletion_proof_response)
TAVU_DEFINE_READERS(CallsignAvailability, callsign_availability)

}  // namespace tavu::account
