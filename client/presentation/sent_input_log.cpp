#include "client/presentation/sent_input_log.h"

#include <algorithm>

namespace tavu::presentation {
namespace {

Duration since(SentInputInstant then, SentInputInstant now) {
  return now > then ? std::chrono::duration_cast<Duration>(now - then) : Duration{0};
}

void drop_acknowledged(SentInputLog& log, std::uint32_t ack) {
  std::erase_if(log.entries, [ack](const SentInputEntry& e) { return e.seq <= ack; });
}

}  // namespace

void push_sent_input(SentInputLog& log, std::uint32_t seq, SentInputInstant now) {
  if (log.latest_ack_seq && *log.latest_ack_seq >= seq) return;
  log.entries.push_back({seq, now});
  while (log.entries.size() > kSentInputLogLimit) log.entries.pop_front();
}

void record_input_ack(SentInputLog& log, std::optional<std::uint32_t> ack, SentInputInstant now) {
  if (!ack) return;
  if (log.latest_ack_seq && *log.latest_ack_seq >= *ack) {
    drop_acknowledged(log, *log.latest_ack_seq);
    return;
  }
  const auto newest =
      std::find_if(log.entries.rbegin(), log.entries.rend(), [&](const SentInputEntry& e) { return e.seq <= *ack; });
  log.latest_ack_rtt = newest == log.entries.rend() ? std::nullopt : std::optional(since(newest->sent_at, now));
  log.latest_ack_seq = ack;
  log.latest_ack_at = now;
  drop_acknowledged(log, *ack);
}

std::optional<Duration> oldest_pending_input_age(const SentInputLog& log, SentInputInstant now) {
  if (log.entries.empty()) return std::nullopt;
  return since(log.entries.front().sent_at, now);
}

}  // namespace tavu::presentation
