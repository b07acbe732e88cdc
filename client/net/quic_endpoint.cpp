#include "client/net/quic_endpoint.h"

#include <cstring>

#include "client/net/quic_connection.h"

namespace tavu::net::detail {
namespace {

using udp = asio::ip::udp;

constexpr std::size_t max_datagrams_per_wake = 256;
constexpr std::size_t max_server_connections = 64;

}  // namespace

EndpointCore::EndpointCore(asio::io_context& io, udp::socket socket, std::shared_ptr<QuicClock> clock)
    : accept_signal(io.get_executor()),
      io_(io),
      socket_(std::move(socket)),
      backstop_(io),
      clock_(clock ? std::move(clock) : steady_quic_clock()) {
  asio::error_code ec;
  local_ = socket_.local_endpoint(ec);
  rng_ = faults.seed;
}

EndpointCore::~EndpointCore() = default;

void EndpointCore::start() {
  asio::error_code ec;
  socket_.non_blocking(true, ec);
  // Bulk transfers on loopback overrun the default buffers; larger ones
  // avoid needless drops. Failure only costs speed.
  socket_.set_option(asio::socket_base::receive_buffer_size(4 << 20), ec);
  socket_.set_option(asio::socket_base::send_buffer_size(4 << 20), ec);
  batch_ = std::make_unique<UdpBatchSocket>(socket_.native_handle());
  // asio sets its timer descriptor again whenever a new wait is the earliest
  // it holds. Stream and connection signals wait at the far end of time, so
  // with no other wait queued (a connection timer being moved) each of them
  // would; this wait, just before them, never lets one be the earliest.
  backstop_.expires_at(asio::steady_timer::time_point::max() - std::chrono::hours(24));
  backstop_.async_wait([](const asio::error_code&) {});
  asio::co_spawn(io_, recv_loop(shared_from_this()), asio::detached);
}

bool EndpointCore::fault_drop(std::uint32_t per_mille) {
  if (per_mille == 0) return false;
  // xorshift64*: reproducible loss patterns from the configured seed.
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const std::uint64_t r = rng_ * 0x2545F4914F6CDD1Dull;
  return (r >> 33) % 1000 < per_mille;
}

void EndpointCore::send(std::span<const std::uint8_t> packet, const udp::endpoint& to) {
  const std::span<const std::uint8_t> one[] = {packet};
  send_batch(one, to);
}

void EndpointCore::send_batch(std::span<const std::span<const std::uint8_t>> packets, const udp::endpoint& to) {
  if (shut_ || !batch_ || packets.empty()) return;
  if (faults.silent || faults.tx_loss_per_mille > 0) {
    kept_.clear();
    for (const auto& p : packets) {
      if (faults.silent || fault_drop(faults.tx_loss_per_mille)) {
        ++stats.datagrams_dropped;
      } else {
        kept_.push_back(p);
      }
    }
    packets = kept_;
    if (packets.empty()) return;
  }
  // A full socket buffer is treated as loss; recovery resends.
  const SendOutcome out = batch_->send(packets, to.data(), to.size());
  stats.datagrams_sent += out.sent;
  stats.datagrams_dropped += out.dropped;
  stats.send_calls += out.calls;
}

asio::awaitable<void> EndpointCore::recv_loop(std::shared_ptr<EndpointCore> self) {
  (void)self;  // keeps the endpoint alive while the loop runs
  bool queued = false;
  while (!shut_) {
    asio::error_code ec;
    if (queued) {
      // The last wake stopped at its budget with datagrams still queued; the
      // socket will not signal again for those, so read on after letting
      // other work run.
      co_await asio::post(io_, asio::use_awaitable);
    } else {
      co_await socket_.async_wait(udp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec || shut_) break;
    std::set<std::shared_ptr<ConnectionCore>> touched;
    std::size_t taken = 0;
    queued = false;
    WakeScope scope(io_);
    in_batch_ = true;
    // A batch that comes back short means the queue was empty at that
    // moment; any later datagram wakes the wait again, so no further read
    // is needed to find that out.
    while (!shut_) {
      const auto got = batch_->receive();
      ++stats.receive_calls;
      for (const auto& d : got.datagrams) {
        if (shut_) break;
        ++stats.datagrams_received;
        if (faults.silent || fault_drop(faults.rx_loss_per_mille)) {
          ++stats.datagrams_dropped;
          continue;
        }
        udp::endpoint from;
        if (d.from_len > from.capacity()) continue;
        std::memcpy(from.data(), d.from, d.from_len);
        from.resize(d.from_len);
        dispatch(d.data, from, touched);
      }
      taken += got.datagrams.size();
      if (!got.more) break;
      if (taken >= max_datagrams_per_wake) {
        queued = true;
        break;
      }
    }
    // Flushed after the readers woken by these datagrams have run, so an
    // acknowledgement leaves in the same packets as their answer.
    for (const auto& conn : touched) conn->schedule_flush();
    touched.clear();
    finish_batch(scope);
  }
}

void EndpointCore::finish_batch(WakeScope& scope) {
  // Readers run first, then the flushes that carry their answers; a flush
  // can wake writers, whose data goes out on the next turn. Bounded: what
  // is still due after the last turn goes through the queue.
  constexpr int max_turns = 8;
  for (int turn = 0; turn < max_turns; ++turn) {
    scope.drain();
    if (deferred_flushes_.empty()) break;
    auto due = std::move(deferred_flushes_);
    deferred_flushes_.clear();
    for (const auto& conn : due) conn->run_scheduled_flush();
  }
  in_batch_ = false;
  auto due = std::move(deferred_flushes_);
  deferred_flushes_.clear();
  for (const auto& conn : due) conn->post_scheduled_flush();
}

bool EndpointCore::defer_flush(const std::shared_ptr<ConnectionCore>& conn) {
  if (!in_batch_ || shut_) return false;
  deferred_flushes_.push_back(conn);
  return true;
}

void EndpointCore::dispatch(std::span<const std::uint8_t> data, const udp::endpoint& from,
                            std::set<std::shared_ptr<ConnectionCore>>& touched) {
  ngtcp2_version_cid vc;
  if (ngtcp2_pkt_decode_version_cid(&vc, data.data(), data.size(), cid_len) != 0) return;
  const auto it = by_cid_.find(cid_key(vc.dcid, vc.dcidlen));
  if (it != by_cid_.end()) {
    auto conn = it->second;
    touched.insert(conn);
    conn->on_datagram(data, from);
    return;
  }
  if (!server_config || connections_.size() >= max_server_connections) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, data.data(), data.size()) != 0) return;
  auto conn =
      std::make_shared<ConnectionCore>(shared_from_this(), true, server_config->credentials, server_config->transport);
  if (conn->start_server(hd, from)) {
    conn->terminate(QuicError{QuicErrorKind::Config});
    return;
  }
  connections_.insert(conn);
  touched.insert(conn);
  conn->on_datagram(data, from);
}

void EndpointCore::register_cid(const std::string& cid, const std::shared_ptr<ConnectionCore>& conn) {
  by_cid_[cid] = conn;
  connections_.insert(conn);
}

void EndpointCore::unregister_cid(const std::string& cid) { by_cid_.erase(cid); }

void EndpointCore::forget(ConnectionCore* conn) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() == conn) {
      connections_.erase(it);
      return;
    }
  }
}

void EndpointCore::connection_ready(const std::shared_ptr<ConnectionCore>& conn) {
  accepted.push_back(conn);
  accept_signal.notify();
}

void EndpointCore::close_all(std::uint64_t code, std::string_view reason) {
  const auto conns = connections_;
  for (const auto& c : conns) c->close(code, reason);
}

void EndpointCore::shutdown() {
  if (shut_) return;
  const auto conns = connections_;
  for (const auto& c : conns) c->terminate(QuicError{QuicErrorKind::EndpointClosed});
  shut_ = true;
  backstop_.cancel();
  by_cid_.clear();
  connections_.clear();
  accepted.clear();
  accept_signal.notify();
  asio::error_code ec;
  socket_.close(ec);
}

}  // namespace tavu::net::detail
