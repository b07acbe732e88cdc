#pragma once
// Shared set-up of the transport tests: a test CA, a server certificate
// issued by it, and a server endpoint on loopback.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/net/quic_config.h"
#include "client/net/quic_transport.h"
#include "tests/peers/test_certs.h"
#include "tests/peers/test_runner.h"

namespace tavu::net::testing {

using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

// Deterministic filler so every transfer can be checked byte for byte.
inline Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

inline TransportSettings fast_transport() {
  TransportSettings t;
  t.handshake_timeout = std::chrono::seconds(5);
  t.max_idle_timeout = std::chrono::seconds(5);
  return t;
}

class QuicFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = peers::make_test_ca("Tavu Test CA");
    ASSERT_TRUE(ca) << ca.error();
    ca_ = *ca;
    auto server = peers::make_test_server_cert(ca_, {});
    ASSERT_TRUE(server) << server.error();
    server_id_ = *server;
  }

  QuicEndpoint listen(const udp::endpoint& where = {asio::ip::address_v4::loopback(), 0},
                      TransportSettings transport = fast_transport(), std::shared_ptr<QuicClock> clock = nullptr) {
    auto config = build_quic_server_config(server_id_.cert_pem, server_id_.key_pem, transport);
    EXPECT_TRUE(config) << (config ? "" : config.error().text);
    auto ep = QuicEndpoint::listen(io_, where, *config, std::move(clock));
    EXPECT_TRUE(ep) << (ep ? "" : ep.error().display());
    return std::move(*ep);
  }

  QuicEndpoint client_for(const udp::endpoint& server, std::optional<Bytes> anchor = std::nullopt,
                          TransportSettings transport = fast_transport(), std::shared_ptr<QuicClock> clock = nullptr) {
    const Bytes& der = anchor ? *anchor : ca_.cert_der;
    auto config = build_quic_client_config(std::span<const std::uint8_t>(der));
    EXPECT_TRUE(config) << (config ? "" : config.error().text);
    config->transport = transport;
    auto ep = QuicEndpoint::bind_for(io_, server, std::move(clock));
    EXPECT_TRUE(ep) << (ep ? "" : ep.error().display());
    ep->set_default_client_config(*config);
    return std::move(*ep);
  }

  // Connects and accepts; both sides are handed back.
  asio::awaitable<std::optional<std::pair<QuicConnection, QuicConnection>>> connect_pair(
      QuicEndpoint& client, QuicEndpoint& server, std::string name = "localhost") {
    auto connecting = client.connect(server.local_address(), name);
    EXPECT_TRUE(connecting);
    if (!connecting) co_return std::nullopt;
    auto c = co_await connecting->wait();
    EXPECT_TRUE(c) << (c ? "" : c.error().display());
    if (!c) co_return std::nullopt;
    auto s = co_await server.accept();
    EXPECT_TRUE(s);
    if (!s) co_return std::nullopt;
    co_return std::make_pair(std::move(*c), std::move(*s));
  }

  // Connects a client to a new server endpoint and runs `body` on the two
  // connections (client first), bounded in time.
  template <typename Body>
  void with_pair(Body&& body, TransportSettings transport = fast_transport(),
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto server = listen({asio::ip::address_v4::loopback(), 0}, transport);
    auto client = client_for(server.local_address(), std::nullopt, transport);
    EXPECT_TRUE(peers::run_bounded(
        io_,
        [&]() -> asio::awaitable<void> {
          auto pair = co_await connect_pair(client, server);
          if (pair) co_await body(pair->first, pair->second);
        },
        limit));
  }

  asio::io_context io_;
  peers::TestIdentity ca_;
  peers::TestIdentity server_id_;
};

}  // namespace tavu::net::testing
