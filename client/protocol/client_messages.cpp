/*
 * Turns a client request into the JSON tree of a reliable uplink frame. Control runs inward from
 * write_reliable_uplink_frame through the envelope to the message writer, where std::visit picks
 * the write_payload overload for the alternative held; authentication goes on to the credential
 * writer. The inner objects are then wrapped on the way out. ordered_json keeps insertion order,
 * so the order of the assignments is the key order of the output.
 */
#include "client/protocol/client_messages.h"

#include "support/json/write.h"

#include <type_traits>

namespace tavu::protocol {
namespace {

using json::ordered_json;

// Writes an optional text only when present.
void put_present(ordered_json& doc, const char* key, const std::optional<std::string>& value) {
  // Presence alone decides: an optional that holds an empty string is still written, as "".
  if (value) doc[key] = *value;
}

ordered_json write_username_password(const UsernamePassword& up) {
  ordered_json doc = ordered_json::object();
  put_present(doc, "username", up.username);
  put_present(doc, "password", up.password);
  return doc;
}

ordered_json write_payload(const HelloMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["callsign"] = m.callsign;
  return doc;
}

ordered_json write_payload(const AuthenticateMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["credential"] = write_client_authentication_credential(m.credential);
  doc["client_version"] = m.client_version;
  doc["protocol_version"] = m.protocol_version;
  put_present(doc, "requested_session_id", m.requested_session_id);
  return doc;
}

ordered_json write_payload(const JoinSessionMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["session_id"] = m.session_id;
  put_present(doc, "side_id", m.side_id);
  put_present(doc, "selected_spawn_field_id", m.selected_spawn_field_id);
  // The key appears only for a takeover; an ordinary join leaves it out instead of writing false.
  if (m.takeover) doc["takeover"] = true;
  return doc;
}

ordered_json write_payload(const LeaveSessionMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["session_id"] = m.session_id;
  // The key is kept even without a reason. Both arms are wrapped in ordered_json because a string
  // and nullptr share no common type for the conditional.
  doc["reason"] = m.reason ? ordered_json(*m.reason) : ordered_json(nullptr);
  return doc;
}

ordered_json write_payload(const SelectSideMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["side_id"] = m.side_id;
  return doc;
}

ordered_json write_payload(const SelectSpawnFieldMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["field_id"] = m.field_id;
  return doc;
}

ordered_json write_payload(const SpawnMessage& m) {
  ordered_json doc = ordered_json::object();
  put_present(doc, "aircraft_id", m.aircraft_id);
  return doc;
}

// There is nothing to send, but the empty object keeps the "payload" member an object, as for the
// other kinds.
ordered_json write_payload(const ReturnToReadyRoomMessage&) { return ordered_json::object(); }

ordered_json write_payload(const RequestLeaderboardMessage& m) {
  ordered_json doc = ordered_json::object();
  // Tests for presence, not for the value, so a limit of 0 is still written.
  if (m.limit) doc["limit"] = *m.limit;
  return doc;
}

ordered_json write_payload(const ChatMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["channel"] = chat_channel_name(m.channel);
  doc["text"] = m.text;
  return doc;
}

ordered_json write_payload(const TextCommandMessage& m) {
  ordered_json doc = ordered_json::object();
  doc["lane"] = text_command_lane_name(m.lane);
  doc["text"] = m.text;
  return doc;
}

// Indexed by the variant's index, so the order must be that of the alternatives in
// ClientReliableMessage: SpawnMessage has index 6 and finds "spawn".
constexpr std::string_view kMessageNames[] = {
    "hello", "authenticate",         "join_session",        "leave_session", "select_side",  "select_spawn_field",
    "spawn", "return_to_ready_room", "request_leaderboard", "chat",          "text_command",
};
// Compares counts only: a forgotten name stops the build, but two names in the wrong order do not.
static_assert(std::size(kMessageNames) == std::variant_size_v<ClientReliableMessage::variant>);

}  // namespace

// The texts must stay equal to those in the ChatChannel descriptor, which reads the same channels
// back from the server.
std::string_view chat_channel_name(ChatChannel channel) { return channel == ChatChannel::Team ? "team" : "global"; }

std::string_view text_command_lane_name(TextCommandLane lane) {
  return lane == TextCommandLane::Command ? "command" : "chat";
}

std::string_view client_reliable_message_name(const ClientReliableMessage& message) {
  // The message must hold a value; a variant left valueless by an exception has no entry in the
  // table.
  return kMessageNames[message.index()];
}

ordered_json write_client_authentication_credential(const ClientAuthenticationCredential& credential) {
  ordered_json doc = ordered_json::object();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        // The branch is chosen at compile time, so each one may use members that only its own
        // credential type has.
        if constexpr (std::is_same_v<C, AccessTokenCredential>) {
          doc["kind"] = "access_token";
          doc["access_token"] = c.access_token;
        } else if constexpr (std::is_same_v<C, RegisterLocalAccountCredential>) {
          doc["kind"] = "register_local_account";
          doc["desired_callsign"] = c.desired_callsign;
          // A pair that is present but has neither text is written as {}, which differs from
          // leaving the key out.
          if (c.username_password) doc["username_password"] = write_username_password(*c.username_password);
        } else if constexpr (std::is_same_v<C, ResumeLocalAccountCredential>) {
          doc["kind"] = "resume_local_account";
          doc["account_id"] = c.account_id;
          doc["resume_token"] = c.resume_token;
        } else if constexpr (std::is_same_v<C, ReservedUsernamePasswordShape>) {
          // Here the two texts sit directly beside "kind", whereas a registration nests them under
          // "username_password".
          doc["kind"] = "username_password_reserved";
          put_present(doc, "username", c.username);
          put_present(doc, "password", c.password);
        } else {
          // The size is never 0, but the condition depends on C, so it is judged only when a type
          // reaches this branch. A new credential kind without a branch above therefore stops the
          // build.
          static_assert(sizeof(C) == 0, "every credential kind is written");
        }
      },
      credential);
  return doc;
}

ordered_json write_client_reliable_message(const ClientReliableMessage& message) {
  ordered_json doc = ordered_json::object();
  doc["type"] = client_reliable_message_name(message);
  // The overload is resolved for each alternative at compile time, so a new message kind also
  // needs its own write_payload.
  doc["payload"] = std::visit([](const auto& m) { return write_payload(m); }, message);
  return doc;
}

ordered_json write_reliable_protocol_envelope(const ProtocolEnvelope<ClientReliableMessage>& envelope) {
  ordered_json doc = ordered_json::object();
  doc["version"] = envelope.version;
  doc["message"] = write_client_reliable_message(envelope.message);
  return doc;
}

ordered_json write_reliable_uplink_frame(const ReliableUplinkFrame& frame) {
  // Index 0 is the only alternative of the frame. With a second kind, std::get<0> would throw for
  // it, and this would have to become a visit.
  return write_envelope_frame(write_reliable_protocol_envelope(std::get<0>(frame)));
}

}  // namespace tavu::protocol
