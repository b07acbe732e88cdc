#pragma once
// Timings of a session, apart from the rest of the network interface so the
// shell's run settings can hold them without the protocol records and Asio.
#include <chrono>
#include <memory>
#include <optional>

#include "client/net/quic_config.h"
#include "client/protocol/tick_time.h"

namespace tavu::net {

class QuicClock;

// Timings of a session. The defaults are the client's; tests shorten them.
struct SessionTuning {
  std::chrono::nanoseconds input_period = protocol::kTickInterval;
  // At shutdown the uplinks get this long to be acknowledged before the
  // close, so the last frames are not lost behind it.
  std::chrono::nanoseconds shutdown_flush_limit = std::chrono::milliseconds(250);
  // Replaces the transport timings of the client configuration when set.
  std::optional<TransportSettings> transport;
  // The time source of the transport; none: the steady system clock. Tests
  // pass one they move, so that time-outs of seconds take no real time.
  std::shared_ptr<QuicClock> transport_clock;
};

}  // namespace tavu::net
