#pragma once
// Inner state of the QUIC transport: endpoint, connection and stream cores.
// Everything here runs on one io_context thread; the public handles in
// quic_transport.h are the only users.
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/net/quic_config.h"
#include "client/net/quic_error.h"

typedef struct gnutls_session_int* gnutls_session_t;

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
};

namespace detail {

// A one-shot wake-up for coroutines waiting on state in this thread: waiters
// re-check their condition after every notify.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex)
      : timer_(ex, asio::steady_timer::time_point::max()) {}
  asio::awaitable<void> wait() {
    asio::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  void notify() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

class ConnectionCore;

struct StreamCore {
  StreamCore(std::int64_t id_, const asio::any_io_executor& ex) : id(id_), signal(ex) {}
  static constexpr std::size_t chunk_capacity = 16 * 1024;
  std::int64_t id;
  Signal signal;

  // Send side. Bytes stay in `chunks` until the peer acknowledges them;
  // chunk storage never moves, so the library can point into it.
  std::deque<std::vector<std::uint8_t>> chunks;
  std::uint64_t base = 0;    // stream offset of chunks.front()[0]
  std::uint64_t unsent = 0;  // first offset not yet handed to the library
  std::uint64_t end = 0;     // offset after the last written byte
  std::uint64_t acked = 0;   // every byte below is acknowledged
  bool fin_requested = false;
  bool fin_sent = false;
  bool send_reset = false;    // reset locally
  bool blocked = false;       // stream flow-control limit reached
  std::optional<std::uint64_t> stopped_code;  // peer's STOP_SENDING
  bool closed = false;        // the library forgot the stream

  // Receive side. The peer cannot send past the credit we grant, so the
  // buffer stays within the receive window.
  std::vector<std::uint8_t> rbuf;
  std::size_t rpos = 0;
  bool fin_received = false;
  std::optional<std::uint64_t> reset_code;
  bool read_stopped = false;

  std::size_t buffered_recv() const { return rbuf.size() - rpos; }
  bool wants_send() const {
    return !send_reset && !closed && !blocked && !stopped_code &&
           (unsent < end || (fin_requested && !fin_sent));
  }
};

class EndpointCore;

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  enum class Phase { Handshaking, Established, Closing, Ended };

  ConnectionCore(std::shared_ptr<EndpointCore> endpoint, bool server,
                 std::shared_ptr<TlsCredentials> credentials, TransportSettings transport);
  ~ConnectionCore();
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  std::optional<QuicError> start_client(const asio::ip::udp::endpoint& remote,
                                        const std::string& server_name);
  std::optional<QuicError> start_server(const ngtcp2_pkt_hd& hd,
                                        const asio::ip::udp::endpoint& remote);

  void on_datagram(std::span<const std::uint8_t> data, const asio::ip::udp::endpoint& from);
  void flush();
  void schedule_flush();
  void close(std::uint64_t code, std::string_view reason);
  void terminate(QuicError error);

  // Stream operations used by the handles.
  std::expected<std::shared_ptr<StreamCore>, QuicError> try_open_uni();
  std::shared_ptr<StreamCore> take_incoming();
  void consumed(StreamCore& s, std::size_t n);
  void stop_reading(StreamCore& s, std::uint64_t code);
  void reset_sending(StreamCore& s, std::uint64_t code);

  Phase phase() const { return phase_; }
  bool ended() const { return phase_ == Phase::Closing || phase_ == Phase::Ended; }
  const std::optional<QuicError>& error() const { return error_; }
  const asio::ip::udp::endpoint& remote() const { return remote_; }
  const TransportSettings& transport() const { return transport_; }
  std::chrono::nanoseconds smoothed_rtt() const;
  std::optional<std::string> requested_server_name() const;
  Signal& state_signal() { return state_signal_; }
  EndpointCore& endpoint() { return *endpoint_; }

  // Library callbacks.
  int on_handshake_completed();
  int on_recv_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data,
                          std::size_t len);
  int on_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len);
  int on_stream_open(std::int64_t id);
  int on_stream_close(std::int64_t id, std::optional<std::uint64_t> code);
  int on_stream_reset(std::int64_t id, std::uint64_t code);
  int on_extend_max_stream_data(std::int64_t id);
  int on_extend_max_local_uni();
  int on_new_connection_id(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len);
  int on_remove_connection_id(const ngtcp2_cid* cid);

  ngtcp2_conn* conn() const { return conn_; }

 private:
  std::optional<QuicError> setup_tls(bool server, const std::string& server_name);
  void fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params) const;
  ngtcp2_path path();
  void handle_library_error(int rv);
  void send_close_packet(const ngtcp2_connection_close_error& ccerr);
  void arm_timer();
  void on_timer();
  asio::awaitable<void> timer_loop(std::shared_ptr<ConnectionCore> self);
  StreamCore* stream(std::int64_t id);
  void notify_all();
  std::string tls_failure_text() const;

  std::shared_ptr<EndpointCore> endpoint_;
  bool server_;
  std::shared_ptr<TlsCredentials> credentials_;
  TransportSettings transport_;
  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t tls_ = nullptr;
  ngtcp2_crypto_conn_ref ref_{};
  asio::ip::udp::endpoint remote_;
  std::string server_name_;  // the TLS verifier keeps a pointer to it
  sockaddr_storage local_sa_{};
  socklen_t local_len_ = 0;
  sockaddr_storage remote_sa_{};
  socklen_t remote_len_ = 0;
  Phase phase_ = Phase::Handshaking;
  std::optional<QuicError> error_;
  std::map<std::int64_t, std::shared_ptr<StreamCore>> streams_;
  std::deque<std::shared_ptr<StreamCore>> incoming_;
  Signal state_signal_;
  asio::steady_timer timer_;
  bool flush_scheduled_ = false;
  bool timer_running_ = false;
  std::vector<std::uint8_t> close_packet_;
  int close_resends_ = 0;
  std::vector<std::string> cids_;  // registered with the endpoint
  std::vector<std::uint8_t> tx_buf_;
  std::size_t rr_next_ = 0;  // round-robin position among sending streams
};

class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
 public:
  EndpointCore(asio::io_context& io, asio::ip::udp::socket socket);
  ~EndpointCore();

  void start();
  void shutdown();
  void close_all(std::uint64_t code, std::string_view reason);
  void send(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to);
  void register_cid(const std::string& cid, const std::shared_ptr<ConnectionCore>& conn);
  void unregister_cid(const std::string& cid);
  void forget(ConnectionCore* conn);
  void connection_ready(const std::shared_ptr<ConnectionCore>& conn);

  asio::io_context& io() { return io_; }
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

  asio::io_context& io_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint local_;
  std::unordered_map<std::string, std::shared_ptr<ConnectionCore>> by_cid_;
  std::set<std::shared_ptr<ConnectionCore>> connections_;
  bool shut_ = false;
  std::uint64_t rng_ = 0;
};

}  // namespace detail
}  // namespace tavu::net
