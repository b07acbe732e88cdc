// Batched datagram I/O: how a flush's datagrams are grouped for the kernel,
// how a coalesced receive is split again, and that a peer receives exactly
// the datagrams sent, boundaries included, whether they left as GSO runs or
// one message each.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "client/net/udp_batch.h"

namespace tavu::net::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Sizes = std::vector<std::size_t>;

// Each expected run is first index, datagram count and segment size. Only the last datagram of a
// run may be shorter than the others, because the kernel cuts a GSO buffer into equal pieces and
// leaves the remainder for the end. So 100, 100, 40 share a run, and the 100 after them has to
// start another.
TEST(GsoRuns, GroupsWithinTheKernelRules) {
  struct Case {
    const char* name;
    Sizes sizes;
    std::size_t max_segments;
    std::size_t max_bytes;
    std::vector<GsoRun> runs;
  };
  // The byte cap splits runs but does not refuse a datagram. With a cap of 250, three of 100 bytes
  // become a run of two (200) and a run of one, while a single datagram of 300 still gets its own
  // run.
  const Case cases[] = {
      {"nothing", {}, 64, 65000, {}},
      {"one", {100}, 64, 65000, {{0, 1, 100}}},
      {"equal sizes, one run", {100, 100, 100}, 64, 65000, {{0, 3, 100}}},
      {"a shorter one ends its run", {100, 100, 40, 100}, 64, 65000, {{0, 3, 100}, {3, 1, 100}}},
      {"a larger one starts a run", {40, 100, 100}, 64, 65000, {{0, 1, 40}, {1, 2, 100}}},
      {"segment cap", {10, 10, 10, 10, 10}, 2, 65000, {{0, 2, 10}, {2, 2, 10}, {4, 1, 10}}},
      {"byte cap", {100, 100, 100}, 64, 250, {{0, 2, 100}, {2, 1, 100}}},
      {"empty datagrams stand alone", {0, 0, 50, 0}, 64, 65000, {{0, 1, 0}, {1, 1, 0}, {2, 1, 50}, {3, 1, 0}}},
      {"larger than the byte cap alone", {300, 300}, 64, 250, {{0, 1, 300}, {1, 1, 300}}},
  };
  for (const auto& c : cases) {
    std::vector<GsoRun> runs{{9, 9, 9}};  // cleared first
    plan_gso_runs(c.sizes, c.max_segments, c.max_bytes, runs);
    EXPECT_EQ(runs, c.runs) << c.name;
  }
}

TEST(CoalescedReceive, SplitsIntoTheSendersDatagrams) {
  struct Case {
    const char* name;
    std::size_t len;
    std::size_t segment;
    Sizes sizes;
  };
  // A segment of 0, or one at least as long as the message, gives a single datagram. Otherwise the
  // message is cut every `segment` bytes, so 250 by 100 gives 100, 100, 50. A message of length 0
  // still yields one empty datagram, since UDP can carry those.
  const Case cases[] = {
      {"empty message", 0, 0, {0}},
      {"not coalesced", 300, 0, {300}},
      {"segment beyond the message", 300, 500, {300}},
      {"segment the whole message", 300, 300, {300}},
      {"equal datagrams", 300, 100, {100, 100, 100}},
      {"a shorter last one", 250, 100, {100, 100, 50}},
  };
  const std::vector<std::uint8_t> buffer(300);
  const int from = 0;
  for (const auto& c : cases) {
    std::vector<ReceivedDatagram> out(1);  // appended to, not replaced
    platform::split_coalesced(buffer.data(), c.len, c.segment, &from, sizeof from, out);
    // This must be an ASSERT, because the loop below indexes `out[i + 1]` and would run past the
    // end of a shorter vector.
    ASSERT_EQ(out.size(), c.sizes.size() + 1) << c.name;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const ReceivedDatagram& d = out[i + 1];
      // Comparing pointers rather than bytes shows that the pieces are views into the receive
      // buffer, so the zeroed contents don't matter.
      EXPECT_EQ(d.data.data(), buffer.data() + offset) << c.name << " datagram " << i;
      EXPECT_EQ(d.data.size(), c.sizes[i]) << c.name << " datagram " << i;
      EXPECT_EQ(d.from, &from) << c.name;
      EXPECT_EQ(d.from_len, sizeof from) << c.name;
      offset += c.sizes[i];
    }
  }
}

class LoopbackUdp : public ::testing::Test {
 protected:
  // The port is left at 0, so the kernel picks a free one and parallel runs don't collide.
  // Non-blocking mode makes a read from an empty queue return at once instead of hanging the test.
  static int bound_socket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // Reads back the port the kernel chose at bind time.
  static sockaddr_in address_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  // A failed ASSERT here returns only from this helper, and the calling test goes on to its own
  // read and checks.
  static void wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
  }
  void TearDown() override {
    // The tests build several batch sockets in turn over the same descriptors, so closing them is
    // left to the fixture.
    for (int fd : {tx_, rx_, plain_}) ::close(fd);
  }

  int tx_ = bound_socket();
  int rx_ = bound_socket();     // read through the batch socket (GRO where offered)
  int plain_ = bound_socket();  // read one datagram a call, as any peer would
};

// Datagrams of the given sizes, each filled with its own index.
std::vector<Bytes> datagrams_of(const Sizes& sizes) {
  std::vector<Bytes> out;
  // Fill values start at 1 and repeat after 256 datagrams. The offload batches are shorter than
  // that, so swapped or merged datagrams show up as different bytes.
  for (std::size_t i = 0; i < sizes.size(); ++i) out.emplace_back(sizes[i], static_cast<std::uint8_t>(i + 1));
  return out;
}

TEST_F(LoopbackUdp, PeersReceiveTheDatagramsAsSentWithAndWithoutOffload) {
  // The second batch totals more than 64 KiB, so it cannot leave as one run. By the grouping rules
  // above, the third splits into 1452+1452+300, 64+64, 1452, the empty one, and 1452+1452.
  const Sizes batches[] = {
      {1200},
      {1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200,
       1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200,
       1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200,
       1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 777},
      {1452, 1452, 300, 64, 64, 1452, 0, 1452, 1452},
  };
  for (const bool offload : {true, false}) {
    for (const auto& sizes : batches) {
      UdpBatchSocket sender(tx_);
      if (!offload) sender.disable_gso();
      UdpBatchSocket receiver(rx_);
      const auto data = datagrams_of(sizes);
      // The spans point into `data`, which has to stay alive and unchanged until both sends are
      // done.
      std::vector<std::span<const std::uint8_t>> spans(data.begin(), data.end());
      for (int fd : {rx_, plain_}) {
        const sockaddr_in to = address_of(fd);
        const SendOutcome out = sender.send(spans, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        EXPECT_EQ(out.sent, sizes.size());
        EXPECT_EQ(out.dropped, 0u);
        EXPECT_EQ(out.calls, 1u) << "one system call for the whole batch";
      }

      // The plain reader sees every datagram with its own boundary.
      std::vector<Bytes> plain;
      Bytes buf(65536);
      while (plain.size() < sizes.size()) {
        wait_readable(plain_);
        const ssize_t n = ::recv(plain_, buf.data(), buf.size(), 0);
        // Zero is a valid result here: it is the empty datagram in the third batch.
        ASSERT_GE(n, 0);
        plain.emplace_back(buf.begin(), buf.begin() + n);
      }
      EXPECT_EQ(plain, data) << "offload " << offload << ", " << sizes.size() << " datagrams";

      std::vector<Bytes> batched;
      const sockaddr_in from = address_of(tx_);
      while (batched.size() < sizes.size()) {
        wait_readable(rx_);
        const auto got = receiver.receive();
        for (const auto& d : got.datagrams) {
          // Copied out at once, because the views may not outlive the next `receive()`.
          batched.emplace_back(d.data.begin(), d.data.end());
          ASSERT_EQ(d.from_len, sizeof from);
          EXPECT_EQ(std::memcmp(d.from, &from, sizeof from), 0);
        }
        if (got.datagrams.empty() && !got.more) break;
      }
      EXPECT_EQ(batched, data) << "offload " << offload << ", " << sizes.size() << " datagrams";
      // Nothing may be left over, neither a duplicate nor a stray piece. It also means the next
      // batch starts with an empty queue on the shared socket.
      EXPECT_TRUE(receiver.receive().datagrams.empty());
    }
  }
}

TEST_F(LoopbackUdp, AFullBatchSaysMoreMayWait) {
  UdpBatchSocket sender(tx_);
  UdpBatchSocket receiver(rx_);
  // Different sizes, so the kernel cannot coalesce them on receipt.
  Sizes sizes;
  for (std::size_t i = 0; i < UdpBatchSocket::recv_messages + 3; ++i) sizes.push_back(100 + i);
  const auto data = datagrams_of(sizes);
  std::vector<std::span<const std::uint8_t>> spans(data.begin(), data.end());
  const sockaddr_in to = address_of(rx_);
  ASSERT_EQ(sender.send(spans, reinterpret_cast<const sockaddr*>(&to), sizeof to).sent, sizes.size());
  wait_readable(rx_);
  const auto first = receiver.receive();
  EXPECT_EQ(first.datagrams.size(), UdpBatchSocket::recv_messages);
  // A full batch cannot tell whether the queue is drained, so it reports more. The second call
  // gets 3, fewer than its limit, and reports none.
  EXPECT_TRUE(first.more);
  const auto rest = receiver.receive();
  EXPECT_EQ(rest.datagrams.size(), 3u);
  EXPECT_FALSE(rest.more);
}

TEST_F(LoopbackUdp, RefusedSendsCountAsDropped) {
  UdpBatchSocket sender(tx_);
  const Bytes big(70000, 1);  // larger than any UDP datagram
  const Bytes ok(100, 2);
  // The oversized datagram sits in the middle to show that a refusal doesn't stop the ones behind
  // it.
  const std::span<const std::uint8_t> spans[] = {ok, big, ok};
  const sockaddr_in to = address_of(plain_);
  const SendOutcome out = sender.send(spans, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  EXPECT_EQ(out.sent, 2u);
  EXPECT_EQ(out.dropped, 1u);
}

}  // namespace
}  // namespace tavu::net::detail
