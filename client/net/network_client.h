#pragma once
// Starting, running and stopping the network thread.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "client/net/network_types.h"
#include "client/platform/thread_name.h"
#include "support/channel.h"

namespace tavu::net {

using CommandSender = support::Sender<NetworkCommand>;

// Owned by the client run. Dropping it without stop_network_client shuts
// the session down (Shutdown, then the command channel closed) and waits for
// the thread, so no thread outlives what it uses; the wait lasts as long as
// stop_network_client's would.
struct NetworkClientHandle {
  EventReceiver event_receiver;
  CommandSender command_sender;
  std::optional<std::thread> thread;
  // Set when the thread body ended by an exception.
  std::shared_ptr<std::atomic<bool>> thread_failed;

  NetworkClientHandle() = default;
  NetworkClientHandle(NetworkClientHandle&&) noexcept = default;
  NetworkClientHandle& operator=(NetworkClientHandle&&) noexcept;
  ~NetworkClientHandle();

  // Non-blocking; CommandChannelClosed once the network thread is gone.
  std::expected<void, ClientNetworkError> send(NetworkCommand command) const;

 private:
  void shut_down_and_join() noexcept;
};

// The thread's name: Linux keeps 15 bytes, so it is shorter there.
inline constexpr std::string_view kNetworkThreadName =
    platform::kThreadNameMaxBytes >= 19 ? "tavu_client_network" : "tavu_client_net";

// True when the (trimmed) name may be used with public-pki trust.
bool is_public_dns_name(std::string_view name);

// Checks the endpoint, loads the certificate and starts the thread; does not
// wait for the connection.
std::expected<NetworkClientHandle, ClientNetworkError> start_network_client(const NetworkClientSettings& settings);

// Sends Shutdown and waits for the thread.
std::expected<void, ClientNetworkError> stop_network_client(NetworkClientHandle handle);

}  // namespace tavu::net
