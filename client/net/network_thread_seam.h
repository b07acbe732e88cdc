#pragma once
// The points of the network thread that tests replace to make it fail: how
// its run time is built, and what runs first on it. The product starts the
// thread with the defaults through start_network_client; only tests include
// this header.
#include <asio/io_context.hpp>
#include <expected>
#include <functional>
#include <memory>

#include "client/net/network_client.h"

namespace tavu::net {

struct NetworkThreadSeam {
  // Builds the thread's single-threaded run time; null when it cannot be
  // built. Empty: a new io_context.
  std::function<std::unique_ptr<asio::io_context>()> build_runtime;
  // Runs on the new thread once it is named, before anything else.
  std::function<void()> on_start;
};

std::expected<NetworkClientHandle, ClientNetworkError> start_network_client_with(const NetworkClientSettings& settings,
                                                                                 NetworkThreadSeam seam);

}  // namespace tavu::net
