/*
 * Maps refusal texts to enum kinds and back through one table indexed by the enum value. Both JSON
 * readers take a string and hand it to rejection_code_from_text, so they fail only when the string
 * itself cannot be read.
 */
#include "client/protocol/rejection_codes.h"

#include <array>

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol {
namespace {

// Entry i must be the text of the kind whose value is i; "arena_full" at index 17 pairs with
// ArenaFull = 17. A new code goes at the same position in both lists, ahead of Unknown.
constexpr std::array<std::string_view, kNamedRejectionCodeCount> kCodeTexts = {
    "auth_required",
    "access_token_missing",
    "access_token_expired",
    "access_token_revoked",
    "access_token_invalid",
    "email_unconfirmed",
    "account_disabled",
    "client_update_required",
    "protocol_version_unsupported",
    "auth_service_unavailable",
    "callsign_invalid",
    "callsign_unavailable",
    "resume_token_invalid",
    "username_password_reserved",
    "session_closed",
    "join_denied",
    "account_already_online",
    "arena_full",
    "making_room",
    "bot_target_stale",
    "bot_target_mismatch",
    "field_full",
};

}  // namespace

RejectionCode rejection_code_from_text(std::string text) {
  for (std::size_t i = 0; i < kCodeTexts.size(); ++i) {
    if (kCodeTexts[i] == text) return RejectionCode{static_cast<RejectionCodeKind>(i), {}};
  }
  return RejectionCode{RejectionCodeKind::Unknown, std::move(text)};
}

std::string_view rejection_code_text(const RejectionCode& code) {
  const auto i = static_cast<std::size_t>(code.kind);
  // Unknown has the value 22, one past the table, and so selects the kept text. That view points
  // into `code`, which must outlive it.
  return i < kCodeTexts.size() ? kCodeTexts[i] : std::string_view(code.unknown_text);
}

bool rejection_code_matches(const RejectionCode& code, std::string_view part) {
  return rejection_code_text(code).find(part) != std::string_view::npos;
}

json::Result<RejectionCode> read_rejection_code_json(json::Reader& r) {
  auto text = json::read_json<std::string>(r);
  if (!text) return support::forward_error(text);
  return rejection_code_from_text(std::move(*text));
}

json::Result<RejectionCode> read_rejection_code_content(const json::Value& v) {
  auto text = json::read_content<std::string>(v);
  if (!text) return support::forward_error(text);
  return rejection_code_from_text(std::move(*text));
}

}  // namespace tavu::protocol
