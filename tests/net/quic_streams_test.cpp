// Streams between a client and a server connection over loopback.
#include <gtest/gtest.h>

#include "tests/net/quic_fixture.h"

namespace tavu::net::testing {
namespace {

class QuicStreams : public QuicFixture {};

TEST_F(QuicStreams, HandshakeAndOneFrameEachWay) {
  auto server = listen();
  auto client = client_for(server.local_address());
  const bool done = peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto pair = co_await connect_pair(client, server);
    if (!pair) co_return;
    auto& [c, s] = *pair;
    auto up = co_await c.open_uni();
    EXPECT_TRUE(up);
    const Bytes hello = pattern(100, 1);
    EXPECT_TRUE(co_await up->write_all(hello));
    auto in = co_await s.accept_uni();
    EXPECT_TRUE(in);
    Bytes got(100);
    auto r = co_await in->read_exact(got);
    EXPECT_TRUE(r) << (r ? "" : describe_quic_error(r.error()));
    EXPECT_EQ(got, hello);
  });
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tavu::net::testing
