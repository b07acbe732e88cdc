// Batched datagrams on Winsock (Wine's under the test runner): a peer gets
// exactly the datagrams sent, boundaries included, with and without
// segmentation offload, and the batched receive splits what the system
// coalesced; refused sends count as dropped.
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "client/platform/udp_batch.h"

namespace tavu::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Sizes = std::vector<std::size_t>;

// Sends batches of datagrams over loopback from one socket to two others and compares what arrives
// byte for byte. One receiver is read through the batched receive and the other with plain recv,
// so a fault in sending can be told apart from one in splitting. The sockets are non-blocking: the
// tests wait for readability before they read, and count datagrams until the batch is complete.
// Winsock is started before the sockets are made and shut down after they are closed.
class WinsockUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    for (SOCKET* s : {&tx_, &rx_, &plain_}) {
      *s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      ASSERT_NE(*s, INVALID_SOCKET);
      sockaddr_in any{};
      // The port stays zero, so the system picks a free one; address_of reads it back later.
      any.sin_family = AF_INET;
      any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(*s, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
      u_long non_blocking = 1;
      ASSERT_EQ(ioctlsocket(*s, FIONBIO, &non_blocking), 0);
      // 4 MiB, so a batch can queue up before the test starts to read; the largest one in the
      // offload test is 40 * 1200 = 48000 bytes.
      int buffer = 4 << 20;
      setsockopt(*s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    }
  }
  void TearDown() override {
    for (SOCKET s : {tx_, rx_, plain_}) {
      // TearDown also runs when an assertion stopped SetUp half way, and sockets not reached by
      // then still hold INVALID_SOCKET.
      if (s != INVALID_SOCKET) closesocket(s);
    }
    WSACleanup();
  }
  static sockaddr_in address_of(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  // Waits (bounded, so a lost datagram fails the test instead of hanging it)
  // until the socket has something to read.
  static bool wait_readable(SOCKET s) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    // WSAPoll returns the number of ready sockets: 1 here, 0 after ten seconds without one,
    // negative on an error.
    return WSAPoll(&p, 1, 10000) == 1;
  }
  static std::vector<Bytes> datagrams_of(const Sizes& sizes) {
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      Bytes d(sizes[i]);
      // Datagram 0 starts with 0, datagram 1 with 31, datagram 2 with 62, so equal-sized datagrams
      // that are swapped or merged do not compare equal.
      for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::uint8_t>(i * 31 + k);
      out.push_back(std::move(d));
    }
    return out;
  }

  SOCKET tx_ = INVALID_SOCKET;
  SOCKET rx_ = INVALID_SOCKET;
  SOCKET plain_ = INVALID_SOCKET;
};

TEST_F(WinsockUdp, PeersReceiveTheDatagramsAsSentWithAndWithoutOffload) {
  // Segmentation offload cuts a buffer into pieces of one size, where only the last may be
  // shorter. The second batch suits that; the third keeps changing size and holds an empty
  // datagram, which must arrive as one too.
  const Sizes batches[] = {
      {1200},
      Sizes(40, 1200),
      {1452, 1452, 300, 64, 64, 1452, 0, 1452, 1452},
  };
  for (const bool offload : {true, false}) {
    for (const auto& sizes : batches) {
      UdpBatchSocket sender(tx_);
      if (!offload) sender.disable_gso();
      UdpBatchSocket receiver(rx_);
      const auto data = datagrams_of(sizes);
      std::vector<std::span<const std::uint8_t>> spans(data.begin(), data.end());
      for (SOCKET s : {rx_, plain_}) {
        const sockaddr_in to = address_of(s);
        const SendOutcome out = sender.send(spans, &to, sizeof to);
        EXPECT_EQ(out.sent, sizes.size());
        EXPECT_EQ(out.dropped, 0u);
        EXPECT_GE(out.calls, 1u);
      }

      std::vector<Bytes> plain;
      Bytes buf(65536);
      while (plain.size() < sizes.size()) {
        ASSERT_TRUE(wait_readable(plain_)) << "datagram " << plain.size() << " never came";
        const int n = recv(plain_, reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
        // Zero is a valid length here: an empty datagram, not a closed connection.
        ASSERT_GE(n, 0);
        plain.emplace_back(buf.begin(), buf.begin() + n);
      }
      EXPECT_EQ(plain, data) << "offload " << offload << ", " << sizes.size() << " datagrams";

      std::vector<Bytes> batched;
      const sockaddr_in from = address_of(tx_);
      while (batched.size() < sizes.size()) {
        ASSERT_TRUE(wait_readable(rx_)) << "datagram " << batched.size() << " never came";
        const auto got = receiver.receive();
        for (const auto& d : got.datagrams) {
          batched.emplace_back(d.data.begin(), d.data.end());
          ASSERT_EQ(d.from_len, sizeof from);
          EXPECT_EQ(std::memcmp(d.from, &from, sizeof from), 0);
        }
      }
      EXPECT_EQ(batched, data) << "offload " << offload << ", " << sizes.size() << " datagrams";
      // Nothing may be left over: an extra datagram would also turn up in the next batch, which
      // uses the same socket.
      EXPECT_TRUE(receiver.receive().datagrams.empty());
    }
  }
}

TEST_F(WinsockUdp, AFullBatchSaysMoreMayWait) {
  UdpBatchSocket sender(tx_);
  UdpBatchSocket receiver(rx_);
  Sizes sizes;
  // Three more than one receive may return, so at least two receives are needed.
  for (std::size_t i = 0; i < UdpBatchSocket::recv_messages + 3; ++i) sizes.push_back(100 + i);
  const auto data = datagrams_of(sizes);
  std::vector<std::span<const std::uint8_t>> spans(data.begin(), data.end());
  const sockaddr_in to = address_of(rx_);
  ASSERT_EQ(sender.send(spans, &to, sizeof to).sent, sizes.size());
  std::vector<ReceivedDatagram> all;
  std::size_t received = 0;
  bool said_more = false;
  while (received < sizes.size()) {
    ASSERT_TRUE(wait_readable(rx_));
    const auto got = receiver.receive();
    EXPECT_LE(got.datagrams.size(), UdpBatchSocket::recv_messages);
    if (got.datagrams.size() == UdpBatchSocket::recv_messages) {
      EXPECT_TRUE(got.more);
      said_more = true;
    }
    received += got.datagrams.size();
  }
  // Without this the loop could end on short batches alone, and the check of more would not have
  // run.
  EXPECT_TRUE(said_more);
  EXPECT_EQ(received, sizes.size());
}

TEST_F(WinsockUdp, RefusedSendsCountAsDropped) {
  UdpBatchSocket sender(tx_);
  const Bytes big(70000, 1);  // larger than any UDP datagram
  const Bytes ok(100, 2);
  // The oversized datagram sits in the middle to show that a refusal does not stop the one after
  // it.
  const std::span<const std::uint8_t> spans[] = {ok, big, ok};
  const sockaddr_in to = address_of(plain_);
  const SendOutcome out = sender.send(spans, &to, sizeof to);
  EXPECT_EQ(out.sent, 2u);
  EXPECT_EQ(out.dropped, 1u);
}

}  // namespace
}  // namespace tavu::platform
