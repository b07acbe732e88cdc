// The one record of sent inputs: the timing of their acknowledgements (what
// stays pending, which send a round trip is measured from) and the inputs the
// prediction replays, each reader with its own rules over the same entries.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "client/presentation/sent_input_log.h"

namespace tavu::presentation {
namespace {

using std::chrono::milliseconds;

const SentInputInstant kT0{std::chrono::seconds(1000)};

SentInputInstant at_ms(int ms) { return kT0 + milliseconds(ms); }

// Inputs 1..n sent one millisecond apart, input k at k ms.
SentInputLog sent(std::uint32_t n) {
  SentInputLog log;
  for (std::uint32_t k = 1; k <= n; ++k) push_sent_input(log, k, at_ms(static_cast<int>(k)));
  return log;
}

TEST(SentInputLog, KeepsTheNewest256AndAgesTheOldest) {
  EXPECT_EQ(oldest_pending_input_age(SentInputLog{}, kT0), std::nullopt);
  const SentInputLog log = sent(300);
  ASSERT_EQ(log.entries.size(), 256u);
  EXPECT_EQ(log.entries.front().seq, 45u);
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(1045)), milliseconds(1000));
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(0)), Duration{0});  // clock behind the send
}

TEST(SentInputLog, RoundTripComesFromTheNewestEntryAtOrBelowTheAck) {
  SentInputLog log = sent(5);
  record_input_ack(log, 4, at_ms(100));
  EXPECT_EQ(log.latest_ack_seq, 4u);
  EXPECT_EQ(log.latest_ack_at, at_ms(100));
  EXPECT_EQ(log.latest_ack_rtt, milliseconds(96));  // from input 4, not input 1
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries.front().seq, 5u);

  // Repeated and lower acknowledgements change nothing.
  record_input_ack(log, 4, at_ms(200));
  record_input_ack(log, 2, at_ms(300));
  record_input_ack(log, std::nullopt, at_ms(400));
  EXPECT_EQ(log.latest_ack_seq, 4u);
  EXPECT_EQ(log.latest_ack_at, at_ms(100));
  EXPECT_EQ(log.latest_ack_rtt, milliseconds(96));
  EXPECT_EQ(log.entries.size(), 1u);

  // An input at or below the acknowledgement is not logged.
  push_sent_input(log, 3, at_ms(500));
  push_sent_input(log, 4, at_ms(500));
  EXPECT_EQ(log.entries.size(), 1u);
  push_sent_input(log, 6, at_ms(500));
  EXPECT_EQ(log.entries.size(), 2u);
}

TEST(SentInputLog, AckBelowEveryEntryHasNoRoundTrip) {
  SentInputLog log = sent(300);  // inputs 1..44 dropped for overflow
  record_input_ack(log, 10, at_ms(2000));
  EXPECT_EQ(log.latest_ack_seq, 10u);
  EXPECT_EQ(log.latest_ack_at, at_ms(2000));
  EXPECT_EQ(log.latest_ack_rtt, std::nullopt);
  EXPECT_EQ(log.entries.size(), 256u);
}

PendingInput input(std::uint32_t seq, std::string aircraft = "ac-1") {
  return {.aircraft_id = std::move(aircraft), .input_seq = seq, .controls = {.pitch = static_cast<std::int16_t>(seq)}};
}

std::vector<std::uint32_t> pending_seqs(const SentInputLog& log) {
  std::vector<std::uint32_t> seqs;
  for (const PendingInput& p : pending_inputs(log)) seqs.push_back(p.input_seq);
  return seqs;
}

TEST(SentInputLog, EachInputIsRecordedOnceAndLeavesWhenBothReadersLetGo) {
  // As the frame loop records a send: timed, then handed to the prediction.
  SentInputLog log;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    push_sent_input(log, k, at_ms(static_cast<int>(k)));
    add_pending_input(log, input(k));
  }
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(pending_inputs(log), (std::deque<PendingInput>{input(1), input(2), input(3)}));

  // The timing's acknowledgement leaves the prediction's inputs alone...
  record_input_ack(log, 2, at_ms(50));
  EXPECT_EQ(timed_input_count(log), 1u);
  EXPECT_EQ(pending_seqs(log), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(50)), milliseconds(47));  // input 3
  // ...and the prediction's leaves the timing alone.
  EXPECT_EQ(drop_pending_inputs_through(log, 2), 2u);
  EXPECT_EQ(drop_pending_inputs_through(log, 2), 0u);
  ASSERT_EQ(log.entries.size(), 1u);
  clear_pending_inputs(log);
  EXPECT_FALSE(has_pending_inputs(log));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(50)), milliseconds(47));
  record_input_ack(log, 3, at_ms(60));
  EXPECT_TRUE(log.entries.empty());
}

TEST(SentInputLog, EachReaderKeepsItsOwnBoundAndFilter) {
  // Past the timing's 256 the prediction still holds every input; its own
  // bound belongs to its caller.
  SentInputLog log;
  for (std::uint32_t k = 1; k <= 300; ++k) {
    push_sent_input(log, k, at_ms(static_cast<int>(k)));
    add_pending_input(log, input(k, k % 2 == 0 ? "ac-1" : "ac-old"));
  }
  EXPECT_EQ(timed_input_count(log), 256u);
  EXPECT_EQ(pending_input_count(log), 300u);
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(1045)), milliseconds(1000));  // input 45
  drop_oldest_pending_input(log);
  EXPECT_EQ(pending_inputs(log).front(), input(2));
  EXPECT_EQ(log.entries.size(), 299u);  // input 1 held by neither

  keep_pending_inputs_of(log, "ac-1");
  EXPECT_EQ(pending_input_count(log), 150u);
  EXPECT_EQ(pending_inputs(log).front(), input(2));
  EXPECT_EQ(log.entries.size(), 278u);  // 2, 4, ... 44 and 45 to 300

  // An input the timing turns away still reaches the prediction, behind the others.
  record_input_ack(log, 400, at_ms(2000));
  EXPECT_TRUE(log.entries.size() == 150u && timed_input_count(log) == 0u);
  push_sent_input(log, 301, at_ms(2001));
  add_pending_input(log, input(301));
  EXPECT_EQ(pending_inputs(log).back(), input(301));
  EXPECT_EQ(oldest_pending_input_age(log, at_ms(2001)), std::nullopt);
}

}  // namespace
}  // namespace tavu::presentation
