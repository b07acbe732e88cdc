#pragma once
// The QUIC transport: a UDP endpoint in client or server role, connections,
// and one-way streams with write-all and read-exact. Single-threaded: every
// object belongs to the io_context it was made on and is used only from the
// thread that runs it.
#include <asio.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/net/quic_clock.h"
#include "client/net/quic_config.h"
#include "client/net/quic_connection.h"
#include "client/net/quic_endpoint.h"
#include "client/net/quic_error.h"

namespace tavu::net {

template <typename T>
using QuicResult = std::expected<T, QuicError>;

// The sending half of a one-way stream. Dropping it finishes the stream.
class SendStream {
 public:
  SendStream() = default;
  SendStream(std::shared_ptr<detail::ConnectionCore> conn, std::shared_ptr<detail::StreamCore> s);
  SendStream(SendStream&&) noexcept = default;
  SendStream& operator=(SendStream&& other) noexcept;
  ~SendStream();

  std::int64_t id() const;
  // Returns once every byte is held by the stream (kept until the peer
  // acknowledges it); waits while the send buffer is full.
  asio::awaitable<QuicResult<void>> write_all(std::span<const std::uint8_t> data);
  // Ends the stream after the written bytes.
  QuicResult<void> finish();
  // Abandons the stream; the peer's reader sees the code.
  void reset(std::uint64_t code);
  // Waits until the peer acknowledged everything written (and the FIN, once
  // finished), or fails.
  asio::awaitable<QuicResult<void>> wait_acknowledged();
  // Bytes written but not yet acknowledged.
  std::uint64_t unacknowledged() const;

 private:
  void release();
  std::shared_ptr<detail::ConnectionCore> conn_;
  std::shared_ptr<detail::StreamCore> s_;
};

// The receiving half of a one-way stream. Dropping it before the end asks
// the peer to stop sending (STOP_SENDING, code 0).
class RecvStream {
 public:
  RecvStream() = default;
  RecvStream(std::shared_ptr<detail::ConnectionCore> conn, std::shared_ptr<detail::StreamCore> s);
  RecvStream(RecvStream&&) noexcept = default;
  RecvStream& operator=(RecvStream&& other) noexcept;
  ~RecvStream();

  std::int64_t id() const;
  // Fills `out` completely. A stream that ends first gives FinishedEarly
  // with the bytes read; a reset gives StreamReset. Flow-control credit is
  // granted as bytes are taken.
  asio::awaitable<QuicResult<void>> read_exact(std::span<std::uint8_t> out);
  // Up to out.size() bytes, at least one; 0 at the clean end of the stream.
  asio::awaitable<QuicResult<std::size_t>> read_some(std::span<std::uint8_t> out);
  void stop(std::uint64_t code);

 private:
  void release();
  std::shared_ptr<detail::ConnectionCore> conn_;
  std::shared_ptr<detail::StreamCore> s_;
};

class QuicConnection {
 public:
  QuicConnection() = default;
  explicit QuicConnection(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}

  asio::awaitable<QuicResult<SendStream>> open_uni();
  asio::awaitable<QuicResult<RecvStream>> accept_uni();
  // Sends CONNECTION_CLOSE with the code and reason at once; does not wait
  // for the peer.
  void close(std::uint64_t code, std::string_view reason);
  // Waits until the connection has ended and returns why.
  asio::awaitable<QuicError> closed();
  std::optional<QuicError> close_error() const;
  asio::ip::udp::endpoint remote_address() const;
  std::chrono::nanoseconds smoothed_rtt() const;
  // Server role: the name the client sent as SNI, if any.
  std::optional<std::string> requested_server_name() const;
  bool valid() const { return core_ != nullptr; }

 private:
  std::shared_ptr<detail::ConnectionCore> core_;
};

// A connection whose handshake is still running.
class Connecting {
 public:
  explicit Connecting(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}
  asio::awaitable<QuicResult<QuicConnection>> wait();

 private:
  std::shared_ptr<detail::ConnectionCore> core_;
};

class QuicEndpoint {
 public:
  // Every endpoint and its connections read time from `clock`; without one
  // they use the steady system clock.

  // A client endpoint bound to `local` (port 0 lets the system choose).
  static QuicResult<QuicEndpoint> bind(asio::io_context& io, const asio::ip::udp::endpoint& local,
                                       std::shared_ptr<QuicClock> clock = nullptr);
  // A client endpoint on the unspecified address of `server`'s family.
  static QuicResult<QuicEndpoint> bind_for(asio::io_context& io, const asio::ip::udp::endpoint& server,
                                           std::shared_ptr<QuicClock> clock = nullptr);
  // A server endpoint that accepts connections with `config`.
  static QuicResult<QuicEndpoint> listen(asio::io_context& io, const asio::ip::udp::endpoint& local,
                                         QuicServerConfig config, std::shared_ptr<QuicClock> clock = nullptr);

  QuicEndpoint(QuicEndpoint&&) noexcept = default;
  QuicEndpoint& operator=(QuicEndpoint&&) noexcept;
  ~QuicEndpoint();

  asio::ip::udp::endpoint local_address() const;
  void set_default_client_config(QuicClientConfig config);
  // Starts a handshake with the default client configuration; fails at once
  // (before any packet) when the connection cannot be started.
  QuicResult<Connecting> connect(const asio::ip::udp::endpoint& remote, std::string_view server_name);
  // Server role: the next connection whose handshake completed.
  asio::awaitable<QuicResult<QuicConnection>> accept();
  // Closes every connection with the code and reason; does not wait.
  void close(std::uint64_t code, std::string_view reason);
  void set_faults(const EndpointFaults& faults);
  EndpointStats stats() const;

 private:
  explicit QuicEndpoint(std::shared_ptr<detail::EndpointCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::EndpointCore> core_;
};

}  // namespace tavu::net
