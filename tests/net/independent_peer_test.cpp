// The client's handshake and trust checks against an independent QUIC
// server built by others on the same library (Debian's ngtcp2-server). It
// speaks HTTP/3, so the test ends after the handshake. Skipped when the
// package is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/net/quic_fixture.h"

extern char** environ;

namespace tavu::net::testing {
namespace {

constexpr const char* server_program = "/usr/sbin/gtlsserver";

class IndependentPeer : public QuicFixture {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(server_program)) GTEST_SKIP() << "ngtcp2-server not installed";
    QuicFixture::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tavu_peer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "key.pem") << server_id_.key_pem;
    std::ofstream(dir_ / "cert.pem") << server_id_.cert_pem;
    // A free loopback port: bind, read it back, release it for the server.
    asio::ip::udp::socket probe(io_, {asio::ip::address_v4::loopback(), 0});
    port_ = probe.local_endpoint().port();
    probe.close();
    const std::string port = std::to_string(port_);
    const std::string key = (dir_ / "key.pem").string();
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string docs = "--htdocs=" + dir_.string();
    std::vector<std::string> args = {server_program, "--quiet", docs, "127.0.0.1", port, key, cert};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rv = posix_spawn(&pid_, server_program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rv, 0) << "cannot start " << server_program;
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Handshakes with `anchor` and `name`; retries while the server starts.
  std::optional<QuicError> handshake(const Bytes& anchor, const std::string& name, bool offer_h3 = true) {
    const asio::ip::udp::endpoint server(asio::ip::address_v4::loopback(), port_);
    TransportSettings quick = fast_transport();
    quick.handshake_timeout = std::chrono::milliseconds(500);
    if (offer_h3) quick.alpn = {"h3"};
    std::optional<QuicError> result;
    for (int attempt = 0; attempt < 10; ++attempt) {
      auto client = client_for(server, anchor, quick);
      result.reset();
      EXPECT_TRUE(peers::run_bounded(
          io_,
          [&]() -> asio::awaitable<void> {
            auto connecting = client.connect(server, name);
            if (!connecting) {
              result = connecting.error();
              co_return;
            }
            auto c = co_await connecting->wait();
            if (!c) {
              result = c.error();
              co_return;
            }
            c->close(0, "done");
          },
          std::chrono::seconds(5)));
      io_.restart();
      if (!result || result->kind != QuicErrorKind::HandshakeTimeout) break;
    }
    return result;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(IndependentPeer, HandshakeAndTrustChecks) {
  const auto ok = handshake(ca_.cert_der, "localhost");
  EXPECT_FALSE(ok) << ok->display();

  // The game client offers no application protocol; this server refuses
  // such a client during the handshake, with a TLS alert.
  const auto no_alpn = handshake(ca_.cert_der, "localhost", false);
  ASSERT_TRUE(no_alpn);
  EXPECT_EQ(no_alpn->kind, QuicErrorKind::TransportClosed);
  EXPECT_NE(no_alpn->display().find("TLS alert"), std::string::npos);

  const auto wrong_name = handshake(ca_.cert_der, "elsewhere.example");
  ASSERT_TRUE(wrong_name);
  EXPECT_EQ(wrong_name->kind, QuicErrorKind::Tls);

  auto other = peers::make_test_ca("Not The Issuer");
  ASSERT_TRUE(other);
  const auto wrong_issuer = handshake(other->cert_der, "localhost");
  ASSERT_TRUE(wrong_issuer);
  EXPECT_EQ(wrong_issuer->kind, QuicErrorKind::Tls);
}

}  // namespace
}  // namespace tavu::net::testing
