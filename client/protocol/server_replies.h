// The server's answers to the client's requests and credential: accepted or
// refused, with a rejection code and, for a refused spawn, the field's state.
// Only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/rejection_codes.h"
#include "client/protocol/session_member.h"
#include "client/protocol/spawn_records.h"
#include "support/json/descriptor.h"

namespace tavu::protocol {

// An accepted request. `detail` is a plain string and must be sent, while the other two members
// may hold nothing and have to be tested before use.
struct ServerAck {
  std::optional<std::string> correlation_id;
  std::string detail;
  std::optional<SpawnAssignment> spawn_assignment;
  friend bool operator==(const ServerAck&, const ServerAck&) = default;
};

constexpr auto json_descriptor(json::For<ServerAck>) {
  using R = ServerAck;
  // In the array form `correlation_id` must have its place, null for none, while
  // `spawn_assignment` may be left off the end: [null, "ok"] reads as an ack with neither.
  return json::record<R>("ServerAck", json::optional("correlation_id", &R::correlation_id),
                         json::required("detail", &R::detail),
                         json::defaulted("spawn_assignment", &R::spawn_assignment));
}
TAVU_DECLARE_READERS(ServerAck, server_ack)

// Why a spawn was refused and how full the field was then.
struct SpawnRejection {
  std::string field_id;
  std::optional<std::string> side_id;
  // Both flags are taken as sent. Neither is worked out from the other or from the counts in
  // `availability`, so they may disagree with them.
  bool selected_field_full = false;
  bool all_same_side_spawn_fields_full = false;
  // None means that no counts were given, which is not the same as a record whose counts are all
  // zero.
  std::optional<SpawnFieldAvailability> availability;
  friend bool operator==(const SpawnRejection&, const SpawnRejection&) = default;
};

constexpr auto json_descriptor(json::For<SpawnRejection>) {
  using R = SpawnRejection;
  // Two required flags follow `side_id`, so a full array without a side writes null there: ["f1",
  // null, true, false] has no side, a full selected field and no availability.
  return json::record<R>("SpawnRejection", json::required("field_id", &R::field_id),
                         // Left off a short array it takes none, so the count names the next place.
                         json::defaulted("side_id", &R::side_id),
                         json::required("selected_field_full", &R::selected_field_full),
                         json::required("all_same_side_spawn_fields_full", &R::all_same_side_spawn_fields_full),
                         json::defaulted("availability", &R::availability));
}
TAVU_DECLARE_READERS(SpawnRejection, spawn_rejection)

struct ServerReject {
  std::optional<std::string> correlation_id;
  // Required by the descriptor, so a message that was read has it set; code that builds a
  // ServerReject itself must supply one.
  RejectionCode reason;
  std::optional<std::string> detail;
  // Independent of `reason`: reading does not check that the code fits the presence of this
  // record, so test the optional itself.
  std::optional<SpawnRejection> spawn_rejection;
  friend bool operator==(const ServerReject&, const ServerReject&) = default;
};

constexpr auto json_descriptor(json::For<ServerReject>) {
  using R = ServerReject;
  // The shortest array form has two places, the correlation id or null and the reason. A spawn
  // rejection without a detail needs null in the third place, or it would be taken for the detail.
  return json::record<R>("ServerReject", json::optional("correlation_id", &R::correlation_id),
                         json::required("reason", &R::reason), json::defaulted("detail", &R::detail),
                         json::defaulted("spawn_rejection", &R::spawn_rejection));
}
TAVU_DECLARE_READERS(ServerReject, server_reject)

struct ServerAuthenticationAck {
  std::optional<std::string> correlation_id;
  std::uint64_t account_id = 0;
  std::string handle_display;
  // Taken from the message like `handle_display`; it is not derived from it here, and nothing
  // checks that the two match.
  std::string handle_normalized;
  std::string client_version;
  // Kept as the text received; reading the message does not parse it as a time.
  std::string authenticated_at;
  std::optional<std::string> local_resume_token;
  // There are two ways to have no picture: no avatar record, or a record whose `image_url` is
  // none. They compare as different, so a caller that wants the picture must test both.
  std::optional<AccountAvatarSnapshot> avatar;
  friend bool operator==(const ServerAuthenticationAck&, const ServerAuthenticationAck&) = default;
};

constexpr auto json_descriptor(json::For<ServerAuthenticationAck>) {
  using R = ServerAuthenticationAck;
  // The first six places are needed in the array form; the last two may be left off. An avatar
  // without a resume token takes the eighth place, with null in the seventh.
  return json::record<R>(
      "ServerAuthenticationAck", json::optional("correlation_id", &R::correlation_id),
      json::required("account_id", &R::account_id), json::required("handle_display", &R::handle_display),
      json::required("handle_normalized", &R::handle_normalized), json::required("client_version", &R::client_version),
      json::required("authenticated_at", &R::authenticated_at),
      json::defaulted("local_resume_token", &R::local_resume_token), json::defaulted("avatar", &R::avatar));
}
TAVU_DECLARE_READERS(ServerAuthenticationAck, server_authentication_ack)

struct ServerAuthenticationReject {
  std::optional<std::string> correlation_id;
  // The same type as ServerReject::reason but under another key, `code`, so the two refusals
  // cannot share a descriptor.
  RejectionCode code;
  std::optional<std::string> detail;
  friend bool operator==(const ServerAuthenticationReject&, const ServerAuthenticationReject&) = default;
};

constexpr auto json_descriptor(json::For<ServerAuthenticationReject>) {
  using R = ServerAuthenticationReject;
  // As in ServerReject, the correlation id keeps its place in an array and `detail` may be left
  // off the end.
  return json::record<R>("ServerAuthenticationReject", json::optional("correlation_id", &R::correlation_id),
                         json::required("code", &R::code), json::defaulted("detail", &R::detail));
}
TAVU_DECLARE_READERS(ServerAuthenticationReject, server_authentication_reject)

}  // namespace tavu::protocol
