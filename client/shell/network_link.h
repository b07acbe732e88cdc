#pragma once
// The loop's side of the network thread: the drain of one frame and the one
// send that every command goes through.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "client/net/network_client.h"
#include "client/net/network_types.h"
#include "client/shell/pending_updates.h"
#include "client/shell/run_error.h"

namespace tavu::shell {

struct InputSentNotice {
  std::string aircraft_id;
  std::uint32_t sequence = 0;
  protocol::ControlInputState controls;
};

// One frame's take of the event channel, in arrival order by kind.
struct DrainedEvents {
  std::vector<protocol::ServerReliableMessage> reliable;
  std::vector<PendingUpdate> updates;
  std::vector<InputSentNotice> inputs_sent;
  // A failure ends the drain; what follows it waits for the next frame.
  std::optional<std::string> failure;
};

// Takes events without waiting until the channel is empty or a failure
// arrives. A closed channel ends the run with the event-channel error.
std::expected<DrainedEvents, RunError> drain_network_events(net::EventReceiver& events);

enum class SendOutcome : std::uint8_t { Sent, Offline };

// Sends on the command channel. With no handle it does nothing (Offline).
// A refused send means the network thread is gone: the failure it left in
// the event channel goes to `failure` (Offline); a channel closed with no
// failure reported ends the run with the command-channel error.
std::expected<SendOutcome, RunError> send_network_command(std::optional<net::NetworkClientHandle>& network,
                                                          net::NetworkCommand command,
                                                          std::optional<std::string>& failure);

}  // namespace tavu::shell
