/*
 * Connects ngtcp2's callback-driven connection object to an asio endpoint. Datagrams go into the
 * library, whose callbacks fill stream buffers and raise signals; flush gathers stream data into
 * packets, sends them in batches and sets the timer from the library's next expiry. start_client
 * or start_server has to succeed first, because they create conn_. The phase only moves forward:
 * close enters Closing, where the close packet can be repeated, and terminate enters Ended and
 * detaches the connection from its endpoint.
 */
#include "client/net/quic_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "client/net/quic_endpoint.h"
#include "client/platform/random.h"

namespace tavu::net::detail {
namespace {

using udp = asio::ip::udp;

// Upper bound on one burst, and so on how far tx_buf_ can grow: at most 64 times the current
// packet size.
constexpr std::size_t max_packets_per_flush = 64;
// Counts repeats only, so the peer is sent at most nine copies of a close, the first one included.
constexpr int max_close_resends = 8;
constexpr std::size_t max_close_reason = 1024;
constexpr std::size_t max_gather = 16;
// The largest UDP payload there is.
constexpr std::size_t max_datagram = 65527;

// A negative duration becomes 0. A plain cast would wrap it: -1 ns would turn into about 584
// years.
std::uint64_t to_ns(std::chrono::nanoseconds d) { return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count()); }

bool random_bytes(std::uint8_t* out, std::size_t len) { return platform::fill_random({out, len}).has_value(); }

ConnectionCore* self_of(void* user_data) { return static_cast<ConnectionCore*>(user_data); }

// The library gives this callback no way to report failure, so it has to fill the buffer whatever
// happens.
void cb_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
  if (!random_bytes(dest, len)) {
    // Only non-secret choices (padding, packet number skips) use this.
    std::random_device rd;
    for (std::size_t i = 0; i < len; ++i) dest[i] = static_cast<std::uint8_t>(rd());
  }
}

int cb_handshake_completed(ngtcp2_conn*, void* ud) { return self_of(ud)->on_handshake_completed(); }
int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                        std::size_t len, void* ud, void*) {
  return self_of(ud)->on_recv_stream_data(flags, id, data, len);
}
int cb_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len, void* ud, void*) {
  return self_of(ud)->on_acked(id, offset, len);
}
int cb_stream_open(ngtcp2_conn*, std::int64_t id, void* ud) { return self_of(ud)->on_stream_open(id); }
int cb_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* ud, void*) {
  // The code argument has a meaning only when the flag is set. Passing nullopt otherwise keeps a
  // plain close distinct from a close with application code 0.
  const bool has_code = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) != 0;
  return self_of(ud)->on_stream_close(id, has_code ? std::optional<std::uint64_t>(code) : std::nullopt);
}
int cb_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* ud, void*) {
  return self_of(ud)->on_stream_reset(id, code);
}
int cb_extend_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* ud, void*) {
  return self_of(ud)->on_extend_max_stream_data(id);
}
int cb_extend_local_uni(ngtcp2_conn*, std::uint64_t, void* ud) { return self_of(ud)->on_extend_max_local_uni(); }
int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* ud) {
  return self_of(ud)->on_new_connection_id(cid, token, len);
}
int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) { return self_of(ud)->on_remove_connection_id(cid); }

// The crypto helpers start from the TLS session and use this to find the connection. It reads
// conn_ at call time, so ref_ stays valid as long as the ConnectionCore does.
ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<ConnectionCore*>(ref->user_data)->conn(); }

// Builds the table for one role. The ngtcp2_crypto entries handle keys and handshake bytes, while
// the cb_ entries forward to the ConnectionCore passed as user data. Entries not set here stay
// null, which the library treats as not provided.
ngtcp2_callbacks make_callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = cb_rand;
  cb.handshake_completed = cb_handshake_completed;
  cb.recv_stream_data = cb_recv_stream_data;
  cb.acked_stream_data_offset = cb_acked;
  cb.stream_open = cb_stream_open;
  cb.stream_close = cb_stream_close;
  cb.stream_reset = cb_stream_reset;
  cb.extend_max_stream_data = cb_extend_stream_data;
  cb.extend_max_local_streams_uni = cb_extend_local_uni;
  cb.get_new_connection_id = cb_new_cid;
  cb.remove_connection_id = cb_remove_cid;
  return cb;
}

// Returns false, leaving cid untouched, when len exceeds the library's maximum id length or no
// random bytes are available.
bool random_cid(ngtcp2_cid& cid, std::size_t len) {
  std::uint8_t bytes[NGTCP2_MAX_CIDLEN];
  if (len > sizeof bytes || !random_bytes(bytes, len)) return false;
  ngtcp2_cid_init(&cid, bytes, len);
  return true;
}

void to_sockaddr(const udp::endpoint& ep, sockaddr_storage& sa, socklen_t& len) {
  std::memset(&sa, 0, sizeof sa);
  // The length must be the real size for the address family, not that of sockaddr_storage, because
  // the library and the endpoint conversion in flush both rely on it.
  len = static_cast<socklen_t>(ep.size());
  std::memcpy(&sa, ep.data(), ep.size());
}

}  // namespace

// Members are initialised in declaration order, and endpoint_ is declared before clock_,
// state_signal_ and timer_. They must read endpoint_, not the parameter, which has been moved from
// by then.
ConnectionCore::ConnectionCore(std::shared_ptr<EndpointCore> endpoint, bool server,
                               std::shared_ptr<TlsCredentials> credentials, TransportSettings transport)
    : endpoint_(std::move(endpoint)),
      server_(server),
      credentials_(std::move(credentials)),
      transport_(transport),
      clock_(endpoint_->clock()),
      state_signal_(endpoint_->io().get_executor()),
      timer_(clock_->make_timer(endpoint_->io().get_executor())),
      tx_buf_(65536) {}

// The TLS session goes after the connection: the library's connection
// object points at it.
ConnectionCore::~ConnectionCore() {
  // Null when a start method failed before the library object existed, or was never called.
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
}

// Every timestamp given to the library comes from this one clock, which must not run backwards;
// expiries it returns are on the same scale and can be compared with clock_ directly.
std::uint64_t ConnectionCore::now() const { return to_ns(clock_->now()); }

// The result points into local_sa_ and remote_sa_ rather than copying them, so it must not outlive
// this object.
ngtcp2_path ConnectionCore::path() {
  return ngtcp2_path{{reinterpret_cast<ngtcp2_sockaddr*>(&local_sa_), local_len_},
                     {reinterpret_cast<ngtcp2_sockaddr*>(&remote_sa_), remote_len_},
                     nullptr};
}

void ConnectionCore::fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params) const {
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();
  settings.handshake_timeout = to_ns(transport_.handshake_timeout);
  // Every ack-eliciting packet is acknowledged in the next flush, which
  // follows its readers' answers within the same wake: the acknowledgement
  // rides with the answer. Waiting for a second packet instead arms a delay
  // of an eighth of the round trip, which on a short path runs out first
  // and costs a packet and a system call of its own.
  settings.ack_thresh = 1;
  ngtcp2_transport_params_default(&params);
  // The peer may open no bidirectional streams; every stream this class handles is unidirectional.
  params.initial_max_streams_bidi = 0;
  params.initial_max_streams_uni = transport_.max_incoming_uni_streams;
  params.initial_max_stream_data_uni = transport_.stream_receive_window;
  // This window is shared by all streams. Bytes that are received but never credited back shrink
  // it for good, which is why every path that discards data also extends the connection offset.
  params.initial_max_data = transport_.connection_receive_window;
  params.max_idle_timeout = to_ns(transport_.max_idle_timeout);
}

// Takes the outcome of starting the TLS session, so the session already exists when its handle is
// passed on. The handle has to be set before the first packet is read or written.
std::optional<QuicError> ConnectionCore::attach_tls(std::optional<QuicError> started) {
  if (started) return started;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.native());
  return std::nullopt;
}

// Registers the connection under its first id and starts its timer.
void ConnectionCore::begin(const ngtcp2_cid& scid) {
  ngtcp2_conn_set_keep_alive_timeout(conn_, to_ns(transport_.keep_alive_interval));
  cids_.push_back(cid_key(scid.data, scid.datalen));
  endpoint_->register_cid(cids_.back(), shared_from_this());
  timer_running_ = true;
  // The coroutine holds a reference, so the connection stays alive until terminate ends the loop,
  // even if all handles are gone.
  asio::co_spawn(endpoint_->io(), timer_loop(shared_from_this()), asio::detached);
}

std::optional<QuicError> ConnectionCore::start_client(const udp::endpoint& remote, const std::string& server_name) {
  // An empty name would make the verifier skip the name check entirely.
  if (server_name.empty()) return QuicError{QuicErrorKind::Config, 0, "server name is empty"};
  if (server_name.find('\0') != std::string::npos) {
    return QuicError{QuicErrorKind::Config, 0, "server name contains a NUL byte"};
  }
  // Packets leave through the endpoint's own socket, so an IPv6 server cannot be reached from an
  // IPv4 endpoint.
  if (remote.protocol() != endpoint_->local().protocol()) {
    return QuicError{QuicErrorKind::Config, 0, "server address family differs from the endpoint's"};
  }
  remote_ = remote;
  server_name_ = server_name;
  to_sockaddr(endpoint_->local(), local_sa_, local_len_);
  to_sockaddr(remote, remote_sa_, remote_len_);
  ngtcp2_cid dcid, scid;
  // The first destination id is a throwaway that the server replaces; QUIC requires at least 8
  // unpredictable bytes. Our own id has the endpoint's fixed length because short-header packets
  // do not state the length of the id they carry.
  if (!random_cid(dcid, 18) || !random_cid(scid, EndpointCore::cid_len)) {
    return QuicError{QuicErrorKind::Config, 0, "no random bytes for connection ids"};
  }
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(settings, params);
  const auto callbacks = make_callbacks(false);
  const auto p = path();
  if (int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &p, NGTCP2_PROTO_VER_V1, &callbacks, &settings, &params,
                                      nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    return QuicError{QuicErrorKind::Config, 0, ngtcp2_strerror(rv)};
  }
  // Filled in before the TLS session starts, since the session is given a pointer to it.
  ref_.get_conn = get_conn;
  ref_.user_data = this;
  if (auto err = attach_tls(tls_.start_client(*credentials_, server_name_, transport_.alpn, &ref_))) { return err; }
  begin(scid);
  // Sends the first handshake packet. The id is registered by now, so the reply can be routed
  // here.
  flush();
  return std::nullopt;
}

// Creates the connection from the header of a client's first packet. It neither reads that packet
// nor flushes: the datagram still has to go through on_datagram before there is anything to
// answer.
std::optional<QuicError> ConnectionCore::start_server(const ngtcp2_pkt_hd& hd, const udp::endpoint& remote) {
  remote_ = remote;
  to_sockaddr(endpoint_->local(), local_sa_, local_len_);
  to_sockaddr(remote, remote_sa_, remote_len_);
  ngtcp2_cid scid;
  if (!random_cid(scid, EndpointCore::cid_len)) {
    return QuicError{QuicErrorKind::Config, 0, "no random bytes for connection ids"};
  }
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(settings, params);
  // The client checks this echoed id against the one it sent, and fails the handshake if they
  // differ.
  params.original_dcid = hd.dcid;
  params.stateless_reset_token_present = 1;
  if (!random_bytes(params.stateless_reset_token, sizeof params.stateless_reset_token)) {
    return QuicError{QuicErrorKind::Config, 0, "no random bytes for reset token"};
  }
  const auto callbacks = make_callbacks(true);
  const auto p = path();
  // The client's source id becomes the destination id of our packets, and scid is the id we ask it
  // to use from now on.
  if (int rv = ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &p, hd.version, &callbacks, &settings, &params, nullptr,
                                      this);
      rv != 0) {
    conn_ = nullptr;
    return QuicError{QuicErrorKind::Config, 0, ngtcp2_strerror(rv)};
  }
  ref_.get_conn = get_conn;
  ref_.user_data = this;
  if (auto err = attach_tls(tls_.start_server(*credentials_, &ref_))) return err;
  begin(scid);
  // Until the client learns our id it addresses us by the one it chose.
  cids_.push_back(cid_key(hd.dcid.data, hd.dcid.datalen));
  endpoint_->register_cid(cids_.back(), shared_from_this());
  return std::nullopt;
}

std::chrono::nanoseconds ConnectionCore::smoothed_rtt() const {
  // Reports zero, not an error, before a start method has created the connection.
  if (conn_ == nullptr) return {};
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(stat.smoothed_rtt));
}

std::optional<std::string> ConnectionCore::requested_server_name() const {
  if (!server_) return std::nullopt;
  return tls_.requested_server_name();
}

StreamCore* ConnectionCore::stream(std::int64_t id) {
  const auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
}

// Wakes every waiter so it can look at the phase again. incoming_ is walked as well because a
// stream that closed before being accepted is no longer in streams_ but still sits in that queue.
void ConnectionCore::notify_all() {
  state_signal_.notify();
  for (auto& [id, s] : streams_) s->signal.notify();
  for (auto& s : incoming_) s->signal.notify();
}

// Sends the packets this flush wrote so far, all in one go.
void ConnectionCore::send_pending() {
  if (pending_.empty()) return;
  // The whole batch goes to one address, so flush has to call this before it changes remote_.
  endpoint_->send_batch(pending_, remote_);
  pending_.clear();
}

void ConnectionCore::send_close_packet(const ngtcp2_connection_close_error& ccerr) {
  if (conn_ == nullptr) return;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  // Writes at the start of tx_buf_, so packets still in pending_ must have been sent before this
  // is called.
  const auto n =
      ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, tx_buf_.data(), tx_buf_.size(), &ccerr, now());
  if (n > 0) {
    // Kept so that on_datagram can repeat it. If the library produced nothing, close_packet_ stays
    // empty and nothing is repeated.
    close_packet_.assign(tx_buf_.data(), tx_buf_.data() + n);
    endpoint_->send(close_packet_, remote_);
  }
}

// Maps a library result to the error that users see and ends the connection. A close packet is
// sent only for failures found on this side; after a close from the peer, a timeout or a drop, the
// connection ends silently. The local reference keeps the object alive while terminate detaches
// it.
void ConnectionCore::handle_library_error(int rv) {
  const auto self = shared_from_this();
  ngtcp2_connection_close_error ccerr;
  switch (rv) {
    case NGTCP2_ERR_DRAINING: {
      ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
      QuicError e;
      e.kind = ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? QuicErrorKind::ApplicationClosed
                                                                                 : QuicErrorKind::TransportClosed;
      e.code = ccerr.error_code;
      if (ccerr.reason != nullptr) { e.detail.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen); }
      terminate(std::move(e));
      return;
    }
    case NGTCP2_ERR_CRYPTO: {
      std::string text = tls_.failure_text(conn_);
      ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
      send_close_packet(ccerr);
      terminate(QuicError{QuicErrorKind::Tls, 0, std::move(text)});
      return;
    }
    case NGTCP2_ERR_IDLE_CLOSE: terminate(QuicError{QuicErrorKind::IdleTimeout}); return;
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT: terminate(QuicError{QuicErrorKind::HandshakeTimeout}); return;
    case NGTCP2_ERR_DROP_CONN: terminate(QuicError{QuicErrorKind::Protocol, 0, ngtcp2_strerror(rv)}); return;
    default:
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
      send_close_packet(ccerr);
      terminate(QuicError{QuicErrorKind::Protocol, 0, ngtcp2_strerror(rv)});
      return;
  }
}

// Only feeds the library; answers leave with a later flush. Stream data, acknowledgements and
// resets reach the streams through callbacks that run inside the read call.
void ConnectionCore::on_datagram(std::span<const std::uint8_t> data, const udp::endpoint& from) {
  if (phase_ == Phase::Ended) return;
  if (phase_ == Phase::Closing) {
    // The peer has not seen our close yet: repeat it, a bounded number of times.
    if (!close_packet_.empty() && close_resends_ < max_close_resends) {
      ++close_resends_;
      endpoint_->send(close_packet_, remote_);
    }
    return;
  }
  sockaddr_storage from_sa;
  socklen_t from_len = 0;
  to_sockaddr(from, from_sa, from_len);
  // The sender's address is passed as it arrived, so the library can notice that the peer moved
  // and validate the new path. remote_ does not change here, but in flush once the library writes
  // to the new address.
  ngtcp2_path p{{reinterpret_cast<ngtcp2_sockaddr*>(&local_sa_), local_len_},
                {reinterpret_cast<ngtcp2_sockaddr*>(&from_sa), from_len},
                nullptr};
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &p, &pi, data.data(), data.size(), now());
  if (rv != 0) handle_library_error(rv);
}

void ConnectionCore::schedule_flush() {
  // One pending flush is enough for any number of callers. A connection that is closing writes no
  // more stream data.
  if (flush_scheduled_ || ended()) return;
  flush_scheduled_ = true;
  if (endpoint_->defer_flush(shared_from_this())) return;
  post_scheduled_flush();
}

void ConnectionCore::run_scheduled_flush() {
  // Cleared before the flush, so a request made while it runs schedules another one instead of
  // being lost.
  flush_scheduled_ = false;
  flush();
}

void ConnectionCore::post_scheduled_flush() {
  asio::post(endpoint_->io(), [self = shared_from_this()] { self->run_scheduled_flush(); });
}

// Fills packets from the streams in round-robin order until the library has nothing more to write
// or the burst limit is reached, then sends them and sets the timer. Does nothing once the
// connection is closing or the endpoint is shut.
void ConnectionCore::flush() {
  if (conn_ == nullptr || ended() || endpoint_->is_shut()) return;
  const auto self = shared_from_this();
  const ngtcp2_tstamp ts = now();
  const std::size_t max_udp = std::min(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), max_datagram);
  const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  // For example, a quantum of 14520 bytes with 1452-byte packets allows 10 packets. The result is
  // at least 1, so a small quantum cannot stall sending.
  const std::size_t max_pkts =
      std::clamp<std::size_t>(quantum / std::max<std::size_t>(max_udp, 1), 1, max_packets_per_flush);
  // Every packet of the flush gets its own slot, so they leave together.
  if (tx_buf_.size() < max_pkts * max_udp) tx_buf_.resize(max_pkts * max_udp);
  pending_.clear();
  std::size_t used = 0;

  std::vector<StreamCore*> ready;
  for (auto& [id, s] : streams_) {
    if (s->wants_send()) ready.push_back(s.get());
  }
  std::size_t idx = ready.empty() ? 0 : rr_next_ % ready.size();
  std::size_t pkts = 0;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);

  // Each turn sends a packet, consumes stream data or drops a stream from
  // `ready`, so the loop is bounded; the cap is a guard against library bugs.
  for (int turn = 0; turn < 4096; ++turn) {
    StreamCore* s = nullptr;
    while (!ready.empty()) {
      // Erasing the last entry leaves idx one past the end; this wraps it to the front.
      idx %= ready.size();
      if (ready[idx]->wants_send()) {
        s = ready[idx];
        break;
      }
      ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(idx));
    }
    ngtcp2_vec vec[max_gather];
    std::size_t nvec = 0;
    std::uint64_t total = 0;
    // Asks the library to keep a partly filled packet open, so that data from several streams can
    // share it.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    // Stream -1 means no stream data. Such a turn completes an open packet, or writes
    // acknowledgements and other control frames alone.
    std::int64_t sid = -1;
    if (s != nullptr) {
      sid = s->id;
      nvec = s->send.gather(vec, total);
      // The end mark is offered only when the gathered pieces reach the end of the buffer. With
      // unsent at 100, total 50 and end 150 it is set; if max_gather cut the total to 40, it waits
      // for a later turn.
      if (s->fin_requested && s->send.unsent() + total == s->send.end()) { flags |= NGTCP2_WRITE_STREAM_FLAG_FIN; }
    }
    ngtcp2_ssize ndatalen = -1;
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize nwrite = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, tx_buf_.data() + used, max_udp,
                                                          &ndatalen, flags, sid, vec, nvec, ts);
    // Must come before the error checks: NGTCP2_ERR_WRITE_MORE is negative although the data was
    // accepted. A length of 0 counts too, as that is how a bare end mark is reported.
    if (s != nullptr && ndatalen >= 0) {
      s->send.mark_sent(static_cast<std::uint64_t>(ndatalen));
      // The library drops the end mark if it took only part of the data. If 1200 of 5000 bytes
      // fitted, fin_sent stays false and the rest is offered again with the mark.
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(ndatalen) == total) {
        s->fin_sent = true;
      }
    }
    if (nwrite < 0) {
      // The packet is still open, so `used` stays put and the next turn must continue at the same
      // place in the buffer.
      if (nwrite == NGTCP2_ERR_WRITE_MORE) continue;
      if (nwrite == NGTCP2_ERR_STREAM_DATA_BLOCKED && s != nullptr) {
        // Stays set until on_extend_max_stream_data reports new credit from the peer.
        s->blocked = true;
        continue;
      }
      if ((nwrite == NGTCP2_ERR_STREAM_SHUT_WR || nwrite == NGTCP2_ERR_STREAM_NOT_FOUND) && s != nullptr) {
        // Not reset here, so the peer stopped it; its code arrives when the
        // library closes the stream.
        if (!s->send_reset && !s->stopped_code) s->stopped_code = 0;
        s->send_reset = true;
        s->signal.notify();
        continue;
      }
      // What was written goes first: the close reuses the buffer.
      send_pending();
      handle_library_error(static_cast<int>(nwrite));
      return;
    }
    // Nothing left to send, or congestion control or pacing forbids more for now; the timer or the
    // next acknowledgement brings the flush back.
    if (nwrite == 0) break;
    // The library names the path of each packet; after a peer changed its
    // address that is the new one. (The length is signed on Windows.)
    if (udp::endpoint to;
        ps.path.remote.addrlen > 0 && static_cast<std::size_t>(ps.path.remote.addrlen) <= to.capacity()) {
      const auto length = static_cast<std::size_t>(ps.path.remote.addrlen);
      std::memcpy(to.data(), ps.path.remote.addr, length);
      to.resize(length);
      if (to != remote_) {
        // Packets already collected were written for the old address, so they leave before remote_
        // changes.
        send_pending();
        remote_ = to;
        to_sockaddr(remote_, remote_sa_, remote_len_);
      }
    }
    pending_.emplace_back(tx_buf_.data() + used, static_cast<std::size_t>(nwrite));
    used += static_cast<std::size_t>(nwrite);
    // Moves on after each packet, not after each stream, so a stream with much data cannot hold
    // back the others.
    if (!ready.empty()) idx = (idx + 1) % ready.size();
    if (++pkts >= max_pkts) break;
  }
  // A position in this flush's ready list, not a stream id; the next flush reduces it modulo its
  // own list size.
  rr_next_ = idx;
  send_pending();
  // Sets the pacing for the next burst, which changes the expiry, so it has to come before
  // arm_timer.
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  arm_timer();
}

void ConnectionCore::arm_timer() {
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // The library reports the largest unsigned value when no timer is needed, which would turn
  // negative in a signed count.
  const auto at = expiry >= static_cast<ngtcp2_tstamp>(INT64_MAX)
                      ? QuicTimer::never
                      : std::chrono::nanoseconds(static_cast<std::int64_t>(expiry));
  const auto now_at = clock_->now();
  // Already due (a pacing gap shorter than the flush took): handled here
  // rather than by a timer that would fire at once. Only one level deep, so
  // an expiry that stays due still goes through the timer.
  if (at <= now_at && !expiring_now_) {
    expiring_now_ = true;
    on_timer();
    expiring_now_ = false;
    return;
  }
  // Moving the timer costs a system call. A timer that would fire too early
  // is left alone: it wakes, finds nothing due, and is set again then.
  const auto current = timer_->expiry();
  // With the timer at 50 ms and now at 10 ms, a new expiry of 30 ms moves it, but one of 80 ms
  // does not. At 50 ms it fires, counts as past, and is then set to 80 ms.
  if (at < current || current <= now_at) timer_->expires_at(at);
}

void ConnectionCore::on_timer() {
  const auto self = shared_from_this();
  if (phase_ == Phase::Closing) {
    // The closing period is over. terminate keeps the error that close stored.
    terminate(*error_);
    return;
  }
  if (phase_ == Phase::Ended || conn_ == nullptr) return;
  // Lets the library declare losses or time out; the flush below then sends the probes or
  // retransmissions this calls for.
  if (const int rv = ngtcp2_conn_handle_expiry(conn_, now()); rv != 0) {
    handle_library_error(rv);
    return;
  }
  flush();
}

asio::awaitable<void> ConnectionCore::timer_loop(std::shared_ptr<ConnectionCore> self) {
  (void)self;  // keeps the connection alive while the loop runs
  while (phase_ != Phase::Ended) {
    co_await timer_->wait();
    // terminate cancels the timer after setting the phase, so a cancelled wait ends up here and
    // the loop stops.
    if (phase_ == Phase::Ended) break;
    // Re-armed or cancelled: wait for the new expiry.
    if (timer_->expiry() > clock_->now()) continue;
    on_timer();
  }
  timer_running_ = false;
}

// Sends the close at once and lets waiters see the error, but keeps the ids registered until the
// timer ends the closing period. Unsent stream data is not flushed. Later calls do nothing.
void ConnectionCore::close(std::uint64_t code, std::string_view reason) {
  if (ended() || conn_ == nullptr) return;
  const auto self = shared_from_this();
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  const std::size_t len = std::min(reason.size(), max_close_reason);
  ngtcp2_connection_close_error_set_application_error(&ccerr, code,
                                                      reinterpret_cast<const std::uint8_t*>(reason.data()), len);
  send_close_packet(ccerr);
  // Set before the phase, so error_ holds a value whenever ended() is true; try_open_uni
  // dereferences it on that condition.
  error_ = QuicError{QuicErrorKind::LocallyClosed};
  phase_ = Phase::Closing;
  notify_all();
  // Stay reachable for three probe timeouts so a lost close can be repeated.
  const auto pto = std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::min<ngtcp2_duration>(ngtcp2_conn_get_pto(conn_), 1'000'000'000)));
  // A probe timeout of 100 ms gives 300 ms, one of 1 ms is raised to 10 ms, and one of 1 s is cut
  // to 2 s. Flushes do nothing while closing, so they cannot move this deadline.
  timer_->expires_at(clock_->now() + std::clamp<std::chrono::nanoseconds>(3 * pto, std::chrono::milliseconds(10),
                                                                          std::chrono::seconds(2)));
}

// Final and safe to repeat: the first call that reaches Ended does the work. A connection closed
// locally keeps its LocallyClosed error whatever ends it afterwards.
void ConnectionCore::terminate(QuicError error) {
  if (phase_ == Phase::Ended) return;
  const auto self = shared_from_this();
  if (phase_ != Phase::Closing) error_ = std::move(error);
  phase_ = Phase::Ended;
  timer_->cancel();
  notify_all();
  for (const auto& cid : cids_) endpoint_->unregister_cid(cid);
  cids_.clear();
  endpoint_->forget(this);
}

// Has three outcomes: an error, a stream, or a null pointer without an error when the peer's
// stream limit is reached. In the last case state_signal_ fires once on_extend_max_local_uni
// reports a higher limit.
std::expected<std::shared_ptr<StreamCore>, QuicError> ConnectionCore::try_open_uni() {
  if (ended()) return std::unexpected(*error_);
  std::int64_t id = -1;
  const int rv = ngtcp2_conn_open_uni_stream(conn_, &id, nullptr);
  if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::shared_ptr<StreamCore>{};
  if (rv != 0) return std::unexpected(QuicError{QuicErrorKind::Protocol, 0, ngtcp2_strerror(rv)});
  auto s = std::make_shared<StreamCore>(id, endpoint_->io().get_executor());
  streams_[id] = s;
  return s;
}

// Returns null when nothing waits. The stream may already have closed, but its buffered data is
// still held by the shared object.
std::shared_ptr<StreamCore> ConnectionCore::take_incoming() {
  if (incoming_.empty()) return nullptr;
  auto s = std::move(incoming_.front());
  incoming_.pop_front();
  return s;
}

// Called after a reader took n bytes, so the peer may send as many more. The flush carries the new
// limits to it.
void ConnectionCore::consumed(StreamCore& s, std::size_t n) {
  if (n == 0 || ended() || conn_ == nullptr) return;
  // The stream may already be closed (all data arrived); its own credit no
  // longer matters but the connection's does.
  (void)ngtcp2_conn_extend_max_stream_offset(conn_, s.id, n);
  ngtcp2_conn_extend_max_offset(conn_, n);
  schedule_flush();
}

void ConnectionCore::stop_reading(StreamCore& s, std::uint64_t code) {
  if (s.read_stopped) return;
  s.read_stopped = true;
  const std::size_t discarded = s.recv.discard();
  if (ended() || conn_ == nullptr) return;
  // Asking the peer to stop makes sense only while it could still send; after its end mark, a
  // reset or a close there is nothing left to stop.
  if (!s.fin_received && !s.reset_code && !s.closed) { (void)ngtcp2_conn_shutdown_stream_read(conn_, s.id, code); }
  // Bytes that were buffered but never read still count against the shared window. Discarding 3000
  // of them returns 3000 bytes of credit.
  if (discarded > 0) ngtcp2_conn_extend_max_offset(conn_, discarded);
  schedule_flush();
}

// Gives up the sending side; a repeated call or one on a closed stream does nothing. Waiters are
// woken even if the connection has already ended.
void ConnectionCore::reset_sending(StreamCore& s, std::uint64_t code) {
  if (s.send_reset || s.closed) return;
  s.send_reset = true;
  s.signal.notify();
  if (ended() || conn_ == nullptr) return;
  (void)ngtcp2_conn_shutdown_stream_write(conn_, s.id, code);
  schedule_flush();
}

int ConnectionCore::on_handshake_completed() {
  if (phase_ == Phase::Handshaking) phase_ = Phase::Established;
  state_signal_.notify();
  // Only a server has to tell its endpoint about a new connection; a client's waiters learn of it
  // through state_signal_.
  if (server_) endpoint_->connection_ready(shared_from_this());
  return 0;
}

int ConnectionCore::on_recv_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data,
                                        std::size_t len) {
  StreamCore* s = stream(id);
  // Returning an error from a callback would fail the whole connection, so data for a stream that
  // is no longer known is ignored.
  if (s == nullptr) return 0;
  if (s->read_stopped) {
    // Nobody will read it: give the credit straight back.
    ngtcp2_conn_extend_max_offset(conn_, len);
  } else {
    // No credit is returned here. It follows in consumed, as the reader takes the data, so a slow
    // reader holds back the peer.
    s->recv.append({data, len});
  }
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->fin_received = true;
  s->signal.notify();
  return 0;
}

int ConnectionCore::on_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len) {
  StreamCore* s = stream(id);
  if (s == nullptr) return 0;
  s->send.acknowledge(offset, len);
  s->signal.notify();
  return 0;
}

int ConnectionCore::on_stream_open(std::int64_t id) {
  auto s = std::make_shared<StreamCore>(id, endpoint_->io().get_executor());
  // Held in both containers: streams_ routes library events and incoming_ waits for take_incoming.
  // Either may let go of the stream first.
  streams_[id] = s;
  incoming_.push_back(std::move(s));
  state_signal_.notify();
  return 0;
}

int ConnectionCore::on_stream_close(std::int64_t id, std::optional<std::uint64_t> code) {
  const auto it = streams_.find(id);
  if (it == streams_.end()) return 0;
  auto& s = *it->second;
  // A send stream that this side did not reset but that closed with a code
  // was stopped by the peer (the library answers STOP_SENDING by itself).
  const bool local = (id & 1) == (server_ ? 1 : 0);
  if (local && code && !s.send_reset) s.stopped_code = *code;
  s.closed = true;
  it->second->signal.notify();
  // The library will not mention this id again. Handles that still hold the stream can read what
  // is buffered and see the closed flag.
  streams_.erase(it);
  const bool remote_initiated = (id & 1) != (server_ ? 1 : 0);
  // Lets the peer open one more stream in place of this one; without it the peer would run out
  // after max_incoming_uni_streams in total.
  if (remote_initiated) ngtcp2_conn_extend_max_streams_uni(conn_, 1);
  return 0;
}

int ConnectionCore::on_stream_reset(std::int64_t id, std::uint64_t code) {
  StreamCore* s = stream(id);
  if (s == nullptr) return 0;
  s->reset_code = code;
  // Unread bytes are discarded with the stream; their credit goes back.
  if (const std::size_t unread = s->recv.discard(); unread > 0) { ngtcp2_conn_extend_max_offset(conn_, unread); }
  s->signal.notify();
  return 0;
}

int ConnectionCore::on_extend_max_stream_data(std::int64_t id) {
  StreamCore* s = stream(id);
  if (s == nullptr) return 0;
  s->blocked = false;
  s->signal.notify();
  return 0;
}

int ConnectionCore::on_extend_max_local_uni() {
  state_signal_.notify();
  return 0;
}

int ConnectionCore::on_new_connection_id(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len) {
  // A failure makes the library call that triggered this callback fail too, which ends the
  // connection through handle_library_error.
  if (!random_cid(*cid, len) || !random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN)) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  cids_.push_back(cid_key(cid->data, cid->datalen));
  // Registered before the peer can learn the id, so the first packet that uses it already finds
  // this connection.
  endpoint_->register_cid(cids_.back(), shared_from_this());
  return 0;
}

int ConnectionCore::on_remove_connection_id(const ngtcp2_cid* cid) {
  const auto key = cid_key(cid->data, cid->datalen);
  endpoint_->unregister_cid(key);
  // Dropped from the list too, so terminate does not unregister an id that is no longer in use.
  std::erase(cids_, key);
  return 0;
}

}  // namespace tavu::net::detail
