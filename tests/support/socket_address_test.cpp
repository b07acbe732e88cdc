#include "support/socket_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavu::support {
namespace {

// Numeric addresses read and written the same on every system: text in, the
// canonical text out (nullopt for a refused text).
struct AddressCase {
  std::string text;
  std::optional<std::string> canonical;
};

TEST(SocketAddress, ReadsNumericAddressesAndWritesTheCanonicalForm) {
  const AddressCase cases[] = {
      {"127.0.0.1:5000", "127.0.0.1:5000"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"255.255.255.255:65535", "255.255.255.255:65535"},
      {"[::1]:443", "[::1]:443"},
      {"[::]:1", "[::]:1"},
      {"[2001:DB8:0:0:0:0:0:1]:7", "[2001:db8::1]:7"},
      {"[2001:db8:0:1:0:0:0:1]:7", "[2001:db8:0:1::1]:7"},  // the longer zero run is the one shortened
      {"[2001:0:0:1:0:0:1:1]:7", "[2001::1:0:0:1:1]:7"},    // of equal runs, the first
      {"[1:0:2:3:4:5:6:7]:7", "[1:0:2:3:4:5:6:7]:7"},       // one zero group stays
      {"[1:2:3:4:5:6:7::]:7", "[1:2:3:4:5:6:7:0]:7"},
      {"[fe80::]:7", "[fe80::]:7"},
      {"[::ffff:10.0.0.1]:9", "[::ffff:10.0.0.1]:9"},
      {"[::1.2.3.4]:9", "[::1.2.3.4]:9"},
      {"[0:0:0:0:0:ffff:0a00:0001]:9", "[::ffff:10.0.0.1]:9"},
      // Refused: names, other forms, bad ports.
      {"localhost:80", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.1:80", std::nullopt},
      {"127.0.0.01:80", std::nullopt},
      {"256.0.0.1:80", std::nullopt},
      {"1.2.3.4.5:80", std::nullopt},
      {"1.2.3.:80", std::nullopt},
      {" 1.2.3.4:80", std::nullopt},
      {std::string("1.2.3.4\0:80", 11), std::nullopt},
      {"::1:80", std::nullopt},
      {"[::1:80", std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]:80", std::nullopt},
      {"[1:2:3:4:5:6:7::8]:80", std::nullopt},  // "::" standing for no group
      {"[1::2::3]:80", std::nullopt},
      {"[:1:2:3:4:5:6:7]:80", std::nullopt},
      {"[1:2:3:4:5:6:7:]:80", std::nullopt},
      {"[12345::1]:80", std::nullopt},
      {"[::g]:80", std::nullopt},
      {"[1.2.3.4]:80", std::nullopt},
      {"[::1.2.3]:80", std::nullopt},
      {"[1:2:3:4:5:6:7:1.2.3.4]:80", std::nullopt},
      {"[fe80::1%eth0]:80", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_socket_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.canonical.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(format_socket_address(*parsed), *c.canonical) << c.text;
      EXPECT_EQ(parse_socket_address(*c.canonical), parsed) << c.text;
    }
  }
}

}  // namespace
}  // namespace tavu::support
