#pragma once
// When each recent input frame left the client and how long the server took
// to acknowledge the newest acknowledged one. Only times; the prediction's
// pending-input queue lives in the session state.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "client/presentation/presentation_types.h"
#include "client/protocol/tick_time.h"

namespace tavu::presentation {

using SentInputInstant = protocol::SteadyInstant;

inline constexpr std::size_t kSentInputLogLimit = 256;

struct SentInputEntry {
  std::uint32_t seq = 0;
  SentInputInstant sent_at;
};

struct SentInputLog {
  std::deque<SentInputEntry> entries;  // unacknowledged, oldest first
  std::optional<std::uint32_t> latest_ack_seq;
  std::optional<SentInputInstant> latest_ack_at;
  std::optional<Duration> latest_ack_rtt;
};

// Appends the input unless it is already acknowledged; keeps the newest 256.
void push_sent_input(SentInputLog& log, std::uint32_t seq, SentInputInstant now);

// A rising acknowledgement takes its round trip from the newest entry at or
// below it; the acknowledged entries leave the log.
void record_input_ack(SentInputLog& log, std::optional<std::uint32_t> ack, SentInputInstant now);

// How long the oldest unacknowledged input has waited; nothing when none waits.
std::optional<Duration> oldest_pending_input_age(const SentInputLog& log, SentInputInstant now);

}  // namespace tavu::presentation
