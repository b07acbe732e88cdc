#include "support/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

#include <fmt/format.h>

namespace tavu::support {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  auto host = text.substr(0, colon);

  SocketAddress address;
  address.port = *port;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    if (inner.find('\0') != std::string::npos) return std::nullopt;
    if (::inet_pton(AF_INET6, inner.c_str(), address.bytes.data()) != 1) return std::nullopt;
    address.family = SocketAddress::Family::V6;
    return address;
  }
  const std::string inner(host);
  if (inner.find('\0') != std::string::npos) return std::nullopt;
  // inet_pton takes only the four-part dotted decimal form, without leading
  // zeros, which is the form accepted here.
  if (::inet_pton(AF_INET, inner.c_str(), address.bytes.data()) != 1) return std::nullopt;
  address.family = SocketAddress::Family::V4;
  return address;
}

std::string format_socket_address(const SocketAddress& address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.family == SocketAddress::Family::V4) {
    ::inet_ntop(AF_INET, address.bytes.data(), buffer, sizeof buffer);
    return fmt::format("{}:{}", buffer, address.port);
  }
  ::inet_ntop(AF_INET6, address.bytes.data(), buffer, sizeof buffer);
  return fmt::format("[{}]:{}", buffer, address.port);
}

}  // namespace tavu::support
