#pragma once
// Reading length-prefixed frames from the server's streams, and the two
// reader tasks that hand every decoded downlink frame to the main loop.
#include <asio.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "client/net/input_uplink.h"
#include "client/net/network_types.h"
#include "client/net/quic_transport.h"

namespace tavu::net {

// One whole frame (the 4 length bytes, then the payload) in one buffer. A
// length above `limit` is refused before anything is allocated for it, and
// the buffer grows only as payload bytes arrive, so a peer cannot make the
// client reserve memory it never sends.
asio::awaitable<std::expected<std::vector<std::uint8_t>, ClientNetworkError>> read_downlink_frame(
    RecvStream& stream, std::uint32_t limit, std::string_view what);

// Set by the session at an orderly shutdown: the reader then ends at its
// next wake-up and sends nothing.
struct ReaderStop {
  bool stopped = false;
};

asio::awaitable<void> reliable_downlink_reader_task(RecvStream stream, EventSender events,
                                                    std::shared_ptr<ReaderStop> stop);
asio::awaitable<void> update_downlink_reader_task(RecvStream stream, EventSender events,
                                                  std::shared_ptr<ReaderStop> stop);

}  // namespace tavu::net
