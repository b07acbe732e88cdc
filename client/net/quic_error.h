#pragma once
// Errors of the QUIC transport: one kind plus its fields, one display text.
#include <cstdint>
#include <string>
#include <utility>

namespace tavu::net {

enum class QuicErrorKind {
  Io,                 // socket failure; detail is the system text
  Config,             // a connection could not be started; detail says why
  Tls,                // handshake refused by TLS (certificate, alert); detail
  HandshakeTimeout,   // no completed handshake within the handshake timeout
  IdleTimeout,        // nothing heard from the peer for the idle timeout
  ApplicationClosed,  // the peer closed with an application code and reason
  TransportClosed,    // the peer closed with a transport error code
  LocallyClosed,      // this side closed the connection
  EndpointClosed,     // the endpoint was shut down under the connection
  Protocol,           // the peer broke the protocol; detail is the library text
  StreamReset,        // the peer reset the stream it was sending (code)
  StreamStopped,      // the peer asked this side to stop sending (code)
  FinishedEarly,      // the stream ended before the buffer was full (read)
  StreamClosed,       // the stream was already finished or reset locally
};

struct QuicError {
  QuicError() = default;
  QuicError(QuicErrorKind k, std::uint64_t c = 0, std::string d = {}, std::size_t r = 0)
      : kind(k), code(c), detail(std::move(d)), read(r) {}

  QuicErrorKind kind = QuicErrorKind::Io;
  std::uint64_t code = 0;  // application or transport code where one applies
  std::string detail;      // close reason, library or system text
  std::size_t read = 0;    // FinishedEarly: bytes read into the current buffer

  // One line, no trailing newline; peer-provided reasons are shown escaped.
  std::string display() const;
};

}  // namespace tavu::net
