/*
 * Runs a QUIC server on loopback for one test client. A start() that succeeds hands back a
 * listening server with its lifetime timer armed; accept_client() then takes a connection, opens
 * both downlinks and leaves one detached reader on each uplink. The readers append whole frames to
 * uplinks_ and cancel progress_ to wake wait_for_frames(), while resume_ holds them during a
 * pause. The methods that send on a lane return StreamClosed until that lane has been opened.
 * Readers and waiters keep a copy of alive_, which the destructor sets to false.
 */
#include "tests/peers/test_game_server.h"

#include <asio/experimental/awaitable_operators.hpp>

#include "client/net/quic_config.h"
#include "tests/peers/test_runner.h"

namespace tavu::peers {
namespace {

using net::QuicError;
using net::QuicErrorKind;
using net::QuicResult;

// Wakes every coroutine waiting on `t` (a timer used as a condition).
void wake(asio::steady_timer& t) { t.cancel(); }

// Cancelling is the normal way to end this wait, so the error goes into ec; without the redirect,
// co_await would throw on each wake-up. The caller has to test its condition again afterwards.
asio::awaitable<void> wait_on(asio::steady_timer& t) {
  asio::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

QuicError no_lane() { return QuicError{QuicErrorKind::StreamClosed, 0, "no such downlink"}; }

}  // namespace

// The length counts the payload alone: 300 bytes give the header 00 00 01 2C and a frame of 304
// bytes. read_uplink() decodes the same layout.
Bytes encode_frame(std::span<const std::uint8_t> payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  Bytes out(4 + payload.size());
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TestGameServer::TestGameServer(asio::io_context& io, TestGameServerOptions options)
    : io_(io),
      options_(options),
      progress_(io, asio::steady_timer::time_point::max()),
      resume_(io, asio::steady_timer::time_point::max()),
      lifetime_(io) {}

std::expected<std::unique_ptr<TestGameServer>, std::string> TestGameServer::start(asio::io_context& io,
                                                                                  const TestIdentity& identity,
                                                                                  TestGameServerOptions options) {
  auto config = net::build_quic_server_config(identity.cert_pem, identity.key_pem, options.transport);
  if (!config) return std::unexpected(config.error().text);
  const asio::ip::udp::endpoint where(options.ipv6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                                   : asio::ip::address(asio::ip::address_v4::loopback()),
                                      options.port);
  auto ep = net::QuicEndpoint::listen(io, where, std::move(*config));
  if (!ep) return std::unexpected(ep.error().display());
  std::unique_ptr<TestGameServer> server(new TestGameServer(io, options));
  server->endpoint_.emplace(std::move(*ep));
  // Stops by itself, whatever the test does.
  server->lifetime_.expires_after(options.lifetime);
  server->lifetime_.async_wait(
      [raw = server.get(), alive = std::weak_ptr<bool>(server->alive_)](const asio::error_code& ec) {
        if (!ec && alive.lock()) raw->stop();
      });
  return server;
}

TestGameServer::~TestGameServer() {
  *alive_ = false;
  // Readers hold their own copies of this pointer, so the value is changed before ours is dropped;
  // a reset alone would leave them reading true.
  alive_.reset();
  lifetime_.cancel();
  stop();
}

asio::ip::udp::endpoint TestGameServer::address() const { return endpoint_->local_address(); }

// The limit is applied afresh to the handshake and to the uplinks, so the two together may take
// twice as long. A handshake error is passed on unchanged, which TestGameSession::run() relies on.
asio::awaitable<std::expected<void, std::string>> TestGameServer::accept_client(std::chrono::milliseconds limit) {
  auto accepted = co_await accept_connection(limit);
  if (!accepted) co_return accepted;
  const DownLane order[2] = {options_.open_update_first ? DownLane::Update : DownLane::Reliable,
                             options_.open_update_first ? DownLane::Reliable : DownLane::Update};
  for (const DownLane l : order) {
    const char* name = l == DownLane::Reliable ? R"({"lane":"reliable_downlink"})" : R"({"lane":"update_downlink"})";
    const Bytes frame = encode_frame(text_bytes(name));
    auto w = co_await open_downlink(frame, l);
    if (!w) co_return std::unexpected(w.error().display());
  }
  auto uplinks = co_await accept_uplinks(limit);
  co_return uplinks;
}

// The stream is taken by value because the reader runs detached and must own it. A read error or
// an oversized frame ends the reader and is noted in up.error; reaching max_recorded_frames ends
// it with no error noted.
asio::awaitable<void> TestGameServer::read_uplink(net::RecvStream stream, std::size_t index) {
  const auto alive = alive_;
  auto& up = uplinks_[index];
  for (std::size_t n = 0; n < options_.max_recorded_frames; ++n) {
    // Bounded: each turn is one frame, and a pause ends with the server.
    while (paused_ && *alive && !stopped_) co_await wait_on(resume_);
    if (!*alive || stopped_) co_return;
    Bytes header(4);
    auto r = co_await stream.read_exact(header);
    // `up` refers into the server, which may have been destroyed during the read, so this test
    // comes before the result is stored.
    if (!*alive) co_return;
    if (!r) {
      up.error = r.error();
      wake(progress_);
      co_return;
    }
    // Each byte is widened before its shift, since a plain byte would be promoted to signed int
    // and 24 places could reach the sign bit. 00 01 00 00 gives 65536.
    const std::uint32_t len = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                              (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (len > options_.max_frame_bytes) {
      up.error = QuicError{QuicErrorKind::Protocol, 0, "uplink frame too large"};
      wake(progress_);
      co_return;
    }
    // The payload is taken in pieces so that a pause holds back credit
    // even in the middle of a large frame.
    Bytes payload(len);
    constexpr std::size_t piece = 64 * 1024;
    // A payload of 150,000 bytes is read as 65,536, 65,536 and 18,928. An empty one skips the loop
    // and is recorded as an empty frame.
    for (std::size_t off = 0; off < payload.size(); off += piece) {
      while (paused_ && *alive && !stopped_) co_await wait_on(resume_);
      if (!*alive || stopped_) co_return;
      const std::size_t n = std::min(piece, payload.size() - off);
      r = co_await stream.read_exact(std::span<std::uint8_t>(payload).subspan(off, n));
      if (!*alive) co_return;
      if (!r) {
        up.error = r.error();
        wake(progress_);
        co_return;
      }
    }
    up.frames.push_back(std::move(payload));
    wake(progress_);
  }
}

// True as soon as enough frames are held, even if the uplink failed after them; false on the
// limit, on a failure with too few, or when the server is gone.
asio::awaitable<bool> TestGameServer::wait_for_frames(std::size_t uplink, std::size_t count,
                                                      std::chrono::milliseconds limit) {
  const auto alive = alive_;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (*alive && uplinks_[uplink].frames.size() < count && !uplinks_[uplink].error) {
    if (std::chrono::steady_clock::now() >= until) co_return false;
    // Poll at a short step as well, so the limit holds without a wake-up.
    asio::steady_timer step(io_, std::chrono::milliseconds(5));
    using namespace asio::experimental::awaitable_operators;
    asio::error_code ec;
    // Both sides redirect their errors because || takes a side that throws as failed and goes on
    // waiting for the other.
    co_await (wait_on(progress_) || step.async_wait(asio::redirect_error(asio::use_awaitable, ec)));
  }
  co_return *alive&& uplinks_[uplink].frames.size() >= count;
}

std::uint64_t TestGameServer::unacknowledged(DownLane l) const {
  const auto& s = downlinks_[static_cast<int>(l)];
  return s.id() < 0 ? 0 : s.unacknowledged();
}

// A negative stream id marks a lane with no stream yet. The pointer is to the slot itself, so
// opening the lane again replaces the stream behind it.
net::SendStream* TestGameServer::lane(DownLane l) {
  auto& s = downlinks_[static_cast<int>(l)];
  return s.id() < 0 ? nullptr : &s;
}

asio::awaitable<QuicResult<void>> TestGameServer::send_frame(DownLane l, std::span<const std::uint8_t> payload) {
  auto* s = lane(l);
  if (s == nullptr) co_return std::unexpected(no_lane());
  const Bytes frame = encode_frame(payload);
  co_return co_await s->write_all(frame);
}

asio::awaitable<QuicResult<void>> TestGameServer::send_packed(DownLane l, const std::vector<Bytes>& payloads) {
  auto* s = lane(l);
  if (s == nullptr) co_return std::unexpected(no_lane());
  Bytes all;
  for (const auto& p : payloads) {
    const Bytes f = encode_frame(p);
    all.insert(all.end(), f.begin(), f.end());
  }
  co_return co_await s->write_all(all);
}

asio::awaitable<QuicResult<void>> TestGameServer::send_split(DownLane l, std::span<const std::uint8_t> payload,
                                                             std::size_t piece) {
  auto* s = lane(l);
  if (s == nullptr) co_return std::unexpected(no_lane());
  const Bytes frame = encode_frame(payload);
  // A piece of zero would never advance the loop. With 4, a 6-byte payload goes out as 4, 4 and 2
  // bytes, the first being the header alone.
  piece = std::max<std::size_t>(piece, 1);
  for (std::size_t off = 0; off < frame.size(); off += piece) {
    const std::size_t n = std::min(piece, frame.size() - off);
    auto w = co_await s->write_all(std::span<const std::uint8_t>(frame).subspan(off, n));
    if (!w) co_return w;
    // Let the transport flush this piece before the next one is added.
    co_await sleep_for(std::chrono::microseconds(200));
  }
  co_return QuicResult<void>{};
}

asio::awaitable<QuicResult<void>> TestGameServer::finish_mid_frame(DownLane l, std::span<const std::uint8_t> payload,
                                                                   std::size_t cut) {
  auto* s = lane(l);
  if (s == nullptr) co_return std::unexpected(no_lane());
  const Bytes frame = encode_frame(payload);
  // The cut counts the header too: 2 ends the stream inside the length itself, and a cut past the
  // end sends the whole frame before FIN.
  cut = std::min(cut, frame.size());
  auto w = co_await s->write_all(std::span<const std::uint8_t>(frame).first(cut));
  if (!w) co_return w;
  co_return s->finish();
}

void TestGameServer::reset(DownLane l, std::uint64_t code) {
  if (auto* s = lane(l)) s->reset(code);
}

void TestGameServer::close(std::uint64_t code, std::string_view reason) { conn_.close(code, reason); }

void TestGameServer::go_silent() {
  net::EndpointFaults silent;
  silent.silent = true;
  if (endpoint_) endpoint_->set_faults(silent);
}

void TestGameServer::stop_reading() { paused_ = true; }

void TestGameServer::resume_reading() {
  paused_ = false;
  wake(resume_);
}

// The lifetime timer and the destructor call this as well as tests, so only the first call acts.
// stopped_ is what lets paused readers leave their wait instead of going back to it.
void TestGameServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (endpoint_) endpoint_->close(0, "test server stopped");
  wake(resume_);
  wake(progress_);
}

}  // namespace tavu::peers
