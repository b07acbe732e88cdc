/*
 * Turns each requested fault into a hook on the network thread's start, then starts the client
 * through that seam; a fault not asked for leaves its hook unset.
 */
#include "tests/peers/network_thread_faults.h"

#include <stdexcept>

#include "client/net/network_thread_seam.h"

namespace tavu::peers {

std::expected<net::NetworkClientHandle, net::ClientNetworkError> start_network_client_with_faults(
    const net::NetworkClientSettings& settings, NetworkThreadFaults faults) {
  net::NetworkThreadSeam seam;
  // The empty pointer stands for a failed build.
  if (faults.fail_runtime_build) seam.build_runtime = [] { return std::unique_ptr<asio::io_context>(); };
  if (faults.throw_in_thread) seam.on_start = [] { throw std::runtime_error("network thread test failure"); };
  return net::start_network_client_with(settings, std::move(seam));
}

}  // namespace tavu::peers
