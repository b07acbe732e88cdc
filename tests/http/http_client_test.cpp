// The HTTP client end to end against the test web service on loopback:
// answers of every shape, the exact request bytes, certificate failures,
// redirects and the trust hooks.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/http/http_client.h"
#include "tests/peers/test_web_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavu::peers::TestCertificate;
using tavu::peers::TestWebAnswer;
using tavu::peers::TestWebService;
using tavu::peers::TestWebServiceOptions;
using tavu::support::http_request;
using tavu::support::HttpMethod;
using tavu::support::HttpRequest;
using tavu::support::HttpTestHooks;

// Sends real requests through http_request to a TestWebService and checks both the result and what
// the service saw. A Peer ties together the service, a file with its certificate authority and the
// hooks that lead the client to them, so URLs keep ordinary names while the traffic goes to the
// service's own port. The HttpEndToEnd tests share one Peer, so several of them note a count first
// and compare against it. The certificate and trust tests start their own, because they need other
// certificates or untouched counts. Routes are set before the request that uses them.
constexpr const char* kHost = "api.tavu.test";

// Keeps the service alive for as long as the struct lives. The CA file is not tied to that
// lifetime, so whoever holds a Peer removes it.
struct Peer {
  std::unique_ptr<TestWebService> service;
  fs::path ca_file;
  HttpTestHooks hooks;
};

// Throws if the service does not start, so a caller never receives a Peer without a service.
Peer start_peer(TestCertificate certificate = TestCertificate::Trusted, tavu::peers::TestLeafShape leaf = {}) {
  TestWebServiceOptions options;
  options.names.dns = {"localhost", "*.tavu.test"};
  options.certificate = certificate;
  options.leaf = leaf;
  options.lifetime = 60s;
  options.io_deadline = 5s;
  auto service = TestWebService::start(options);
  if (!service) throw std::runtime_error(service.error());
  Peer peer;
  peer.service = std::move(*service);
  // Process id and counter together keep the names apart, both between test processes and between
  // calls in one process: the second call in process 4711 writes tavu_http_ca_4711_2.pem.
  static int counter = 0;
  peer.ca_file = fs::temp_directory_path() /
                 ("tavu_http_ca_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pem");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a request can read it.
  std::ofstream(peer.ca_file) << peer.service->ca_pem();
  peer.hooks.ca_file = peer.ca_file.string();
  // Both names on port 443 lead to the same HTTPS port. Only the connection is redirected: the
  // Host header and the TLS server name still come from the URL.
  peer.hooks.connect_to = {{std::string(kHost) + ":443", peer.service->https_port()},
                           {"www.tavu.test:443", peer.service->https_port()}};
  return peer;
}

class HttpEndToEnd : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The certificate and trust tests belong to other
  // suites and therefore make the global call themselves.
  static void SetUpTestSuite() {
    tavu::support::http_global_init();
    peer_ = new Peer(start_peer());
  }
  static void TearDownTestSuite() {
    fs::remove(peer_->ca_file);
    delete peer_;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite. Routes and recorded requests stay
  // from one test to the next, so a test must use paths of its own.
  static inline Peer* peer_ = nullptr;
};

std::string https(const std::string& path) { return std::string("https://") + kHost + path; }

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// One scripted answer with the expected outcome. An empty error selects the answer checks in the
// loop, and any other text selects the failure checks, where status and body are ignored.
struct Row {
  const char* name;
  TestWebAnswer answer{};
  // Failing rows must end within at_least plus 2500 ms, so a row that ran into this default limit
  // by mistake would fail.
  std::chrono::milliseconds timeout = 3000ms;
  bool document = false;
  // Whether the request offers gzip. Whether the service compresses is set separately, in the
  // answer.
  bool gzip = false;
  // Either an answer...
  int status = 0;
  // Null means that the answer must carry no content type.
  const char* content_type = nullptr;
  std::string body{};
  // ...or an error text.
  std::string error{};
  // The shortest time a failure may take. It is set on the timeout rows, where an early error
  // would mean that the limit was not honoured.
  std::chrono::milliseconds at_least = 0ms;
};

TEST_F(HttpEndToEnd, EveryShapeOfAnswer) {
  const std::string json = R"({"ok":true})";
  TestWebAnswer good{.headers = {{"Content-Type", "application/json; charset=utf-8"}}, .body = json};
  // A megabyte of one letter compresses to far less than 65536 bytes, so only a limit on the
  // decoded size can stop it.
  const std::string big = repeat('a', 1 << 20);
  // The cap is inclusive: 65536 bytes pass and 65537 fail. The generated bodies are 64 MiB, 1024
  // times the cap. The trickle would need about 200 x 20 ms = 4 s, so the 400 ms limit has to
  // cover the whole transfer and not just the gaps between bytes. Status errors matter only for a
  // document; otherwise the same 404 or 302 is handed back as a normal answer.
  std::vector<Row> rows = {
      {.name = "good",
       .answer = good,
       .document = true,
       .status = 200,
       .content_type = "application/json; charset=utf-8",
       .body = json},
      {.name = "no content type", .answer = {.body = "x"}, .status = 200, .body = "x"},
      {.name = "chunked", .answer = {.body = json, .chunked = true}, .status = 200, .body = json},
      {.name = "gzip asked and decoded",
       .answer = {.body = json, .gzip = true},
       .gzip = true,
       .status = 200,
       .body = json},
      {.name = "body at the cap", .answer = {.body = repeat('b', 65536)}, .status = 200, .body = repeat('b', 65536)},
      {.name = "body one past the cap",
       .answer = {.body = repeat('b', 65537)},
       .error = "response body exceeds 65536 bytes"},
      {.name = "oversized, declared",
       .answer = {.generated_bytes = 64u << 20},
       .error = "response body exceeds 65536 bytes"},
      {.name = "oversized, chunked",
       .answer = {.chunked = true, .generated_bytes = 64u << 20},
       .error = "response body exceeds 65536 bytes"},
      {.name = "small gzip inflating past the cap",
       .answer = {.body = big, .gzip = true},
       .gzip = true,
       .error = "response body exceeds 65536 bytes"},
      {.name = "stall past the limit",
       .answer = {.body = "never sent", .stall_after_head = true},
       .timeout = 400ms,
       .error = "request timed out after 400 ms",
       .at_least = 400ms},
      {.name = "slow first byte",
       .answer = {.body = "late", .delay = 2000ms},
       .timeout = 400ms,
       .error = "request timed out after 400 ms",
       .at_least = 400ms},
      {.name = "one-byte trickle",
       .answer = {.body = repeat('t', 200), .trickle = 20ms},
       .timeout = 400ms,
       .error = "request timed out after 400 ms",
       .at_least = 400ms},
      {.name = "malformed status line",
       .answer = {.raw = std::string("HTTP/1.1 OK-ish\r\n\r\n")},
       .error = "malformed HTTP answer"},
      {.name = "not HTTP at all",
       .answer = {.raw = std::string("garbage bytes\r\n\r\n")},
       .error = "malformed HTTP answer"},
      {.name = "cut short", .answer = {.body = repeat('c', 1000), .cut_after = 100}, .error = "HTTP answer cut short"},
      {.name = "chunked cut short",
       .answer = {.body = repeat('c', 1000), .chunked = true, .cut_after = 200},
       .error = "HTTP answer cut short"},
      {.name = "closed unanswered", .answer = {.close_unanswered = true}, .error = "HTTP answer cut short"},
      // libcurl itself calls these finished transfers.
      {.name = "cut inside a header",
       .answer = {.raw = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/pl")},
       .error = "HTTP answer cut short"},
      {.name = "cut before the blank line",
       .answer = {.raw = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n")},
       .error = "HTTP answer cut short"},
      {.name = "cut after an interim answer",
       .answer = {.raw = std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")},
       .error = "HTTP answer cut short"},
      {.name = "404 for a document",
       .answer = {.status = 404, .body = "gone"},
       .document = true,
       .error = "HTTP status 404"},
      {.name = "500 for a document",
       .answer = {.status = 500, .body = "oops"},
       .document = true,
       .error = "HTTP status 500"},
      {.name = "404 handed back",
       .answer = {.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "gone"},
       .status = 404,
       .content_type = "text/plain",
       .body = "gone"},
      {.name = "500 handed back", .answer = {.status = 500, .body = "oops"}, .status = 500, .body = "oops"},
      {.name = "302 for a document",
       .answer = {.status = 302, .headers = {{"Location", "/elsewhere"}}},
       .document = true,
       .error = "redirect refused: HTTP status 302"},
      {.name = "302 handed back",
       .answer = {.status = 302, .headers = {{"Location", "/elsewhere"}}},
       .status = 302,
       .body = ""},
  };
  // The redirect target has a working answer, so a client that followed it would succeed and leave
  // a request for the loop at the end to find.
  peer_->service->route(kHost, "GET", "/elsewhere", std::vector<TestWebAnswer>{{.body = "followed"}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // A path per row keeps each scripted answer with its own request.
    const std::string path = "/table/" + std::to_string(i);
    peer_->service->route(kHost, "GET", path, std::vector<TestWebAnswer>{row.answer});
    HttpRequest request{.url = https(path), .timeout = row.timeout, .document = row.document, .accept_gzip = row.gzip};
    const auto started = std::chrono::steady_clock::now();
    auto result = http_request(request, &peer_->hooks);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (row.error.empty()) {
      ASSERT_TRUE(result) << row.name << ": " << result.error().display();
      EXPECT_EQ(result->status, row.status) << row.name;
      EXPECT_EQ(result->body, row.body) << row.name;
      // A missing header and a null expectation both become an empty string here, so the two
      // compare as equal.
      EXPECT_EQ(result->content_type.value_or(""), row.content_type ? row.content_type : "") << row.name;
    } else {
      ASSERT_FALSE(result) << row.name;
      EXPECT_EQ(result.error().display(), row.error) << row.name;
      // libcurl's own clock may strike a hair before ours has counted the
      // whole limit, so "near the limit" allows a few milliseconds early.
      EXPECT_GE(elapsed, row.at_least - 20ms) << row.name;
      // For a 400 ms row the two bounds allow 380 to 2900 ms.
      EXPECT_LT(elapsed, row.at_least + 2500ms) << row.name;
    }
  }
  // Redirects are never followed.
  for (const auto& r : peer_->service->requests()) EXPECT_NE(r.target, "/elsewhere");
}

TEST_F(HttpEndToEnd, RequestsCarryExactlyTheCallersHeadersAndBody) {
  peer_->service->route(kHost, "GET", "/api/get", std::vector<TestWebAnswer>{{.body = "g"}});
  peer_->service->route(kHost, "POST", "/api/post", std::vector<TestWebAnswer>{{.status = 201, .body = "p"}});
  peer_->service->route(kHost, "PATCH", "/api/patch", std::vector<TestWebAnswer>{{.body = "q"}});
  // The service is shared and keeps its old requests, so this count marks where the ones from this
  // test begin.
  const auto before = peer_->service->requests().size();

  ASSERT_TRUE(http_request({.url = https("/api/get?x=1")}, &peer_->hooks));
  const std::string body = R"({"email":"a@example.org"})";
  auto post = http_request({.method = HttpMethod::Post,
                            .url = https("/api/post"),
                            .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                            .body = body},
                           &peer_->hooks);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 201);
  // The trailing space after the token is deliberate: the header value must reach the service
  // without being trimmed.
  ASSERT_TRUE(http_request({.method = HttpMethod::Patch,
                            .url = https("/api/patch"),
                            .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer tok "}},
                            .body = "{}"},
                           &peer_->hooks));
  // An empty body still declares its length.
  ASSERT_TRUE(http_request({.method = HttpMethod::Post, .url = https("/api/post")}, &peer_->hooks));

  const auto requests = peer_->service->requests();
  // Checked first because the lines below index up to before + 3.
  ASSERT_EQ(requests.size(), before + 4);
  const auto& get = requests[before];
  // libcurl adds an Accept line by default. Comparing the complete head shows that neither this
  // nor any other extra header is sent.
  EXPECT_EQ(get.head, "GET /api/get?x=1 HTTP/1.1\r\nHost: api.tavu.test\r\n\r\n");
  // The TLS server name is the one from the URL, although the connection itself went to the mapped
  // port.
  EXPECT_EQ(get.sni, kHost);
  EXPECT_TRUE(get.tls);
  // The caller's headers keep their order and the length comes last. The body has 25 bytes, so the
  // final line reads Content-Length: 25.
  EXPECT_EQ(requests[before + 1].head,
            "POST /api/post HTTP/1.1\r\nHost: api.tavu.test\r\nAccept: application/json\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(requests[before + 1].body, body);
  EXPECT_EQ(requests[before + 2].head,
            "PATCH /api/patch HTTP/1.1\r\nHost: api.tavu.test\r\nContent-Type: application/json\r\n"
            "Authorization: Bearer tok \r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(requests[before + 2].body, "{}");
  EXPECT_EQ(requests[before + 3].head, "POST /api/post HTTP/1.1\r\nHost: api.tavu.test\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(HttpEndToEnd, EachRequestOpensItsOwnConnection) {
  // The route holds two answers that are given out in turn, so the bodies "1" and "2" also prove
  // that both requests arrived.
  peer_->service->route("www.tavu.test", "GET", "/twice", std::vector<TestWebAnswer>{{.body = "1"}, {.body = "2"}});
  const auto before = peer_->service->connections();
  auto first = http_request({.url = "https://www.tavu.test/twice"}, &peer_->hooks);
  auto second = http_request({.url = "https://www.tavu.test/twice"}, &peer_->hooks);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "1");
  EXPECT_EQ(second->body, "2");
  // One new connection per request, even though both go to the same host directly after each
  // other.
  EXPECT_EQ(peer_->service->connections(), before + 2);
  const auto requests = peer_->service->requests();
  // Guards the index two places from the end in the next check.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[requests.size() - 1].connection, requests[requests.size() - 2].connection);
}

TEST_F(HttpEndToEnd, PlainHttpToLoopback) {
  // The empty host lets the route answer a request that names an address and a port instead of one
  // of the test names.
  peer_->service->route("", "GET", "/plain", std::vector<TestWebAnswer>{{.body = "clear"}});
  auto result = http_request(
      {.url = "http://127.0.0.1:" + std::to_string(peer_->service->http_port()) + "/plain", .document = true},
      &peer_->hooks);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->body, "clear");
  // The last recorded request is the one just made, and it must have arrived without TLS.
  EXPECT_FALSE(peer_->service->requests().back().tls);
}

TEST_F(HttpEndToEnd, FailuresBeforeAnyAnswer) {
  struct Case {
    HttpRequest request;
    std::string error;
  };
  // The texts name the host, and the port where the connection failed, but never the path or
  // query, so "secret=1" and "token=1" do not show up in an error. The .invalid ending is reserved
  // and does not resolve. The header value with a line break must be refused before anything is
  // sent.
  const std::vector<Case> cases = {
      {{.url = "http://127.0.0.1:1/x?secret=1", .timeout = 2000ms}, "could not connect to 127.0.0.1:1"},
      {{.url = "https://host.invalid/x?token=1", .timeout = 2000ms}, "could not resolve host host.invalid"},
      {{.url = "ftp://example.org/"}, "Unsupported protocol"},
      {{.url = "not a url"}, "URL using bad/illegal format or missing URL"},
      {{.url = https("/x"), .headers = {{"X-Bad", "a\r\nInjected: 1"}}}, "A libcurl function was given a bad argument"},
  };
  const auto before = peer_->service->requests().size();
  for (const Case& c : cases) {
    auto result = http_request(c.request, &peer_->hooks);
    ASSERT_FALSE(result) << c.request.url;
    EXPECT_EQ(result.error().display(), c.error) << c.request.url;
  }
  // None of the cases may reach the shared service, not even the last one, whose URL is valid.
  EXPECT_EQ(peer_->service->requests().size(), before);
}

TEST(HttpCertificates, WrongCertificatesFailWithTls) {
  tavu::support::http_global_init();
  // Each certificate needs its own service, since the certificate is fixed when the service
  // starts.
  for (TestCertificate certificate : {TestCertificate::UntrustedIssuer, TestCertificate::WrongName}) {
    Peer peer = start_peer(certificate);
    peer.service->route(kHost, "GET", "/", std::vector<TestWebAnswer>{{.body = "never"}});
    auto result = http_request({.url = "https://api.tavu.test/"}, &peer.hooks);
    // Removed before the checks, because a failing ASSERT leaves the test at once and the file
    // would stay behind.
    fs::remove(peer.ca_file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, tavu::support::HttpErrorKind::Tls);
    // Only the start is compared, as the rest of the text depends on which of the two faults was
    // found.
    EXPECT_TRUE(result.error().display().starts_with("TLS failure with api.tavu.test: ")) << result.error().display();
    // The route was ready to answer, so an empty list means that the client gave up before sending
    // the request.
    EXPECT_TRUE(peer.service->requests().empty());
  }
}

TEST(HttpCertificates, TheTlsTextGivesTheReasonWithoutFilePaths) {
  tavu::support::http_global_init();
  Peer peer = start_peer(TestCertificate::UntrustedIssuer);
  auto result = http_request({.url = "https://api.tavu.test/"}, &peer.hooks);
  fs::remove(peer.ca_file);
  ASSERT_FALSE(result);
  // The whole text is compared, so adding the path of the CA file to the message would fail here.
  EXPECT_EQ(result.error().display(),
            "TLS failure with api.tavu.test: certificate verification failed: The certificate is NOT trusted. The "
            "certificate issuer is unknown.");
}

// Which certificates a request is sent to, and how a refusal is worded: the
// same words as on the game connection. A refused request never leaves: the
// server took the connection and received not one byte.
TEST(HttpCertificates, OnlyCertificatesForATlsServerOfATrustedIssuerGetTheRequest) {
  tavu::support::http_global_init();
  using tavu::peers::TestKeyPurpose;
  using tavu::peers::TestLeafShape;
  // The shared start of each refusal. It ends with a space so that the reason can be appended
  // directly.
  const std::string refused =
      "TLS failure with api.tavu.test: certificate verification failed: The certificate is NOT trusted. ";
  struct Case {
    const char* what;
    TestCertificate certificate;
    TestLeafShape leaf;
    std::string error;  // empty: answered
  };
  // A certificate without a stated purpose is accepted, while one restricted to TLS clients is
  // refused. The validity rows shift the dates around the present: -48h to -1h has just ended, and
  // 1h to 48h has not begun.
  const std::vector<Case> cases = {
      {"issued for a TLS server", TestCertificate::Trusted, {}, ""},
      {"no extended key usage", TestCertificate::Trusted, {.purpose = TestKeyPurpose::NoExtension}, ""},
      {"TLS client only",
       TestCertificate::Trusted,
       {.purpose = TestKeyPurpose::TlsClientOnly},
       refused + "The certificate chain does not match the intended purpose."},
      {"unknown issuer", TestCertificate::UntrustedIssuer, {}, refused + "The certificate issuer is unknown."},
      {"self-signed", TestCertificate::SelfSigned, {}, refused + "The certificate issuer is unknown."},
      {"expired",
       TestCertificate::Trusted,
       {.valid_from = -48h, .valid_until = -1h},
       refused + "The certificate chain uses expired certificate."},
      {"not yet valid",
       TestCertificate::Trusted,
       {.valid_from = 1h, .valid_until = 48h},
       refused + "The certificate chain uses not yet valid certificate."},
  };
  for (const auto& c : cases) {
    // A new service for each case starts its counts at zero, so the checks below can use absolute
    // numbers.
    Peer peer = start_peer(c.certificate, c.leaf);
    peer.service->route(kHost, "POST", "/api/account/native/login", std::vector<TestWebAnswer>{{.body = "welcome"}});
    auto result = http_request(
        {.method = HttpMethod::Post, .url = https("/api/account/native/login"), .body = R"({"password":"hunter2"})"},
        &peer.hooks);
    fs::remove(peer.ca_file);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.what << ": " << result.error().display();
      EXPECT_EQ(result->body, "welcome") << c.what;
      EXPECT_EQ(peer.service->requests().size(), 1u) << c.what;
      // The remaining checks describe a refusal and would not hold for an answered request.
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, tavu::support::HttpErrorKind::Tls) << c.what;
    EXPECT_EQ(result.error().display(), c.error) << c.what;
    // Exactly one connection shows that the client did reach the server, and that it did not try
    // again after refusing the certificate.
    EXPECT_EQ(peer.service->connections(), 1u) << c.what;
    EXPECT_EQ(peer.service->received_bytes(), 0u) << c.what;
    EXPECT_TRUE(peer.service->requests().empty()) << c.what;
  }
}

TEST(HttpTrust, WithoutHooksTheTestAuthorityIsNotTrustedWhateverTheEnvironment) {
  tavu::support::http_global_init();
  Peer peer = start_peer();
  peer.service->route("", "GET", "/", std::vector<TestWebAnswer>{{.body = "never"}});
  // Without hooks there is no port mapping either, so the URL carries the real port and uses
  // localhost, which the certificate also names.
  const std::string url = "https://localhost:" + std::to_string(peer.service->https_port()) + "/";
  // With the hooks the same request passes.
  ASSERT_TRUE(http_request({.url = url}, &peer.hooks));
  // Each of these is pointed at the file that would make the request succeed, so a client that
  // honoured one of them as its CA file would be noticed.
  const char* names[] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "TAVU_CA_FILE", "TAVU_HTTP_CA_FILE"};
  for (const char* name : names) ::setenv(name, peer.ca_file.c_str(), 1);
  ::setenv("NO_PROXY", "*", 1);
  // No hooks are passed, so this call runs with the client's ordinary trust settings.
  auto result = http_request({.url = url});
  // Unset before the checks, so that a failing ASSERT cannot leave the variables set for later
  // tests.
  for (const char* name : names) ::unsetenv(name);
  ::unsetenv("NO_PROXY");
  fs::remove(peer.ca_file);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, tavu::support::HttpErrorKind::Tls) << result.error().display();
  // The single request is the earlier one made with the hooks. The refused one never arrived.
  EXPECT_EQ(peer.service->requests().size(), 1u);
}

}  // namespace
