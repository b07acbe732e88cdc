/*
 * Builds the payloads, short-timeout settings and loopback endpoints that the transport tests
 * share. SetUp creates a CA and a server certificate issued by it; listening endpoints present
 * that certificate, and clients trust the CA unless a test passes another anchor. connect_pair
 * then completes the client's handshake and takes the matching connection from the server.
 */
#include "tests/net/quic_fixture.h"

namespace tavu::net::testing {

Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  // Xorshift never leaves the state zero, so the added 1 matters for seed 0, which starts at x =
  // 1.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

TransportSettings fast_transport() {
  TransportSettings t;
  t.handshake_timeout = std::chrono::seconds(5);
  t.max_idle_timeout = std::chrono::seconds(5);
  return t;
}

void QuicFixture::SetUp() {
  auto ca = peers::make_test_ca("Tavu Test CA");
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
  // identities.
  ASSERT_TRUE(ca) << ca.error();
  ca_ = *ca;
  auto server = peers::make_test_server_cert(ca_, {});
  ASSERT_TRUE(server) << server.error();
  server_id_ = *server;
}

QuicEndpoint QuicFixture::listen(const udp::endpoint& where, TransportSettings transport,
                                 std::shared_ptr<QuicClock> clock) {
  auto config = build_quic_server_config(server_id_.cert_pem, server_id_.key_pem, transport);
  EXPECT_TRUE(config) << (config ? "" : config.error().text);
  auto ep = QuicEndpoint::listen(io_, where, *config, std::move(clock));
  EXPECT_TRUE(ep) << (ep ? "" : ep.error().display());
  return std::move(*ep);
}

QuicEndpoint QuicFixture::client_for(const udp::endpoint& server, std::optional<Bytes> anchor,
                                     TransportSettings transport, std::shared_ptr<QuicClock> clock) {
  const Bytes& der = anchor ? *anchor : ca_.cert_der;
  auto config = build_quic_client_config(std::span<const std::uint8_t>(der));
  EXPECT_TRUE(config) << (config ? "" : config.error().text);
  config->transport = transport;
  auto ep = QuicEndpoint::bind_for(io_, server, std::move(clock));
  EXPECT_TRUE(ep) << (ep ? "" : ep.error().display());
  ep->set_default_client_config(*config);
  return std::move(*ep);
}

asio::awaitable<std::optional<std::pair<QuicConnection, QuicConnection>>> QuicFixture::connect_pair(
    QuicEndpoint& client, QuicEndpoint& server, std::string name) {
  auto connecting = client.connect(server.local_address(), name);
  // ASSERT_* leaves with a plain return, which a coroutine cannot contain, so a failure is
  // recorded first and then ends in co_return.
  EXPECT_TRUE(connecting);
  if (!connecting) co_return std::nullopt;
  // Awaited before accept, so that a refused handshake returns here instead of waiting for a
  // connection to accept.
  auto c = co_await connecting->wait();
  EXPECT_TRUE(c) << (c ? "" : c.error().display());
  if (!c) co_return std::nullopt;
  auto s = co_await server.accept();
  EXPECT_TRUE(s);
  if (!s) co_return std::nullopt;
  co_return std::make_pair(std::move(*c), std::move(*s));
}

}  // namespace tavu::net::testing
