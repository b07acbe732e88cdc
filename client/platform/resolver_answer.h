#pragma once
// The addresses of a resolver's answer list, shared by the Linux (addrinfo)
// and Windows (ADDRINFOW) lookups: the two lists differ in type only.

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/socket_address.h"

namespace tavu::platform {

// The IPv4 and IPv6 entries of `answer`, in order, each with `port`; entries
// of other families, or too short for their family, are skipped.
template <class AddrInfo>
std::vector<support::SocketAddress> resolver_answer_addresses(const AddrInfo* answer, std::uint16_t port) {
  std::vector<support::SocketAddress> out;
  for (const AddrInfo* a = answer; a != nullptr; a = a->ai_next) {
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
