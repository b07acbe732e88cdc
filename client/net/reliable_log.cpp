#include "client/net/reliable_log.h"

#include <fmt/format.h>

#include "client/net/log_words.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::net {
namespace {

using namespace protocol;

constexpr std::string_view kHead = "client_reliable_downlink kind=";

int flag(bool b) { return b ? 1 : 0; }

std::string word_or_dash(const std::optional<std::string>& text) {
  return text ? sanitize_log_value(*text) : std::string("-");
}

// A code unknown to the client is printed as the server sent it, spaces
// kept; control characters are escaped so it cannot forge a line.
std::string code_text(const RejectionCode& code) {
  return support::escape_log_value(rejection_code_text(code));
}

struct Describe {
  std::string operator()(const ServerAck& m) const {
    if (const auto& a = m.spawn_assignment) {
      return fmt::format("{}ack spawn_assignment=1 aircraft={} field={} slot={}", kHead,
                         sanitize_log_value(a->aircraft_id), sanitize_log_value(a->field_id),
                         sanitize_log_value(a->slot_id));
    }
    return fmt::format("{}ack spawn_assignment=0 detail={}", kHead, sanitize_log_value(m.detail));
  }
  std::string operator()(const ServerReject& m) const {
    return fmt::format("{}reject reason={} detail_present={} spawn_rejection={}", kHead, code_text(m.reason),
                       flag(m.detail.has_value()), flag(m.spawn_rejection.has_value()));
  }
  std::string operator()(const ServerAuthenticationAck&) const { return fmt::format("{}auth_ack", kHead); }
  std::string operator()(const ServerAuthenticationReject& m) const {
    return fmt::format("{}auth_reject code={} detail_present={}", kHead, code_text(m.code),
                       flag(m.detail.has_value()));
  }
  std::string operator()(const ServerChatMessage&) const { return fmt::format("{}chat", kHead); }
  std::string operator()(const LeaderboardSnapshot& m) const {
    return fmt::format("{}leaderboard_snapshot rows={}", kHead, m.rows.size());
  }
  std::string operator()(const ServerNotice& m) const {
    return fmt::format("{}notice detail={}", kHead, sanitize_log_value(m.detail));
  }
  std::string operator()(const SessionLifecycleNotice& m) const {
    return fmt::format("{}session_lifecycle session={} state={} detail={}", kHead, sanitize_log_value(m.session_id),
                       session_lifecycle_state_name(m.state), word_or_dash(m.detail));
  }
  std::string operator()(const ReplayCaptureStatusBox& box) const {
    if (!box) return fmt::format("{}replay_status", kHead);
    const ReplayCaptureStatus& m = *box;
    return fmt::format("{}replay_status session={} state={} capture={} degraded={}", kHead,
                       sanitize_log_value(m.session_id), replay_capture_state_name(m.state),
                       word_or_dash(m.capture_id), flag(m.degraded));
  }
};

}  // namespace

std::string format_reliable_downlink(const ServerReliableMessage& message) {
  return std::visit(Describe{}, static_cast<const ServerReliableMessage::variant&>(message));
}

void log_reliable_downlink(const ServerReliableMessage& message) {
  support::write_event_line(format_reliable_downlink(message));
}

}  // namespace tavu::net
