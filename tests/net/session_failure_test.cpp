// Every way the network client fails, with its exact text, and set-up that
// a shutdown or a silent server cannot hold.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/platform/trust_store.h"
#include "tests/net/session_fixture.h"
#include "tests/peers/network_thread_faults.h"

namespace tavu::net::testing {
namespace {

using SessionFailure = SessionFixture;

// These refusals come back from start_network_client itself, not as events, so neither a server
// nor a run of the io_context is needed.
TEST_F(SessionFailure, StartRefusesBadEndpointsWithTheirTexts) {
  struct Case {
    std::string name;
    ServerTrustMode mode;
    std::string expected;  // empty: the start succeeds
  };
  // Blank means more than ASCII spaces: U+3000 with a tab is refused as empty too. The error
  // quotes the name untrimmed, which is why two spaces follow "got" in the underscore case. The
  // last case shows that an IP address is accepted with a local certificate, where the public name
  // rule does not apply.
  const std::vector<Case> cases = {
      {"   ", ServerTrustMode::LocalCertificate, "failed to configure QUIC client: server name must not be empty"},
      {"\u3000\t", ServerTrustMode::PublicPki, "failed to configure QUIC client: server name must not be empty"},
      {"localhost", ServerTrustMode::PublicPki,
       "failed to configure QUIC client: public-pki trust requires a public DNS server name, got localhost"},
      {" my_Host.example.com ", ServerTrustMode::PublicPki,
       "failed to configure QUIC client: public-pki trust requires a public DNS server name, got  "
       "my_Host.example.com "},
      {"127.0.0.1", ServerTrustMode::LocalCertificate, ""},
  };
  for (const auto& c : cases) {
    auto s = settings();
    s.server_name = c.name;
    s.server_trust_mode = c.mode;
    // A client that does start is shut down when h leaves scope at the end of the round.
    auto h = start_network_client(s);
    if (c.expected.empty()) {
      EXPECT_TRUE(h) << c.name;
    } else {
      // ASSERT rather than EXPECT, because error() may be read only when the start failed.
      ASSERT_FALSE(h) << c.name;
      EXPECT_EQ(h.error().display(), c.expected);
    }
  }
}

TEST_F(SessionFailure, CertificateFileIsReadOnlyWhenNeeded) {
  const std::string missing = (std::filesystem::temp_directory_path() / "tavu-no-such-cert.der").string();
  auto s = settings();
  s.server_cert = missing;
  // settings() supplies inline bytes, which would keep the file from being read at all.
  s.server_cert_der.reset();
  auto h = start_network_client(s);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().display(), "failed to read server certificate at " + missing + ": No such file or directory");

  s.server_cert_der = ca_.cert_der;  // inline bytes win: the file is not read
  EXPECT_TRUE(start_network_client(s));
  s.server_cert_der.reset();
  // server_cert still names the missing file, so a successful start shows that public trust does
  // not read it.
  s.server_trust_mode = ServerTrustMode::PublicPki;
  s.server_name = "Game.Example.org";
  EXPECT_TRUE(start_network_client(s));
}

TEST_F(SessionFailure, CertificateFileMustBeARegularFileWithinTheCap) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("tavu-cert-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string fifo = (folder / "fifo").string();
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so the
  // case also checks that the start returns.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string oversized = (folder / "huge.der").string();
  { std::ofstream(oversized, std::ios::binary) << "x"; }
  // One byte over the cap is the smallest size that must be refused.
  std::filesystem::resize_file(oversized, platform::kMaxPemFileBytes + 1);  // sparse: nothing to write
  // /dev/zero has no end, so reading it until end of file would never finish. The directory and
  // the oversized file are reported with the system's own error texts.
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder.string(), "Is a directory"},
      {oversized, "File too large"},
  };
  for (const auto& [path, why] : cases) {
    auto s = settings();
    s.server_cert = path;
    s.server_cert_der.reset();
    auto h = start_network_client(s);
    ASSERT_FALSE(h) << path;
    EXPECT_EQ(h.error().display(), "failed to read server certificate at " + path + ": " + why);
  }
  std::filesystem::remove_all(folder);
}

TEST(SessionPublicNames, FollowTheDnsRules) {
  // The check is looser than full host name syntax: an empty label as in "a..b", hyphens at the
  // edges and a trailing dot all pass.
  for (const char* ok : {"game.example.org", "Game.Example.org", "example.com.", "a..b", "-x.y-"}) {
    EXPECT_TRUE(is_public_dns_name(ok)) << ok;
  }
  // Refused are a name without a dot, IP addresses, the local and internal suffixes, and
  // characters such as underscore, space, colon or non-ASCII bytes. The last name has a dot but
  // fails on its colons.
  for (const char* bad : {"localhost", "127.0.0.1", "my_host.example.com", "server.local", "db.internal", ".local",
                          "a b.com", "caf\xc3\xa9.fr", "::1", "fe80::1.example"}) {
    EXPECT_FALSE(is_public_dns_name(bad)) << bad;
  }
}

// Runs the client until its first failure and returns the texts.
class SessionRunFailure : public SessionFixture {
 protected:
  // Pass nullptr as server_side when the server has nothing to do. The result covers everything in
  // events_, so a test that calls this repeatedly must clear events_ in between.
  std::vector<std::string> first_failures(NetworkClientSettings s, std::function<asio::awaitable<void>()> server_side,
                                          std::chrono::milliseconds limit = 8s,
                                          std::optional<peers::NetworkThreadFaults> faults = std::nullopt) {
    run([&]() -> asio::awaitable<void> {
      auto h = faults ? peers::start_network_client_with_faults(s, *faults) : start_network_client(s);
      EXPECT_TRUE(h);
      if (!h) co_return;
      // The server's steps finish before draining starts; events raised meanwhile wait in the
      // channel.
      if (server_side) co_await server_side();
      EXPECT_TRUE(co_await drain_until(
          *h, [&] { return !failures().empty(); }, limit));
      // After the first failure, a pause and a drain whose condition never holds pick up any later
      // ones. Without them, the callers that compare the exact number of texts could miss a
      // duplicate report.
      co_await peers::sleep_for(20ms);
      co_await drain_until(
          *h, [] { return false; }, 20ms);
      // The stop is expected to succeed even now: a failed session reports through its event, not
      // through the join.
      EXPECT_TRUE(co_await stop_serving(std::move(*h)));
    });
    return failures();
  }
};

TEST_F(SessionRunFailure, PemBytesInsteadOfDerFailTheConfiguration) {
  start_server();
  auto s = settings();
  // Only the encoding is wrong; it is the same CA certificate that works as DER.
  s.server_cert_der = peers::text_bytes(ca_.cert_pem);
  const auto texts = first_failures(s, nullptr);
  ASSERT_EQ(texts.size(), 1u);
  // Just the prefix is compared, leaving the detail after it free.
  EXPECT_TRUE(texts[0].starts_with("failed to configure QUIC client: ")) << texts[0];
  EXPECT_TRUE(uplink(kReliableUp).empty());
}

TEST_F(SessionRunFailure, UntrustedServerFailsTheHandshake) {
  start_server();
  auto other = peers::make_test_ca("Other CA");
  ASSERT_TRUE(other);
  auto s = settings();
  // The server's certificate is issued by ca_, so a client that trusts only this other CA cannot
  // build a chain to it.
  s.server_cert_der = other->cert_der;
  const auto texts = first_failures(s, nullptr);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("QUIC connection failed: ")) << texts[0];
}

// A certificate issued for TLS clients only ends the handshake: the server
// never gets a stream, so neither hello nor the access token reaches it.
TEST_F(SessionRunFailure, ClientOnlyCertificateEndsTheSessionBeforeAnyMessage) {
  auto client_only = peers::make_test_server_cert(ca_, {}, {.purpose = peers::TestKeyPurpose::TlsClientOnly});
  ASSERT_TRUE(client_only) << client_only.error();
  // Must come before start_server, which hands server_id_ to the new server.
  server_id_ = *client_only;
  start_server();
  auto s = settings();
  s.access_token = support::SecretText("tok-123");
  bool accepted = false;
  // The accept is expected to run out after its one second. It completes before draining begins,
  // and the failure is then read from the channel.
  const auto texts = first_failures(
      s, [&]() -> asio::awaitable<void> { accepted = static_cast<bool>(co_await server_->accept_client(1s)); });
  EXPECT_FALSE(accepted);
  // Reads the server's uplinks by raw number, as no lane frame has come to tell them apart.
  for (std::size_t up : {0u, 1u}) {
    EXPECT_TRUE(server_->received(up).empty())
        << "uplink " << up << " got " << server_->received(up).size() << " frames";
  }
  EXPECT_EQ(texts, std::vector<std::string>{"QUIC connection failed: TLS handshake failed: certificate verification "
                                            "failed: The certificate is NOT trusted. The certificate chain does not "
                                            "match the intended purpose."});
}

TEST_F(SessionRunFailure, RuntimeThatCannotBeBuiltIsReportedOnce) {
  // The 8s repeats the default limit, just to reach the faults argument after it.
  const auto texts = first_failures(settings(), nullptr, 8s, peers::NetworkThreadFaults{.fail_runtime_build = true});
  EXPECT_EQ(texts, std::vector<std::string>{"failed to build client runtime"});
  // The event channel closes after the report, which the second drain in first_failures notices.
  EXPECT_TRUE(disconnected_);
}

TEST_F(SessionRunFailure, ThreadThatDiesDisconnectsWithoutFailedAndStopReportsTheJoin) {
  run([&]() -> asio::awaitable<void> {
    auto h = peers::start_network_client_with_faults(settings(), {.throw_in_thread = true});
    EXPECT_TRUE(h);
    if (!h) co_return;
    // The condition never holds, so false is the expected answer. The drain ends as soon as the
    // channel disconnects, and 3 seconds is merely the upper bound.
    EXPECT_FALSE(co_await drain_until(
        *h, [] { return false; }, 3s));
    EXPECT_TRUE(disconnected_);
    EXPECT_TRUE(failures().empty());
    auto stopped = co_await stop_serving(std::move(*h));
    EXPECT_FALSE(stopped);
    if (!stopped) { EXPECT_EQ(stopped.error().display(), "failed to join client network thread"); }
  });
}

TEST_F(SessionRunFailure, DownlinkReaderFailuresCarryTheirTexts) {
  struct Case {
    std::string label;
    std::function<asio::awaitable<void>(peers::TestGameServer&)> act;
    // Prefixes of the texts, in order; their number must match exactly.
    std::vector<std::string> expected;
    std::size_t updates_first = 0;  // frames delivered before the failure
  };
  const std::vector<Case> cases = {
      {"finished after a frame",
       [](peers::TestGameServer& srv) -> asio::awaitable<void> {
         // The cut of 1048576 bytes lies far beyond the frame, so the whole frame goes out and the
         // stream ends on a boundary. The reader then gets 0 bytes of the next frame.
         co_await srv.finish_mid_frame(DownLane::Update, peers::text_bytes(kEmptySnapshot), 1u << 20);
       },
       {"failed to read framed downlink: stream finished early (0 bytes read)"},
       1},
      {"finished inside a frame",
       [](peers::TestGameServer& srv) -> asio::awaitable<void> {
         // Ten bytes are the 4-byte length prefix and 6 bytes of payload, hence "6 bytes read" in
         // the expected text.
         co_await srv.finish_mid_frame(DownLane::Reliable, peers::text_bytes(kJoinAck), 10);
       },
       {"failed to read framed downlink: stream finished early (6 bytes read)"}},
      {"empty payload",
       [](peers::TestGameServer& srv) -> asio::awaitable<void> { co_await srv.send_frame(DownLane::Update, Bytes{}); },
       {"failed to deserialize framed payload: "}},
      {"unknown update kind",
       [](peers::TestGameServer& srv) -> asio::awaitable<void> {
         co_await srv.send_frame(DownLane::Update, peers::text_bytes(R"({"type":"teleport","payload":{}})"));
       },
       {"failed to deserialize framed payload: "}},
      {"reset",
       [](peers::TestGameServer& srv) -> asio::awaitable<void> {
         srv.reset(DownLane::Reliable, 77);
         // Without this co_return the lambda would have no coroutine keyword and would not be a
         // coroutine.
         co_return;
       },
       {"failed to read framed downlink: stream reset by peer with code 77"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Events and server last for the whole test, so both are renewed here; otherwise texts and
    // updates of earlier cases would be counted again.
    events_.clear();
    server_.reset();
    start_server();
    const auto texts = first_failures(settings(), [&]() -> asio::awaitable<void> {
      EXPECT_TRUE(co_await server_->accept_client());
      // The readers run once the opening messages go out.
      EXPECT_TRUE(co_await wait_uplink(kReliableUp, 3));
      co_await c.act(*server_);
    });
    // Also guards the indexing of c.expected below.
    ASSERT_EQ(texts.size(), c.expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i].starts_with(c.expected[i])) << texts[i];
    // A frame that arrived whole before the failure is still delivered.
    EXPECT_EQ(events_of<NetworkEvent::Update>().size(), c.updates_first);
  }
}

TEST_F(SessionRunFailure, OversizedLengthIsRefusedBeforeAnyPayload) {
  start_server();
  const auto texts = first_failures(settings(), [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await server_->accept_client());
    // A length prefix of 4294967295 and no payload at all.
    const Bytes header = {0xff, 0xff, 0xff, 0xff};
    EXPECT_TRUE(co_await server_->send_raw(DownLane::Update, header));
  });
  EXPECT_EQ(texts, std::vector<std::string>{
                       "failed to read framed downlink: frame length 4294967295 exceeds the update_downlink limit "
                       "of 33554432 bytes"});
}

TEST_F(SessionRunFailure, ServerCloseReachesTheMainLoop) {
  start_server();
  const auto texts = first_failures(settings(), [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await server_->accept_client());
    EXPECT_TRUE(co_await wait_uplink(kReliableUp, 3));
    server_->close(5, "bye");
    co_return;
  });
  // More than one failure is allowed here, since the close ends both downlinks; only the first
  // text is checked.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], R"(failed to read framed downlink: closed by peer: code 5, reason "bye")");
}

}  // namespace
}  // namespace tavu::net::testing
