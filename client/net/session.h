#pragma once
// The session on the network thread: connect, open and name the four lanes,
// send the opening messages, then carry out commands and 60 Hz input ticks
// until shutdown or the first failed write.
#include <asio.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/net/command_wake.h"
#include "client/net/input_uplink.h"
#include "client/net/network_types.h"
#include "client/net/quic_transport.h"
#include "client/protocol/client_messages.h"
#include "client/protocol/lane_header.h"
#include "support/channel.h"
#include "support/version.h"

namespace tavu::net {

using SessionResult = std::expected<void, ClientNetworkError>;

using support::kClientVersion;
inline constexpr std::string_view kCloseReason = "client shutdown";

// The network thread's end of the command channel and the counter that the
// senders bump.
struct CommandInbox {
  support::Receiver<NetworkCommand> receiver;
  std::shared_ptr<WakeCounter> wake;
};

// Runs the whole session; success after an orderly shutdown (a Shutdown, or
// the command channel closed), else the first error.
asio::awaitable<SessionResult> run_network_session(NetworkClientSettings settings,
                                                   std::optional<std::vector<std::uint8_t>> certificate,
                                                   EventSender events, CommandInbox commands);

asio::awaitable<SessionResult> send_lane_bootstrap_frame(SendStream& stream, protocol::UplinkLane lane);
asio::awaitable<SessionResult> send_reliable_uplink_frame(SendStream& stream,
                                                          const protocol::ReliableUplinkFrame& frame);
asio::awaitable<SessionResult> send_spawn_request(SendStream& stream);

// "client_network_initial_reliable authenticate=.. session=.. auto_spawn=..".
std::string initial_reliable_line(const NetworkClientSettings& settings);
void log_initial_reliable(const NetworkClientSettings& settings);

// "client_chat_event phase=submitted channel=.. text_bytes=..": the length
// of the text in bytes; the text itself is never logged.
std::string chat_submitted_line(const NetworkCommand::Chat& chat);
// "client_chat_event phase=send_failed reason=..", the error's text escaped.
std::string chat_send_failed_line(const ClientNetworkError& error);

// "a.b.c.d:port" or "[v6]:port".
std::string format_endpoint(const asio::ip::udp::endpoint& endpoint);

}  // namespace tavu::net
