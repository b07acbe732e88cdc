// The bootstrap checks on a read document (one mutation per check), the
// source rules, local files, and the whole fetch over HTTPS against the test
// web service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "client/bootstrap/bootstrap_fetch.h"
#include "support/build_constants.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/web_peer.h"
#include "tests/common/temp_folder.h"

namespace tavu::bootstrap::testing {
namespace {

using namespace std::chrono_literals;
using Doc = ClientBootstrapDocument;

// Taken from the build constants, so that routes, URLs and expected messages in this file follow
// the configured domain together.
const std::string kDomain(support::kWebDomain);

// Reduces a result to one string, so a table can hold success and failure in a single column and a
// mismatch prints the actual error.
std::string shown(const std::expected<ValidatedClientBootstrap, ClientBootstrapError>& got) {
  return got ? std::string("ok") : got.error().display();
}

struct CheckRow {
  const char* name;
  // Edits a copy of valid_document(), which passes the checks by itself, as the first row shows.
  // Whatever error appears is then due to this edit.
  std::function<void(Doc&)> change;
  std::string want;  // "ok" or the display text
};

TEST(BootstrapFetchChecks, OneMutationPerCheck) {
  // Shared start of the refusals below. The error kind adds it, and the rest comes from the
  // failing check.
  const std::string v = "client bootstrap validation failed: ";
  const std::vector<CheckRow> rows = {
      {"valid", [](Doc&) {}, "ok"},
      {"C.1 schema", [](Doc& d) { d.schema_version = " tavu_client_bootstrap_v1"; },
       v + "schemaVersion must be tavu_client_bootstrap_v1, got  tavu_client_bootstrap_v1"},
      {"C.2 stale",
       [](Doc& d) {
         // The latest version may not be lower than the required one, since no client could then
         // meet the demand.
         d.latest_client_version = "0.3.1";
         d.required_client_version = "0.3.2";
       },
       v + "stale bootstrap metadata: required 0.3.2, latest 0.3.1"},
      {"C.2 numeric comparison",
       [](Doc& d) {
         // Parts compare as numbers, so 10 is above 2. As plain text "0.3.10" would sort before
         // "0.3.2" and the row would be refused. The leading v does not count.
         d.latest_client_version = "v0.3.10";
         d.required_client_version = "0.3.2";
       },
       "ok"},
      {"C.2 equal words",
       [](Doc& d) {
         // Words that are not versions cannot be ordered, so they pass when they are equal. The
         // next row shows that letter case matters in that comparison.
         d.latest_client_version = "beta";
         d.required_client_version = "beta";
       },
       "ok"},
      {"C.2 words differing in case",
       [](Doc& d) {
         d.latest_client_version = "beta";
         d.required_client_version = "Beta";
       },
       v + "stale bootstrap metadata: required Beta, latest beta"},
      {"C.3 minimum above required",
       [](Doc& d) {
         // The order is required, then minimum: a minimum of 11 would exclude a client that speaks
         // the required 10.
         d.protocol = {10, 11};
       },
       v + "minimum protocol version cannot exceed required protocol version"},
      {"C.3 minimum equal to required",
       [](Doc& d) {
         d.protocol = {10, 10};
       },
       "ok"},
      {"C.4 ttl 59",
       [](Doc& d) {
         d.cache = {59, 0};
       },
       v + "cache ttlSeconds must be between 60 and 3600"},
      {"C.4 ttl 3601",
       [](Doc& d) {
         d.cache = {3601, 0};
       },
       v + "cache ttlSeconds must be between 60 and 3600"},
      {"C.4 ttl 4000",
       [](Doc& d) {
         // The reader accepts this value because it fits the field's type. The range is enforced
         // here, in the checks after reading.
         d.cache = {4000, 0};
       },
       v + "cache ttlSeconds must be between 60 and 3600"},
      {"C.4 ttl 60",
       [](Doc& d) {
         // Sits on two limits at once: the smallest allowed ttl, and a stale window exactly as
         // long as the ttl.
         d.cache = {60, 60};
       },
       "ok"},
      {"C.4 ttl 3600",
       [](Doc& d) {
         d.cache = {3600, 0};
       },
       "ok"},
      {"C.5 stale window past ttl",
       [](Doc& d) {
         // One second past the ttl is enough to be refused, while the ttl of 300 is itself in
         // range.
         d.cache = {300, 301};
       },
       v + "staleWhileRevalidateSeconds cannot exceed ttlSeconds"},
      {"C.6.1 website", [](Doc& d) { d.website.base_url = "http://tavu.example"; },
       v + "website.baseUrl must use HTTPS"},
      {"C.6.2 auth", [](Doc& d) { d.website.auth_base_url = "https://auth.local"; },
       v + "website.authBaseUrl must be a public hostname"},
      {"C.6.3 account", [](Doc& d) { d.account_api_base_url = "https://api.tavu.example/token"; },
       v + "account_api_base_url contains unsafe public text"},
      {"C.6.4 status", [](Doc& d) { d.status_url = "status"; },
       v + "status_url must be a URL: relative URL without a base"},
      {"C.6.5 release hand-off",
       [](Doc& d) { d.website.release_handoff_url = "https://x.tavu.example/releases/download/1"; },
       v + "website.releaseHandoffUrl contains unsafe public text"},
      {"C.6.6 download hand-off", [](Doc& d) { d.website.download_handoff_url = "https://192.168.0.1/d"; },
       v + "website.downloadHandoffUrl must be a public hostname"},
      {"C.7 endpoint", [](Doc& d) { d.game_server.primary.port = 0; },
       v + "gameServer.primary.port must be a non-zero UDP/QUIC port"},
      {"C.7 no endpoint", [](Doc& d) { d.game_server.primary.status = "maintenance"; },
       v + "no available bootstrap game server endpoint"},
      {"the first broken check wins",
       [](Doc& d) {
         // Both edits break a rule: a ttl of 1 is below 60 and its stale window is longer than the
         // ttl, and the minimum protocol 2 exceeds the required 1. Just the protocol message may
         // appear, because that check runs before the cache checks and the first failure ends the
         // work.
         d.cache = {1, 2};
         d.protocol = {1, 2};
       },
       v + "minimum protocol version cannot exceed required protocol version"},
  };
  for (const auto& row : rows) {
    // A fresh document for each row, so that edits do not pile up.
    Doc d = valid_document();
    row.change(d);
    EXPECT_EQ(shown(check_client_bootstrap(d, false)), row.want) << row.name;
  }
}

TEST(BootstrapFetchChecks, ResultValues) {
  Doc d = valid_document();
  // Surrounding white space is dropped, including the non-ASCII space U+2003, and the doubled v is
  // reduced to one. The result below is "v0.3.2", the same form a bare "0.3.2" gets.
  d.latest_client_version = " \u2003vv0.3.2\n";
  d.required_client_version = "v0.3.2";
  d.website.auth_base_url = "https://Auth.Tavu.Example";
  const auto got = check_client_bootstrap(d, false);
  ASSERT_TRUE(got) << shown(got);
  EXPECT_EQ(got->latest_version, "v0.3.2");
  EXPECT_EQ(got->required_version, "v0.3.2");
  // The required protocol is reported here, not the minimum of 9.
  EXPECT_EQ(got->protocol_version, 10);
  // Base addresses come back in parsed form, so a bare host gains a trailing slash and, in the
  // next line, loses its capitals.
  EXPECT_EQ(got->website_base_url, "https://tavu.example/");
  EXPECT_EQ(got->auth_base_url, "https://auth.tavu.example/");
  // Without an account address in the document, the cleaned auth address takes its place. The
  // status address below falls back to a build constant instead.
  EXPECT_EQ(got->account_api_base_url, "https://auth.tavu.example/");
  EXPECT_EQ(got->status_url, std::string(support::kStatusUrl));
  // Unlike the base addresses, the hand-off address keeps its spelling: it is checked but passed
  // on as written, capitals included.
  EXPECT_EQ(got->download_handoff_url, "https://Tavu.Example/download");
  EXPECT_EQ(got->endpoint.host, "play.tavu.example");

  d.account_api_base_url = "https://api.tavu.example";
  d.status_url = "https://status.tavu.example/now";
  // Runs the same document again with both optional addresses set, to show that given values win
  // over the fallbacks.
  const auto given = check_client_bootstrap(d, false);
  ASSERT_TRUE(given) << shown(given);
  EXPECT_EQ(given->account_api_base_url, "https://api.tavu.example/");
  EXPECT_EQ(given->status_url, "https://status.tavu.example/now");
}

TEST(BootstrapFetchChecks, StatusLineEscapesDocumentValues) {
  Doc d = valid_document();
  // Words that are not versions pass when equal, line breaks and all.
  d.latest_client_version = "beta\nforged=1";
  d.required_client_version = "beta\nforged=1";
  const auto got = check_client_bootstrap(d, false);
  ASSERT_TRUE(got) << shown(got);
  // The status is one line of key=value pairs, so a line break inside a value must be written as a
  // backslash and an n. Unescaped, "forged=1" would begin a line of its own and look like a
  // separate entry to whoever reads the log.
  EXPECT_EQ(client_bootstrap_status_line(*got),
            "client_bootstrap_status=current latest=vbeta\\nforged=1 required=vbeta\\nforged=1 protocol=10 "
            "website_base_url=https://tavu.example/ auth_base_url=https://auth.tavu.example/ "
            "account_api_base_url=https://auth.tavu.example/ status_url=" +
                std::string(support::kStatusUrl) +
                " endpoint=play.tavu.example:4433 server_name=play.tavu.example trust_mode=public-pki region=eu-west "
                "environment=production");
}

// ---- files

class BootstrapFetchFile : public testing_files::TempFolder {};

TEST_F(BootstrapFetchFile, LocalDocumentsAndTheirFailures) {
  const std::string local_endpoint =
      R"({"host":"127.0.0.1","port":5000,"serverName":"localhost","trustMode":"local-certificate",)"
      R"("region":"dev","environment":"local","status":"available"})";
  std::string text = valid_document_text();
  // Cuts the text where the primary endpoint begins and puts the local one there. The two braces
  // close gameServer and the document, which works because the fixture text has nothing after the
  // primary.
  text = text.substr(0, text.find(R"({"host")")) + local_endpoint + "}}";
  write(root_ / "good.json", text);
  // The File kind selects the local rules, under which the loopback host and the missing
  // certificate pin are accepted.
  const auto good = fetch_client_bootstrap({MetadataSource::Kind::File, (root_ / "good.json").string()});
  ASSERT_TRUE(good) << shown(good);
  EXPECT_EQ(good->endpoint.host, "127.0.0.1");
  EXPECT_EQ(good->endpoint.certificate_pin, std::nullopt);

  // The same document from the web service must pin the certificate.
  const auto as_web = read_and_check_client_bootstrap(text, false);
  // The identical text goes through the web rules here, so the source of the document alone
  // decides between success and this refusal.
  EXPECT_EQ(shown(as_web),
            "client bootstrap validation failed: gameServer.primary.certificate is required for public "
            "local-certificate bootstrap");

  // The byte 0xff cannot occur in UTF-8. The file is refused as a whole before any parsing, so the
  // error is a fetch failure, not a parse failure.
  write(root_ / "bytes.json", replaced(text, "dev", "d\xff"));
  const std::string bytes_path = (root_ / "bytes.json").string();
  EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::File, bytes_path})),
            "client bootstrap fetch failed from " + bytes_path + ": file is not valid UTF-8");

  const std::string missing = (root_ / "missing.json").string();
  // The system's own error text and number are part of the message, so this expectation is tied to
  // the platform's wording. The same holds for the directory case below.
  EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::File, missing})),
            "client bootstrap fetch failed from " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::File, root_.string()})),
            "client bootstrap fetch failed from " + root_.string() + ": Is a directory (os error 21)");

  write(root_ / "broken.json", "{\"schemaVersion\":");
  // The text is 17 characters long and ends where a value should start, so the end of input is
  // reported at column 17. A parse failure does not name the file, unlike the fetch failures
  // above.
  EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::File, (root_ / "broken.json").string()})),
            "client bootstrap parse failed: EOF while parsing a value at line 1 column 17");
}

// ---- over HTTPS

class BootstrapFetchWeb : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one running service and its request log. The
  // HTTP library is initialised before the peer starts.
  static void SetUpTestSuite() {
    support::http_global_init();
    // release() hands ownership to the raw static pointer, so TearDownTestSuite has to delete it.
    // The names are the hosts the peer serves, and the empty one is the bare domain. No route is
    // added for "missing", which is how that host comes to answer 404.
    peer_ = start_web_peer(
                {"", "canary", "slow", "big", "bytes", "broken", "moved", "missing", "failing", "changing", "garbled"})
                .release();
    auto& s = *peer_->service;
    const std::string doc = valid_document_text();
    const std::string path(kBootstrapPath);
    s.route(kDomain, "GET", path, {peers::TestWebAnswer{.body = doc}});
    s.route("canary." + kDomain, "GET", std::string(kBootstrapCanaryPath), {peers::TestWebAnswer{.body = doc}});
    // Sends the head and then no body, so the client has to give up through its own time limit.
    s.route("slow." + kDomain, "GET", path, {peers::TestWebAnswer{.body = doc, .stall_after_head = true}});
    // 11 << 20 is 11534336 bytes, above the 10485760 the fetch allows.
    s.route("big." + kDomain, "GET", path, {peers::TestWebAnswer{.generated_bytes = 11u << 20}});
    // 0xC0 is not a legal byte in UTF-8, so the body is refused before the JSON reader sees it.
    s.route("bytes." + kDomain, "GET", path, {peers::TestWebAnswer{.body = replaced(doc, "eu-west", "eu\xc0west")}});
    // The colon is missing: the key ends at column 16, a space follows, and the digit at column 18
    // is where the reader wanted it.
    s.route("broken." + kDomain, "GET", path, {peers::TestWebAnswer{.body = "{\"schemaVersion\" 1}"}});
    s.route("moved." + kDomain, "GET", path,
            {peers::TestWebAnswer{.status = 302, .headers = {{"Location", "https://" + kDomain + "/moved-target"}}}});
    // The target serves a good document, so a client that followed the redirect would succeed and
    // the row that expects a refusal would fail.
    s.route("", "GET", "/moved-target", {peers::TestWebAnswer{.body = doc}});
    s.route("failing." + kDomain, "GET", path, {peers::TestWebAnswer{.status = 500, .body = "down"}});
    s.route("garbled." + kDomain, "GET", path, {peers::TestWebAnswer{.raw = std::string("HTTP/1.1 OK-ish\r\n\r\n")}});
    // Two answers are queued for this address and given out in turn. The test that uses them must
    // be the sole caller, or it would start with the second one.
    s.route("changing." + kDomain, "GET", path,
            {peers::TestWebAnswer{.body = doc},
             peers::TestWebAnswer{
                 .body = replaced(doc, R"("latestClientVersion":"0.3.2")", R"("latestClientVersion":"0.4.0")")}});
  }
  static void TearDownTestSuite() { delete peer_; }
  // Leaves out the dot when sub is empty, so url("") is the bare domain and url("canary") its
  // sub-domain, each with the standard bootstrap path unless another is given.
  static std::string url(std::string_view sub, std::string_view path = kBootstrapPath) {
    return fmt::format("https://{}{}{}", sub, sub.empty() ? "" : ".", kDomain) + std::string(path);
  }
  // Static because GoogleTest creates a new fixture object for every test, while the peer has to
  // outlive them all.
  static inline WebPeer* peer_ = nullptr;
};

TEST_F(BootstrapFetchWeb, EndToEnd) {
  struct Row {
    const char* name;
    std::string url;
    std::string want;  // "ok" or the display text (a prefix when `prefix`)
    bool prefix = false;
  };
  const std::string f = "client bootstrap fetch failed from ";
  const std::vector<Row> rows = {
      {"good", url(""), "ok"},
      {"canary path on a sub-domain", url("canary", kBootstrapCanaryPath), "ok"},
      {"oversized", url("big"), f + url("big") + ": response body exceeds 10485760 bytes"},
      {"not UTF-8", url("bytes"), f + url("bytes") + ": response body is not valid UTF-8"},
      {"broken JSON", url("broken"), "client bootstrap parse failed: expected `:` at line 1 column 18"},
      {"malformed answer", url("garbled"), f + url("garbled") + ": malformed HTTP answer"},
      {"redirect refused", url("moved"), f + url("moved") + ": redirect refused: HTTP status 302"},
      {"404", url("missing"), f + url("missing") + ": HTTP status 404"},
      {"500", url("failing"), f + url("failing") + ": HTTP status 500"},
  };
  for (const auto& row : rows) {
    // The hooks belong to the test peer, and each fetch in this suite is given them.
    const auto got = fetch_client_bootstrap({MetadataSource::Kind::Url, row.url}, &peer_->hooks);
    EXPECT_EQ(shown(got), row.want) << row.name;
  }
  // The refusal text alone would not show whether the target was contacted first. The request
  // count does.
  EXPECT_EQ(peer_->requests_to("/moved-target"), 0u);
}

TEST_F(BootstrapFetchWeb, StallEndsAtTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  const auto got = fetch_client_bootstrap({MetadataSource::Kind::Url, url("slow")}, &peer_->hooks);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(shown(got), "client bootstrap fetch failed from " + url("slow") + ": request timed out after 5000 ms");
  // The lower bound shows that the fetch really waited instead of failing early, with 100 ms of
  // slack for timer differences. The upper bound leaves two seconds for a loaded machine but still
  // catches a limit that does not cover the body.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7000ms);
}

TEST_F(BootstrapFetchWeb, ChangedDocumentIsSeenChanged) {
  const MetadataSource source{MetadataSource::Kind::Url, url("changing")};
  // Two fetches of the same source in a row. If the first document were kept and reused, the
  // second call would report v0.3.2 again.
  const auto first = fetch_client_bootstrap(source, &peer_->hooks);
  const auto second = fetch_client_bootstrap(source, &peer_->hooks);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->latest_version, "v0.3.2");
  EXPECT_EQ(second->latest_version, "v0.4.0");
}

TEST_F(BootstrapFetchWeb, SourceRefusalsSendNoRequest) {
  // The service is shared by the suite and may already have logged requests from other tests, so
  // the count is compared with this start value and not with zero.
  const std::size_t before = peer_->service->requests().size();
  const std::string rule = fmt::format(
      "client bootstrap validation failed: bootstrap source URL must be an {} client bootstrap URL path "
      "(/api/client-bootstrap.json or /api/client-bootstrap-prod-canary.json), got ",
      kDomain);
  // The refused sources differ in scheme, host or path, and even a trailing slash after the right
  // path is too much. Where a URL carries a user name, password or query, the message shows *** in
  // their place, so these values do not end up in logs. The last two rows have no usable host and
  // get shorter messages.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"http://" + kDomain + "/api/client-bootstrap.json", rule + "http://" + kDomain + "/api/client-bootstrap.json"},
      {"https://other.example/api/client-bootstrap-prod-canary.json",
       rule + "https://other.example/api/client-bootstrap-prod-canary.json"},
      {"https://eviltavu.example/api/client-bootstrap.json",
       rule + "https://eviltavu.example/api/client-bootstrap.json"},
      {url("", "/api/client-bootstrap.json/"), rule + url("", "/api/client-bootstrap.json/")},
      {url("", "/api/status"), rule + url("", "/api/status")},
      {"https://ann:pw@" + kDomain + "/api/x?token=1", rule + "https://***@" + kDomain + "/api/x?***"},
      {"client-bootstrap", "client bootstrap validation failed: relative URL without a base"},
      {"tavu:api/client-bootstrap.json", "client bootstrap validation failed: bootstrap URL host is missing"},
  };
  for (const auto& [source, want] : rows) {
    EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::Url, source}, &peer_->hooks)), want) << source;
  }
  // Must come before the accepted fetch below, which does send a request.
  EXPECT_EQ(peer_->service->requests().size(), before);
  // A query on the right path is not looked at.
  EXPECT_EQ(shown(fetch_client_bootstrap({MetadataSource::Kind::Url, url("") + "?x=1"}, &peer_->hooks)), "ok");
}

TEST(BootstrapFetchCertificate, UntrustedIssuerWrongNameAndClientOnlyPurpose) {
  // This test does not use the fixture, so it initialises the library itself and can also run
  // alone.
  support::http_global_init();
  // The first two certificates are wrong in issuer or in name. The third has a trusted issuer, but
  // its key may be used for TLS clients only, so a server must not present it.
  const std::pair<peers::TestCertificate, peers::TestLeafShape> cases[] = {
      {peers::TestCertificate::UntrustedIssuer, {}},
      {peers::TestCertificate::WrongName, {}},
      {peers::TestCertificate::Trusted, {.purpose = peers::TestKeyPurpose::TlsClientOnly}},
  };
  for (const auto& [certificate, leaf] : cases) {
    // Each case needs its own peer, because the certificate is chosen when the peer starts.
    auto peer = start_web_peer({""}, certificate, leaf);
    // A good document is ready to be served, so skipping the certificate check would give "ok" and
    // fail the test.
    peer->service->route("", "GET", std::string(kBootstrapPath), {peers::TestWebAnswer{.body = valid_document_text()}});
    const std::string source = "https://" + kDomain + std::string(kBootstrapPath);
    const auto got = fetch_client_bootstrap({MetadataSource::Kind::Url, source}, &peer->hooks);
    // Compares just the start, since the reason after the host name depends on which check failed.
    EXPECT_TRUE(
        shown(got).starts_with("client bootstrap fetch failed from " + source + ": TLS failure with " + kDomain + ": "))
        << shown(got);
    // The purpose case also pins the ending, so it cannot pass because of some other TLS failure.
    if (leaf.purpose == peers::TestKeyPurpose::TlsClientOnly) {
      EXPECT_TRUE(shown(got).ends_with(kClientOnlyRefusal)) << shown(got);
    }
    EXPECT_EQ(peer->requests_to("/"), 0u);
    // The connection must end during the handshake, before the client has sent any part of its
    // request.
    EXPECT_EQ(peer->service->received_bytes(), 0u);
  }
}

}  // namespace
}  // namespace tavu::bootstrap::testing
