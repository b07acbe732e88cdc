#pragma once
// One QUIC connection in client or server role: drives the library's
// connection object with the datagrams its endpoint hands over, writes
// packets from the streams' send buffers, and keeps the library's timer on
// the endpoint's clock. Runs on its endpoint's io_context thread only; the
// handles in quic_transport.h are its users.
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <asio.hpp>  // the socket address types on every system
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/net/quic_clock.h"
#include "client/net/quic_config.h"
#include "client/net/quic_error.h"
#include "client/net/quic_signal.h"
#include "client/net/quic_stream.h"
#include "client/net/quic_tls.h"

namespace tavu::net::detail {

class EndpointCore;

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  enum class Phase { Handshaking, Established, Closing, Ended };

  ConnectionCore(std::shared_ptr<EndpointCore> endpoint, bool server, std::shared_ptr<TlsCredentials> credentials,
                 TransportSettings transport);
  ~ConnectionCore();
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  std::optional<QuicError> start_client(const asio::ip::udp::endpoint& remote, const std::string& server_name);
  std::optional<QuicError> start_server(const ngtcp2_pkt_hd& hd, const asio::ip::udp::endpoint& remote);

  void on_datagram(std::span<const std::uint8_t> data, const asio::ip::udp::endpoint& from);
  void flush();
  // Flushes soon: at the end of the endpoint's receive batch when one is
  // running, otherwise through the queue, so writes of one handler share
  // packets. Several calls before the flush make one.
  void schedule_flush();
  // The endpoint runs or queues a flush that `schedule_flush` left to it.
  void run_scheduled_flush();
  void post_scheduled_flush();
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
  int on_recv_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data, std::size_t len);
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
  std::uint64_t now() const;
  void fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params) const;
  std::optional<QuicError> attach_tls(std::optional<QuicError> started);
  void begin(const ngtcp2_cid& scid);
  ngtcp2_path path();
  void handle_library_error(int rv);
  void send_close_packet(const ngtcp2_connection_close_error& ccerr);
  void send_pending();
  void arm_timer();
  void on_timer();
  asio::awaitable<void> timer_loop(std::shared_ptr<ConnectionCore> self);
  StreamCore* stream(std::int64_t id);
  void notify_all();

  std::shared_ptr<EndpointCore> endpoint_;
  bool server_;
  std::shared_ptr<TlsCredentials> credentials_;
  TransportSettings transport_;
  std::shared_ptr<QuicClock> clock_;
  ngtcp2_conn* conn_ = nullptr;
  TlsSession tls_;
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
  std::unique_ptr<QuicTimer> timer_;
  bool flush_scheduled_ = false;
  bool timer_running_ = false;
  bool expiring_now_ = false;  // arm_timer is handling a due expiry itself
  std::vector<std::uint8_t> close_packet_;
  int close_resends_ = 0;
  std::vector<std::string> cids_;  // registered with the endpoint
  std::vector<std::uint8_t> tx_buf_;
  std::vector<std::span<const std::uint8_t>> pending_;  // packets of this flush, in tx_buf_
  std::size_t rr_next_ = 0;                             // round-robin position among sending streams
};

}  // namespace tavu::net::detail
