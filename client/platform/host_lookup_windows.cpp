#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>

#include <memory>

#include "client/platform/host_lookup.h"
#include "client/platform/resolver_answer.h"
#include "client/platform/wide_text.h"
#include "client/platform/win32_error.h"

namespace tavu::platform {
namespace {

// Winsock must be started once per process before its first call; the
// reference is held for the life of the process.
int start_winsock() {
  static const int result = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

}  // namespace

std::expected<std::vector<support::SocketAddress>, std::string> resolve_host(const std::string& host,
                                                                             std::uint16_t port) {
  if (host.find('\0') != std::string::npos) return std::unexpected(std::string("host name holds a NUL byte"));
  if (const int started = start_winsock(); started != 0) {
    return std::unexpected(win32_error_text(static_cast<std::uint32_t>(started)));
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  ADDRINFOW* answer = nullptr;
  const std::u16string wide_host = to_utf16_nul(host);
  const std::u16string wide_service = to_utf16_nul(std::to_string(port));
  // gai_strerror is not thread-safe on Windows: the error code's system text
  // is used instead.
  const int status = GetAddrInfoW(reinterpret_cast<const wchar_t*>(wide_host.c_str()),
                                  reinterpret_cast<const wchar_t*>(wide_service.c_str()), &hints, &answer);
  if (status != 0) return std::unexpected(win32_error_text(static_cast<std::uint32_t>(status)));
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> owned(answer, &FreeAddrInfoW);
  return resolver_answer_addresses(answer, port);
}

}  // namespace tavu::platform
