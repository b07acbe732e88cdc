/*
 * Turns a decoded server message into one log line of keys and values and writes it to the event
 * log. The message is held as a variant; std::visit picks the Describe overload for its type, and
 * that overload hands its kind and fields to line(), which puts the shared head in front. The
 * overloads decide what is shown: some print values, others just a flag, a count or the bare kind.
 */
#include "client/net/reliable_log.h"

#include <fmt/format.h>

#include "client/net/log_words.h"
#include "support/log.h"

namespace tavu::net {
namespace {

using protocol::LeaderboardSnapshot;
using protocol::ReplayCaptureStatus;
using protocol::ReplayCaptureStatusBox;
using protocol::ServerAck;
using protocol::ServerAuthenticationAck;
using protocol::ServerAuthenticationReject;
using protocol::ServerChatMessage;
using protocol::ServerNotice;
using protocol::ServerReject;
using protocol::ServerReliableMessage;
using protocol::SessionLifecycleNotice;
using protocol::rejection_code_text;
using protocol::replay_capture_state_name;
using protocol::session_lifecycle_state_name;

constexpr std::string_view kHead = "client_reliable_downlink";

// "client_reliable_downlink kind=<kind>" and then the fields.
std::string line(std::string_view kind, std::initializer_list<support::LogField> fields = {}) {
  // The kind is formatted first and the fields are joined on with a space, so a message without
  // fields ends right after its kind, with no trailing space.
  std::string out = support::format_log_line(kHead, {{"kind", kind}});
  if (fields.size() > 0) {
    out += ' ';
    out += support::format_log_line("", fields);
  }
  return out;
}

const char* flag(bool b) { return b ? "1" : "0"; }

// An absent text becomes a dash, so its key stays on the line.
std::string word_or_dash(const std::optional<std::string>& text) {
  return text ? sanitize_log_value(*text) : std::string("-");
}

// Server texts are squeezed into one safe word, except a rejection code
// unknown to the client: that is printed as the server sent it, spaces
// kept, and only the line's own escaping keeps it from forging a line.
struct Describe {
  std::string operator()(const ServerAck& m) const {
    // With a spawn assignment the ids are printed and the ack's detail is left out; the flag, 1 or
    // 0, tells a reader which fields follow.
    if (const auto& a = m.spawn_assignment) {
      return line("ack", {{"spawn_assignment", "1"},
                          {"aircraft", sanitize_log_value(a->aircraft_id)},
                          {"field", sanitize_log_value(a->field_id)},
                          {"slot", sanitize_log_value(a->slot_id)}});
    }
    return line("ack", {{"spawn_assignment", "0"}, {"detail", sanitize_log_value(m.detail)}});
  }
  // Whether a detail or a spawn rejection came is printed as 1 or 0; their contents stay out of
  // the line.
  std::string operator()(const ServerReject& m) const {
    return line("reject", {{"reason", rejection_code_text(m.reason)},
                           {"detail_present", flag(m.detail.has_value())},
                           {"spawn_rejection", flag(m.spawn_rejection.has_value())}});
  }
  std::string operator()(const ServerAuthenticationAck&) const { return line("auth_ack"); }
  std::string operator()(const ServerAuthenticationReject& m) const {
    return line("auth_reject", {{"code", rejection_code_text(m.code)}, {"detail_present", flag(m.detail.has_value())}});
  }
  std::string operator()(const ServerChatMessage&) const { return line("chat"); }
  std::string operator()(const LeaderboardSnapshot& m) const {
    return line("leaderboard_snapshot", {{"rows", fmt::to_string(m.rows.size())}});
  }
  std::string operator()(const ServerNotice& m) const {
    return line("notice", {{"detail", sanitize_log_value(m.detail)}});
  }
  std::string operator()(const SessionLifecycleNotice& m) const {
    return line("session_lifecycle", {{"session", sanitize_log_value(m.session_id)},
                                      {"state", session_lifecycle_state_name(m.state)},
                                      {"detail", word_or_dash(m.detail)}});
  }
  std::string operator()(const ReplayCaptureStatusBox& box) const {
    // The box may be empty, so it is tested before the dereference; an empty one logs the kind
    // alone.
    if (!box) return line("replay_status");
    const ReplayCaptureStatus& m = *box;
    return line("replay_status", {{"session", sanitize_log_value(m.session_id)},
                                  {"state", replay_capture_state_name(m.state)},
                                  {"capture", word_or_dash(m.capture_id)},
                                  {"degraded", flag(m.degraded)}});
  }
};

}  // namespace

std::string format_reliable_downlink(const ServerReliableMessage& message) {
  // The cast hands std::visit the variant itself. Describe must accept every alternative in it, or
  // this call does not compile.
  return std::visit(Describe{}, static_cast<const ServerReliableMessage::variant&>(message));
}

void log_reliable_downlink(const ServerReliableMessage& message) {
  support::write_event_line(format_reliable_downlink(message));
}

}  // namespace tavu::net
