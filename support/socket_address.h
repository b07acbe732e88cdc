#pragma once
// Numeric socket addresses: "a.b.c.d:port" or "[ipv6]:port".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::support {

struct SocketAddress {
  enum class Family : std::uint8_t { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  std::uint16_t port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Host names are refused: only numeric addresses with a decimal port.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// "127.0.0.1:5000" or "[::1]:5000".
std::string format_socket_address(const SocketAddress& address);

}  // namespace tavu::support
