/*
 * Gives the application movable handles over shared connection, stream and endpoint cores, and
 * turns the cores' state changes into awaitable calls. The waiting calls follow one pattern: look
 * at the state, return a result or an error if it settles the matter, otherwise wait on a signal
 * and look again. Nothing suspends between the look and the wait, so on the single thread no
 * notify is lost in between. Most coroutines copy the shared pointers first, which keeps the cores
 * alive if the handle goes away while they are suspended. Dropping a stream or endpoint handle
 * also acts on its core.
 */
#include "client/net/quic_transport.h"

#include "support/try.h"

namespace tavu::net {
namespace {

using udp = asio::ip::udp;

// Falls back to LocallyClosed when the core has recorded no error, so callers have a reason to
// return in either case.
QuicError conn_error(const detail::ConnectionCore& c) {
  return c.error() ? *c.error() : QuicError{QuicErrorKind::LocallyClosed};
}

}  // namespace

// ------------------------------------------------------------------- SendStream

SendStream::SendStream(std::shared_ptr<detail::ConnectionCore> conn, std::shared_ptr<detail::StreamCore> s)
    : conn_(std::move(conn)), s_(std::move(s)) {}

SendStream& SendStream::operator=(SendStream&& other) noexcept {
  if (this != &other) {
    // The old stream must be let go before its pointers are overwritten, or it would be neither
    // finished nor reset.
    release();
    conn_ = std::move(other.conn_);
    s_ = std::move(other.s_);
  }
  return *this;
}

SendStream::~SendStream() { release(); }

void SendStream::release() {
  // An unfinished stream is ended cleanly, so the peer sees a normal end and not a stream left
  // open. The result is dropped because a destructor has nobody to report it to. A moved-from
  // handle holds null pointers and skips this, so a move does not finish the stream.
  if (s_ && conn_ && !s_->fin_requested && !s_->send_reset) (void)finish();
  s_.reset();
  conn_.reset();
}

std::int64_t SendStream::id() const { return s_ ? s_->id : -1; }

std::uint64_t SendStream::unacknowledged() const { return s_ ? s_->send.held() : 0; }

// The caller must keep the bytes behind `data` valid until this completes. After a failure some of
// them may already be in the send buffer, and the result does not say how many.
asio::awaitable<QuicResult<void>> SendStream::write_all(std::span<const std::uint8_t> data) {
  if (!s_) co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
  const auto conn = conn_;
  const auto s = s_;
  // A configured size of 0 is raised to 1, since no byte would fit under a limit of 0 and the loop
  // would wait without end.
  const std::size_t limit = std::max<std::size_t>(conn->transport().stream_send_buffer, 1);
  while (true) {
    // These checks run again after each wait, because the connection or stream may have ended
    // meanwhile. They come before the empty check, so even an empty write reports a dead stream.
    if (conn->ended()) co_return std::unexpected(conn_error(*conn));
    if (s->stopped_code) { co_return std::unexpected(QuicError{QuicErrorKind::StreamStopped, *s->stopped_code}); }
    if (s->fin_requested || s->send_reset || s->closed) {
      co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
    }
    if (data.empty()) co_return QuicResult<void>{};
    const std::size_t taken = s->send.append(data, limit);
    if (taken == 0) {
      co_await s->signal.wait();  // full until the peer acknowledges
      continue;
    }
    // If 10 bytes are offered and 4 are taken, the next turn offers the other 6. The flush is
    // requested before any wait for room, since only sent bytes can be acknowledged and free the
    // buffer.
    data = data.subspan(taken);
    conn->schedule_flush();
  }
}

QuicResult<void> SendStream::finish() {
  if (!s_) return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
  if (conn_->ended()) return std::unexpected(conn_error(*conn_));
  if (s_->stopped_code) { return std::unexpected(QuicError{QuicErrorKind::StreamStopped, *s_->stopped_code}); }
  if (s_->fin_requested || s_->send_reset) { return std::unexpected(QuicError{QuicErrorKind::StreamClosed}); }
  // This only records the wish: StreamCore::wants_send stays interested until the FIN is sent, so
  // bytes already buffered do not hold it back. A second call finds the flag set and gives
  // StreamClosed.
  s_->fin_requested = true;
  conn_->schedule_flush();
  return {};
}

void SendStream::reset(std::uint64_t code) {
  if (s_ && conn_) conn_->reset_sending(*s_, code);
}

// Success is tested first, so data that was fully acknowledged counts as delivered even if the
// connection has ended since. With 0 bytes held and a FIN requested, the wait goes on until
// `closed` is set.
asio::awaitable<QuicResult<void>> SendStream::wait_acknowledged() {
  if (!s_) co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
  const auto conn = conn_;
  const auto s = s_;
  while (true) {
    // A finished stream is forgotten by the library once everything,
    // FIN included, is acknowledged.
    if (s->send.held() == 0 && (!s->fin_requested || s->closed)) co_return QuicResult<void>{};
    if (s->stopped_code) { co_return std::unexpected(QuicError{QuicErrorKind::StreamStopped, *s->stopped_code}); }
    if (s->send_reset) co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
    if (conn->ended()) co_return std::unexpected(conn_error(*conn));
    co_await s->signal.wait();
  }
}

// ------------------------------------------------------------------- RecvStream

RecvStream::RecvStream(std::shared_ptr<detail::ConnectionCore> conn, std::shared_ptr<detail::StreamCore> s)
    : conn_(std::move(conn)), s_(std::move(s)) {}

RecvStream& RecvStream::operator=(RecvStream&& other) noexcept {
  if (this != &other) {
    release();
    conn_ = std::move(other.conn_);
    s_ = std::move(other.s_);
  }
  return *this;
}

RecvStream::~RecvStream() { release(); }

void RecvStream::release() {
  // The stream's state is not checked here, so stop_reading is also called for streams already
  // read to the end or stopped before.
  if (s_ && conn_) conn_->stop_reading(*s_, 0);
  s_.reset();
  conn_.reset();
}

std::int64_t RecvStream::id() const { return s_ ? s_->id : -1; }

void RecvStream::stop(std::uint64_t code) {
  if (s_ && conn_) conn_->stop_reading(*s_, code);
}

asio::awaitable<QuicResult<std::size_t>> RecvStream::read_some(std::span<std::uint8_t> out) {
  if (!s_) co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
  const auto conn = conn_;
  const auto s = s_;
  while (true) {
    if (s->read_stopped) co_return std::unexpected(QuicError{QuicErrorKind::StreamClosed});
    // A reset is reported ahead of buffered bytes, which are then no longer delivered. The end of
    // the stream and of the connection are tested after the read below, so bytes that arrived
    // before either can still be taken.
    if (s->reset_code) { co_return std::unexpected(QuicError{QuicErrorKind::StreamReset, *s->reset_code}); }
    // An empty buffer gives 0 as well, which a caller cannot tell from the end of the stream.
    if (out.empty()) co_return std::size_t{0};
    if (const std::size_t n = s->recv.read(out); n > 0) {
      conn->consumed(*s, n);
      co_return n;
    }
    if (s->fin_received) co_return std::size_t{0};
    if (conn->ended()) co_return std::unexpected(conn_error(*conn));
    co_await s->signal.wait();
  }
}

// Each turn goes through this handle again, so unlike read_some it needs the handle to stay alive
// until it completes. An empty `out` succeeds without looking at the stream.
asio::awaitable<QuicResult<void>> RecvStream::read_exact(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto n = co_await read_some(out.subspan(filled));
    if (!n) co_return support::forward_error(n);
    // The span passed is not empty here, so 0 can only mean the end. For an 8-byte request where 5
    // bytes arrive before the FIN, the error carries 5.
    if (*n == 0) { co_return std::unexpected(QuicError{QuicErrorKind::FinishedEarly, 0, {}, filled}); }
    filled += *n;
  }
  co_return QuicResult<void>{};
}

// --------------------------------------------------------------- QuicConnection

asio::awaitable<QuicResult<SendStream>> QuicConnection::open_uni() {
  const auto core = core_;
  if (!core) co_return std::unexpected(QuicError{QuicErrorKind::LocallyClosed});
  while (true) {
    // There are three outcomes: an error, a stream, or a null stream that means to wait and try
    // again.
    auto s = core->try_open_uni();
    if (!s) co_return support::forward_error(s);
    if (*s) co_return SendStream(core, std::move(*s));
    // The peer's stream limit is reached; it raises it as streams close.
    co_await core->state_signal().wait();
  }
}

asio::awaitable<QuicResult<RecvStream>> QuicConnection::accept_uni() {
  const auto core = core_;
  if (!core) co_return std::unexpected(QuicError{QuicErrorKind::LocallyClosed});
  while (true) {
    // Waiting streams are handed out before the end of the connection is reported, so those that
    // arrived earlier are not lost.
    if (auto s = core->take_incoming()) co_return RecvStream(core, std::move(s));
    if (core->ended()) co_return std::unexpected(conn_error(*core));
    co_await core->state_signal().wait();
  }
}

void QuicConnection::close(std::uint64_t code, std::string_view reason) {
  if (core_) core_->close(code, reason);
}

asio::awaitable<QuicError> QuicConnection::closed() {
  const auto core = core_;
  if (!core) co_return QuicError{QuicErrorKind::LocallyClosed};
  while (!core->ended()) co_await core->state_signal().wait();
  co_return conn_error(*core);
}

std::optional<QuicError> QuicConnection::close_error() const {
  // Empty means either that the connection is still running or that the handle has no core;
  // valid() tells them apart.
  if (!core_ || !core_->ended()) return std::nullopt;
  return conn_error(*core_);
}

udp::endpoint QuicConnection::remote_address() const { return core_ ? core_->remote() : udp::endpoint{}; }

std::chrono::nanoseconds QuicConnection::smoothed_rtt() const {
  return core_ ? core_->smoothed_rtt() : std::chrono::nanoseconds{};
}

std::optional<std::string> QuicConnection::requested_server_name() const {
  return core_ ? core_->requested_server_name() : std::nullopt;
}

asio::awaitable<QuicResult<QuicConnection>> Connecting::wait() {
  const auto core = core_;
  while (core->phase() == detail::ConnectionCore::Phase::Handshaking) { co_await core->state_signal().wait(); }
  // Leaving the handshake phase can mean success or failure, so the end has to be checked before a
  // connection is handed out.
  if (core->ended()) co_return std::unexpected(conn_error(*core));
  co_return QuicConnection(core);
}

// ----------------------------------------------------------------- QuicEndpoint

namespace {

QuicResult<udp::socket> open_socket(asio::io_context& io, const udp::endpoint& local) {
  udp::socket socket(io);
  asio::error_code ec;
  socket.open(local.protocol(), ec);
  // Keeps IPv4 traffic off an IPv6 socket, and has to be set before the bind. Each step runs only
  // if the previous one succeeded, so `ec` holds the first failure.
  if (!ec && local.address().is_v6()) socket.set_option(asio::ip::v6_only(true), ec);
  if (!ec) socket.bind(local, ec);
  if (ec) return std::unexpected(QuicError{QuicErrorKind::Io, 0, ec.message()});
  return socket;
}

}  // namespace

QuicResult<QuicEndpoint> QuicEndpoint::bind(asio::io_context& io, const udp::endpoint& local,
                                            std::shared_ptr<QuicClock> clock) {
  auto socket = open_socket(io, local);
  if (!socket) return support::forward_error(socket);
  auto core = std::make_shared<detail::EndpointCore>(io, std::move(*socket), std::move(clock));
  core->start();
  return QuicEndpoint(std::move(core));
}

QuicResult<QuicEndpoint> QuicEndpoint::bind_for(asio::io_context& io, const udp::endpoint& server,
                                                std::shared_ptr<QuicClock> clock) {
  // The family must match the server's, because an IPv6 socket opened here carries no IPv4. Port 0
  // lets the system choose.
  const udp::endpoint local(server.address().is_v6() ? udp::v6() : udp::v4(), 0);
  return bind(io, local, std::move(clock));
}

QuicResult<QuicEndpoint> QuicEndpoint::listen(asio::io_context& io, const udp::endpoint& local, QuicServerConfig config,
                                              std::shared_ptr<QuicClock> clock) {
  auto socket = open_socket(io, local);
  if (!socket) return support::forward_error(socket);
  auto core = std::make_shared<detail::EndpointCore>(io, std::move(*socket), std::move(clock));
  // Set before start(), so the endpoint does not begin running without its server configuration.
  core->server_config = std::move(config);
  core->start();
  return QuicEndpoint(std::move(core));
}

QuicEndpoint& QuicEndpoint::operator=(QuicEndpoint&& other) noexcept {
  if (this != &other) {
    // Letting go of the pointer would not be enough, since a suspended accept() holds its own
    // reference to the core. The destructor shuts down for the same reason.
    if (core_) core_->shutdown();
    core_ = std::move(other.core_);
  }
  return *this;
}

QuicEndpoint::~QuicEndpoint() {
  if (core_) core_->shutdown();
}

// The core is used unchecked from here on, so a moved-from endpoint may only be assigned to or
// destroyed.
udp::endpoint QuicEndpoint::local_address() const { return core_->local(); }

void QuicEndpoint::set_default_client_config(QuicClientConfig config) { core_->client_config = std::move(config); }

QuicResult<Connecting> QuicEndpoint::connect(const udp::endpoint& remote, std::string_view server_name) {
  if (core_->is_shut()) return std::unexpected(QuicError{QuicErrorKind::EndpointClosed});
  if (!core_->client_config || !core_->client_config->credentials) {
    return std::unexpected(QuicError{QuicErrorKind::Config, 0, "no client configuration"});
  }
  auto conn = std::make_shared<detail::ConnectionCore>(core_, false, core_->client_config->credentials,
                                                       core_->client_config->transport);
  if (auto err = conn->start_client(remote, std::string(server_name))) {
    conn->terminate(*err);
    return std::unexpected(*err);
  }
  return Connecting(std::move(conn));
}

asio::awaitable<QuicResult<QuicConnection>> QuicEndpoint::accept() {
  const auto core = core_;
  while (true) {
    if (!core->accepted.empty()) {
      auto conn = std::move(core->accepted.front());
      core->accepted.pop_front();
      // A connection may end while it is queued. With an ended one ahead of a live one, the first
      // is dropped and the second returned.
      if (conn->ended()) continue;
      co_return QuicConnection(std::move(conn));
    }
    if (core->is_shut()) co_return std::unexpected(QuicError{QuicErrorKind::EndpointClosed});
    // A notify wakes all waiting accept() calls; one that finds the queue empty again simply waits
    // once more.
    co_await core->accept_signal.wait();
  }
}

void QuicEndpoint::close(std::uint64_t code, std::string_view reason) { core_->close_all(code, reason); }

void QuicEndpoint::set_faults(const EndpointFaults& faults) { core_->faults = faults; }

EndpointStats QuicEndpoint::stats() const { return core_->stats; }

}  // namespace tavu::net
