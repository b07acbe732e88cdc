// Timing of input acknowledgements: what stays pending and which send a
// round trip is measured from.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavu::presentation
