#pragma once
// The one record of the input frames the client sent. Each frame is recorded
// once and serves two readers, each with its own rules:
// - the acknowledgement timing keeps when the frame left (`sent_at`) until an
//   acknowledgement reaches it or 256 newer frames are timed; it survives
//   session resets and times every frame, whatever aircraft it was for;
// - the ownship prediction keeps the aircraft and controls it replays
//   (`pending`) until the server applies the input; the session state bounds
//   these and empties them on its resets.
// An entry leaves the record once neither reader holds it. Entries stay in
// send order, so each reader sees its own entries oldest first.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "client/protocol/control_input_state.h"
#include "client/protocol/tick_time.h"

namespace tavu::presentation {

using Duration = protocol::Duration;
using SentInputInstant = protocol::SteadyInstant;

inline constexpr std::size_t kSentInputLogLimit = 256;

// What the prediction replays of one sent input.
struct PendingInput {
  std::string aircraft_id;
  std::uint32_t input_seq = 0;
  protocol::ControlInputState controls;

  friend bool operator==(const PendingInput&, const PendingInput&) = default;
};

// One sent input frame. `pending->input_seq` equals `seq`.
struct SentInputEntry {
  std::uint32_t seq = 0;
  std::optional<SentInputInstant> sent_at;  // while the acknowledgement timing waits for it
  std::optional<PendingInput> pending;      // while the prediction replays it

  friend bool operator==(const SentInputEntry&, const SentInputEntry&) = default;
};

struct SentInputLog {
  std::deque<SentInputEntry> entries;  // oldest first
  std::optional<std::uint32_t> latest_ack_seq;
  std::optional<SentInputInstant> latest_ack_at;
  std::optional<Duration> latest_ack_rtt;

  friend bool operator==(const SentInputLog&, const SentInputLog&) = default;
};

// The acknowledgement timing.

// Times the input unless it is already acknowledged; keeps the newest 256 timed.
void push_sent_input(SentInputLog& log, std::uint32_t seq, SentInputInstant now);

// A rising acknowledgement takes its round trip from the newest timed entry at
// or below it; the acknowledged entries stop being timed.
void record_input_ack(SentInputLog& log, std::optional<std::uint32_t> ack, SentInputInstant now);

// How long the oldest timed input has waited; nothing when none waits.
std::optional<Duration> oldest_pending_input_age(const SentInputLog& log, SentInputInstant now);

// How many inputs wait for their acknowledgement timing.
std::size_t timed_input_count(const SentInputLog& log);

// The prediction's inputs. The bound and the resets are the caller's.

// Hands the input to the prediction, on the entry of its send when that is
// the newest entry.
void add_pending_input(SentInputLog& log, PendingInput input);

std::size_t pending_input_count(const SentInputLog& log);
bool has_pending_inputs(const SentInputLog& log);

// The prediction's inputs, oldest first, as a copy.
std::deque<PendingInput> pending_inputs(const SentInputLog& log);

void drop_oldest_pending_input(SentInputLog& log);

// Drops every pending input at or below `seq`; gives how many went.
std::size_t drop_pending_inputs_through(SentInputLog& log, std::uint32_t seq);

// Drops the pending inputs recorded for any other aircraft.
void keep_pending_inputs_of(SentInputLog& log, std::string_view aircraft_id);

void clear_pending_inputs(SentInputLog& log);

}  // namespace tavu::presentation
