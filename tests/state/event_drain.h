#pragma once
// The main loop's handling of the network events, for tests that run the
// real network client: reliable messages are logged and applied at once,
// sent inputs recorded, updates queued and then applied in arrival order.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/net/input_uplink.h"
#include "client/net/network_types.h"
#include "client/presentation/presentation_types.h"
#include "client/presentation/sent_input_log.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state::testing {

struct DrainResult {
  std::size_t reliable = 0;
  std::size_t inputs_sent = 0;
  std::vector<presentation::UpdateApplyReport> reports;  // one per applied update
  std::optional<std::string> failure;
  bool disconnected = false;
};

// Handles the events already taken off the channel, in order. With `sent_at`
// each sent input is also timed at that instant, before it is recorded.
DrainResult apply_network_events(ClientState& state, StateServices& services, std::vector<net::NetworkEvent> events,
                                 bool record_inputs = true,
                                 std::optional<presentation::SentInputInstant> sent_at = std::nullopt);

// Takes every event waiting on the channel (without blocking) and handles them.
DrainResult drain_network_events(ClientState& state, StateServices& services, net::EventReceiver& receiver,
                                 bool record_inputs = true);

}  // namespace tavu::state::testing
