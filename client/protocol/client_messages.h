// Everything the client asks of the game server on the reliable uplink, and
// the frame that carries it. Only written, compactly, keys in declaration
// order. Credentials are written unchanged into the frame and nowhere else:
// nothing here formats them for display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/protocol/protocol_envelope.h"
#include "support/json/descriptor.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

// Written on the uplink and read back in the server's chat lines.
enum class ChatChannel : std::uint8_t { Global, Team };

constexpr auto json_descriptor(json::For<ChatChannel>) {
  return json::unit_enum<ChatChannel>({{"global", ChatChannel::Global}, {"team", ChatChannel::Team}});
}

std::string_view chat_channel_name(ChatChannel channel);

enum class TextCommandLane : std::uint8_t { Chat, Command };

std::string_view text_command_lane_name(TextCommandLane lane);

struct UsernamePassword {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

// ---- credentials, tagged by a "kind" member inside their own object

struct AccessTokenCredential {
  std::string access_token;
};

struct RegisterLocalAccountCredential {
  std::string desired_callsign;
  std::optional<UsernamePassword> username_password;
};

struct ResumeLocalAccountCredential {
  std::uint64_t account_id = 0;
  std::string resume_token;
};

struct ReservedUsernamePasswordShape {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

struct ClientAuthenticationCredential : std::variant<AccessTokenCredential, RegisterLocalAccountCredential,
                                                     ResumeLocalAccountCredential, ReservedUsernamePasswordShape> {
  using variant::variant;
};

// ---- the messages, one payload record per kind

struct HelloMessage {
  std::string callsign;
};

struct AuthenticateMessage {
  ClientAuthenticationCredential credential;
  std::string client_version;
  std::uint16_t protocol_version = kProtocolVersion;
  std::optional<std::string> requested_session_id;
};

struct JoinSessionMessage {
  std::string session_id;
  std::optional<std::string> side_id;
  std::optional<std::string> selected_spawn_field_id;
  bool takeover = false;
};

struct LeaveSessionMessage {
  std::string session_id;
  std::optional<std::string> reason;  // written as null when absent
};

struct SelectSideMessage {
  std::string side_id;
};

struct SelectSpawnFieldMessage {
  std::string field_id;
};

struct SpawnMessage {
  std::optional<std::string> aircraft_id;
};

struct ReturnToReadyRoomMessage {};

struct RequestLeaderboardMessage {
  std::optional<std::uint16_t> limit;
};

struct ChatMessage {
  ChatChannel channel = ChatChannel::Global;
  std::string text;
};

struct TextCommandMessage {
  TextCommandLane lane = TextCommandLane::Command;
  std::string text;
};

struct ClientReliableMessage
    : std::variant<HelloMessage, AuthenticateMessage, JoinSessionMessage, LeaveSessionMessage, SelectSideMessage,
                   SelectSpawnFieldMessage, SpawnMessage, ReturnToReadyRoomMessage, RequestLeaderboardMessage,
                   ChatMessage, TextCommandMessage> {
  using variant::variant;
};

// The payload of every later frame on the reliable uplink: one kind, "envelope".
struct ReliableUplinkFrame : std::variant<ProtocolEnvelope<ClientReliableMessage>> {
  using variant::variant;
};

// The wire name of a message's kind ("hello", "join_session", ...).
std::string_view client_reliable_message_name(const ClientReliableMessage& message);

// ---- writers

// {"kind":K, members...}
json::ordered_json write_client_authentication_credential(const ClientAuthenticationCredential& credential);
// {"type":NAME,"payload":{...}}
json::ordered_json write_client_reliable_message(const ClientReliableMessage& message);
// {"version":V,"message":{...}}
json::ordered_json write_reliable_protocol_envelope(const ProtocolEnvelope<ClientReliableMessage>& envelope);
// The payload of a reliable uplink frame: {"type":"envelope","payload":{...}}
json::ordered_json write_reliable_uplink_frame(const ReliableUplinkFrame& frame);

}  // namespace tavu::protocol
