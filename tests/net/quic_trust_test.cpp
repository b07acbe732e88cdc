// Which server certificates a client configuration accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "client/platform/trust_store.h"
#include "tests/net/quic_fixture.h"

namespace tavu::net::testing {
namespace {

// Adds one-shot handshakes to the fixture. A test picks the server's certificate and the client's
// trust configuration, then reads the verdict from handshake: nullopt means accepted, so
// EXPECT_FALSE(handshake(...)) asserts success.
class QuicTrust : public QuicFixture {
 protected:
  // Runs one handshake and returns its error, if any.
  std::optional<QuicError> handshake(QuicEndpoint& server, const QuicClientConfig& config, const std::string& name) {
    // Each handshake binds its own client endpoint, so the default configuration set here belongs
    // to this one attempt.
    auto client = QuicEndpoint::bind_for(io_, server.local_address());
    EXPECT_TRUE(client);
    client->set_default_client_config(config);
    std::optional<QuicError> result;
    EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
      auto connecting = client->connect(server.local_address(), name);
      // An error from connect itself and one from the handshake both end up in result, so callers
      // need not tell them apart.
      if (!connecting) {
        result = connecting.error();
        co_return;
      }
      auto c = co_await connecting->wait();
      if (!c) result = c.error();
    }));
    // A stopped io_context returns from later runs at once until it is restarted, and tests call
    // handshake several times on the same io_.
    io_.restart();
    return result;
  }

  QuicClientConfig anchored(const Bytes& der) {
    auto config = build_quic_client_config(std::span<const std::uint8_t>(der));
    EXPECT_TRUE(config);
    // Replaces the longer built-in timeouts, such as the 240 s idle limit checked further down,
    // with the fixture's 5 s.
    config->transport = fast_transport();
    return *config;
  }
};

// The server and its certificate stay the same throughout; just the client's anchor and the
// requested name vary. Acceptance takes both a chain that leads to the anchor and a name the
// certificate covers.
TEST_F(QuicTrust, LocalCertificateAcceptsOnlyItsOwnChainAndName) {
  auto other_ca = peers::make_test_ca("Someone Else");
  ASSERT_TRUE(other_ca);
  auto self_signed = peers::make_self_signed_server_cert({});
  ASSERT_TRUE(self_signed);
  auto server = listen();

  struct Case {
    const char* what;
    Bytes anchor;
    std::string name;
    bool ok;
    std::string failure;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"issuer as anchor, DNS name", ca_.cert_der, "localhost", true, ""},
      {"issuer as anchor, IPv4 literal", ca_.cert_der, "127.0.0.1", true, ""},
      {"wrong server name", ca_.cert_der, "game.example.org", false, "does not match"},
      {"wrong issuer", other_ca->cert_der, "localhost", false, "NOT trusted"},
      {"unrelated self-signed anchor", self_signed->cert_der, "localhost", false, "NOT trusted"},
  };
  for (const auto& c : cases) {
    const auto err = handshake(server, anchored(c.anchor), c.name);
    EXPECT_EQ(!err.has_value(), c.ok) << c.what;
    // An unexpected error is already reported by the line above and has no failure text to compare
    // with.
    if (err && !c.ok) {
      EXPECT_EQ(err->kind, QuicErrorKind::Tls) << c.what;
      EXPECT_NE(err->display().find(c.failure), std::string::npos) << c.what << ": " << err->display();
    }
  }
}

// Here the server certificate is its own anchor. The first handshake trusts it directly and
// succeeds; the second trusts just the fixture's CA, which did not sign it, and must fail.
TEST_F(QuicTrust, SelfSignedServerCertificateAsOnlyAnchor) {
  auto self_signed = peers::make_self_signed_server_cert({});
  ASSERT_TRUE(self_signed);
  auto config = build_quic_server_config(self_signed->cert_pem, self_signed->key_pem, fast_transport());
  ASSERT_TRUE(config);
  auto server = QuicEndpoint::listen(io_, {asio::ip::address_v4::loopback(), 0}, *config);
  ASSERT_TRUE(server);
  EXPECT_FALSE(handshake(*server, anchored(self_signed->cert_der), "localhost"));
  EXPECT_TRUE(handshake(*server, anchored(ca_.cert_der), "localhost"));
}

// A certificate must be issued for a TLS server, whichever way the client
// trusts it: under the platform's roots, under the one configured issuer, or
// as the one configured certificate itself.
TEST_F(QuicTrust, OnlyCertificatesIssuedForATlsServerAreAccepted) {
  using peers::TestKeyPurpose;
  // Compared as a whole, so that a refusal for another reason, such as a wrong name or an unknown
  // issuer, does not pass for a purpose failure.
  const std::string refused =
      "TLS handshake failed: certificate verification failed: The certificate is NOT trusted. The certificate chain "
      "does not match the intended purpose.";
  struct Case {
    TestKeyPurpose purpose;
    const char* what;
    bool ok;
  };
  const std::vector<Case> cases = {
      {TestKeyPurpose::TlsServer, "TLS server", true},
      {TestKeyPurpose::NoExtension, "no extended key usage", true},
      {TestKeyPurpose::TlsClientOnly, "TLS client only", false},
  };
  enum class Anchor { PlatformRoots, Issuer, Itself };
  for (const auto& c : cases) {
    // Three purposes under three anchors make nine handshakes: the three with a client-only
    // certificate must be refused, the other six accepted.
    for (const Anchor anchor : {Anchor::PlatformRoots, Anchor::Issuer, Anchor::Itself}) {
      const peers::TestLeafShape shape{.purpose = c.purpose};
      // Itself needs a self-signed leaf. The other two anchors use a leaf issued by ca_ and differ
      // in how the client learns of that CA: as a platform root or as the configured issuer.
      auto leaf = anchor == Anchor::Itself ? peers::make_self_signed_server_cert({}, shape)
                                           : peers::make_test_server_cert(ca_, {}, shape);
      ASSERT_TRUE(leaf) << leaf.error();
      auto server_config = build_quic_server_config(leaf->cert_pem, leaf->key_pem, fast_transport());
      ASSERT_TRUE(server_config);
      auto server = QuicEndpoint::listen(io_, {asio::ip::address_v4::loopback(), 0}, *server_config);
      ASSERT_TRUE(server);
      QuicClientConfig config;
      if (anchor == Anchor::PlatformRoots) {
        // The callback supplies ca_ as the sole platform root, so the outcome does not depend on
        // the roots installed on the machine.
        auto built =
            build_quic_client_config(std::nullopt, [&] { return std::vector<platform::DerCertificate>{ca_.cert_der}; });
        ASSERT_TRUE(built);
        config = *built;
        config.transport = fast_transport();
      } else {
        config = anchored(anchor == Anchor::Issuer ? ca_.cert_der : leaf->cert_der);
      }
      const auto err = handshake(*server, config, "localhost");
      // The anchor appears as its enum value: 0 for platform roots, 1 for the issuer, 2 for the
      // certificate itself.
      const std::string what = std::string(c.what) + ", anchor " + std::to_string(static_cast<int>(anchor));
      EXPECT_EQ(!err.has_value(), c.ok) << what;
      if (err && !c.ok) { EXPECT_EQ(err->display(), refused) << what; }
    }
  }
}

// An explicit anchor has to be DER. Anything else is refused while the configuration is built,
// before there is an endpoint or a handshake.
TEST_F(QuicTrust, PemTextGivenAsCertificateBytesIsRefused) {
  const Bytes pem(ca_.cert_pem.begin(), ca_.cert_pem.end());
  auto config = build_quic_client_config(std::span<const std::uint8_t>(pem));
  ASSERT_FALSE(config);
  EXPECT_FALSE(config.error().text.empty());
  // With an explicit anchor the platform's roots play no part, so the error must not mention them.
  EXPECT_EQ(config.error().text.find("platform"), std::string::npos);

  const Bytes empty;
  // An empty span still counts as a given anchor, unlike nullopt: it is refused rather than taken
  // as a request for the platform's roots.
  EXPECT_FALSE(build_quic_client_config(std::span<const std::uint8_t>(empty)));
}

TEST_F(QuicTrust, PublicPkiWithoutRootsFails) {
  auto config = build_quic_client_config(std::nullopt, [] { return std::vector<platform::DerCertificate>{}; });
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().text, "no platform root certificates available for public-pki trust");

  // A root the TLS library cannot take ends the build with its text.
  auto bad = build_quic_client_config(std::nullopt, [] {
    return std::vector<platform::DerCertificate>{{0x30, 0x03, 0x02, 0x01, 0x01}};
  });
  ASSERT_FALSE(bad);
  // A different text shows that the bad root was not silently dropped, which would have left an
  // empty list and the message above.
  EXPECT_NE(bad.error().text, "no platform root certificates available for public-pki trust");
}

// These are the values a built configuration carries until a test replaces its transport.
// Keep-alives every 10 s leave room for 24 intervals within the 240 s idle limit.
TEST_F(QuicTrust, TransportSettingsOfTheClientConfiguration) {
  auto built = build_quic_client_config(std::span<const std::uint8_t>(ca_.cert_der));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->transport.keep_alive_interval, std::chrono::seconds(10));
  EXPECT_EQ(built->transport.max_idle_timeout, std::chrono::seconds(240));
}

// A directory that lives as long as this object. Paths returned by write and path stop being
// usable once it goes out of scope.
class TempDir {
 public:
  TempDir() {
    // The process id keeps test processes running side by side apart; the counter does the same
    // for several directories within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("tavu_trust_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code, a failed removal is not thrown; an exception leaving a destructor would
    // end the whole test run.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const auto p = path_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Builds a lookup over a map that the closure owns, so tests choose variables without touching the
// process environment. A name missing from the map gives nullopt, which is distinct from a
// variable set to an empty string.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST_F(QuicTrust, SslCertFileNamingOneRootTrustsExactlyThatRoot) {
  TempDir dir;
  // The text around the PEM block must be skipped, leaving exactly one root.
  const auto file = dir.write("root.pem", "junk before\n" + ca_.cert_pem + "junk after\n");
  const auto env = env_of({{"SSL_CERT_FILE", file}});
  // Runs just when the lookup turns to the system store, and fails the test if that happens while
  // SSL_CERT_FILE is set.
  const auto system_never = [] {
    ADD_FAILURE() << "the system store must not be read";
    return std::vector<platform::DerCertificate>{};
  };
  const auto roots = platform::platform_root_certificates(env, system_never);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], ca_.cert_der);

  auto config =
      build_quic_client_config(std::nullopt, [&] { return platform::platform_root_certificates(env, system_never); });
  ASSERT_TRUE(config);
  config->transport = fast_transport();
  auto server = listen();
  EXPECT_FALSE(handshake(server, *config, "localhost"));

  auto other_ca = peers::make_test_ca("Other Root");
  ASSERT_TRUE(other_ca);
  auto other_leaf = peers::make_test_server_cert(*other_ca, {});
  ASSERT_TRUE(other_leaf);
  auto other_config = build_quic_server_config(other_leaf->cert_pem, other_leaf->key_pem, fast_transport());
  auto other_server = QuicEndpoint::listen(io_, {asio::ip::address_v4::loopback(), 0}, *other_config);
  ASSERT_TRUE(other_server);
  // The counterpart of the accepted handshake above: this server's certificate is sound but issued
  // by a CA outside the named file, so trust must not extend to it.
  const auto err = handshake(*other_server, *config, "localhost");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, QuicErrorKind::Tls);
}

TEST_F(QuicTrust, RootSourcesFromTheEnvironment) {
  TempDir a, b;
  auto second = peers::make_test_ca("Second");
  ASSERT_TRUE(second);
  // Written in reverse name order, so that a listing in creation order would not match the
  // expected 1.pem, 2.pem.
  a.write("2.pem", second->cert_pem);
  a.write("1.pem", ca_.cert_pem);
  a.write("notes.txt", "not a certificate");
  // Arbitrary bytes suffice, because the system store's result is expected back unchanged.
  const std::vector<platform::DerCertificate> system = {{1, 2, 3}};
  const auto from_system = [&] { return system; };

  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::vector<Bytes> expected;
  };
  // Lists are compared in order and with duplicates. File then directory gives 2.pem, then 1.pem
  // and 2.pem, so the second CA appears twice. The path ":b::a" splits into two empty entries, the
  // empty directory b, and a, leaving a's two roots. A missing file gives an empty list rather
  // than the system store, while "::" counts as unset.
  const std::vector<Case> cases = {
      {"nothing set: system store", {}, system},
      {"dir list, sorted by name", {{"SSL_CERT_DIR", a.path()}}, {ca_.cert_der, second->cert_der}},
      {"empty entries skipped", {{"SSL_CERT_DIR", ":" + b.path() + "::" + a.path()}}, {ca_.cert_der, second->cert_der}},
      {"only separators: system store", {{"SSL_CERT_DIR", "::"}}, system},
      {"missing file: nothing", {{"SSL_CERT_FILE", a.path() + "/absent.pem"}}, {}},
      {"file then dir",
       {{"SSL_CERT_FILE", a.path() + "/2.pem"}, {"SSL_CERT_DIR", a.path()}},
       {second->cert_der, ca_.cert_der, second->cert_der}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::platform_root_certificates(env_of(c.vars), from_system), c.expected) << c.what;
  }
}

TEST_F(QuicTrust, EmptyServerNameIsRefusedBeforeAnyPacket) {
  auto server = listen();
  auto client = client_for(server.local_address());
  // The refusal comes straight from connect, without running io_, and the zero datagram count
  // confirms that nothing was sent.
  auto connecting = client.connect(server.local_address(), "");
  ASSERT_FALSE(connecting);
  EXPECT_EQ(connecting.error().kind, QuicErrorKind::Config);
  EXPECT_EQ(client.stats().datagrams_sent, 0u);
}

TEST_F(QuicTrust, SystemStoreIsReadWhenPresent) {
  const auto roots = platform::system_root_certificates();
  // Without this bundle an empty result would prove nothing, so the test is skipped instead of
  // failed.
  if (!std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt")) {
    GTEST_SKIP() << "no system bundle on this machine";
  }
  EXPECT_FALSE(roots.empty());
  // Every root the system gives can be an anchor.
  EXPECT_TRUE(build_quic_client_config(std::nullopt, [&] { return roots; }));
}

// A DNS name travels as SNI; an address literal does not.
TEST_F(QuicTrust, ServerNameIndicationOnlyForDnsNames) {
  auto server = listen();
  auto client = client_for(server.local_address());
  EXPECT_TRUE(peers::run_bounded(io_, [&]() -> asio::awaitable<void> {
    auto by_name = co_await connect_pair(client, server, "localhost");
    auto by_address = co_await connect_pair(client, server, "127.0.0.1");
    if (!by_name || !by_address) co_return;
    // Read on the server's side of each pair, which is the second element. Both handshakes
    // succeed, so the missing name in the address case is not the result of a failed connection.
    EXPECT_EQ(by_name->second.requested_server_name(), std::optional<std::string>("localhost"));
    EXPECT_EQ(by_address->second.requested_server_name(), std::nullopt);
  }));
}

}  // namespace
}  // namespace tavu::net::testing
