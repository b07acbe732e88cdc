// The certificate pin: downloads over HTTP and HTTPS, the digest comparison,
// every download failure, and the hand-off of the pinned bytes to the
// network client.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <string>

#include "client/bootstrap/certificate_pin.h"
#include "client/net/quic_config.h"
#include "client/net/quic_transport.h"
#include "support/crypto.h"
#include "tests/bootstrap/web_peer.h"
#include "tests/peers/test_game_server.h"
#include "tests/peers/test_runner.h"

namespace tavu::bootstrap::testing {
namespace {

using namespace std::chrono_literals;

// Runs certificate downloads against a local web peer and checks either the returned bytes or the
// exact error text. One fixture peer serves a route for each outcome, and its request log shows
// which fetches were made. The tests about certificate trust start their own peers, because the
// certificate is chosen when a peer starts. The last test carries on past the download: the pinned
// bytes build a QUIC client configuration, which must then connect to a game server holding the
// same certificate.
const std::string kCertHost = "certs." + std::string(support::kWebDomain);

// The peer and its request log are shared by the whole suite, so a test that counts requests must
// compare with an earlier count or use a path no other test asks for.
class CertificatePin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::http_global_init();
    // The raw pointer takes ownership here and TearDownTestSuite deletes it, so the peer ends with
    // the suite and not during static destruction.
    peer_ = start_web_peer({"certs"}).release();
    auto& s = *peer_->service;
    s.route(kCertHost, "GET", "/good.der", {peers::TestWebAnswer{.body = body()}});
    s.route(kCertHost, "GET", "/empty.der", {peers::TestWebAnswer{}});
    s.route(kCertHost, "GET", "/missing.der", {peers::TestWebAnswer{.status = 404}});
    s.route(kCertHost, "GET", "/slow.der", {peers::TestWebAnswer{.body = body(), .stall_after_head = true}});
    // 2u << 20 is 2097152 bytes, twice the 1048576 byte limit named in the expected error.
    s.route(kCertHost, "GET", "/big.der", {peers::TestWebAnswer{.generated_bytes = 2u << 20}});
    s.route(kCertHost, "GET", "/garbled.der", {peers::TestWebAnswer{.raw = std::string("garbage\r\n\r\n")}});
    s.route(kCertHost, "GET", "/moved.der",
            {peers::TestWebAnswer{.status = 302, .headers = {{"Location", "http://" + kCertHost + "/target.der"}}}});
    s.route(kCertHost, "GET", "/target.der", {peers::TestWebAnswer{.body = body()}});
  }
  static void TearDownTestSuite() { delete peer_; }
  // The explicit length keeps the embedded zero bytes; without it the string would end after three
  // bytes. The literal spells 23 bytes and its terminating zero makes 24, so a larger count would
  // read past it.
  static std::string body() { return std::string("\x30\x82\x01\x00 not parsed here \x00\xff", 24); }
  static std::string url(const char* scheme, const char* path) {
    return std::string(scheme) + "://" + kCertHost + path;
  }
  static inline WebPeer* peer_ = nullptr;
};

// Folds success and failure into one string, so a table row can state either outcome with a single
// expected text.
std::string shown(const std::expected<std::vector<std::uint8_t>, ClientBootstrapError>& got) {
  return got ? std::string("ok") : got.error().display();
}

TEST_F(CertificatePin, DownloadsAndDigests) {
  const std::string good = support::sha256_hex(body());
  const std::string empty = support::sha256_hex("");
  std::string flipped = body();
  // Byte 3 goes from 0x00 to 0x01 while the length stays the same, so only a comparison of content
  // can tell the two digests apart.
  flipped[3] = static_cast<char>(flipped[3] ^ 1);
  const std::string other = support::sha256_hex(flipped);
  const std::string f = "client bootstrap fetch failed from ";
  struct Row {
    const char* name;
    std::string url;
    std::string pin;
    std::string want;
  };
  std::vector<Row> rows;
  // Both schemes must give the same outcomes, with only the URL inside the messages changing. The
  // lambda refers to the loop variable, but the rows store finished strings, so nothing refers to
  // it after its pass.
  for (const char* scheme : {"http", "https"}) {
    const auto u = [&](const char* path) { return url(scheme, path); };
    rows.insert(rows.end(),
                {
                    {"match", u("/good.der"), good, "ok"},
                    {"one byte flipped", u("/good.der"), other,
                     "client bootstrap validation failed: certificate SHA256 mismatch for " + u("/good.der") +
                         ": expected " + other + ", got " + good},
                    {"empty body", u("/empty.der"), good,
                     "client bootstrap validation failed: certificate SHA256 mismatch for " + u("/empty.der") +
                         ": expected " + good + ", got " + empty},
                    {"empty body pinned as empty", u("/empty.der"), empty, "ok"},
                    {"404", u("/missing.der"), good, f + u("/missing.der") + ": HTTP status 404"},
                    {"2 MiB", u("/big.der"), good, f + u("/big.der") + ": response body exceeds 1048576 bytes"},
                    {"malformed answer", u("/garbled.der"), good, f + u("/garbled.der") + ": malformed HTTP answer"},
                    {"redirect", u("/moved.der"), good, f + u("/moved.der") + ": redirect refused: HTTP status 302"},
                });
  }
  for (const auto& row : rows) {
    const auto got = verify_certificate_pin({row.url, row.pin}, &peer_->hooks);
    EXPECT_EQ(shown(got), row.want) << row.name << " " << row.url;
    // Success must also hand back the very bytes that were hashed, including the empty body pinned
    // by the digest of no bytes.
    if (got) {
      const std::string bytes(got->begin(), got->end());
      EXPECT_EQ(support::sha256_hex(bytes), row.pin) << row.name;
    }
  }
  // A refused redirect must not be followed, so the target stays unrequested even though it would
  // have served the right bytes.
  EXPECT_EQ(peer_->requests_to("/target.der"), 0u);
}

TEST_F(CertificatePin, EndpointWithoutPinMakesNoRequest) {
  const std::size_t before = peer_->service->requests().size();
  BootstrapServerEndpoint endpoint{"play.tavu.example", 4433,         "play.tavu.example", ServerTrustMode::PublicPki,
                                   "eu-west",           "production", std::nullopt};
  // The result has two layers: the outer one tells whether the lookup failed, the inner one
  // whether there is a certificate. Having no pin is a success with an empty inner value.
  const auto none = endpoint_server_certificate(endpoint, &peer_->hooks);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(peer_->service->requests().size(), before);

  endpoint.trust_mode = ServerTrustMode::LocalCertificate;
  endpoint.certificate_pin = BootstrapCertificatePin{url("https", "/good.der"), support::sha256_hex(body())};
  const auto pinned = endpoint_server_certificate(endpoint, &peer_->hooks);
  ASSERT_TRUE(pinned && *pinned);
  EXPECT_EQ(std::string((*pinned)->begin(), (*pinned)->end()), body());
}

TEST_F(CertificatePin, StallEndsAtTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  // The pin matches the body, so the stalled transfer is the only reason for this download to
  // fail.
  const auto got = verify_certificate_pin({url("http", "/slow.der"), support::sha256_hex(body())}, &peer_->hooks);
  EXPECT_EQ(shown(got),
            "client bootstrap fetch failed from " + url("http", "/slow.der") + ": request timed out after 5000 ms");
  // Leaves two seconds above the 5000 ms limit for slow machines, while still catching a wait that
  // does not end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 7000ms);
}

TEST(CertificatePinTrust, UntrustedOrClientOnlyCertificateHostIsAFetchFailure) {
  support::http_global_init();
  // The first case varies the issuer, the second keeps a trusted issuer and varies the key
  // purpose, so each refusal has one cause.
  const std::pair<peers::TestCertificate, peers::TestLeafShape> cases[] = {
      {peers::TestCertificate::UntrustedIssuer, {}},
      {peers::TestCertificate::Trusted, {.purpose = peers::TestKeyPurpose::TlsClientOnly}},
  };
  for (const auto& [certificate, leaf] : cases) {
    auto peer = start_web_peer({"certs"}, certificate, leaf);
    // The body matches the pin used below, so a client that overlooked the certificate would
    // return success and fail the test.
    peer->service->route("", "GET", "/good.der", {peers::TestWebAnswer{.body = "x"}});
    const std::string u = "https://" + kCertHost + "/good.der";
    const auto got = verify_certificate_pin({u, support::sha256_hex("x")}, &peer->hooks);
    EXPECT_TRUE(shown(got).starts_with("client bootstrap fetch failed from " + u + ": TLS failure with "))
        << shown(got);
    if (leaf.purpose == peers::TestKeyPurpose::TlsClientOnly) {
      EXPECT_TRUE(shown(got).ends_with(kClientOnlyRefusal)) << shown(got);
    }
    EXPECT_EQ(peer->requests_to("/"), 0u);
    // The refusal has to come during the handshake, before any part of the request reaches the
    // service.
    EXPECT_EQ(peer->service->received_bytes(), 0u);
  }
}

TEST(CertificatePinTrust, PinnedBytesConnectToTheGameServer) {
  support::http_global_init();
  auto identity = peers::make_self_signed_server_cert({});
  ASSERT_TRUE(identity) << identity.error();
  const std::string der(identity->cert_der.begin(), identity->cert_der.end());
  auto peer = start_web_peer({"certs"});
  peer->service->route("", "GET", "/game.der", {peers::TestWebAnswer{.body = der}});
  const auto pinned =
      verify_certificate_pin({"http://" + kCertHost + "/game.der", support::sha256_hex(der)}, &peer->hooks);
  ASSERT_TRUE(pinned) << shown(pinned);
  EXPECT_EQ(*pinned, identity->cert_der);

  asio::io_context io;
  auto server = peers::TestGameServer::start(io, *identity);
  ASSERT_TRUE(server) << server.error();
  auto config = net::build_quic_client_config(std::span<const std::uint8_t>(*pinned));
  ASSERT_TRUE(config) << config.error().text;
  auto client = net::QuicEndpoint::bind_for(io, (*server)->address());
  ASSERT_TRUE(client);
  client->set_default_client_config(*config);
  bool connected = false;
  std::string failure;
  // The coroutine captures locals by reference, so they must outlive the run. It records its
  // outcome in them because a fatal gtest assertion uses a plain return, which a coroutine does
  // not allow.
  EXPECT_TRUE(peers::run_bounded(io, [&]() -> asio::awaitable<void> {
    auto connecting = client->connect((*server)->address(), "localhost");
    if (!connecting) {
      failure = connecting.error().display();
      co_return;
    }
    auto c = co_await connecting->wait();
    if (c)
      connected = true;
    else
      failure = c.error().display();
  }));
  EXPECT_TRUE(connected) << failure;
}

}  // namespace
}  // namespace tavu::bootstrap::testing
