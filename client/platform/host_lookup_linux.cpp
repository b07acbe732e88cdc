/*
 * Asks getaddrinfo for UDP addresses of both families and hands its list to
 * resolver_answer_addresses.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "client/platform/host_lookup.h"
#include "client/platform/resolver_answer.h"

namespace tavu::platform {

std::expected<std::vector<support::SocketAddress>, std::string> resolve_host(const std::string& host,
                                                                             std::uint16_t port) {
  // c_str() would end at the NUL, so a different, shorter name would be looked up.
  if (host.find('\0') != std::string::npos) return std::unexpected(std::string("host name holds a NUL byte"));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* answer = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &answer);
  if (status != 0) return std::unexpected(std::string(::gai_strerror(status)));
  // Owned only after success, when the list exists; freed after the return value has been built
  // from it.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(answer, &::freeaddrinfo);
  return resolver_answer_addresses(answer, port);
}

}  // namespace tavu::platform
