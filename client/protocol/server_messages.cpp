/*
 * Reads the reliable server messages, from a JSON reader or from a buffered value, and compares
 * and names them. The descriptors in the header drive the reading; only the boxed replay status
 * has readers written by hand, since its record must be moved into an allocation of its own. The
 * order of the variant's alternatives ties the parts together: the kind is the index cast to the
 * enum, and the name table is looked up by that kind.
 */
#include "client/protocol/server_messages.h"

#include <array>

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol {

json::Result<ReplayCaptureStatusBox> read_replay_capture_status_box_json(json::Reader& r) {
  auto status = read_replay_capture_status_json(r);
  // A failed read returns here, before anything is allocated, so a box that was read is never
  // null.
  if (!status) return support::forward_error(status);
  return std::make_unique<ReplayCaptureStatus>(std::move(*status));
}

json::Result<ReplayCaptureStatusBox> read_replay_capture_status_box_content(const json::Value& v) {
  auto status = read_replay_capture_status_content(v);
  if (!status) return support::forward_error(status);
  return std::make_unique<ReplayCaptureStatus>(std::move(*status));
}

bool operator==(const ServerReliableMessage& a, const ServerReliableMessage& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // The indexes are equal by now, so this get cannot throw.
        const X& y = std::get<X>(b);
        if constexpr (std::is_same_v<X, ReplayCaptureStatusBox>) {
          // Comparing two unique_ptrs compares addresses, so equal statuses read separately would
          // differ; the records are compared instead. With a null on either side, only two nulls
          // are equal.
          return x && y ? *x == *y : x == y;
        } else {
          return x == y;
        }
      },
      static_cast<const ServerReliableMessage::variant&>(a));
}

std::string_view server_reliable_message_name(ServerReliableMessageKind kind) {
  // Must keep the order of ServerReliableMessageKind and the tags of the descriptor: Chat is 4 and
  // finds "chat".
  static constexpr std::array<std::string_view, 9> kNames = {"ack",          "reject",
                                                             "auth_ack",     "auth_reject",
                                                             "chat",         "leaderboard_snapshot",
                                                             "notice",       "session_lifecycle",
                                                             "replay_status"};
  return kNames[static_cast<std::size_t>(kind)];
}

json::Result<ServerReliableMessage> read_server_reliable_message_json(json::Reader& r) {
  return json::instantiate_read_json<ServerReliableMessage>(r);
}

json::Result<ServerReliableMessage> read_server_reliable_message_value(const json::Value& v) {
  return json::instantiate_read_content<ServerReliableMessage>(v);
}

}  // namespace tavu::protocol
