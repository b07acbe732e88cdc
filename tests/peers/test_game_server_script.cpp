// Scripted set-up of the test game server, for the client's lane edge cases.
#include <asio/experimental/awaitable_operators.hpp>

#include "tests/peers/test_game_server.h"
#include "support/try.h"

#include <algorithm>
#include <vector>

namespace tavu::peers {

asio::awaitable<std::expected<void, std::string>> TestGameServer::accept_connection(std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  if (stopped_) co_return std::unexpected("server stopped");
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  auto timeout = [&]() -> asio::awaitable<void> {
    asio::error_code ec;
    co_await deadline.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  };
  // Whichever side ends first cancels the other: index 0 holds the accept's result, which may
  // itself be an error, and index 1 is the timeout.
  auto accepted = co_await (endpoint_->accept() || timeout());
  // TestGameSession::run() compares this text with kNoClientYet to tell a plain timeout, worth
  // another try, from a real failure, so the two must stay the same.
  if (accepted.index() == 1) co_return std::unexpected("no client within the time limit");
  auto conn = std::get<0>(std::move(accepted));
  if (!conn) co_return std::unexpected(conn.error().display());
  conn_ = std::move(*conn);
  co_return std::expected<void, std::string>{};
}

// The stream is kept only after its first bytes are written; on an error the lane still holds what
// it had before. Without `as` it joins extra_downlinks_, whose order of opening gives
// send_extra_frame() its index.
asio::awaitable<net::QuicResult<void>> TestGameServer::open_downlink(std::span<const std::uint8_t> first,
                                                                     std::optional<DownLane> as) {
  auto s = co_await conn_.open_uni();
  if (!s) co_return support::forward_error(s);
  auto w = co_await s->write_all(first);
  if (!w) co_return w;
  if (as) {
    downlinks_[static_cast<int>(*as)] = std::move(*s);
  } else {
    extra_downlinks_.push_back(std::move(*s));
  }
  co_return net::QuicResult<void>{};
}

asio::awaitable<std::expected<void, std::string>> TestGameServer::accept_uplinks(std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  // One deadline covers both streams: if the first takes 3 of 10 seconds, the second has 7 left.
  asio::steady_timer deadline(ex, limit);
  auto timeout = [&]() -> asio::awaitable<void> {
    asio::error_code ec;
    co_await deadline.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  };
  std::vector<net::RecvStream> streams;
  for (std::size_t i = 0; i < 2; ++i) {
    auto in = co_await (conn_.accept_uni() || timeout());
    if (in.index() == 1) co_return std::unexpected("uplinks not opened within the time limit");
    auto stream = std::get<0>(std::move(in));
    if (!stream) co_return std::unexpected(stream.error().display());
    streams.push_back(std::move(*stream));
  }
  // Uplinks are numbered in the order the client opened them; their first
  // bytes may arrive in either order.
  std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) { return a.id() < b.id(); });
  // Readers start only once both streams are in, so a timeout leaves none running. QUIC gives a
  // client's first two one-way streams the ids 2 and 6, so those become uplinks 0 and 1 whichever
  // was accepted first.
  for (std::size_t i = 0; i < streams.size(); ++i)
    asio::co_spawn(ex, read_uplink(std::move(streams[i]), i), asio::detached);
  co_return std::expected<void, std::string>{};
}

// Lets a test send what encode_frame() cannot make, such as a header that promises more bytes than
// follow.
asio::awaitable<net::QuicResult<void>> TestGameServer::send_raw(DownLane l, std::span<const std::uint8_t> bytes) {
  auto* s = lane(l);
  if (s == nullptr) co_return std::unexpected(net::QuicError{net::QuicErrorKind::StreamClosed, 0, "no such downlink"});
  co_return co_await s->write_all(bytes);
}

asio::awaitable<net::QuicResult<void>> TestGameServer::send_extra_frame(std::size_t index,
                                                                        std::span<const std::uint8_t> payload) {
  if (index >= extra_downlinks_.size()) {
    co_return std::unexpected(net::QuicError{net::QuicErrorKind::StreamClosed, 0, "no such downlink"});
  }
  const Bytes frame = encode_frame(payload);
  co_return co_await extra_downlinks_[index].write_all(frame);
}

}  // namespace tavu::peers
