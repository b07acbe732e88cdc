// The test game server against a plain transport client.
#include <gtest/gtest.h>

#include "tests/net/quic_fixture.h"
#include "tests/peers/test_game_server.h"
#include "support/try.h"

namespace tavu::net::testing {
namespace {

using peers::DownLane;
using peers::encode_frame;
using peers::text_bytes;

// Reads a 4-byte big-endian length and then exactly that many bytes, so it does not matter how the
// stream was cut into packets. A failure in either read is passed on, and its byte count then
// refers to that read alone, not to the whole frame.
asio::awaitable<QuicResult<Bytes>> read_frame(RecvStream& in) {
  Bytes header(4);
  if (auto r = co_await in.read_exact(header); !r) co_return support::forward_error(r);
  // For example, the header bytes 0, 0, 11, 184 give 11 * 256 + 184 = 3000.
  const std::uint32_t len = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                            (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  Bytes payload(len);
  if (auto r = co_await in.read_exact(payload); !r) co_return support::forward_error(r);
  co_return payload;
}

// A client shaped like the session: two uplinks out, two downlinks in.
struct MiniClient {
  QuicConnection conn;
  // Index 0 is the reliable lane and index 1 the input lane, the same numbers the tests pass to
  // the server's received() and wait_for_frames().
  SendStream uplink[2];
  RecvStream reliable;
  RecvStream update;
};

class TestGameServerFixture : public QuicFixture {
 protected:
  void start_server(peers::TestGameServerOptions options = {}) {
    // Replaces whatever transport the caller put in the options; the other options are kept.
    options.transport = fast_transport();
    auto s = peers::TestGameServer::start(io_, server_id_, options);
    ASSERT_TRUE(s) << s.error();
    server_ = std::move(*s);
  }

  asio::awaitable<std::optional<MiniClient>> join(QuicEndpoint& client) {
    auto ex = co_await asio::this_coro::executor;
    bool accepted = false;
    // The two sides need each other: the accept completes only once a client connects, and the
    // client below waits for the server's downlinks. Awaiting the accept here would stop join
    // before it had connected.
    asio::co_spawn(
        ex,
        [&]() -> asio::awaitable<void> {
          auto a = co_await server_->accept_client();
          EXPECT_TRUE(a) << (a ? "" : a.error());
          accepted = true;
        },
        asio::detached);
    auto connecting = client.connect(server_->address(), "localhost");
    if (!connecting) co_return std::nullopt;
    auto c = co_await connecting->wait();
    if (!c) co_return std::nullopt;
    MiniClient m;
    m.conn = *c;
    const char* lanes[2] = {R"({"lane":"reliable_uplink"})", R"({"lane":"input_uplink"})"};
    for (int i = 0; i < 2; ++i) {
      auto s = co_await m.conn.open_uni();
      if (!s) co_return std::nullopt;
      m.uplink[i] = std::move(*s);
      const Bytes frame = encode_frame(text_bytes(lanes[i]));
      // Opening a QUIC stream tells the peer nothing by itself; the lane frame written here is
      // what makes it appear on the server.
      if (!co_await m.uplink[i].write_all(frame)) co_return std::nullopt;
    }
    for (int i = 0; i < 2; ++i) {
      auto in = co_await m.conn.accept_uni();
      if (!in) co_return std::nullopt;
      auto first = co_await read_frame(*in);
      if (!first) co_return std::nullopt;
      // The downlinks are told apart by the lane they name, not by arrival, so a server that opens
      // the update lane first joins just as well.
      const std::string lane(first->begin(), first->end());
      if (lane == R"({"lane":"reliable_downlink"})") {
        m.reliable = std::move(*in);
      } else if (lane == R"({"lane":"update_downlink"})") {
        m.update = std::move(*in);
      } else {
        ADD_FAILURE() << "unexpected lane frame " << lane;
      }
    }
    // Waits up to 400 * 5 ms = 2 s for the server's side of the join, so that a test body does not
    // start before accept_client has returned.
    for (int i = 0; i < 400 && !accepted; ++i) co_await peers::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(accepted);
    co_return m;
  }

  // Joins a client to the running server and runs `body` with it, bounded.
  template <typename Body>
  void with_client(TransportSettings transport, Body&& body) {
    // The endpoint belongs to this frame rather than to the coroutine, so it lives until
    // run_bounded has returned.
    auto client = client_for(server_->address(), std::nullopt, transport);
    EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
      auto m = co_await join(client);
      if (!m) {
        ADD_FAILURE() << "join";
        co_return;
      }
      // The client stays in this coroutine's frame while the body is awaited; the pointer must not
      // be kept beyond that.
      co_await body(&*m);
    }));
  }

  std::unique_ptr<peers::TestGameServer> server_;
};

TEST_F(TestGameServerFixture, RecordsUplinksAndSendsScriptedFrames) {
  peers::TestGameServerOptions options;
  options.open_update_first = true;
  start_server(options);
  with_client(fast_transport(), [&](MiniClient* m) -> asio::awaitable<void> {
    const Bytes hello = encode_frame(text_bytes(R"({"hello":1})"));
    EXPECT_TRUE(co_await m->uplink[0].write_all(hello));
    // The counts include the lane frame: lane plus hello on uplink 0, the lane alone on uplink 1.
    EXPECT_TRUE(co_await server_->wait_for_frames(0, 2, std::chrono::seconds(2)));
    EXPECT_TRUE(co_await server_->wait_for_frames(1, 1, std::chrono::seconds(2)));
    EXPECT_EQ(server_->received(0).size(), 2u);
    // EXPECT_ does not stop the test and ASSERT_ cannot be used in a coroutine, because it expands
    // to a plain return; this check keeps the indexing below in range.
    if (server_->received(0).size() < 2 || server_->received(1).empty()) co_return;
    EXPECT_EQ(server_->received(0)[0], text_bytes(R"({"lane":"reliable_uplink"})"));
    EXPECT_EQ(server_->received(0)[1], text_bytes(R"({"hello":1})"));
    EXPECT_EQ(server_->received(1)[0], text_bytes(R"({"lane":"input_uplink"})"));

    // Several frames in one write, and one frame in many small packets.
    const std::vector<Bytes> packed = {text_bytes("a"), Bytes{}, text_bytes("ccc")};
    // The empty frame in the middle must arrive as a frame of its own, with a zero length and no
    // payload, and must not be skipped or joined to its neighbours.
    EXPECT_TRUE(co_await server_->send_packed(DownLane::Update, packed));
    const Bytes big = pattern(3000, 9);
    EXPECT_TRUE(co_await server_->send_split(DownLane::Reliable, big, 7));
    for (const auto& want : packed) {
      auto got = co_await read_frame(m->update);
      EXPECT_TRUE(got && *got == want);
    }
    auto got = co_await read_frame(m->reliable);
    EXPECT_TRUE(got && *got == big);
  });
}

TEST_F(TestGameServerFixture, StreamFaultsReachTheClientReader) {
  start_server();
  with_client(fast_transport(), [&](MiniClient* m) -> asio::awaitable<void> {
    const Bytes payload = text_bytes(R"({"tick":1})");
    // The 6 counts from the start of the frame, length bytes included, so the reader gets its
    // header and then fails inside the 10-byte payload.
    EXPECT_TRUE(co_await server_->finish_mid_frame(DownLane::Update, payload, 6));
    auto r = co_await read_frame(m->update);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, QuicErrorKind::FinishedEarly);
      EXPECT_EQ(r.error().read, 2u);  // 4 length bytes, then 2 of the payload
    }
    // A reset ends only its own stream: the reliable lane is still usable after the update lane
    // has finished, and its reader receives the code 5.
    server_->reset(DownLane::Reliable, 5);
    r = co_await read_frame(m->reliable);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, QuicErrorKind::StreamReset);
      EXPECT_EQ(r.error().code, 5u);
    }
  });
}

TEST_F(TestGameServerFixture, CloseReachesTheClientWithCodeAndReason) {
  start_server();
  with_client(fast_transport(), [&](MiniClient* m) -> asio::awaitable<void> {
    server_->close(3, "kicked");
    // No frame was sent on this lane; the read ends because closing the connection fails the
    // streams it carries, with the peer's code and reason in the error.
    auto r = co_await read_frame(m->update);
    EXPECT_FALSE(r);
    if (!r) { EXPECT_EQ(r.error().display(), std::string("closed by peer: code 3, reason \"kicked\"")); }
  });
}

TEST_F(TestGameServerFixture, ClientCloseIsSeenByTheServer) {
  start_server();
  with_client(fast_transport(), [&](MiniClient* m) -> asio::awaitable<void> {
    m->conn.close(0, "client shutdown");
    auto server_conn = server_->connection();
    const auto seen = co_await server_conn.closed();
    EXPECT_EQ(seen.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(seen.detail, std::string("client shutdown"));
    // The client sent one frame on this lane and is gone, so 99 cannot be reached and the call
    // must come back with false. The uplink's error is looked at only after that.
    EXPECT_TRUE(co_await server_->wait_for_frames(0, 99, std::chrono::seconds(2)) == false);
    EXPECT_TRUE(server_->uplink_error(0).has_value());
  });
}

TEST_F(TestGameServerFixture, WithheldCreditStallsTheClientUntilReadingResumes) {
  peers::TestGameServerOptions options;
  // The frame sent below has a payload of 3 MiB, so the server's frame limit is set above it.
  options.max_frame_bytes = 4u << 20;
  start_server(options);
  TransportSettings small = fast_transport();
  // With a small send buffer the client cannot simply store the frame: 1 MiB of window and 16 KiB
  // of buffer are far less than 3 MiB, so write_all has to wait for credit.
  small.stream_send_buffer = 16 * 1024;
  with_client(small, [&](MiniClient* m) -> asio::awaitable<void> {
    server_->stop_reading();
    auto ex = co_await asio::this_coro::executor;
    bool written = false;
    const Bytes frame = encode_frame(pattern(3u << 20, 4));  // beyond the 1 MiB stream window
    // The write runs beside the test, since awaiting it here would block for good: reading resumes
    // only further down. It uses frame and written by reference, and both outlive it because the
    // body waits for the frame to arrive.
    asio::co_spawn(
        ex,
        [&]() -> asio::awaitable<void> {
          EXPECT_TRUE(co_await m->uplink[1].write_all(frame));
          written = true;
        },
        asio::detached);
    co_await peers::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written);
    server_->resume_reading();
    // Two frames are the lane frame and the large one. For the second to be complete the server
    // must have granted new credit after it resumed reading.
    EXPECT_TRUE(co_await server_->wait_for_frames(1, 2, std::chrono::seconds(10)));
    EXPECT_TRUE(written);
    EXPECT_EQ(server_->received(1).back().size(), 3u << 20);
  });
}

TEST_F(TestGameServerFixture, LifetimeEndStopsTheServerAndClosesTheClient) {
  peers::TestGameServerOptions options;
  options.lifetime = std::chrono::seconds(1);
  start_server(options);
  with_client(fast_transport(), [&](MiniClient* m) -> asio::awaitable<void> {
    // The lifetime ends the connection with a close the client sees.
    const auto why = co_await m->conn.closed();
    EXPECT_EQ(why.kind, QuicErrorKind::ApplicationClosed);
    // By the time the client sees the close, the server must already count as stopped.
    EXPECT_TRUE(server_->stopped());
  });
}

TEST_F(TestGameServerFixture, GoSilentLeadsToTheIdleTimeout) {
  start_server();
  TransportSettings quick = fast_transport();
  // Shortens the wait for the failure; nothing announces the server's silence, so the client
  // notices it only when this timer runs out.
  quick.max_idle_timeout = std::chrono::milliseconds(600);
  with_client(quick, [&](MiniClient* m) -> asio::awaitable<void> {
    server_->go_silent();
    // The read is pending when the timer expires and fails with the connection's own error, a
    // different kind from the close or reset a peer sends.
    auto r = co_await read_frame(m->reliable);
    EXPECT_TRUE(!r && r.error().kind == QuicErrorKind::IdleTimeout);
  });
}

}  // namespace
}  // namespace tavu::net::testing
