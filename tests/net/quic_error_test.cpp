// Display texts of transport errors.
#include <gtest/gtest.h>

#include "client/net/quic_error.h"

namespace tavu::net {
namespace {

// Renders a table of transport errors with display() and compares each with its exact expected
// text, so a change of wording fails the row it touches. The rows cover plain kinds, kinds with a
// code or detail text, and a kind that reports a byte count.
TEST(QuicErrorText, EveryKindHasItsText) {
  struct Case {
    QuicError error;
    std::string text;
  };
  // Each error is filled in member order: kind, code, text, byte count; a row that stops early
  // leaves the rest at their defaults. Transport codes print in hex, but 0x12a is 0x100 plus 42,
  // the range QUIC keeps for TLS alerts, so it reads as alert 42. In the escaped row the newline
  // becomes \x0a and the backslash \x5c.
  const std::vector<Case> cases = {
      {{QuicErrorKind::Io, 0, "Address already in use"}, "socket error: Address already in use"},
      {{QuicErrorKind::Config, 0, "server name is empty"}, "cannot start connection: server name is empty"},
      {{QuicErrorKind::Tls, 0, "certificate verification failed"},
       "TLS handshake failed: certificate verification failed"},
      {{QuicErrorKind::HandshakeTimeout}, "handshake timed out"},
      {{QuicErrorKind::IdleTimeout}, "timed out"},
      {{QuicErrorKind::ApplicationClosed, 0, "client shutdown"}, "closed by peer: code 0, reason \"client shutdown\""},
      // A peer's reason cannot break the line it is shown in.
      {{QuicErrorKind::ApplicationClosed, 9, "a\nb\\"}, "closed by peer: code 9, reason \"a\\x0ab\\x5c\""},
      {{QuicErrorKind::TransportClosed, 0x0a, ""}, "closed by peer with transport error 0xa"},
      {{QuicErrorKind::TransportClosed, 0x3, "flow"}, "closed by peer with transport error 0x3: flow"},
      {{QuicErrorKind::TransportClosed, 0x12a, ""}, "closed by peer with TLS alert 42 (Certificate is bad)"},
      {{QuicErrorKind::LocallyClosed}, "connection closed locally"},
      {{QuicErrorKind::EndpointClosed}, "endpoint closed"},
      {{QuicErrorKind::Protocol, 0, "ERR_PROTO"}, "protocol error: ERR_PROTO"},
      {{QuicErrorKind::StreamReset, 7}, "stream reset by peer with code 7"},
      {{QuicErrorKind::StreamStopped, 0}, "stream stopped by peer with code 0"},
      {{QuicErrorKind::FinishedEarly, 0, {}, 2}, "stream finished early (2 bytes read)"},
      {{QuicErrorKind::StreamClosed}, "stream already closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

}  // namespace
}  // namespace tavu::net
