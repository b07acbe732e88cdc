/*
 * Keeps one list of sent frames for two readers by giving each entry two optional halves, a send
 * time and a pending input. Removals clear only their own half and then sweep out entries left
 * with neither, so an acknowledgement cannot take an input from the prediction, nor a prediction
 * reset disturb the timing. For one frame push_sent_input has to come before add_pending_input,
 * which joins the two halves by looking at the newest entry alone.
 */
#include "client/presentation/sent_input_log.h"

#include <algorithm>
#include <utility>

namespace tavu::presentation {
namespace {

// A `then` later than `now` counts as zero, so ages and round trips are never negative.
Duration since(SentInputInstant then, SentInputInstant now) {
  return now > then ? std::chrono::duration_cast<Duration>(now - then) : Duration{0};
}

bool timed(const SentInputEntry& e) { return e.sent_at.has_value(); }
bool pending(const SentInputEntry& e) { return e.pending.has_value(); }

// An entry neither reader holds leaves the record.
void forget_released(SentInputLog& log) {
  std::erase_if(log.entries, [](const SentInputEntry& e) { return !timed(e) && !pending(e); });
}

void stop_timing_through(SentInputLog& log, std::uint32_t ack) {
  for (auto& e : log.entries)
    if (e.seq <= ack) e.sent_at.reset();
  forget_released(log);
}

}  // namespace

void push_sent_input(SentInputLog& log, std::uint32_t seq, SentInputInstant now) {
  // With 10 acknowledged, a push of 10 is turned away and 11 is taken.
  if (log.latest_ack_seq && *log.latest_ack_seq >= seq) return;
  log.entries.push_back({.seq = seq, .sent_at = now, .pending = std::nullopt});
  if (timed_input_count(log) <= kSentInputLogLimit) return;
  // The search cannot miss, as more than 256 entries are timed here. The entry itself stays if the
  // prediction still holds it.
  std::find_if(log.entries.begin(), log.entries.end(), timed)->sent_at.reset();
  forget_released(log);
}

void record_input_ack(SentInputLog& log, std::optional<std::uint32_t> ack, SentInputInstant now) {
  if (!ack) return;
  // A repeated or older acknowledgement leaves the last round trip and its arrival time as they
  // were.
  if (log.latest_ack_seq && *log.latest_ack_seq >= *ack) {
    stop_timing_through(log, *log.latest_ack_seq);
    return;
  }
  const auto newest = std::find_if(log.entries.rbegin(), log.entries.rend(),
                                   [&](const SentInputEntry& e) { return timed(e) && e.seq <= *ack; });
  // Read before stop_timing_through clears the send times. With 5, 6 and 7 timed, an
  // acknowledgement of 6 measures from 6. If no timed entry matches, the old round trip is
  // cleared, not kept.
  log.latest_ack_rtt = newest == log.entries.rend() ? std::nullopt : std::optional(since(*newest->sent_at, now));
  log.latest_ack_seq = ack;
  log.latest_ack_at = now;
  stop_timing_through(log, *ack);
}

std::optional<Duration> oldest_pending_input_age(const SentInputLog& log, SentInputInstant now) {
  const auto oldest = std::find_if(log.entries.begin(), log.entries.end(), timed);
  if (oldest == log.entries.end()) return std::nullopt;
  return since(*oldest->sent_at, now);
}

std::size_t timed_input_count(const SentInputLog& log) {
  return static_cast<std::size_t>(std::count_if(log.entries.begin(), log.entries.end(), timed));
}

void add_pending_input(SentInputLog& log, PendingInput input) {
  // The newest entry is this input's send unless timing turned the send away;
  // either way the input lands behind every other pending one.
  if (!log.entries.empty() && log.entries.back().seq == input.input_seq && !pending(log.entries.back())) {
    log.entries.back().pending = std::move(input);
    return;
  }
  const std::uint32_t seq = input.input_seq;
  log.entries.push_back({.seq = seq, .sent_at = std::nullopt, .pending = std::move(input)});
}

std::size_t pending_input_count(const SentInputLog& log) {
  return static_cast<std::size_t>(std::count_if(log.entries.begin(), log.entries.end(), pending));
}

bool has_pending_inputs(const SentInputLog& log) {
  return std::any_of(log.entries.begin(), log.entries.end(), pending);
}

std::deque<PendingInput> pending_inputs(const SentInputLog& log) {
  std::deque<PendingInput> out;
  for (const auto& e : log.entries)
    if (e.pending) out.push_back(*e.pending);
  return out;
}

void drop_oldest_pending_input(SentInputLog& log) {
  // The front entry may be one that only the timing holds, so the oldest pending one is searched
  // for.
  const auto oldest = std::find_if(log.entries.begin(), log.entries.end(), pending);
  if (oldest == log.entries.end()) return;
  oldest->pending.reset();
  forget_released(log);
}

std::size_t drop_pending_inputs_through(SentInputLog& log, std::uint32_t seq) {
  std::size_t dropped = 0;
  for (auto& e : log.entries) {
    // Entries without a pending input are passed over and not counted.
    if (!e.pending || e.seq > seq) continue;
    e.pending.reset();
    ++dropped;
  }
  forget_released(log);
  return dropped;
}

void keep_pending_inputs_of(SentInputLog& log, std::string_view aircraft_id) {
  for (auto& e : log.entries)
    if (e.pending && e.pending->aircraft_id != aircraft_id) e.pending.reset();
  forget_released(log);
}

void clear_pending_inputs(SentInputLog& log) {
  for (auto& e : log.entries) e.pending.reset();
  forget_released(log);
}

}  // namespace tavu::presentation
