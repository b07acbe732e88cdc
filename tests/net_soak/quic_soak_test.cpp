// Soak runs of the transport on loopback: connection churn, many clients at
// once and a long lossy transfer. Each run is bounded in count and time.
#include <gtest/gtest.h>

#include "tests/net/quic_fixture.h"

namespace tavu::net::testing {
namespace {

class QuicSoak : public QuicFixture {};

// Sends `size` bytes on a new stream, checks them at the other end and
// waits until the sender has seen every byte acknowledged.
asio::awaitable<bool> one_transfer(QuicConnection from, QuicConnection to, std::size_t size, std::uint32_t seed) {
  auto out = co_await from.open_uni();
  if (!out) co_return false;
  auto ex = co_await asio::this_coro::executor;
  const Bytes data = pattern(size, seed);
  bool sent = false;
  bool sender_done = false;
  asio::steady_timer finished(ex, asio::steady_timer::time_point::max());
  asio::co_spawn(
      ex,
      [st = std::move(*out), &data, &sent, &sender_done, &finished]() mutable -> asio::awaitable<void> {
        sent = (co_await st.write_all(data)).has_value() && st.finish().has_value() &&
               (co_await st.wait_acknowledged()).has_value();
        sender_done = true;
        finished.cancel();
      },
      asio::detached);
  auto in = co_await to.accept_uni();
  if (!in) co_return false;
  Bytes got(size);
  const bool received = (co_await in->read_exact(got)).has_value() && got == data;
  while (!sender_done) {
    asio::error_code ec;
    co_await finished.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return received&& sent;
}

TEST_F(QuicSoak, FiftyConnectionsInTurnUnderFivePercentLoss) {
  auto server = listen();
  EndpointFaults lossy;
  lossy.rx_loss_per_mille = 50;
  lossy.tx_loss_per_mille = 50;
  server.set_faults(lossy);
  int good = 0;
  EXPECT_TRUE(peers::run_bounded(
      io_,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 50; ++i) {
          auto client = client_for(server.local_address());
          auto pair = co_await connect_pair(client, server);
          if (!pair) continue;
          const bool up = co_await one_transfer(pair->first, pair->second, 256 * 1024, i);
          const bool down = co_await one_transfer(pair->second, pair->first, 256 * 1024, 100 + i);
          if (up && down) ++good;
          pair->first.close(0, "done");
          const auto seen = co_await pair->second.closed();
          EXPECT_TRUE(seen.kind == QuicErrorKind::ApplicationClosed || seen.kind == QuicErrorKind::IdleTimeout);
        }
      },
      std::chrono::seconds(240)));
  EXPECT_EQ(good, 50);
}

TEST_F(QuicSoak, SixteenClientsAtOnce) {
  auto server = listen();
  std::vector<QuicEndpoint> clients;
  for (int i = 0; i < 16; ++i) clients.push_back(client_for(server.local_address()));
  int good = 0;
  EXPECT_TRUE(peers::run_bounded(
      io_,
      [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        std::vector<QuicConnection> client_side;
        for (auto& c : clients) {
          auto connecting = c.connect(server.local_address(), "localhost");
          auto conn = co_await connecting->wait();
          EXPECT_TRUE(conn);
          if (conn) client_side.push_back(*conn);
        }
        // Server connections arrive in handshake order; pair them by the
        // client's address.
        std::map<std::uint16_t, QuicConnection> server_side;
        for (std::size_t i = 0; i < client_side.size(); ++i) {
          auto s = co_await server.accept();
          if (s) server_side[s->remote_address().port()] = *s;
        }
        int pending = static_cast<int>(clients.size());
        asio::steady_timer done(ex, asio::steady_timer::time_point::max());
        for (std::size_t i = 0; i < client_side.size(); ++i) {
          const auto port = clients[i].local_address().port();
          asio::co_spawn(
              ex,
              [&, i, port]() -> asio::awaitable<void> {
                const bool ok =
                    co_await one_transfer(client_side[i], server_side[port], 1'000'000, static_cast<std::uint32_t>(i));
                if (ok) ++good;
                if (--pending == 0) done.cancel();
              },
              asio::detached);
        }
        asio::error_code ec;
        co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      },
      std::chrono::seconds(120)));
  EXPECT_EQ(good, 16);
}

TEST_F(QuicSoak, SixtyFourMegabytesUnderTwoPercentLoss) {
  // The product's idle timeout rather than the tests' short one: a machine
  // this busy can freeze every process for longer than five seconds, and this
  // run is about a long transfer under loss, not about noticing a dead peer.
  auto transport = fast_transport();
  transport.max_idle_timeout = std::chrono::seconds(240);
  auto server = listen({asio::ip::address_v4::loopback(), 0}, transport);
  auto client = client_for(server.local_address(), std::nullopt, transport);
  bool ok = false;
  EXPECT_TRUE(peers::run_bounded(
      io_,
      [&]() -> asio::awaitable<void> {
        auto pair = co_await connect_pair(client, server);
        if (!pair) co_return;
        EndpointFaults lossy;
        lossy.rx_loss_per_mille = 20;
        lossy.tx_loss_per_mille = 20;
        server.set_faults(lossy);
        ok = co_await one_transfer(pair->first, pair->second, 64u << 20, 77);
      },
      std::chrono::seconds(300)));
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tavu::net::testing
