// The stream buffers of the QUIC core on their own: what the send queue
// hands to the library and frees on acknowledgement, and what the receive
// buffer gives the reader and keeps.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "client/net/quic_recv_buffer.h"
#include "client/net/quic_send_buffer.h"

namespace tavu::net::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// The unsent bytes as the library would see them through gather.
Bytes unsent_bytes(const SendBuffer& buf, std::size_t max_vecs = 16) {
  std::vector<ngtcp2_vec> vec(max_vecs);
  std::uint64_t total = 0;
  const std::size_t n = buf.gather(vec, total);
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), vec[i].base, vec[i].base + vec[i].len);
  EXPECT_EQ(out.size(), total);
  return out;
}

TEST(QuicSendBuffer, AppendStopsAtTheLimitOfHeldBytes) {
  SendBuffer buf;
  const Bytes data = counting(100);
  EXPECT_EQ(buf.append(data, 60), 60u);
  EXPECT_EQ(buf.append(data, 60), 0u);  // full until acknowledged
  EXPECT_EQ(buf.held(), 60u);
  buf.mark_sent(60);
  buf.acknowledge(0, 25);
  EXPECT_EQ(buf.append(std::span(data).subspan(60), 60), 25u);
  EXPECT_EQ(buf.end(), 85u);
  EXPECT_EQ(buf.held(), 60u);
  EXPECT_EQ(unsent_bytes(buf), Bytes(data.begin() + 60, data.begin() + 85));
}

// Writes larger than a chunk span several chunks; gather hands them over in
// order from the first unsent byte, and stops where the vector array ends.
TEST(QuicSendBuffer, GatherCoversTheUnsentRangeAcrossChunks) {
  SendBuffer buf;
  const std::size_t cap = SendBuffer::chunk_capacity;
  const Bytes data = counting(2 * cap + 100);
  ASSERT_EQ(buf.append(data, 1u << 20), data.size());
  EXPECT_EQ(buf.chunk_count(), 3u);
  EXPECT_EQ(unsent_bytes(buf), data);

  buf.mark_sent(cap + 7);  // a packet ended inside the second chunk
  EXPECT_EQ(unsent_bytes(buf), Bytes(data.begin() + static_cast<std::ptrdiff_t>(cap + 7), data.end()));
  EXPECT_EQ(unsent_bytes(buf, 1).size(), cap - 7);  // one vector: the rest of that chunk only

  buf.mark_sent(cap - 7 + 100);
  EXPECT_FALSE(buf.has_unsent());
  EXPECT_TRUE(unsent_bytes(buf).empty());
  buf.mark_sent(5);  // the library never takes more than there is
  EXPECT_EQ(buf.unsent(), buf.end());
}

// A chunk is freed only when all of it is acknowledged, and the bytes of
// the chunks kept do not move while later bytes are appended.
TEST(QuicSendBuffer, AcknowledgementFreesWholeChunksOnly) {
  SendBuffer buf;
  const std::size_t cap = SendBuffer::chunk_capacity;
  const Bytes data = counting(cap + 10);
  buf.append(data, 1u << 20);
  buf.mark_sent(data.size());
  std::vector<ngtcp2_vec> before(1);
  std::uint64_t total = 0;

  struct Case {
    std::uint64_t offset, len;
    std::uint64_t acked;
    std::size_t chunks;
  };
  const Case cases[] = {
      {0, 10, 10, 2},                                        // part of the first chunk: kept
      {10, cap - 10, cap, 1},                                // the rest of it: freed
      {0, 5, cap, 1},                                        // a repeat below the mark changes nothing
      {cap, 5, cap + 5, 1},   {cap + 5, 1000, cap + 10, 0},  // a report past the end is cut at the end
  };
  for (const auto& c : cases) {
    buf.acknowledge(c.offset, c.len);
    EXPECT_EQ(buf.acked(), c.acked) << c.offset;
    EXPECT_EQ(buf.chunk_count(), c.chunks) << c.offset;
  }
  EXPECT_EQ(buf.held(), 0u);

  // Appending to a partly filled chunk keeps the earlier bytes in place.
  SendBuffer stable;
  stable.append(counting(10), 1u << 20);
  (void)stable.gather(before, total);
  const std::uint8_t* first = before[0].base;
  stable.append(counting(100, 10), 1u << 20);
  std::vector<ngtcp2_vec> after(1);
  (void)stable.gather(after, total);
  EXPECT_EQ(after[0].base, first);
  EXPECT_EQ(unsent_bytes(stable), counting(110));
}

TEST(QuicRecvBuffer, ReadsInOrderAndDiscardsWhatIsLeft) {
  RecvBuffer buf;
  buf.append(counting(10));
  buf.append(counting(5, 10));
  Bytes out(6);
  EXPECT_EQ(buf.read(out), 6u);
  EXPECT_EQ(out, counting(6));
  EXPECT_EQ(buf.unread(), 9u);
  Bytes rest(20);
  EXPECT_EQ(buf.read(rest), 9u);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 9), counting(9, 6));
  EXPECT_EQ(buf.stored(), 0u);  // everything read: storage released
  EXPECT_EQ(buf.read(rest), 0u);

  buf.append(counting(7));
  Bytes two(2);
  buf.read(two);
  EXPECT_EQ(buf.discard(), 5u);
  EXPECT_EQ(buf.unread(), 0u);
  EXPECT_EQ(buf.read(rest), 0u);
}

// The read part is dropped on the next arrival once it is at least half of
// what is stored, never earlier, and never loses unread bytes.
TEST(QuicRecvBuffer, CompactsOnceHalfIsRead) {
  struct Case {
    std::size_t first, read, second;
    std::size_t stored_after;
  };
  const Case cases[] = {
      {100, 49, 10, 110},  // less than half read: kept
      {100, 50, 10, 60},   // half: dropped
      {100, 99, 1, 2},
      {100, 0, 10, 110},
  };
  for (const auto& c : cases) {
    RecvBuffer buf;
    buf.append(counting(c.first));
    Bytes out(c.read);
    buf.read(out);
    buf.append(counting(c.second, static_cast<std::uint8_t>(c.first)));
    EXPECT_EQ(buf.stored(), c.stored_after) << c.read;
    Bytes all(c.first + c.second);
    const std::size_t n = buf.read(all);
    all.resize(n);
    EXPECT_EQ(all, counting(c.first + c.second - c.read, static_cast<std::uint8_t>(c.read))) << c.read;
  }
}

}  // namespace
}  // namespace tavu::net::detail
