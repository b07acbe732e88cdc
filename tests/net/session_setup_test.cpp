// Lane set-up edges; a slow server's lanes are waited for, while a shutdown
// or a server gone quiet ends the set-up.
#include <gtest/gtest.h>

#include "tests/net/session_fixture.h"
#include "tests/peers/manual_quic_clock.h"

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

// The session on the test's thread with the client's own keep-alive and
// idle timeout, its transport on a clock the test moves: a wait of seconds
// takes no real time. The server keeps the real clock and the client's
// timings, so it outlasts the test.
class SessionOnMovedClock : public SessionFixture {
 protected:
  void start_slow_server() {
    auto s = peers::TestGameServer::start(io_, server_id_, {});
    ASSERT_TRUE(s) << s.error();
    server_ = std::move(*s);
  }
  NetworkClientSettings moved_settings() const {
    auto s = settings();
    s.tuning.transport = TransportSettings{};
    s.tuning.transport_clock = clock_;
    return s;
  }
  // Moves the clock until `done` holds or `limit` has passed on it.
  asio::awaitable<bool> move_until(InlineSession& session, std::function<bool()> done,
                                   std::chrono::nanoseconds limit = 5s, std::chrono::nanoseconds step = 20ms) {
    co_return co_await peers::advance_until(
        *clock_,
        [&] {
          take_events(session);
          return done();
        },
        limit, step);
  }
  template <typename T>
  asio::awaitable<std::optional<T>> on_moving_clock(asio::awaitable<T> task) {
    co_return co_await peers::run_on_moving_clock(*clock_, std::move(task));
  }

  std::shared_ptr<peers::ManualQuicClock> clock_ = peers::ManualQuicClock::create();
};

// A server that opens its downlink lanes 12 s after the handshake: the
// session waits, sends its opening messages and takes the server's answer.
TEST_F(SessionOnMovedClock, LanesOpenedLateAreWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(start_slow_server());
  run([&]() -> asio::awaitable<void> {
    auto session = start_inline_session(moved_settings());
    auto accepted = co_await on_moving_clock(server_->accept_connection());
    EXPECT_TRUE(accepted && *accepted);
    if (!accepted || !*accepted) co_return;
    const bool ended = co_await move_until(
        session, [&] { return session.result->has_value(); }, 12s);
    EXPECT_FALSE(ended) << (ended && !**session.result ? (*session.result)->error().display() : "");
    if (ended) co_return;

    EXPECT_TRUE(co_await on_moving_clock(server_->open_downlink(lane_frame("reliable_downlink"), DownLane::Reliable)));
    EXPECT_TRUE(co_await on_moving_clock(server_->open_downlink(lane_frame("update_downlink"), DownLane::Update)));
    EXPECT_TRUE(co_await on_moving_clock(server_->accept_uplinks()));
    // Lane, hello and join on the reliable uplink; then the server's answer.
    EXPECT_TRUE(co_await move_until(session, [&] { return uplink(kReliableUp).size() >= 3; }));
    EXPECT_TRUE(co_await on_moving_clock(server_->send_frame(DownLane::Reliable, peers::text_bytes(kJoinAck))));
    EXPECT_TRUE(co_await move_until(session, [&] { return !events_of<NetworkEvent::Reliable>().empty(); }));
    EXPECT_TRUE(failures().empty());

    EXPECT_TRUE(session.commands.send(NetworkCommand::Shutdown{}));
    EXPECT_TRUE(co_await move_until(session, [&] { return session.result->has_value(); }));
    EXPECT_TRUE(session.result->has_value() && session.result->value().has_value());
  });
}

// A server that never opens its lanes and then goes quiet: the transport's
// idle timeout ends the session with the connection's failure, which the
// player sees after "network disconnected: ".
TEST_F(SessionOnMovedClock, LanesThatNeverComeEndWithTheIdleTimeout) {
  ASSERT_NO_FATAL_FAILURE(start_slow_server());
  run([&]() -> asio::awaitable<void> {
    auto session = start_inline_session(moved_settings());
    auto accepted = co_await on_moving_clock(server_->accept_connection());
    EXPECT_TRUE(accepted && *accepted);
    if (!accepted || !*accepted) co_return;
    // The client's uplinks show that its handshake is done too.
    EXPECT_TRUE(co_await on_moving_clock(server_->accept_uplinks()));
    server_->go_silent();
    const auto quiet_at = clock_->now();
    EXPECT_TRUE(co_await move_until(
        session, [&] { return session.result->has_value(); }, 300s, 250ms));
    if (!session.result->has_value()) co_return;
    EXPECT_GE(clock_->now() - quiet_at, 230s);
    const auto& result = session.result->value();
    EXPECT_FALSE(result.has_value());
    if (!result) { EXPECT_EQ(result.error().display(), "QUIC connection failed: timed out"); }
  });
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
