// Lane set-up edges, and set-up that a shutdown or a silent server cannot
// hold.
#include <gtest/gtest.h>

#include "tests/net/session_fixture.h"

namespace tavu::net::testing {
namespace {

Bytes lane_frame(std::string_view name) {
  return peers::encode_frame(peers::text_bytes(fmt::format(R"({{"lane":"{}"}})", name)));
}

class SessionSetUp : public SessionFixture {
 protected:
  // Starts a client, lets `script` play the server's side after the
  // handshake, then drains until a failure or `until` holds.
  template <typename Script, typename Until>
  void play(NetworkClientSettings s, Script script, Until until, std::chrono::milliseconds limit = 5s) {
    start_server();
    s.server_addr = server_->address();
    run([&]() -> asio::awaitable<void> {
      auto h = start_network_client(s);
      EXPECT_TRUE(h);
      if (!h) co_return;
      auto accepted = co_await server_->accept_connection();
      EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
      co_await script();
      co_await drain_until(
          *h, [&] { return until() || !failures().empty(); }, limit);
      EXPECT_TRUE(co_await stop_serving(std::move(*h)));
    });
  }
};

// A lane named twice: one of the two streams is released and only the other
// is read, so the same frame sent on both arrives once.
TEST_F(SessionSetUp, DuplicateLaneKeepsOneStream) {
  const Bytes ack = peers::text_bytes(kJoinAck);
  play(
      settings(),
      [&]() -> asio::awaitable<void> {
        const Bytes reliable = lane_frame("reliable_downlink");
        const Bytes update = lane_frame("update_downlink");
        EXPECT_TRUE(co_await server_->open_downlink(reliable, DownLane::Reliable));
        co_await peers::sleep_for(20ms);
        EXPECT_TRUE(co_await server_->open_downlink(reliable));
        EXPECT_TRUE(co_await server_->open_downlink(update, DownLane::Update));
        EXPECT_TRUE(co_await server_->accept_uplinks());
        EXPECT_TRUE(co_await wait_uplink(kReliableUp, 3));
        // The released stream may refuse the write; that is not checked.
        (void)co_await server_->send_frame(DownLane::Reliable, ack);
        (void)co_await server_->send_extra_frame(0, ack);
        co_await peers::sleep_for(100ms);
      },
      [&] { return false; }, 200ms);
  EXPECT_EQ(events_of<NetworkEvent::Reliable>().size(), 1u);
  EXPECT_TRUE(failures().empty());
}

TEST_F(SessionSetUp, LaneEdgesEndTheSessionWithTheirTexts) {
  struct Case {
    std::string label;
    Bytes first;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"unknown lane", lane_frame("input_uplink"), "failed to deserialize framed payload: "},
      {"truncated header", Bytes{0, 0}, "failed to read framed downlink: stream finished early (2 bytes read)"},
      {"absurd lane length", Bytes{0, 0x10, 0, 0},
       "failed to read framed downlink: frame length 1048576 exceeds the lane bootstrap limit of 1024 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    events_.clear();
    server_.reset();
    play(
        settings(),
        [&]() -> asio::awaitable<void> {
          EXPECT_TRUE(co_await server_->open_downlink(lane_frame("update_downlink"), DownLane::Update));
          EXPECT_TRUE(co_await server_->open_downlink(c.first, DownLane::Reliable));
          if (c.label == "truncated header") {
            // The stream ends after its 2 bytes.
            EXPECT_TRUE(co_await server_->finish_mid_frame(DownLane::Reliable, Bytes{}, 0));
          }
        },
        [] { return false; });
    const auto texts = failures();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with(c.expected_prefix)) << texts[0];
  }
}

TEST_F(SessionSetUp, LanesThatNeverComeFailAfterTheDeadline) {
  auto s = settings();
  s.tuning.lanes_deadline = 300ms;
  play(
      s,
      [&]() -> asio::awaitable<void> {
        EXPECT_TRUE(co_await server_->open_downlink(lane_frame("reliable_downlink"), DownLane::Reliable));
      },
      [] { return false; });
  EXPECT_EQ(failures(),
            std::vector<std::string>{"QUIC connection failed: server did not open both downlink lanes within 300 ms"});
}

// A server that completes the handshake and then says nothing: stopping
// returns at once, with no failure and a close the server sees.
TEST_F(SessionSetUp, ShutdownEndsASetUpThatWaitsForLanes) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = start_network_client(settings());
    EXPECT_TRUE(h);
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->accept_connection());
    co_await peers::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(co_await stop_serving(std::move(*h), 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    auto why = co_await QuicConnection(server_->connection()).closed();
    EXPECT_EQ(why.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(why.detail, "client shutdown");
  });
}

// A server that never answers the handshake.
TEST_F(SessionSetUp, ShutdownEndsAHandshakeWithASilentServer) {
  start_server();
  server_->go_silent();
  run([&]() -> asio::awaitable<void> {
    auto h = start_network_client(settings());
    EXPECT_TRUE(h);
    if (!h) co_return;
    co_await peers::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(co_await stop_serving(std::move(*h), 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  });
  EXPECT_TRUE(failures().empty());
}

TEST_F(SessionSetUp, DroppingTheHandleDuringSetUpEndsTheThread) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = start_network_client(settings());
    EXPECT_TRUE(h);
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->accept_connection());
    EXPECT_TRUE(co_await drop_serving(std::move(*h)));
    auto why = co_await QuicConnection(server_->connection()).closed();
    EXPECT_EQ(why.detail, "client shutdown");
  });
}

}  // namespace
}  // namespace tavu::net::testing
