// The system's resolver on names every machine answers without a network.

#include <gtest/gtest.h>

#include <algorithm>

#include "client/platform/host_lookup.h"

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

}  // namespace
}  // namespace tavu::platform
