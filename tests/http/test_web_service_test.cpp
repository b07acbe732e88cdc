// The test web service itself: routing, recording, IPv6, and its bounds.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/http/http_client.h"
#include "tests/peers/test_web_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavu::peers::TestWebAnswer;
using tavu::peers::TestWebRequest;
using tavu::peers::TestWebService;
using tavu::peers::TestWebServiceOptions;
using tavu::support::http_request;
using tavu::support::HttpMethod;
using tavu::support::HttpTestHooks;

// A failed start throws with the service's own message, so the test ends there. The explicit move
// out of the expected is needed because a unique_ptr cannot be copied.
std::unique_ptr<TestWebService> start(TestWebServiceOptions options = {}) {
  auto service = TestWebService::start(std::move(options));
  if (!service) throw std::runtime_error(service.error());
  return std::move(*service);
}

std::string plain(const TestWebService& s, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(s.http_port()) + path;
}

// Joins status and body, or the error text, into one string, so a mismatch prints the whole
// outcome. An empty body still leaves the space: a 204 gives "204 ".
std::string result_text(const std::expected<tavu::support::HttpResponse, tavu::support::HttpError>& r) {
  return r ? std::to_string(r->status) + " " + r->body : r.error().display();
}

TEST(TestWebServiceRoutes, AnswersInSequenceByHostMethodAndPath) {
  tavu::support::http_global_init();
  auto service = start();
  HttpTestHooks hooks;
  hooks.connect_to = {{"a.test:80", service->http_port()}, {"b.test:80", service->http_port()}};
  // Answers are used in order and the last one repeats: the second and third requests to a.test
  // both get "then". The query takes no part in the match, as /x?q shows.
  service->route("a.test", "GET", "/x", std::vector<TestWebAnswer>{{.body = "first"}, {.body = "then"}});
  service->route("b.test", "GET", "/x", [](const TestWebRequest& r) {
    return TestWebAnswer{.status = 201, .body = "handled " + r.method + " " + r.target};
  });
  // An empty host is a wildcard: the POST to b.test below is answered from here, since b.test
  // itself has only a GET route.
  service->route("", "POST", "/x", std::vector<TestWebAnswer>{{.status = 204}});

  EXPECT_EQ(result_text(http_request({.url = "http://a.test/x"}, &hooks)), "200 first");
  EXPECT_EQ(result_text(http_request({.url = "http://a.test/x?q"}, &hooks)), "200 then");
  EXPECT_EQ(result_text(http_request({.url = "http://a.test/x"}, &hooks)), "200 then");
  EXPECT_EQ(result_text(http_request({.url = "http://b.test/x?y=1"}, &hooks)), "201 handled GET /x?y=1");
  EXPECT_EQ(result_text(http_request({.method = HttpMethod::Post, .url = "http://b.test/x", .body = "hi"}, &hooks)),
            "204 ");
  EXPECT_EQ(result_text(http_request({.url = "http://a.test/other"}, &hooks)), "404 not found");

  const auto requests = service->requests();
  // The unmatched request for /other is recorded too, which makes six.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[1].target, "/x?q");
  EXPECT_EQ(requests[3].host, "b.test");
  EXPECT_EQ(requests[4].method, "POST");
  EXPECT_EQ(requests[4].body, "hi");
  EXPECT_EQ(requests[4].header("content-length"), "2");
  EXPECT_FALSE(requests[4].tls);
  EXPECT_EQ(requests[4].sni, "");
}

TEST(TestWebServiceListeners, ServesIpv6LoopbackWithTheIssuedCertificate) {
  tavu::support::http_global_init();
  TestWebServiceOptions options;
  options.ipv6 = true;
  auto service = start(options);
  const fs::path ca = fs::temp_directory_path() / ("tavu_web_v6_ca_" + std::to_string(::getpid()) + ".pem");
  // The temporary stream is closed at the end of this statement, so the certificate is written out
  // before the client opens the file.
  std::ofstream(ca) << service->ca_pem();
  HttpTestHooks hooks{.ca_file = ca.string(), .connect_to = {}};
  service->route("", "GET", "/v6", std::vector<TestWebAnswer>{{.body = "six"}});
  auto tls = http_request({.url = "https://[::1]:" + std::to_string(service->https_port_v6()) + "/v6"}, &hooks);
  auto clear = http_request({.url = "http://[::1]:" + std::to_string(service->http_port_v6()) + "/v6"}, &hooks);
  fs::remove(ca);
  EXPECT_EQ(result_text(tls), "200 six");
  EXPECT_EQ(result_text(clear), "200 six");
  // The port stays in the recorded host because it is not the default of the scheme; the requests
  // for b.test on port 80 above carry none.
  EXPECT_EQ(service->requests().at(0).host, "[::1]:" + std::to_string(service->https_port_v6()));
}

TEST(TestWebServiceBounds, CapsConnectionsAndRequestSizeAndStopsByItself) {
  tavu::support::http_global_init();
  TestWebServiceOptions options;
  // The cap counts connections over the life of the service, not those open at once: the requests
  // below run one after another, yet the third is refused.
  options.max_connections = 2;
  options.max_request_bytes = 1000;
  options.lifetime = 1500ms;
  auto service = start(options);
  service->route("", "POST", "/", std::vector<TestWebAnswer>{{.body = "ok"}});
  // Taken after the start, so the wait until 1600 ms ends at least 100 ms past the 1500 ms
  // lifetime.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(result_text(http_request({.method = HttpMethod::Post, .url = plain(*service, "/"), .body = "small"})),
            "200 ok");
  EXPECT_EQ(result_text(http_request(
                {.method = HttpMethod::Post, .url = plain(*service, "/"), .body = std::string(1001, 'x')})),
            "HTTP answer cut short");
  // The third connection is over the cap and is closed unanswered.
  EXPECT_EQ(result_text(http_request({.method = HttpMethod::Post, .url = plain(*service, "/"), .body = "x"})),
            "HTTP answer cut short");
  std::this_thread::sleep_until(started + 1600ms);
  const auto port = service->http_port();
  EXPECT_EQ(result_text(http_request({.url = plain(*service, "/"), .timeout = 2000ms})),
            "could not connect to 127.0.0.1:" + std::to_string(port));
  // Neither the oversized request nor the one over the cap is recorded, and the record can still
  // be read after the service has stopped.
  EXPECT_EQ(service->requests().size(), 1u);
}

}  // namespace
