// The system's resolver on names every machine answers without a network.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "client/platform/host_lookup.h"
#include "client/platform/resolver_answer.h"

namespace tavu::platform {
namespace {

TEST(HostLookup, NumericAddressesAndLoopbackName) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::vector<std::string> acceptable;  // the first address, in any of these forms
  };
  const Case cases[] = {
      {"127.0.0.1", 5000, {"127.0.0.1:5000"}},
      {"::1", 443, {"[::1]:443"}},
      {"localhost", 7000, {"127.0.0.1:7000", "[::1]:7000"}},
  };
  for (const Case& c : cases) {
    const auto got = resolve_host(c.host, c.port);
    ASSERT_TRUE(got) << c.host << ": " << got.error();
    ASSERT_FALSE(got->empty()) << c.host;
    const std::string first = support::format_socket_address(got->front());
    EXPECT_NE(std::find(c.acceptable.begin(), c.acceptable.end(), first), c.acceptable.end()) << c.host << " " << first;
  }
}

TEST(HostLookup, RefusesNulAndReportsUnknownNames) {
  const auto nul = resolve_host(std::string("local\0host", 10), 80);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "host name holds a NUL byte");
  // The reserved .invalid domain never resolves.
  const auto unknown = resolve_host("no-such-host.invalid", 80);
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().empty());
}

// The answer list is walked the same way on both systems: IPv4 and IPv6
// entries in order, everything else (another family, an entry too short for
// its family) left out.
TEST(HostLookup, AnswerListKeepsTheInternetEntriesInOrder) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  const std::uint8_t v4_bytes[4] = {192, 0, 2, 7};
  std::memcpy(&v4.sin_addr, v4_bytes, 4);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr.s6_addr[15] = 1;
  struct Entry {
    int family;
    const void* address;
    std::size_t length;
  };
  const Entry entries[] = {
      {AF_INET6, &v6, sizeof v6},
      {AF_INET, &v4, sizeof v4 - 1},  // too short: left out
      {AF_UNSPEC, &v4, sizeof v4},    // another family: left out
      {AF_INET, &v4, sizeof v4},
  };
  std::vector<addrinfo> list(std::size(entries));
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].ai_family = entries[i].family;
    list[i].ai_addr = static_cast<sockaddr*>(const_cast<void*>(entries[i].address));
    list[i].ai_addrlen = static_cast<decltype(list[i].ai_addrlen)>(entries[i].length);
    list[i].ai_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  const auto got = resolver_answer_addresses(list.data(), 8443);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(support::format_socket_address(got[0]), "[::1]:8443");
  EXPECT_EQ(support::format_socket_address(got[1]), "192.0.2.7:8443");
  EXPECT_TRUE(resolver_answer_addresses(static_cast<const addrinfo*>(nullptr), 1).empty());
}

}  // namespace
}  // namespace tavu::platform
