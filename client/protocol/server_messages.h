// Everything the server tells the client on the reliable downlink: one of
// nine kinds, each with its payload record. Only read.
#pragma once

#include <memory>
#include <string_view>
#include <variant>

#include "client/protocol/replay_capture.h"
#include "client/protocol/server_chat.h"
#include "client/protocol/server_notices.h"
#include "client/protocol/server_replies.h"
#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"

namespace tavu::protocol {

// The replay status is by far the largest record and the rarest message: it
// lives in its own allocation so that every other message stays small.
using ReplayCaptureStatusBox = std::unique_ptr<ReplayCaptureStatus>;

json::Result<ReplayCaptureStatusBox> read_replay_capture_status_box_json(json::Reader& r);
json::Result<ReplayCaptureStatusBox> read_replay_capture_status_box_content(const json::Value& v);

constexpr auto json_descriptor(json::For<ReplayCaptureStatusBox>) {
  return json::custom<ReplayCaptureStatusBox>(&read_replay_capture_status_box_json,
                                              &read_replay_capture_status_box_content);
}

enum class ServerReliableMessageKind : std::uint8_t {
  Ack,
  Reject,
  AuthAck,
  AuthReject,
  Chat,
  LeaderboardSnapshot,
  Notice,
  SessionLifecycle,
  ReplayStatus,
};

// Move-only: a message is handed from the network thread to the main thread
// whole, and freeing it frees its payload.
struct ServerReliableMessage
    : std::variant<ServerAck, ServerReject, ServerAuthenticationAck, ServerAuthenticationReject, ServerChatMessage,
                   LeaderboardSnapshot, ServerNotice, SessionLifecycleNotice, ReplayCaptureStatusBox> {
  using variant::variant;

  ServerReliableMessageKind kind() const { return static_cast<ServerReliableMessageKind>(index()); }

  // Compares payloads, the replay status by value.
  friend bool operator==(const ServerReliableMessage& a, const ServerReliableMessage& b);
};

constexpr auto json_descriptor(json::For<ServerReliableMessage>) {
  return json::tagged_enum<ServerReliableMessage>(
      "ServerReliableMessage", json::variant("ack"), json::variant("reject"), json::variant("auth_ack"),
      json::variant("auth_reject"), json::variant("chat"), json::variant("leaderboard_snapshot"),
      json::variant("notice"), json::variant("session_lifecycle"), json::variant("replay_status"));
}

// "ack", "reject", ..., "replay_status".
std::string_view server_reliable_message_name(ServerReliableMessageKind kind);

// At the envelope's `message` value, or from a buffered value.
json::Result<ServerReliableMessage> read_server_reliable_message_json(json::Reader& r);
json::Result<ServerReliableMessage> read_server_reliable_message_value(const json::Value& v);
TAVU_USE_READERS(ServerReliableMessage, read_server_reliable_message_json, read_server_reliable_message_value)

}  // namespace tavu::protocol
