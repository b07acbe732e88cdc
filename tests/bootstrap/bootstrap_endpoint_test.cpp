// Choosing and validating the game-server endpoint, and resolving it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/bootstrap/bootstrap_endpoint.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace tavu::bootstrap::testing {
namespace {

using Endpoint = ClientBootstrapEndpointDocument;

// Has the full 64 characters, so the length rule is met and the final g alone makes it invalid.
// The 63-digit row covers the length.
const std::string kNonHexDigest = std::string(63, 'a').append("g");

// An endpoint that is valid when the document comes from a local file and refused when it comes
// from the web, both for its missing certificate and for its loopback host. Rows start from it to
// change one of these conditions at a time.
Endpoint local_file_endpoint() {
  Endpoint e = valid_endpoint();
  e.trust_mode = "local-certificate";
  e.host = "127.0.0.1";
  e.server_name = "localhost";
  return e;
}

// Both defaults form a valid pin, so a row that needs some certificate can call this without
// arguments, and a row about one part passes a sound value for the other.
ClientBootstrapCertificateDocument certificate(std::string url = "https://certs.tavu.example/game/server.der",
                                               std::string sha256 = std::string(64, 'a')) {
  ClientBootstrapCertificateDocument c;
  c.url = std::move(url);
  c.sha256 = std::move(sha256);
  return c;
}

// One change to a valid endpoint and what validation then says. The trailing members have
// defaults, so refused rows end at the message.
struct EndpointRow {
  const char* name;
  // Edits a fresh copy of valid_endpoint(), so a row states just what differs from a good
  // endpoint.
  std::function<void(Endpoint&)> change;
  // Passed on as the last argument of validate_bootstrap_endpoint. It relaxes the rules for a
  // local document: loopback and private hosts pass, and a local certificate may come without a
  // pin.
  bool from_file = false;
  std::string message{};  // empty: valid
  std::function<void(const BootstrapServerEndpoint&)> check{};
};

TEST(BootstrapEndpointValidation, EveryStepInOrder) {
  const std::vector<EndpointRow> rows = {
      {"valid public endpoint", [](Endpoint&) {}, false, "",
       [](const auto& e) {
         // Comparing the whole record also shows that public PKI trust yields no certificate pin
         // and that the trust mode text has become an enum value.
         EXPECT_EQ(e, (BootstrapServerEndpoint{"play.tavu.example", 4433, "play.tavu.example",
                                               ServerTrustMode::PublicPki, "eu-west", "production", std::nullopt}));
       }},
      {"status spelled otherwise", [](Endpoint& e) { e.status = "up"; }, false,
       "gameServer.primary.status is unsupported"},
      {"trust mode in capitals", [](Endpoint& e) { e.trust_mode = "Public-PKI"; }, false,
       "gameServer.primary.trustMode is unsupported"},
      {"local certificate without certificate from the web", [](Endpoint& e) { e = local_file_endpoint(); }, false,
       "gameServer.primary.certificate is required for public local-certificate bootstrap"},
      {"local certificate without certificate from a file", [](Endpoint& e) { e = local_file_endpoint(); }, true, "",
       [](const auto& e) {
         EXPECT_EQ(e.host, "127.0.0.1");
         EXPECT_EQ(e.server_name, "localhost");
         EXPECT_EQ(e.trust_mode, ServerTrustMode::LocalCertificate);
         // No pin in the document means no pin in the result. The caller gets nullopt rather than
         // an empty record.
         EXPECT_EQ(e.certificate_pin, std::nullopt);
       }},
      {"web document with a certificate still needs a public host",
       [](Endpoint& e) {
         // The certificate meets the demand of the earlier web row, so the loopback host is what
         // remains to be refused.
         e = local_file_endpoint();
         e.certificate = certificate();
       },
       false, "gameServer.primary.host must be a public hostname"},
      {"public pki with a certificate", [](Endpoint& e) { e.certificate = certificate(); }, false,
       "gameServer.primary.certificate is only supported with local-certificate trust"},
      {"certificate url with unsafe text",
       [](Endpoint& e) {
         // The URL is well formed, uses HTTPS and names the same host as the default one, so the
         // word token in its path is what gets it refused.
         e.trust_mode = "local-certificate";
         e.certificate = certificate("https://certs.tavu.example/token.der", std::string(64, 'a'));
       },
       false, "gameServer.primary.certificate.url contains unsafe public text"},
      {"certificate url not a url",
       [](Endpoint& e) {
         // Without a scheme the text cannot be parsed as an absolute URL, and the parser's own
         // reason is appended to the field name.
         e.trust_mode = "local-certificate";
         e.certificate = certificate("server.der", std::string(64, 'a'));
       },
       false, "gameServer.primary.certificate.url must be a URL: relative URL without a base"},
      {"certificate url of another scheme",
       [](Endpoint& e) {
         e.trust_mode = "local-certificate";
         e.certificate = certificate("tavu://certs.tavu.example/x.der", std::string(64, 'a'));
       },
       false, "gameServer.primary.certificate.url must use HTTP or HTTPS"},
      {"certificate url on a private host from a file",
       [](Endpoint& e) {
         e = local_file_endpoint();
         e.certificate = certificate("http://192.168.1.2/x.der", std::string(64, 'a'));
       },
       true, "gameServer.primary.certificate.url must be a public hostname"},
      {"certificate url without a path",
       [](Endpoint& e) {
         // A lone slash counts as no path, since it names no certificate.
         e.trust_mode = "local-certificate";
         e.certificate = certificate("https://certs.tavu.example/", std::string(64, 'a'));
       },
       false, "gameServer.primary.certificate.url must include a certificate path"},
      {"certificate over http, digest in capitals with spaces",
       [](Endpoint& e) {
         // Plain HTTP is enough for the certificate URL, unlike the website addresses, which must
         // use HTTPS. The result is put in one form: the host is lowered, and the digest is
         // trimmed and lowered from 64 F to 64 f, although the refusal text speaks of lowercase.
         e.trust_mode = "local-certificate";
         e.certificate = certificate("http://Certs.Tavu.Example/a/b.der", " " + std::string(64, 'F') + "\n");
       },
       false, "",
       [](const auto& e) {
         EXPECT_EQ(e.certificate_pin,
                   (BootstrapCertificatePin{"http://certs.tavu.example/a/b.der", std::string(64, 'f')}));
       }},
      {"digest of 63 digits",
       [](Endpoint& e) {
         e.trust_mode = "local-certificate";
         e.certificate = certificate("https://certs.tavu.example/x.der", std::string(63, 'a'));
       },
       false, "gameServer.primary.certificate.sha256 must be a 64-character lowercase hex SHA256"},
      {"digest with a non-hex digit",
       [](Endpoint& e) {
         e.trust_mode = "local-certificate";
         e.certificate = certificate("https://certs.tavu.example/x.der", kNonHexDigest);
       },
       false, "gameServer.primary.certificate.sha256 must be a 64-character lowercase hex SHA256"},
      {"public host refused", [](Endpoint& e) { e.host = "10.0.0.7"; }, false,
       "gameServer.primary.host must be a public hostname"},
      {"public address host with a DNS name", [](Endpoint& e) { e.host = "198.51.100.7"; }, false, "",
       [](const auto& e) { EXPECT_EQ(e.host, "198.51.100.7"); }},
      {"port 0", [](Endpoint& e) { e.port = 0; }, false, "gameServer.primary.port must be a non-zero UDP/QUIC port"},
      {"address as public server name", [](Endpoint& e) { e.server_name = "198.51.100.7"; }, false,
       "gameServer.primary.serverName must be a public DNS name"},
      {"single-label public server name", [](Endpoint& e) { e.server_name = "play"; }, false,
       "gameServer.primary.serverName must be a public hostname"},
      {"unsafe local server name",
       [](Endpoint& e) {
         // With local-certificate trust a single label such as localhost is a good server name,
         // whereas the public row above refuses "play". The space is still not allowed.
         e = local_file_endpoint();
         e.server_name = "local host";
       },
       true, "gameServer.primary.serverName is not a safe public name"},
      {"region with a space", [](Endpoint& e) { e.region = "EU West"; }, false,
       "gameServer.primary.region is not a safe public name"},
      {"region trimmed and lowered", [](Endpoint& e) { e.region = "  EU-West "; }, false, "",
       [](const auto& e) { EXPECT_EQ(e.region, "eu-west"); }},
      {"empty environment", [](Endpoint& e) { e.environment = ""; }, false,
       "gameServer.primary.environment is not a safe public name"},
  };
  for (const auto& row : rows) {
    // A new copy for each row keeps one row's change from leaking into the next.
    Endpoint e = valid_endpoint();
    row.change(e);
    // The second argument is the field path put in front of each message. The choice test below
    // relies on it to tell primary from fallback.
    const auto got = validate_bootstrap_endpoint(e, "gameServer.primary", row.from_file);
    if (row.message.empty()) {
      // Stops the test before the dereference below, and prints the message that was not expected.
      ASSERT_TRUE(got) << row.name << ": " << got.error();
      if (row.check) row.check(*got);
    } else {
      ASSERT_FALSE(got) << row.name;
      EXPECT_EQ(got.error(), row.message) << row.name;
    }
  }
}

TEST(BootstrapEndpointValidation, HostsOfALocalFileDocument) {
  // Accepted as written (trimmed, lower-cased), or the message.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"127.0.0.1", "127.0.0.1"},
      {" LocalHost ", "localhost"},
      {"::1", "::1"},
      {"127.0.0.2", "127.0.0.2"},
      {"10.1.2.3", "10.1.2.3"},
      {"172.16.9.9", "172.16.9.9"},
      {"192.168.1.20", "192.168.1.20"},
      {"169.254.3.3", "169.254.3.3"},
      {"fd12::5", "fd12::5"},
      {"fe80::1", "fe80::1"},
      {"play.tavu.example", "play.tavu.example"},
      {"203.0.113.9", "203.0.113.9"},
      {"", "{} must be a hostname or IP address"},
      {"secret.lan", "{} must be a hostname or IP address"},
      {"0.0.0.0", "{} must not be an unspecified bind address"},
      {"::", "{} must not be an unspecified bind address"},
      {"::0", "{} must not be an unspecified bind address"},
      {"0:0:0:0:0:0:0:0", "{} must not be an unspecified bind address"},
      {"255.255.255.255", "{} must be a public hostname"},
      {"224.0.0.251", "{} must be a public hostname"},
      {"ff02::fb", "{} must be a public hostname"},
      {"127.1", "{} must be a public hostname"},
      {"printer.local", "{} must be a public hostname"},
  };
  // The accepted rows cover loopback, private, link-local and unique local addresses as well as
  // public ones. Unspecified addresses have their own message, and the different spellings of the
  // all-zero IPv6 address are all recognised. Broadcast, multicast, the short form 127.1 and a
  // .local name fall under the public hostname message.
  for (const auto& [host, want] : rows) {
    Endpoint e = local_file_endpoint();
    e.host = host;
    const auto got = validate_bootstrap_endpoint(e, "gameServer.primary", true);
    // The second column holds either the host to expect or a message, and the braces that stand
    // for the field path tell them apart. An accepted host must therefore not contain them.
    if (want.find("{}") != std::string::npos) {
      ASSERT_FALSE(got) << host;
      // Fills in the full field path, so the table need not repeat it in every refused row.
      EXPECT_EQ(got.error(), replaced(want, "{}", "gameServer.primary.host")) << host;
    } else {
      ASSERT_TRUE(got) << host << ": " << got.error();
      // Compares the cleaned host, not the input: " LocalHost " has to come back as "localhost".
      EXPECT_EQ(got->host, want);
    }
  }
}

TEST(BootstrapEndpointChoice, PrimaryFallbackAndNone) {
  const std::string none = "no available bootstrap game server endpoint";
  struct Row {
    const char* name;
    std::string primary_status;
    // With nullopt the document has no fallback at all, which differs from a fallback that is
    // present but unavailable.
    std::optional<std::string> fallback_status;
    // Receives primary and fallback in that order, after their status has been set, so a row can
    // break either one.
    std::function<void(Endpoint&, Endpoint&)> change;
    std::string want;  // the chosen host, or the message
  };
  // Choosing looks for the exact text "available", first on the primary and then on the fallback,
  // and validates just the endpoint it picked. A misspelled status therefore counts as not
  // available and gives the general message instead of "status is unsupported". Once the primary
  // is picked, a fault in it is final, even with a good fallback at hand.
  const std::vector<Row> rows = {
      {"primary available", "available", "available", {}, "primary.tavu.example"},
      {"primary in maintenance, fallback available", "maintenance", "available", {}, "fallback.tavu.example"},
      {"fallback messages name the fallback", "maintenance", "available", [](Endpoint&, Endpoint& f) { f.port = 0; },
       "gameServer.fallback.port must be a non-zero UDP/QUIC port"},
      {"a failing primary is not replaced", "available", "available", [](Endpoint& p, Endpoint&) { p.port = 0; },
       "gameServer.primary.port must be a non-zero UDP/QUIC port"},
      {"status Available in capitals", "Available", std::nullopt, {}, none},
      {"both unavailable", "unavailable", "unavailable", {}, none},
      {"misspelled primary status is never reported", "availble", "maintenance", {}, none},
      {"misspelled fallback status", "unavailable", "up", {}, none},
  };
  for (const auto& row : rows) {
    ClientBootstrapGameServer g;
    g.primary = valid_endpoint();
    g.primary.host = "primary.tavu.example";
    g.primary.status = row.primary_status;
    // Built even when the row has no fallback, because the change function takes a reference to
    // both endpoints.
    Endpoint fallback = valid_endpoint();
    fallback.host = "fallback.tavu.example";
    if (row.fallback_status) fallback.status = *row.fallback_status;
    if (row.change) row.change(g.primary, fallback);
    // The document gets a copy, so this has to follow the change above, or the row's edit of the
    // fallback would be lost.
    if (row.fallback_status) g.fallback = fallback;
    const auto got = choose_bootstrap_endpoint(g, false);
    if (got) {
      // If a row that expects a message gets an endpoint, its host is compared with that message
      // and the row fails, so no separate check of the outcome is needed.
      EXPECT_EQ(got->host, row.want) << row.name;
    } else {
      // Compares whole errors, so the kind must be a validation error as well as the text being
      // right.
      EXPECT_EQ(got.error(), ClientBootstrapError::validation(row.want)) << row.name;
    }
  }
}

// The resolver is passed in as a function, so the three outcomes are fixed and no name lookup
// takes place.
TEST(BootstrapEndpointResolution, ResolverSeamFailureEmptyAndOrder) {
  const auto failing = [](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::string> {
    return std::unexpected(std::string("Name or service not known"));
  };
  // A lookup can succeed and still return no address. This case has to end in an error of its own,
  // not in reading the first element of an empty list.
  const auto empty = [](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::string> {
    return std::vector<SocketAddress>{};
  };
  const auto both = [](const std::string&,
                       std::uint16_t port) -> std::expected<std::vector<SocketAddress>, std::string> {
    // The brackets separate the IPv6 address from the port, whose colon could otherwise be taken
    // for part of the address.
    auto v6 = support::parse_socket_address("[2001:db8::7]:" + std::to_string(port));
    auto v4 = support::parse_socket_address("198.51.100.7:" + std::to_string(port));
    // IPv6 comes first on purpose, so a resolver step that preferred IPv4 would be noticed below.
    return std::vector<SocketAddress>{*v6, *v4};
  };
  BootstrapServerEndpoint endpoint{"play.tavu.example", 4433,         "play.tavu.example", ServerTrustMode::PublicPki,
                                   "eu-west",           "production", std::nullopt};

  const auto failed = resolve_server_address(endpoint, failing);
  ASSERT_FALSE(failed);
  // The message names host and port and then passes on the resolver's own text unchanged.
  EXPECT_EQ(failed.error().display(),
            "client bootstrap endpoint resolution failed for play.tavu.example:4433: Name or service not known");
  const auto nothing = resolve_server_address(endpoint, empty);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().display(),
            "client bootstrap endpoint resolution failed for play.tavu.example:4433: no socket addresses returned");
  const auto first = resolve_server_address(endpoint, both);
  ASSERT_TRUE(first);
  // The first address wins whatever its family, and port 4433 shows that the endpoint's port was
  // handed to the resolver.
  EXPECT_EQ(support::format_socket_address(*first), "[2001:db8::7]:4433");
}

}  // namespace
}  // namespace tavu::bootstrap::testing
