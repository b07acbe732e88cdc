#pragma once
// Name resolution through the system's resolver: getaddrinfo on Linux,
// GetAddrInfoW (the host name in UTF-16) on Windows. Numeric addresses
// resolve to themselves without a query.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "support/socket_address.h"

namespace tavu::platform {

// The host's UDP addresses with `port`, IPv4 and IPv6, in the resolver's
// order; the resolver's error text otherwise. A host holding a NUL byte is
// refused before any query.
std::expected<std::vector<support::SocketAddress>, std::string> resolve_host(const std::string& host,
                                                                             std::uint16_t port);

}  // namespace tavu::platform
