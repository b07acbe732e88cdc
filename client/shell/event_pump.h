#pragma once
// The process's one SDL event pump: at most one is taken at a time, and
// while it lives SDL's event subsystem stays up.

#include <expected>
#include <string>
#include <string_view>

namespace tavu::shell {

inline constexpr std::string_view kEventPumpTakenText =
    "an `EventPump` instance is already alive - there can only be one `EventPump` in use at a time.";

class EventPump {
 public:
  EventPump(EventPump&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
  EventPump& operator=(EventPump&&) = delete;
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;
  ~EventPump();

 private:
  friend std::expected<EventPump, std::string> acquire_event_pump();
  EventPump() = default;
  bool owns_ = true;
};

// Fails with kEventPumpTakenText while another pump lives, or with SDL's
// text when the event subsystem cannot start.
std::expected<EventPump, std::string> acquire_event_pump();

}  // namespace tavu::shell
