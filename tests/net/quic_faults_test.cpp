// The transport under injected faults: loss, a silent peer, nobody there.
#include <gtest/gtest.h>

#include "tests/net/quic_fixture.h"
#include "tests/peers/manual_quic_clock.h"

namespace tavu::net::testing {
namespace {

// Connects QUIC endpoints over loopback, injects loss, silence or the loss of an endpoint, and
// checks that the bytes still arrive or that the pending call ends with the right error kind. The
// lossy runs go through run_lossy, which connects first and then hands both connections to
// transfer_each_way. The tests about time-outs pass a manual clock to their endpoints and move it
// themselves while a spawned coroutine waits for the outcome.
class QuicFaults : public QuicFixture {
 protected:
  // Sends `size` bytes each way on `streams` streams per direction and
  // checks every byte.
  asio::awaitable<void> transfer_each_way(QuicConnection c, QuicConnection s, int streams, std::size_t size) {
    auto ex = co_await asio::this_coro::executor;
    int pending = 0;
    // Serves as an event, not a delay: it cannot expire, so the wait at the end returns only when
    // one_done cancels it.
    asio::steady_timer done(ex, asio::steady_timer::time_point::max());
    auto one_done = [&] {
      if (--pending == 0) done.cancel();
    };
    auto sender = [size](SendStream st, std::uint32_t seed) -> asio::awaitable<void> {
      const Bytes data = pattern(size, seed);
      EXPECT_TRUE(co_await st.write_all(data));
      EXPECT_TRUE(st.finish());
      // The stream handle lives in this coroutine, so waiting here keeps it until the peer has
      // confirmed the data, resent packets included.
      EXPECT_TRUE(co_await st.wait_acknowledged());
    };
    auto receiver = [size](RecvStream st, std::uint32_t seed) -> asio::awaitable<void> {
      Bytes got(size);
      auto r = co_await st.read_exact(got);
      EXPECT_TRUE(r) << (r ? "" : r.error().display());
      EXPECT_TRUE(got == pattern(size, seed)) << "stream seed " << seed;
    };
    for (int i = 0; i < streams; ++i) {
      auto up = co_await c.open_uni();
      auto down = co_await s.open_uni();
      if (!up || !down) {
        ADD_FAILURE() << "open_uni";
        co_return;
      }
      // A stream has the same id at both ends, so the receiver can rebuild the expected pattern
      // from it whatever order streams are accepted in. The first client stream has id 2, the
      // first server one id 3. The id is read before the handle is moved away.
      const auto up_seed = static_cast<std::uint32_t>(up->id());
      const auto down_seed = static_cast<std::uint32_t>(down->id());
      pending += 2;
      asio::co_spawn(ex, sender(std::move(*up), up_seed), [&](std::exception_ptr) { one_done(); });
      asio::co_spawn(ex, sender(std::move(*down), down_seed), [&](std::exception_ptr) { one_done(); });
    }
    for (int i = 0; i < streams; ++i) {
      auto in_s = co_await s.accept_uni();
      auto in_c = co_await c.accept_uni();
      if (!in_s || !in_c) {
        ADD_FAILURE() << "accept_uni";
        co_return;
      }
      // Senders may finish while this loop still accepts and bring the count to zero early; that
      // cancel finds no waiter and does no harm. After the last receivers are spawned nothing
      // suspends before the wait below, so the final zero finds it in place.
      pending += 2;
      const auto s_seed = static_cast<std::uint32_t>(in_s->id());
      const auto c_seed = static_cast<std::uint32_t>(in_c->id());
      asio::co_spawn(ex, receiver(std::move(*in_s), s_seed), [&](std::exception_ptr) { one_done(); });
      asio::co_spawn(ex, receiver(std::move(*in_c), c_seed), [&](std::exception_ptr) { one_done(); });
    }
    asio::error_code ec;
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  void run_lossy(int streams) {
    auto server = listen();
    auto client = client_for(server.local_address());
    EndpointFaults lossy;
    lossy.rx_loss_per_mille = 100;
    lossy.tx_loss_per_mille = 100;
    lossy.seed = 12345;
    // On the server only: both directions of the one path see 10 % loss.
    EXPECT_TRUE(peers::run_bounded(
        io_,
        [&]() -> asio::awaitable<void> {
          auto pair = co_await connect_pair(client, server);
          if (!pair) co_return;
          // Set only after the handshake, so the loss hits the transfer and not the connection
          // setup.
          server.set_faults(lossy);
          co_await transfer_each_way(pair->first, pair->second, streams, 1'000'000);
        },
        std::chrono::seconds(60)));
    // Shows that the loss really took place. At about 1,200 bytes a datagram, one stream each way
    // needs some 1,670 datagrams, and a tenth of those is 167, before acknowledgements and
    // resends.
    EXPECT_GT(server.stats().datagrams_dropped, 100u);
  }
};

TEST_F(QuicFaults, OneMegabyteEachWayArrivesExactlyWithTenPercentLoss) { run_lossy(1); }

TEST_F(QuicFaults, ThreeStreamsEachWayArriveExactlyWithTenPercentLoss) { run_lossy(3); }

// The tests about time run on a clock they move: a time-out of seconds
// takes no real time, and when it strikes is checked to the step.

TEST_F(QuicFaults, SilentServerEndsTheConnectionAtTheIdleTimeout) {
  using namespace std::chrono_literals;
  auto clock = peers::ManualQuicClock::create();
  TransportSettings quick = fast_transport();
  // QUIC applies the smaller of the two sides' idle time-outs, so setting it on the client is
  // enough if the server's is not lower.
  quick.max_idle_timeout = 600ms;
  auto server = listen({asio::ip::address_v4::loopback(), 0}, fast_transport(), clock);
  auto client = client_for(server.local_address(), std::nullopt, quick, clock);
  EXPECT_TRUE(peers::run_bounded(
      io_,
      [&]() -> asio::awaitable<void> {
        auto paired = co_await peers::run_on_moving_clock(*clock, connect_pair(client, server));
        // The outer result comes from run_on_moving_clock, the inner one from connect_pair; both
        // must hold before the pair is used.
        if (!paired || !*paired) co_return;
        auto& pair = *paired;
        Bytes got(4);
        SendStream down;  // kept open: its end would end the reader's wait
        auto first_bytes = [&]() -> asio::awaitable<QuicResult<RecvStream>> {
          auto opened_down = co_await pair->second.open_uni();
          EXPECT_TRUE(opened_down);
          if (opened_down) down = std::move(*opened_down);
          const Bytes header = pattern(4, 1);
          // The client learns of the stream only when something arrives on it, so the write has to
          // come before accept_uni.
          EXPECT_TRUE(co_await down.write_all(header));
          auto in = co_await pair->first.accept_uni();
          EXPECT_TRUE(in);
          if (in) { EXPECT_TRUE(co_await in->read_exact(got)); }
          co_return in;
        };
        auto opened = co_await peers::run_on_moving_clock(*clock, first_bytes());
        if (!opened || !*opened) co_return;
        auto& in = **opened;
        EndpointFaults silent;
        silent.silent = true;
        server.set_faults(silent);
        const auto silent_at = clock->now();
        std::optional<QuicResult<void>> r;
        auto ex = co_await asio::this_coro::executor;
        // The read runs in its own coroutine because this one must go on to move the clock;
        // awaiting it here would leave time standing still.
        asio::co_spawn(
            ex, [&]() -> asio::awaitable<void> { r = co_await in.read_exact(got); }, asio::detached);
        EXPECT_TRUE(co_await peers::advance_until(
            *clock, [&] { return r.has_value(); }, 2s));
        // Not before the time-out; within a step and the last ack's delay after.
        const auto waited = clock->now() - silent_at;
        EXPECT_GE(waited, 600ms);
        EXPECT_LE(waited, 650ms);
        EXPECT_TRUE(r && !*r && r->error().kind == QuicErrorKind::IdleTimeout);
        // The connection itself must report the same cause as the read that failed.
        const auto why = co_await pair->first.closed();
        EXPECT_EQ(why.display(), std::string("timed out"));
      },
      std::chrono::seconds(10)));
}

TEST_F(QuicFaults, HandshakeWithNobodyAnsweringFailsAtTheHandshakeTimeout) {
  using namespace std::chrono_literals;
  // A bound socket that never reads: packets vanish without an ICMP error.
  asio::ip::udp::socket sink(io_, {asio::ip::address_v4::loopback(), 0});
  auto clock = peers::ManualQuicClock::create();
  TransportSettings quick = fast_transport();
  quick.handshake_timeout = 300ms;
  auto client = client_for(sink.local_endpoint(), std::nullopt, quick, clock);
  EXPECT_TRUE(peers::run_bounded(
      io_,
      [&]() -> asio::awaitable<void> {
        auto connecting = client.connect(sink.local_endpoint(), "localhost");
        EXPECT_TRUE(connecting);
        if (!connecting) co_return;
        std::optional<QuicResult<QuicConnection>> c;
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(
            ex, [&]() -> asio::awaitable<void> { c = co_await connecting->wait(); }, asio::detached);
        EXPECT_TRUE(co_await peers::advance_until(
            *clock, [&] { return c.has_value(); }, 2s));
        // Nothing moves the clock before connect, so the time elapsed since its creation is the
        // length of the handshake attempt.
        EXPECT_GE(clock->elapsed(), 300ms);
        EXPECT_LE(clock->elapsed(), 305ms);
        EXPECT_TRUE(c && !*c && c->error().kind == QuicErrorKind::HandshakeTimeout);
      },
      std::chrono::seconds(10)));
}

// Without keep-alive the same quiet spell ends the connection, so the
// check above is about the pings, not a lenient idle timer.
TEST_F(QuicFaults, KeepAliveHoldsAnIdleConnectionOpen) {
  using namespace std::chrono_literals;
  for (const bool keep_alive : {true, false}) {
    auto clock = peers::ManualQuicClock::create();
    TransportSettings quick = fast_transport();
    quick.max_idle_timeout = 1s;
    // Pings every 100 ms keep restarting the 1 s idle timer; zero turns them off.
    quick.keep_alive_interval = keep_alive ? 100ms : 0ns;
    auto server = listen({asio::ip::address_v4::loopback(), 0}, quick, clock);
    auto client = client_for(server.local_address(), std::nullopt, quick, clock);
    // An io_context that has stopped will not run again until restarted, which the second round
    // needs.
    io_.restart();
    EXPECT_TRUE(peers::run_bounded(
        io_,
        [&]() -> asio::awaitable<void> {
          auto paired = co_await peers::run_on_moving_clock(*clock, connect_pair(client, server));
          if (!paired || !*paired) co_return;
          auto& pair = *paired;
          // The limit is two and a half idle time-outs. With pings the condition stays false and
          // the limit ends the wait, so its result is not checked; without them both sides close
          // after about 1 s.
          co_await peers::advance_until(
              *clock, [&] { return pair->first.close_error() && pair->second.close_error(); }, 2500ms);
          EXPECT_EQ(!pair->first.close_error(), keep_alive);
          EXPECT_EQ(!pair->second.close_error(), keep_alive);
        },
        std::chrono::seconds(10)))
        << keep_alive;
  }
}

TEST_F(QuicFaults, EndpointDropFailsEverythingPending) {
  auto server = listen();
  // Held by pointer so that the endpoint can be destroyed while the connection handle taken from
  // it is still in use.
  auto client = std::make_unique<QuicEndpoint>(client_for(server.local_address()));
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto pair = co_await connect_pair(*client, server);
    if (!pair) co_return;
    auto ex = co_await asio::this_coro::executor;
    // Posted rather than called, so the endpoint goes away once accept_uni is already waiting; the
    // waiting call must then end with an error instead of hanging.
    asio::post(ex, [&] { client.reset(); });
    auto r = co_await pair->first.accept_uni();
    EXPECT_TRUE(!r && r.error().kind == QuicErrorKind::EndpointClosed);
  }));
}

}  // namespace
}  // namespace tavu::net::testing
