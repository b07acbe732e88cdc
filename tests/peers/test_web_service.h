#pragma once
// The test web service: an HTTPS and a plain HTTP listener on 127.0.0.1 (and
// ::1 when asked), ephemeral ports, served by blocking sockets on threads of
// its own. Routes (host, method, path) lead to a sequence of scripted answers
// or a handler; an answer can be delayed, trickled, stalled, oversized
// (generated while sent), gzip-encoded, cut short, closed unanswered or raw
// bytes. Every request is recorded. Bounded: it stops by itself after its
// lifetime, caps connections and sizes, and every read and write has a
// deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/peers/test_certs.h"

namespace tavu::peers {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestWebRequest {
  bool tls = false;
  std::string sni;             // the name the client asked for in TLS; empty on plain HTTP
  std::size_t connection = 0;  // 1-based count of the accepted connection
  std::string method;
  std::string target;  // as sent: path and query
  std::string host;    // the Host header as sent
  HeaderList headers;  // in order, names as sent
  std::string body;
  std::string head;  // the request line and headers, bytes as received

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct TestWebAnswer {
  int status = 200;
  HeaderList headers{};  // Content-Length or Transfer-Encoding are added
  std::string body{};
  bool chunked = false;
  bool gzip = false;                       // body is gzip-encoded, Content-Encoding set
  std::size_t generated_bytes = 0;         // oversized: this many bytes made while sent
  std::chrono::milliseconds delay{0};      // before the first byte
  std::chrono::milliseconds trickle{0};    // pause before each single byte
  bool stall_after_head = false;           // the head, then nothing until the client leaves
  std::optional<std::size_t> cut_after{};  // close after this many bytes of the answer
  bool close_unanswered = false;
  std::optional<std::string> raw{};  // these bytes instead of an answer, then close
};

using TestWebHandler = std::function<TestWebAnswer(const TestWebRequest&)>;

// Who issued the service's certificate, and for which names.
enum class TestCertificate { Trusted, UntrustedIssuer, WrongName, SelfSigned };

struct TestWebServiceOptions {
  TestNames names;  // the names the certificate is issued for
  TestCertificate certificate = TestCertificate::Trusted;
  TestLeafShape leaf;  // its purpose and validity
  bool ipv6 = false;
  std::chrono::milliseconds lifetime = std::chrono::seconds(60);
  std::chrono::milliseconds io_deadline = std::chrono::seconds(10);
  std::size_t max_connections = 256;
  std::size_t max_request_bytes = 1 << 20;
  std::size_t max_recorded = 1000;
};

class TestWebService {
 public:
  static std::expected<std::unique_ptr<TestWebService>, std::string> start(TestWebServiceOptions options = {});
  ~TestWebService();
  TestWebService(const TestWebService&) = delete;
  TestWebService& operator=(const TestWebService&) = delete;

  std::uint16_t https_port() const { return ports_[0]; }
  std::uint16_t http_port() const { return ports_[1]; }
  std::uint16_t https_port_v6() const { return ports_[2]; }
  std::uint16_t http_port_v6() const { return ports_[3]; }
  // The certificate authority that tests trust, in PEM.
  const std::string& ca_pem() const { return ca_.cert_pem; }

  // An empty host matches any Host. Each request takes the next answer; the
  // last one repeats. A path without a route gets 404.
  void route(std::string host, std::string method, std::string path, std::vector<TestWebAnswer> answers);
  void route(std::string host, std::string method, std::string path, TestWebHandler handler);

  std::vector<TestWebRequest> requests() const;
  std::size_t connections() const { return connections_.load(); }
  // Bytes received from clients after the TLS handshake (or on plain HTTP),
  // over all connections: a request refused before it was sent adds none.
  std::size_t received_bytes() const { return received_bytes_.load(); }
  void stop();

  struct Impl;

 private:
  TestWebService() = default;
  TestIdentity ca_;
  std::uint16_t ports_[4] = {};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> received_bytes_{0};
  std::unique_ptr<Impl> impl_;
};

// Gzip-encodes bytes, for answers and tests.
std::string gzip_bytes(std::string_view bytes);

}  // namespace tavu::peers
