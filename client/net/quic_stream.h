#pragma once
// One one-way stream of a connection: its buffers and the state both ends
// of it have reached. Shared by the connection (which feeds it from the
// library) and the stream handle (which the application uses).
#include <asio.hpp>
#include <cstdint>
#include <optional>

#include "client/net/quic_recv_buffer.h"
#include "client/net/quic_send_buffer.h"
#include "client/net/quic_signal.h"

namespace tavu::net::detail {

struct StreamCore {
  StreamCore(std::int64_t id_, const asio::any_io_executor& ex) : id(id_), signal(ex) {}
  std::int64_t id;
  Signal signal;  // notified on every change below

  SendBuffer send;
  bool fin_requested = false;
  bool fin_sent = false;
  bool send_reset = false;                    // reset locally
  bool blocked = false;                       // stream flow-control limit reached
  std::optional<std::uint64_t> stopped_code;  // peer's STOP_SENDING
  bool closed = false;                        // the library forgot the stream

  RecvBuffer recv;
  bool fin_received = false;
  std::optional<std::uint64_t> reset_code;
  bool read_stopped = false;

  bool wants_send() const {
    return !send_reset && !closed && !blocked && !stopped_code && (send.has_unsent() || (fin_requested && !fin_sent));
  }
};

}  // namespace tavu::net::detail
