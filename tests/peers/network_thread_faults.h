#pragma once
// Starts the network client with a thread that fails on purpose, for the
// tests of what the main loop sees then. Test-only: the switches never
// reach the product's settings.
#include <expected>

#include "client/net/network_client.h"

namespace tavu::peers {

struct NetworkThreadFaults {
  bool fail_runtime_build = false;  // the run time is not built
  bool throw_in_thread = false;     // the thread body ends by an exception
};

std::expected<net::NetworkClientHandle, net::ClientNetworkError> start_network_client_with_faults(
    const net::NetworkClientSettings& settings, NetworkThreadFaults faults);

}  // namespace tavu::peers
