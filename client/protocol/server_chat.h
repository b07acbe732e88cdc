// One chat line the server delivers. Only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/client_messages.h"
#include "support/json/descriptor.h"

namespace tavu::protocol {

struct ServerChatMessage {
  std::string message_id;
  std::string session_id;
  // The key is required, so a message without it is refused and this 0 never stands in for a
  // missing account.
  std::uint64_t account_id = 0;
  std::string callsign;
  // Global also applies when the server leaves the key out, since the descriptor marks it as
  // defaulted.
  ChatChannel channel = ChatChannel::Global;
  // None when the key is absent; nothing here checks it against `channel`.
  std::optional<std::string> audience_side_id;
  std::string text;
  // Kept as the received text; reading does not parse it as a time.
  std::string created_at;

  friend bool operator==(const ServerChatMessage&, const ServerChatMessage&) = default;
};

constexpr auto json_descriptor(json::For<ServerChatMessage>) {
  using R = ServerChatMessage;
  return json::record<R>("ServerChatMessage", json::required("message_id", &R::message_id),
                         json::required("session_id", &R::session_id), json::required("account_id", &R::account_id),
                         json::required("callsign", &R::callsign), json::defaulted("channel", &R::channel),
                         json::defaulted("audience_side_id", &R::audience_side_id), json::required("text", &R::text),
                         json::required("created_at", &R::created_at));
}
TAVU_DECLARE_READERS(ServerChatMessage, server_chat_message)

}  // namespace tavu::protocol
