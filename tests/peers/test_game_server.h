#pragma once
// The test game server: the transport in server role on loopback. It accepts
// one client at a time, takes the client's two uplink streams, opens the two
// downlink streams, records every uplink frame and sends scripted frames and
// faults. It stops by itself when its lifetime ends.
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/net/quic_transport.h"
#include "tests/peers/test_certs.h"

namespace tavu::peers {

using Bytes = std::vector<std::uint8_t>;

enum class DownLane { Reliable = 0, Update = 1 };

struct TestGameServerOptions {
  bool ipv6 = false;
  net::TransportSettings transport = {};
  std::chrono::milliseconds lifetime = std::chrono::seconds(30);
  std::uint32_t max_frame_bytes = 1u << 20;   // larger uplink frames end that reader
  std::size_t max_recorded_frames = 100'000;  // per uplink
  bool open_update_first = false;             // downlink opening order
  std::uint16_t port = 0;                     // 0: any free loopback port
};

// One frame on the wire: 4-byte big-endian length, then the payload.
Bytes encode_frame(std::span<const std::uint8_t> payload);
Bytes text_bytes(std::string_view text);

class TestGameServer {
 public:
  static std::expected<std::unique_ptr<TestGameServer>, std::string> start(asio::io_context& io,
                                                                           const TestIdentity& identity,
                                                                           TestGameServerOptions options = {});
  ~TestGameServer();

  asio::ip::udp::endpoint address() const;
  net::QuicEndpoint& endpoint() { return *endpoint_; }

  // Accepts the next connection, opens both downlinks with their lane
  // frames and accepts the two uplinks; bounded by `limit`.
  asio::awaitable<std::expected<void, std::string>> accept_client(
      std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Frames of uplink 0 (first accepted) or 1, lane frame first.
  const std::vector<Bytes>& received(std::size_t uplink) const { return uplinks_[uplink].frames; }
  const std::optional<net::QuicError>& uplink_error(std::size_t uplink) const { return uplinks_[uplink].error; }
  // Waits until uplink `uplink` holds `count` frames or has failed.
  asio::awaitable<bool> wait_for_frames(std::size_t uplink, std::size_t count, std::chrono::milliseconds limit);

  // Scripted downlink traffic.
  asio::awaitable<net::QuicResult<void>> send_frame(DownLane lane, std::span<const std::uint8_t> payload);
  // Several frames in one write, so they share packets.
  asio::awaitable<net::QuicResult<void>> send_packed(DownLane lane, const std::vector<Bytes>& payloads);
  // One frame in pieces of `piece` bytes, each flushed in its own packet.
  asio::awaitable<net::QuicResult<void>> send_split(DownLane lane, std::span<const std::uint8_t> payload,
                                                    std::size_t piece);
  // The first `cut` bytes of a frame, then FIN.
  asio::awaitable<net::QuicResult<void>> finish_mid_frame(DownLane lane, std::span<const std::uint8_t> payload,
                                                          std::size_t cut);

  // Scripted set-up (test_game_server_script.cpp): the handshake alone,
  // downlinks opened with any first bytes, the uplinks accepted later.
  asio::awaitable<std::expected<void, std::string>> accept_connection(
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Opens a downlink and writes `first` on it; with `as`, later sends on
  // that lane use this stream.
  asio::awaitable<net::QuicResult<void>> open_downlink(std::span<const std::uint8_t> first,
                                                       std::optional<DownLane> as = std::nullopt);
  asio::awaitable<std::expected<void, std::string>> accept_uplinks(
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  // One frame on the scripted stream `index` of no lane.
  asio::awaitable<net::QuicResult<void>> send_extra_frame(std::size_t index, std::span<const std::uint8_t> payload);
  // Bytes as they are, no frame header added.
  asio::awaitable<net::QuicResult<void>> send_raw(DownLane lane, std::span<const std::uint8_t> bytes);

  // Faults.
  void reset(DownLane lane, std::uint64_t code);
  void close(std::uint64_t code, std::string_view reason);
  void go_silent();
  void stop_reading();  // uplinks are no longer read: no new flow-control credit
  void resume_reading();
  void stop();  // ends the connection and the endpoint now

  const net::QuicConnection& connection() const { return conn_; }
  // Bytes written on a downlink that the client has not acknowledged yet.
  std::uint64_t unacknowledged(DownLane lane) const;
  bool stopped() const { return stopped_; }

 private:
  struct Uplink {
    std::vector<Bytes> frames;
    std::optional<net::QuicError> error;
  };
  TestGameServer(asio::io_context& io, TestGameServerOptions options);
  asio::awaitable<void> read_uplink(net::RecvStream stream, std::size_t index);
  net::SendStream* lane(DownLane lane);

  asio::io_context& io_;
  TestGameServerOptions options_;
  std::optional<net::QuicEndpoint> endpoint_;
  net::QuicConnection conn_;
  net::SendStream downlinks_[2];
  std::vector<net::SendStream> extra_downlinks_;  // scripted streams of no lane
  Uplink uplinks_[2];
  asio::steady_timer progress_;  // wakes uplink waiters
  asio::steady_timer resume_;    // wakes paused readers
  asio::steady_timer lifetime_;
  bool paused_ = false;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavu::peers
