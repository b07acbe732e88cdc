// Streams between a client and a server connection over loopback.
#include <gtest/gtest.h>

#include "tests/net/quic_fixture.h"

namespace tavu::net::testing {
namespace {

class QuicStreams : public QuicFixture {};

asio::awaitable<void> send_all(SendStream stream, Bytes data) {
  auto w = co_await stream.write_all(data);
  EXPECT_TRUE(w) << (w ? "" : w.error().display());
  EXPECT_TRUE(stream.finish());
  auto acked = co_await stream.wait_acknowledged();
  EXPECT_TRUE(acked) << (acked ? "" : acked.error().display());
}

// Reads until the clean end and returns everything.
asio::awaitable<Bytes> receive_all(RecvStream stream, std::size_t limit) {
  Bytes out;
  Bytes buf(64 * 1024);
  while (out.size() <= limit) {
    auto n = co_await stream.read_some(buf);
    EXPECT_TRUE(n) << (n ? "" : n.error().display());
    if (!n || *n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  co_return out;
}

// Three one-way streams each way, 1 MB each, all at once.
asio::awaitable<void> exchange_three_each_way(QuicConnection c, QuicConnection s) {
  constexpr std::size_t size = 1'000'000;
  auto ex = co_await asio::this_coro::executor;
  int pending = 0;
  std::vector<Bytes> at_server(3), at_client(3);
  asio::steady_timer all_done(ex, asio::steady_timer::time_point::max());
  auto finish_one = [&] {
    if (--pending == 0) all_done.cancel();
  };
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto up = co_await c.open_uni();
    auto down = co_await s.open_uni();
    EXPECT_TRUE(up && down);
    if (!up || !down) co_return;
    pending += 4;
    asio::co_spawn(ex, send_all(std::move(*up), pattern(size, i)), [&](std::exception_ptr) { finish_one(); });
    asio::co_spawn(ex, send_all(std::move(*down), pattern(size, 10 + i)), [&](std::exception_ptr) { finish_one(); });
  }
  for (int i = 0; i < 3; ++i) {
    auto in_s = co_await s.accept_uni();
    auto in_c = co_await c.accept_uni();
    EXPECT_TRUE(in_s && in_c);
    if (!in_s || !in_c) co_return;
    // Client streams are numbered 2, 6, 10; server streams 3, 7, 11.
    const auto up_index = static_cast<std::size_t>(in_s->id() / 4);
    const auto down_index = static_cast<std::size_t>(in_c->id() / 4);
    asio::co_spawn(ex, receive_all(std::move(*in_s), size), [&, up_index](std::exception_ptr, Bytes b) {
      at_server[up_index] = std::move(b);
      finish_one();
    });
    asio::co_spawn(ex, receive_all(std::move(*in_c), size), [&, down_index](std::exception_ptr, Bytes b) {
      at_client[down_index] = std::move(b);
      finish_one();
    });
  }
  asio::error_code ec;
  co_await all_done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(at_server[i] == pattern(size, i)) << "uplink " << i;
    EXPECT_TRUE(at_client[i] == pattern(size, 10 + i)) << "downlink " << i;
  }
}

TEST_F(QuicStreams, ThreeStreamsEachWayCarryOneMegabyteByteExact) { with_pair(exchange_three_each_way); }

// A bulk transfer leaves in batches: many datagrams per send call, and the
// receiver takes them many per call as well.
TEST_F(QuicStreams, BulkTransferSendsAndReceivesInBatches) {
  auto server = listen();
  auto client = client_for(server.local_address());
  const Bytes data = pattern(2'000'000, 5);
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto pair = co_await connect_pair(client, server, "localhost");
    if (!pair) co_return;
    auto up = co_await pair->first.open_uni();
    EXPECT_TRUE(up);
    if (!up) co_return;
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, send_all(std::move(*up), data), asio::detached);
    auto in = co_await pair->second.accept_uni();
    EXPECT_TRUE(in);
    if (!in) co_return;
    const Bytes got = co_await receive_all(std::move(*in), data.size());
    EXPECT_TRUE(got == data);
  }));
  const EndpointStats sent = client.stats();
  const EndpointStats received = server.stats();
  EXPECT_GE(sent.datagrams_sent, 1400u);  // about 1400 bytes a datagram
  EXPECT_GE(sent.datagrams_sent, 3 * sent.send_calls);
  EXPECT_GE(received.datagrams_received, 3 * received.receive_calls);
}

// A small frame echoed back and forth: each answer carries the
// acknowledgement of the frame it answers, so a round trip is one datagram
// each way, with no acknowledgement of its own after a delay.
TEST_F(QuicStreams, EchoedFramesTakeOneDatagramEachWay) {
  auto server = listen();
  auto client = client_for(server.local_address());
  constexpr std::uint64_t rounds = 200;
  EndpointStats client_before, server_before, client_after, server_after;
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto pair = co_await connect_pair(client, server, "localhost");
    if (!pair) co_return;
    auto up = co_await pair->first.open_uni();
    auto down = co_await pair->second.open_uni();
    EXPECT_TRUE(up && down);
    if (!up || !down) co_return;
    // A stream reaches the peer with its first bytes.
    const Bytes frame = pattern(64, 7);
    EXPECT_TRUE(co_await up->write_all(frame));
    EXPECT_TRUE(co_await down->write_all(frame));
    auto in_s = co_await pair->second.accept_uni();
    auto in_c = co_await pair->first.accept_uni();
    EXPECT_TRUE(in_s && in_c);
    if (!in_s || !in_c) co_return;
    Bytes buf(frame.size());
    EXPECT_TRUE(co_await in_s->read_exact(buf));
    EXPECT_TRUE(co_await in_c->read_exact(buf));
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(
        ex,
        [in = std::move(*in_s), out = std::move(*down)]() mutable -> asio::awaitable<void> {
          Bytes b(64);
          while (co_await in.read_exact(b)) {
            if (!co_await out.write_all(b)) break;
          }
        },
        asio::detached);
    auto round_trip = [&](std::uint64_t i) -> asio::awaitable<bool> {
      const Bytes sent = pattern(64, static_cast<std::uint32_t>(i));
      if (!co_await up->write_all(sent)) co_return false;
      if (!co_await in_c->read_exact(buf)) co_return false;
      co_return buf == sent;
    };
    for (std::uint64_t i = 0; i < 10; ++i) EXPECT_TRUE(co_await round_trip(i));
    client_before = client.stats();
    server_before = server.stats();
    for (std::uint64_t i = 0; i < rounds; ++i) EXPECT_TRUE(co_await round_trip(100 + i));
    client_after = client.stats();
    server_after = server.stats();
  }));
  // A little slack for a probe timer on a loaded machine; a delayed
  // acknowledgement of its own would add one datagram in every two rounds.
  for (const auto& [before, after] : {std::pair{client_before, client_after}, std::pair{server_before, server_after}}) {
    const std::uint64_t sent = after.datagrams_sent - before.datagrams_sent;
    EXPECT_GE(sent, rounds);
    EXPECT_LE(sent, rounds + rounds / 10);
    EXPECT_LE(after.send_calls - before.send_calls, sent);
  }
}

TEST_F(QuicStreams, Ipv6LoopbackConnectionWorks) {
  asio::error_code ec;
  asio::ip::udp::socket probe(io_);
  probe.open(udp::v6(), ec);
  if (!ec) probe.bind({asio::ip::address_v6::loopback(), 0}, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  probe.close();
  auto server = listen({asio::ip::address_v6::loopback(), 0});
  auto client = client_for(server.local_address());
  EXPECT_TRUE(client.local_address().address().is_v6());
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    // An IP literal as the server name: no SNI, the address must be in the certificate.
    auto pair = co_await connect_pair(client, server, "::1");
    if (!pair) co_return;
    auto up = co_await pair->first.open_uni();
    EXPECT_TRUE(up);
    const Bytes data = pattern(5000, 3);
    EXPECT_TRUE(co_await up->write_all(data));
    auto in = co_await pair->second.accept_uni();
    Bytes got(data.size());
    EXPECT_TRUE(co_await in->read_exact(got));
    EXPECT_EQ(got, data);
  }));
}

// read_exact on a stream that ends or is reset before the buffer is full.
TEST_F(QuicStreams, ReadExactReportsEarlyFinishAndReset) {
  with_pair([&](QuicConnection c, QuicConnection s) -> asio::awaitable<void> {
    // FIN after 2 of 4 length bytes.
    auto a = co_await c.open_uni();
    const Bytes two = pattern(2, 0);
    EXPECT_TRUE(co_await a->write_all(two));
    EXPECT_TRUE(a->finish());
    auto in_a = co_await s.accept_uni();
    Bytes four(4);
    auto r = co_await in_a->read_exact(four);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, QuicErrorKind::FinishedEarly);
      EXPECT_EQ(r.error().read, 2u);
      EXPECT_EQ(r.error().display(), std::string("stream finished early (2 bytes read)"));
    }

    // FIN exactly at the boundary: the next read_exact of 4 reports 0 read.
    auto b = co_await c.open_uni();
    const Bytes frame4 = pattern(4, 1);
    EXPECT_TRUE(co_await b->write_all(frame4));
    EXPECT_TRUE(b->finish());
    auto in_b = co_await s.accept_uni();
    EXPECT_TRUE(co_await in_b->read_exact(four));
    r = co_await in_b->read_exact(four);
    EXPECT_TRUE(!r && r.error().kind == QuicErrorKind::FinishedEarly && r.error().read == 0);

    // Reset with code 7 while the reader waits for more.
    auto d = co_await c.open_uni();
    const Bytes single = pattern(1, 2);
    EXPECT_TRUE(co_await d->write_all(single));
    auto in_d = co_await s.accept_uni();
    Bytes one(1);
    EXPECT_TRUE(co_await in_d->read_exact(one));
    d->reset(7);
    r = co_await in_d->read_exact(four);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, QuicErrorKind::StreamReset);
      EXPECT_EQ(r.error().display(), std::string("stream reset by peer with code 7"));
    }
  });
}

// Dropping a receive stream early asks the sender to stop; its writes fail.
TEST_F(QuicStreams, DroppedReceiveStreamSendsStopSending) {
  with_pair([&](QuicConnection c, QuicConnection s) -> asio::awaitable<void> {
    auto up = co_await c.open_uni();
    EXPECT_TRUE(co_await up->write_all(pattern(10, 1)));
    {
      auto in = co_await s.accept_uni();
      EXPECT_TRUE(in);
    }  // dropped unread
    QuicResult<void> w;
    // Keep writing until the stop arrives; bounded by count.
    for (int i = 0; i < 1000 && w; ++i) {
      w = co_await up->write_all(pattern(1000, 2));
      co_await peers::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(w);
    if (!w) {
      EXPECT_EQ(w.error().kind, QuicErrorKind::StreamStopped);
      EXPECT_EQ(w.error().code, 0u);
    }
  });
}

// A reader that takes nothing grants no credit: the writer stalls with at
// most the stream window in flight, and resumes as the reader consumes.
TEST_F(QuicStreams, WriteAllWaitsForFlowControlCredit) {
  TransportSettings small = fast_transport();
  small.stream_receive_window = 64 * 1024;
  small.stream_send_buffer = 32 * 1024;
  with_pair(
      [&](QuicConnection c, QuicConnection s) -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto up = co_await c.open_uni();
        const Bytes data = pattern(512 * 1024, 5);
        bool written = false;
        asio::co_spawn(
            ex,
            [&]() -> asio::awaitable<void> {
              EXPECT_TRUE(co_await up->write_all(data));
              written = true;
              EXPECT_TRUE(up->finish());
            },
            asio::detached);
        auto in = co_await s.accept_uni();
        co_await peers::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(written) << "the writer must wait for credit";
        // Held back: the 64 KiB window in flight plus the 32 KiB send buffer.
        EXPECT_LE(up->unacknowledged(), 32u * 1024u);
        Bytes got(data.size());
        EXPECT_TRUE(co_await in->read_exact(got));
        EXPECT_TRUE(got == data);
        EXPECT_TRUE(written);
      },
      small);
}

// The peer learns the application code and the reason of a close.
TEST_F(QuicStreams, CloseSendsCodeAndReason) {
  with_pair([&](QuicConnection c, QuicConnection s) -> asio::awaitable<void> {
    c.close(0, "client shutdown");
    const QuicError seen = co_await s.closed();
    EXPECT_EQ(seen.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(seen.code, 0u);
    EXPECT_EQ(seen.detail, std::string("client shutdown"));
    EXPECT_EQ(seen.display(), std::string("closed by peer: code 0, reason \"client shutdown\""));
    // Local operations after the close fail at once.
    auto opened = co_await c.open_uni();
    EXPECT_TRUE(!opened && opened.error().kind == QuicErrorKind::LocallyClosed);
    auto accepted = co_await s.accept_uni();
    EXPECT_TRUE(!accepted && accepted.error().kind == QuicErrorKind::ApplicationClosed);
  });
}

// A server that closes with a code wakes a client blocked in read_exact.
TEST_F(QuicStreams, PeerCloseFailsPendingRead) {
  with_pair([&](QuicConnection c, QuicConnection s) -> asio::awaitable<void> {
    auto down = co_await s.open_uni();
    Bytes header(4, 0);
    header[3] = 9;
    EXPECT_TRUE(co_await down->write_all(header));
    auto in = co_await c.accept_uni();
    Bytes frame(4);
    EXPECT_TRUE(co_await in->read_exact(frame));
    auto ex = co_await asio::this_coro::executor;
    asio::post(ex, [&] { s.close(42, "server going down"); });
    Bytes payload(9);
    auto r = co_await in->read_exact(payload);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, QuicErrorKind::ApplicationClosed);
      EXPECT_EQ(r.error().code, 42u);
      EXPECT_EQ(r.error().detail, std::string("server going down"));
    }
  });
}

// The close leaves the machine at once: dropping the endpoint right after
// the close still lets the peer see the code and the reason.
TEST_F(QuicStreams, CloseIsSentBeforeTheEndpointGoesAway) {
  auto server = listen();
  auto client = std::make_unique<QuicEndpoint>(client_for(server.local_address()));
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto pair = co_await connect_pair(*client, server);
    if (!pair) co_return;
    pair->first.close(0, "client shutdown");
    client->close(0, "client shutdown");
    client.reset();
    const QuicError seen = co_await pair->second.closed();
    EXPECT_EQ(seen.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(seen.detail, std::string("client shutdown"));
  }));
}

}  // namespace
}  // namespace tavu::net::testing
