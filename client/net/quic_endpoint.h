#pragma once
// One UDP socket and the QUIC connections on it: receives datagrams and
// routes them by connection id, accepts new connections in the server role,
// sends for its connections, and injects network faults for tests. Runs on
// one io_context thread; the handles in quic_transport.h are its users.
#include <ngtcp2/ngtcp2.h>

#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/net/quic_clock.h"
#include "client/net/quic_config.h"
#include "client/net/quic_signal.h"
#include "client/net/udp_batch.h"

namespace tavu::net {

// Injected network faults of one endpoint (tests and soak runs only).
struct EndpointFaults {
  std::uint32_t rx_loss_per_mille = 0;  // received datagrams dropped, of 1000
  std::uint32_t tx_loss_per_mille = 0;  // sent datagrams dropped, of 1000
  bool silent = false;                  // drop everything in both directions
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
};

struct EndpointStats {
  std::uint64_t datagrams_sent = 0;
  std::uint64_t datagrams_received = 0;
  std::uint64_t datagrams_dropped = 0;  // by injected faults or a full socket buffer
  std::uint64_t send_calls = 0;         // system calls that sent datagrams
  std::uint64_t receive_calls = 0;      // system calls that looked for datagrams
};

namespace detail {

class ConnectionCore;

// The key under which a connection id is registered.
inline std::string cid_key(const std::uint8_t* data, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(data), len);
}

class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
 public:
  EndpointCore(asio::io_context& io, asio::ip::udp::socket socket, std::shared_ptr<QuicClock> clock);
  ~EndpointCore();

  void start();
  void shutdown();
  void close_all(std::uint64_t code, std::string_view reason);
  void send(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to);
  // Sends the packets in order, in as few system calls as the kernel allows.
  void send_batch(std::span<const std::span<const std::uint8_t>> packets, const asio::ip::udp::endpoint& to);
  void register_cid(const std::string& cid, const std::shared_ptr<ConnectionCore>& conn);
  void unregister_cid(const std::string& cid);
  void forget(ConnectionCore* conn);
  void connection_ready(const std::shared_ptr<ConnectionCore>& conn);
  // While a batch of received datagrams is being handled, a connection's
  // flush waits for the batch's end, after the readers it woke have run,
  // and happens there rather than through the queue. False outside a batch.
  bool defer_flush(const std::shared_ptr<ConnectionCore>& conn);

  asio::io_context& io() { return io_; }
  const std::shared_ptr<QuicClock>& clock() const { return clock_; }
  const asio::ip::udp::endpoint& local() const { return local_; }
  bool is_shut() const { return shut_; }

  std::optional<QuicClientConfig> client_config;
  std::optional<QuicServerConfig> server_config;
  EndpointFaults faults;
  EndpointStats stats;
  std::deque<std::shared_ptr<ConnectionCore>> accepted;
  Signal accept_signal;

  static constexpr std::size_t cid_len = 16;

 private:
  asio::awaitable<void> recv_loop(std::shared_ptr<EndpointCore> self);
  void dispatch(std::span<const std::uint8_t> data, const asio::ip::udp::endpoint& from,
                std::set<std::shared_ptr<ConnectionCore>>& touched);
  bool fault_drop(std::uint32_t per_mille);
  void finish_batch(WakeScope& scope);

  asio::io_context& io_;
  asio::ip::udp::socket socket_;
  asio::steady_timer backstop_;
  std::shared_ptr<QuicClock> clock_;
  asio::ip::udp::endpoint local_;
  std::unique_ptr<UdpBatchSocket> batch_;
  std::vector<std::span<const std::uint8_t>> kept_;  // packets that survive injected loss
  std::unordered_map<std::string, std::shared_ptr<ConnectionCore>> by_cid_;
  std::set<std::shared_ptr<ConnectionCore>> connections_;
  bool in_batch_ = false;
  std::vector<std::shared_ptr<ConnectionCore>> deferred_flushes_;
  bool shut_ = false;
  std::uint64_t rng_ = 0;
};

}  // namespace detail
}  // namespace tavu::net
