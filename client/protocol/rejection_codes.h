// The server's refusal codes: 22 known texts, and any other text kept as it
// came (never refused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"

namespace tavu::protocol {

enum class RejectionCodeKind : std::uint8_t {
  AuthRequired,
  AccessTokenMissing,
  AccessTokenExpired,
  AccessTokenRevoked,
  AccessTokenInvalid,
  EmailUnconfirmed,
  AccountDisabled,
  ClientUpdateRequired,
  ProtocolVersionUnsupported,
  AuthServiceUnavailable,
  CallsignInvalid,
  CallsignUnavailable,
  ResumeTokenInvalid,
  UsernamePasswordReserved,
  SessionClosed,
  JoinDenied,
  AccountAlreadyOnline,
  ArenaFull,
  MakingRoom,
  BotTargetStale,
  BotTargetMismatch,
  FieldFull,
  Unknown,  // keeps the received text
};

inline constexpr std::size_t kNamedRejectionCodeCount = 22;

struct RejectionCode {
  RejectionCodeKind kind = RejectionCodeKind::Unknown;
  std::string unknown_text;  // only for Unknown

  friend bool operator==(const RejectionCode&, const RejectionCode&) = default;
};

// Never fails: a text that is not exactly one of the named codes is kept.
RejectionCode rejection_code_from_text(std::string text);
// The named code's text, or the kept text.
std::string_view rejection_code_text(const RejectionCode& code);
// True when the code's text contains `part` (byte for byte; "" always matches).
bool rejection_code_matches(const RejectionCode& code, std::string_view part);

// Read as a JSON string, then converted; there is no writer.
json::Result<RejectionCode> read_rejection_code_json(json::Reader& r);
json::Result<RejectionCode> read_rejection_code_content(const json::Value& v);

constexpr auto json_descriptor(json::For<RejectionCode>) {
  return json::custom<RejectionCode>(&read_rejection_code_json, &read_rejection_code_content);
}

}  // namespace tavu::protocol

template <>
struct fmt::formatter<tavu::protocol::RejectionCode> : fmt::formatter<std::string_view> {
  auto format(const tavu::protocol::RejectionCode& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tavu::protocol::rejection_code_text(c), ctx);
  }
};
