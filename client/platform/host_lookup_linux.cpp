#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "client/platform/host_lookup.h"

namespace tavu::platform {

std::expected<std::vector<support::SocketAddress>, std::string> resolve_host(const std::string& host,
                                                                             std::uint16_t port) {
  if (host.find('\0') != std::string::npos) return std::unexpected(std::string("host name holds a NUL byte"));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* answer = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &answer);
  if (status != 0) return std::unexpected(std::string(::gai_strerror(status)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(answer, &::freeaddrinfo);
  std::vector<support::SocketAddress> out;
  for (const addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    support::SocketAddress address;
    address.port = port;
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in{};
      std::memcpy(&in, a->ai_addr, sizeof in);
      address.family = support::SocketAddress::Family::V4;
      std::memcpy(address.bytes.data(), &in.sin_addr, 4);
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, a->ai_addr, sizeof in6);
      address.family = support::SocketAddress::Family::V6;
      std::memcpy(address.bytes.data(), &in6.sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(address);
  }
  return out;
}

}  // namespace tavu::platform
