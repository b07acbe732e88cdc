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
Bytes pattern(std::size_t n, std::uint32_t seed);

TransportSettings fast_transport();

// The bodies live in quic_fixture.cpp: compiled once rather than in every
// test file that connects.
class QuicFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  QuicEndpoint listen(const udp::endpoint& where = {asio::ip::address_v4::loopback(), 0},
                      TransportSettings transport = fast_transport(), std::shared_ptr<QuicClock> clock = nullptr);

  QuicEndpoint client_for(const udp::endpoint& server, std::optional<Bytes> anchor = std::nullopt,
                          TransportSettings transport = fast_transport(), std::shared_ptr<QuicClock> clock = nullptr);

  // Connects and accepts; both sides are handed back.
  asio::awaitable<std::optional<std::pair<QuicConnection, QuicConnection>>> connect_pair(
      QuicEndpoint& client, QuicEndpoint& server, std::string name = "localhost");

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
