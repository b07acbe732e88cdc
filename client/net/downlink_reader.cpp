/*
 * Reads length-prefixed frames from a downlink stream, decodes them and posts the results as
 * network events. Each lane has its own entry point, and both use a single template that varies
 * the payload limit, the decoder and the event sent. Each pass reads a whole frame, checks the
 * stop flag, then decodes and sends. A read or decode failure sends one Failed event and ends the
 * task, whereas a stop ends it without an event.
 */
#include "client/net/downlink_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/protocol/frame_limits.h"

namespace tavu::net {
namespace {

using protocol::DownlinkLane;

ClientNetworkError read_error(const QuicError& e) {
  return ClientNetworkError::with_cause(ClientNetworkErrorKind::ReadDownlink, e.display());
}

template <DownlinkLane Lane>
asio::awaitable<void> reader_task(RecvStream stream, EventSender events, std::shared_ptr<ReaderStop> stop) {
  const std::uint32_t limit = protocol::downlink_payload_limit(Lane);
  const std::string_view name = protocol::downlink_lane_name(Lane);
  while (true) {
    auto frame = co_await read_downlink_frame(stream, limit, name);
    // Tested before the result is examined, so a read that fails because of a shutdown is not
    // reported as an error. The flag is seen only after the pending read returns.
    if (stop->stopped) co_return;
    if (!frame) {
      (void)events.send(NetworkEvent(NetworkEvent::Failed{frame.error().display()}));
      co_return;
    }
    if constexpr (Lane == DownlinkLane::ReliableDownlink) {
      auto decoded = protocol::decode_reliable_downlink_frame(*frame);
      if (!decoded) {
        const auto error = ClientNetworkError::frame_codec(std::move(decoded.error()));
        (void)events.send(NetworkEvent(NetworkEvent::Failed{error.display()}));
        co_return;
      }
      frame->clear();
      (void)events.send(NetworkEvent(NetworkEvent::Reliable{std::move(*decoded)}));
    } else {
      auto decoded = protocol::decode_update_downlink_frame(*frame);
      if (!decoded) {
        const auto error = ClientNetworkError::frame_codec(std::move(decoded.error()));
        (void)events.send(NetworkEvent(NetworkEvent::Failed{error.display()}));
        co_return;
      }
      frame->clear();
      auto boxed = std::make_unique<protocol::UpdateDownlinkFrame>(std::move(*decoded));
      // Both times are taken after decoding: the steady clock suits measuring intervals, the
      // system clock gives the time of day.
      const auto at = std::chrono::steady_clock::now();
      const auto wall = std::chrono::system_clock::now();
      (void)events.send(NetworkEvent(NetworkEvent::Update{std::move(boxed), at, wall}));
    }
  }
}

}  // namespace

asio::awaitable<std::expected<std::vector<std::uint8_t>, ClientNetworkError>> read_downlink_frame(
    RecvStream& stream, std::uint32_t limit, std::string_view what) {
  std::array<std::uint8_t, protocol::kFrameHeaderBytes> header{};
  auto got = co_await stream.read_exact(header);
  if (!got) co_return std::unexpected(read_error(got.error()));
  const std::uint32_t length = protocol::frame_header_length(header);
  // The length comes from the peer and is checked before memory is set aside for the payload. A
  // length of zero passes, and the result is the header alone.
  if (length > limit) {
    co_return std::unexpected(ClientNetworkError::with_cause(
        ClientNetworkErrorKind::ReadDownlink,
        fmt::format("frame length {} exceeds the {} limit of {} bytes", length, what, limit)));
  }
  std::vector<std::uint8_t> frame(header.begin(), header.end());
  constexpr std::size_t kPiece = 64 * 1024;
  const std::size_t total = header.size() + length;
  while (frame.size() < total) {
    const std::size_t before = frame.size();
    // Memory grows with the data that arrives, not with the announced length. A payload of 150000
    // bytes, with full reads, takes pieces of 65536, 65536 and 18928.
    frame.resize(before + std::min(kPiece, total - before));
    auto n = co_await stream.read_some(std::span<std::uint8_t>(frame).subspan(before));
    if (!n) co_return std::unexpected(read_error(n.error()));
    // Zero bytes means the stream ended inside the payload; the error carries the number of
    // payload bytes received so far, without the header.
    if (*n == 0) {
      co_return std::unexpected(read_error(QuicError{QuicErrorKind::FinishedEarly, 0, {}, before - header.size()}));
    }
    frame.resize(before + *n);
  }
  co_return frame;
}

asio::awaitable<void> reliable_downlink_reader_task(RecvStream stream, EventSender events,
                                                    std::shared_ptr<ReaderStop> stop) {
  // Not a coroutine itself: it moves its arguments into the template's coroutine, which then owns
  // the stream for as long as it runs.
  return reader_task<DownlinkLane::ReliableDownlink>(std::move(stream), std::move(events), std::move(stop));
}

asio::awaitable<void> update_downlink_reader_task(RecvStream stream, EventSender events,
                                                  std::shared_ptr<ReaderStop> stop) {
  return reader_task<DownlinkLane::UpdateDownlink>(std::move(stream), std::move(events), std::move(stop));
}

}  // namespace tavu::net
