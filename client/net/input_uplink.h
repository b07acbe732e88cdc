#pragma once
// Control input on the input lane: at most one pending frame, merged until
// the next tick, written whole and reported back as InputSent.
#include <asio.hpp>
#include <expected>
#include <optional>
#include <string>

#include "client/net/network_types.h"
#include "client/net/quic_transport.h"
#include "support/channel.h"
#include "support/env.h"

namespace tavu::net {

// Puts `next` into the slot, merging it into a pending frame of the same
// aircraft; hands back the pending frame when it cannot take `next` (another
// aircraft, or a second report of one kind), and `next` waits in its place.
std::optional<protocol::TickControlInput> coalesce_control_input(std::optional<protocol::TickControlInput>& slot,
                                                                 protocol::TickControlInput next);

// Writes the frame on the input lane, then reports it as InputSent.
asio::awaitable<std::expected<void, ClientNetworkError>> send_input_uplink_frame(SendStream& stream,
                                                                                 protocol::TickControlInput frame,
                                                                                 const EventSender& events);

// The shot id of a report in decimal, "-" without a report or an id.
std::string format_shot_id(const std::optional<protocol::FireReport>& report);

// The control-edge line of a frame, or nothing when it has no edge.
std::optional<std::string> control_edge_line(const protocol::TickControlInput& frame);

// "TAVU_CONTROL_EDGE_LOG": trimmed, ASCII letters lowered, on only for
// "1", "on", "yes" or "true".
bool control_edge_log_enabled(const support::EnvLookup& lookup);
// The same switch of the process environment, read on first use and kept.
bool control_edge_log_enabled();

// Writes the control-edge line when the switch (read once per process) is on.
void log_control_edges(const protocol::TickControlInput& frame);

}  // namespace tavu::net
