// The request frame against a scripted peer over HTTPS: construction rules,
// body and bearer limits, content types, answer sizes, error documents,
// hostile answers and the failed-action outcomes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/account/account_api.h"
#include "client/account/account_documents.h"
#include "support/http/http_client.h"
#include "tests/account/account_fixtures.h"
#include "tests/account/account_peer.h"

namespace {

using namespace std::chrono_literals;
using namespace tavu::account;
using namespace tavu::account::fixtures;
using tavu::account::testing::ScriptedPeer;
using tavu::peers::TestWebAnswer;
using tavu::support::SecretText;

// Drives the account client against a scripted HTTPS peer and checks what it sends, what it
// refuses to send and what it makes of each kind of answer. The fixture's tests share one peer: a
// test scripts an answer, calls the client, then compares the result and, where it matters, the
// peer's record of requests. The scripted answer and the request count outlive a test, so each
// test sets its own answer first and measures counts against an earlier reading. Tests outside the
// fixture cover construction, error mapping and certificates, the last with peers of their own.
class AccountApiClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavu::support::http_global_init();
    peer_ = new ScriptedPeer();
  }
  static void TearDownTestSuite() { delete peer_; }
  static inline ScriptedPeer* peer_ = nullptr;
};

TEST(AccountApiClient, BaseUrls) {
  struct Row {
    const char* url;
    const char* stored;  // nullptr: InvalidBaseUrl
  };
  const Row rows[] = {
      {"https://localhost/some/path", "https://localhost/"},
      {"https://localhost/#frag", "https://localhost/"},
      {"HTTPS://API.Example.TEST:443/x", "https://api.example.test/"},
      {"https://api.example.test:8443", "https://api.example.test:8443/"},
      {"http://localhost:8080", "http://localhost:8080/"},
      {"http://127.0.0.1", "http://127.0.0.1/"},
      {"http://[::1]:9000/a", "http://[::1]:9000/"},
      {"http://example.test", nullptr},
      {"http://10.0.0.1", nullptr},
      {"ftp://localhost", nullptr},
      {"tavu://auth/callback", nullptr},
      {"https://user@localhost", nullptr},
      {"https://user:pw@localhost", nullptr},
      {"https://localhost/?q=1", nullptr},
      {"https://localhost/?", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    auto client = new_account_api_client(row.url, "0.3.2", "10", std::nullopt);
    if (row.stored == nullptr) {
      // ASSERT leaves the test here, because error() may only be read when no client was made.
      ASSERT_FALSE(client) << row.url;
      EXPECT_EQ(client.error().code(), "invalid_account_api_base_url") << row.url;
      EXPECT_EQ(client.error().display(), "account service address is invalid");
    } else {
      ASSERT_TRUE(client) << row.url;
      EXPECT_EQ(client->base_url, row.stored);
    }
  }
}

// Blanks around the version are trimmed and repeated leading "v" become one, while a capital "V"
// is refused. Exactly three parts of digits are needed and they are kept as written: "00.03.002"
// becomes "v00.03.002".
TEST(AccountApiClient, VersionsAndLabels) {
  struct Row {
    const char* version;
    const char* stored;  // nullptr: InvalidClientVersion
  };
  const Row rows[] = {{"0.3.2", "v0.3.2"},         {"v0.3.2", "v0.3.2"}, {"  vvv0.3.2 \t", "v0.3.2"},
                      {"00.03.002", "v00.03.002"}, {"V0.3.2", nullptr},  {"0.3", nullptr},
                      {"0.3.2.1", nullptr},        {"0..2", nullptr},    {"0.3a.2", nullptr},
                      {"0.+3.2", nullptr},         {"0.-3.2", nullptr},  {"", nullptr}};
  for (const auto& row : rows) {
    auto client = new_account_api_client("https://localhost", row.version, "10", std::nullopt);
    if (row.stored == nullptr) {
      ASSERT_FALSE(client) << row.version;
      EXPECT_EQ(client.error().code(), "invalid_client_version");
    } else {
      ASSERT_TRUE(client) << row.version;
      EXPECT_EQ(client->client_version, row.stored);
    }
  }
  // The protocol is compared as text, not as a number: "010" and " 10" are refused although both
  // would read as ten.
  for (const char* protocol : {" 10", "010", "10 ", "9", ""}) {
    auto client = new_account_api_client("https://localhost", "0.3.2", protocol, std::nullopt);
    ASSERT_FALSE(client) << protocol;
    EXPECT_EQ(client.error().code(), "protocol_version_unsupported");
  }
  // A label with nothing left after trimming counts as no label, not as an empty one.
  EXPECT_EQ(new_account_api_client("https://localhost", "0.3.2", "10", std::string("   "))->device_label, std::nullopt);
  EXPECT_EQ(new_account_api_client("https://localhost", "0.3.2", "10", " TAVU windows ")->device_label, "TAVU windows");
  std::string long_label;
  for (int i = 0; i < 100; ++i) long_label += "\xC3\xA4";  // 100 characters, 200 bytes
  auto labelled = new_account_api_client("https://localhost", "0.3.2", "10", long_label);
  // The limit counts bytes, not characters: 160 bytes are 80 of the two-byte letters.
  EXPECT_EQ(labelled->device_label, long_label.substr(0, 160));
}

// Both limits are enforced before sending: the peer's request count must not move for a refused
// body or token. A body of 16384 bytes is the largest allowed.
TEST_F(AccountApiClientTest, BodyLimitAndBearerRule) {
  peer_->set_json(200, R"({"schema_version":1,"state":"reset_requested"})");
  const auto client = peer_->client();
  // {"email":"…"} is 12 bytes around the address.
  auto before = peer_->request_count();
  EXPECT_TRUE(
      post_account_email_request(client, "/api/account/native/request-password-reset", std::string(16384 - 12, 'a')));
  EXPECT_EQ(peer_->last_request().body.size(), 16384u);
  EXPECT_EQ(peer_->request_count(), before + 1);
  auto too_large =
      post_account_email_request(client, "/api/account/native/request-password-reset", std::string(16385 - 12, 'a'));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), AccountApiError(InvalidRequest{"request is too large"}));
  EXPECT_EQ(peer_->request_count(), before + 1);

  peer_->set_json(200, profile_json());
  struct Row {
    std::string token;
    bool sent;
  };
  // A token of blanks is refused like an empty one, and 4096 bytes is the longest accepted. The
  // last row shows that the blank test does not trim what is sent.
  const Row rows[] = {{"", false},
                      {" \t\n", false},
                      {std::string(4096, 't'), true},
                      {std::string(4097, 't'), false},
                      {"token-with-trailing-blank ", true}};
  for (const auto& row : rows) {
    before = peer_->request_count();
    auto profile = fetch_native_profile(client, SecretText(row.token));
    if (row.sent) {
      ASSERT_TRUE(profile) << row.token.size();
      // As sent, blanks included (the service's parser trims header values).
      EXPECT_NE(peer_->last_request().head.find("Authorization: Bearer " + row.token + "\r\n"), std::string::npos);
    } else {
      ASSERT_FALSE(profile);
      EXPECT_EQ(profile.error(), AccountApiError(InvalidRequest{"invalid access token"}));
      EXPECT_EQ(profile.error().display(), "invalid access token");
      EXPECT_EQ(peer_->request_count(), before);
    }
  }
}

// For a 200 answer the type must be "application/json" in lower case, followed by nothing or
// directly by ";". Capitals, a blank before the ";" or a missing header make the same valid body
// an invalid response.
TEST_F(AccountApiClientTest, ContentTypes) {
  const auto client = peer_->client();
  struct Row {
    const char* type;  // "" : no header
    bool read;
  };
  const Row rows[] = {{"application/json", true},
                      {"application/json;charset=utf-8", true},
                      {"application/json; charset=utf-8", true},
                      {"APPLICATION/JSON", false},
                      {"application/json ;charset=utf-8", false},
                      {"text/json", false},
                      {"text/plain", false},
                      {"", false}};
  for (const auto& row : rows) {
    peer_->set_json(200, profile_json(), row.type);
    auto profile = fetch_native_profile(client, SecretText(kAccessToken));
    EXPECT_EQ(profile.has_value(), row.read) << row.type;
    if (!row.read) { EXPECT_EQ(profile.error().code(), "invalid_account_api_response") << row.type; }
  }
}

// A body of 65536 bytes is the largest that is read. One byte more turns a 200 into an invalid
// response, but a 401 stays a refusal and only loses the code its document carried.
TEST_F(AccountApiClientTest, AnswerBodyLimit) {
  const auto client = peer_->client();
  const std::string body = profile_json();
  const std::string error_body = R"({"schema_version":1,"state":"rejected","code":"bad_thing","message":"Nope."})";
  for (std::size_t size : {65536u, 65537u}) {
    // Trailing spaces are legal JSON whitespace, so the padding changes the size and nothing else.
    // Both documents must be shorter than 65536 bytes, or the unsigned subtraction wraps.
    peer_->set_json(200, body + std::string(size - body.size(), ' '));
    auto profile = fetch_native_profile(client, SecretText(kAccessToken));
    EXPECT_EQ(profile.has_value(), size == 65536u) << size;
    if (!profile) { EXPECT_EQ(profile.error().code(), "invalid_account_api_response"); }

    peer_->set_json(401, error_body + std::string(size - error_body.size(), ' '));
    auto refused = fetch_native_profile(client, SecretText(kAccessToken));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), size == 65536u ? "bad_thing" : "request_rejected") << size;
  }
  // Chunked, so no length warns before the bytes come.
  TestWebAnswer chunked;
  chunked.headers = {{"Content-Type", "application/json"}};
  chunked.chunked = true;
  // One byte over the limit, so the client has to count while it reads and cannot rely on a
  // Content-Length.
  chunked.body = body + std::string(65537 - body.size(), ' ');
  peer_->set(chunked);
  EXPECT_EQ(fetch_native_profile(client, SecretText(kAccessToken)).error().code(), "invalid_account_api_response");
}

// A usable error document wins over the status, as the 503 and 426 pairs show. Without one the
// status chooses: 503 gives TemporarilyUnavailable, 426 gives ClientUpdateRequired, and 401 or 404
// gives Rejected with a fixed code and text.
TEST_F(AccountApiClientTest, ErrorDocuments) {
  const auto client = peer_->client();
  auto doc = [](std::string code, std::string message, int version = 1, std::string state = "rejected") {
    // Joined without escaping, so a code or message holding a quote or backslash would break the
    // JSON.
    return R"({"schema_version":)" + std::to_string(version) + R"(,"state":")" + state + R"(","code":")" + code +
           R"(","message":")" + message + R"("})";
  };
  const std::string fallback = "The account request was not accepted.";
  struct Row {
    const char* name;
    int status;
    std::string body;
    AccountApiError expected;
  };
  // One wrong schema, state, key or code discards the whole document: 64 lower-case letters pass
  // as a code, 65 letters or a capital do not. The message is treated more softly: a blank one is
  // replaced while the code stays, and 200 characters are cut to 160. The array form carries the
  // same four values in order.
  const std::vector<Row> rows = {
      {"401 usable", 401, doc("token_expired", "Sign in again."), Rejected{"token_expired", "Sign in again.", 401}},
      {"401 capital", 401, doc("Token_expired", "x"), Rejected{"request_rejected", fallback, 401}},
      {"401 code of 64", 401, doc(std::string(64, 'a'), "m"), Rejected{std::string(64, 'a'), "m", 401}},
      {"401 code of 65", 401, doc(std::string(65, 'a'), "m"), Rejected{"request_rejected", fallback, 401}},
      {"401 empty code", 401, doc("", "m"), Rejected{"request_rejected", fallback, 401}},
      {"401 schema 2", 401, doc("c", "m", 2), Rejected{"request_rejected", fallback, 401}},
      {"401 other state", 401, doc("c", "m", 1, "Rejected"), Rejected{"request_rejected", fallback, 401}},
      {"401 extra key", 401, R"({"schema_version":1,"state":"rejected","code":"c","message":"m","x":1})",
       Rejected{"request_rejected", fallback, 401}},
      {"message cut", 400, doc("c", std::string(200, 'm')), Rejected{"c", std::string(160, 'm'), 400}},
      {"message blank", 400, doc("c", "   "), Rejected{"c", fallback, 400}},
      {"message empty", 400, doc("c", ""), Rejected{"c", fallback, 400}},
      {"message kept untrimmed", 400, doc("c", " hi "), Rejected{"c", " hi ", 400}},
      {"503 not json", 503, "<html>busy</html>", TemporarilyUnavailable{}},
      {"503 usable", 503, doc("maintenance", "Back soon."), Rejected{"maintenance", "Back soon.", 503}},
      {"426 empty", 426, "", ClientUpdateRequired{}},
      {"426 usable", 426, doc("client_too_old", "Update."), Rejected{"client_too_old", "Update.", 426}},
      {"404 empty", 404, "", Rejected{"request_rejected", fallback, 404}},
      {"500 array form", 500, R"([1,"rejected","server_error","Oops."])", Rejected{"server_error", "Oops.", 500}},
  };
  for (const auto& row : rows) {
    // No content type is asked of an error answer.
    peer_->set_json(row.status, row.body, "");
    auto result = fetch_native_profile(client, SecretText(kAccessToken));
    ASSERT_FALSE(result) << row.name;
    EXPECT_EQ(result.error(), row.expected) << row.name << ": " << result.error().display();
  }
}

// Connection faults and redirects end as "temporarily_unavailable", while a 200 answer that
// inflates past the limit ends as "invalid_account_api_response".
TEST_F(AccountApiClientTest, HostileAnswers) {
  auto client = peer_->client();
  // The limit is changed on a copy, so the 700 ms do not reach the transport that the shared
  // peer's other tests use.
  auto shortened = std::make_shared<AccountTestTransport>(*peer_->transport);
  shortened->time_limit = 700ms;
  client.test_transport = shortened;

  // An ASSERT inside a lambda leaves only the lambda, so the cases after a failed one still run.
  // The 3 s bound is wider than the 700 ms limit, so it catches a hang and not a small delay.
  auto timed = [&](TestWebAnswer answer, const char* name) {
    peer_->set(std::move(answer));
    const auto start = std::chrono::steady_clock::now();
    auto result = fetch_native_profile(client, SecretText(kAccessToken));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().code(), "temporarily_unavailable") << name;
    EXPECT_LT(took, 3s) << name;
  };
  TestWebAnswer stall;
  stall.headers = {{"Content-Type", "application/json"}};
  stall.body = profile_json();
  stall.stall_after_head = true;
  timed(stall, "stall");
  TestWebAnswer drip;
  drip.headers = {{"Content-Type", "application/json"}};
  drip.body = profile_json();
  // Bytes keep arriving here, so a limit that restarts with each piece of data would not end the
  // request. It has to cover the whole exchange.
  drip.trickle = 20ms;
  timed(drip, "drip");
  TestWebAnswer closed;
  closed.close_unanswered = true;
  timed(closed, "close");
  TestWebAnswer cut;
  cut.headers = {{"Content-Type", "application/json"}};
  cut.body = profile_json();
  // A body that ends early counts as no answer: the expected code is that of a failed connection,
  // not of an unreadable document.
  cut.cut_after = 150;
  timed(cut, "cut short");

  // A body that inflates past the cap.
  TestWebAnswer bomb;
  bomb.headers = {{"Content-Type", "application/json"}};
  // 1 << 20 is 1048576 bytes, 16 times the 65536 limit, yet tiny once compressed. The limit must
  // therefore count inflated bytes.
  bomb.body = std::string(1 << 20, ' ');
  bomb.gzip = true;
  peer_->set(bomb);
  EXPECT_EQ(fetch_native_profile(client, SecretText(kAccessToken)).error().code(), "invalid_account_api_response");
  // With an error status the oversized body is merely ignored, and the 503 decides the code by
  // itself.
  bomb.status = 503;
  peer_->set(bomb);
  EXPECT_EQ(fetch_native_profile(client, SecretText(kAccessToken)).error().code(), "temporarily_unavailable");
  // A small gzip body is read.
  TestWebAnswer zipped;
  zipped.headers = {{"Content-Type", "application/json"}};
  zipped.body = profile_json();
  zipped.gzip = true;
  peer_->set(zipped);
  EXPECT_TRUE(fetch_native_profile(client, SecretText(kAccessToken)));

  // A redirect is not followed: its target never sees the bearer.
  const auto before = peer_->service->requests().size();
  TestWebAnswer redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "https://elsewhere.tavu.test/api/account/native/profile"}};
  peer_->set(redirect);
  EXPECT_EQ(fetch_native_profile(client, SecretText(kAccessToken)).error().code(), "temporarily_unavailable");
  const auto requests = peer_->service->requests();
  // Exactly one more request, with the first host on it, shows that no second request carried the
  // token on.
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().host, "api.tavu.test");
}

TEST(AccountApiClient, UntrustedCertificateAndPlainHttp) {
  // This test is outside the fixture's suite, whose setup does not run when this one is selected
  // alone.
  tavu::support::http_global_init();
  ScriptedPeer other(tavu::peers::TestCertificate::UntrustedIssuer);
  other.set_json(200, profile_json());
  auto result = fetch_native_profile(other.client(), SecretText(kAccessToken));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "temporarily_unavailable");
  // The handshake fails before any HTTP is sent, so no request is counted although an answer was
  // scripted.
  EXPECT_EQ(other.request_count(), 0u);

  EXPECT_EQ(new_account_api_client("http://api.tavu.test", "0.3.2", "10", std::nullopt).error().code(),
            "invalid_account_api_base_url");
}

// A request that got no answer shows the player only that the service is
// unavailable; the reason goes whole to standard error. A certificate issued
// for TLS clients only gets neither the password nor the bearer token.
TEST(AccountApiClient, TheReasonOfAnUnansweredRequestGoesToStandardError) {
  tavu::support::http_global_init();
  ScriptedPeer client_only(tavu::peers::TestCertificate::Trusted,
                           {.purpose = tavu::peers::TestKeyPurpose::TlsClientOnly});
  client_only.set_json(200, profile_json());
  ::testing::internal::CaptureStderr();
  // Both calls lie inside the capture, and the results are checked only after it has ended, so a
  // failed assertion cannot leave standard error captured.
  auto login = login_with_password(client_only.client(), "pilot@example.test", "hunter2-password");
  auto profile = fetch_native_profile(client_only.client(), SecretText(kAccessToken));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(login);
  ASSERT_FALSE(profile);
  EXPECT_EQ(login.error().code(), "temporarily_unavailable");
  EXPECT_EQ(profile.error().code(), "temporarily_unavailable");
  // The output is compared whole, which also proves that the address, password and token stay out
  // of it. A change of wording in the certificate message fails the test too.
  const std::string reason =
      " detail=TLS failure with api.tavu.test: certificate verification failed: The certificate is NOT trusted. The "
      "certificate chain does not match the intended purpose.\n";
  EXPECT_EQ(err, "native_account_api=unavailable path=/api/account/native/login" + reason +
                     "native_account_api=unavailable path=/api/account/native/profile" + reason);
  EXPECT_EQ(client_only.request_count(), 0u);
  // Stronger than the request count: not even part of a request reached the service.
  EXPECT_EQ(client_only.service->received_bytes(), 0u);
}

// The flag separates sign-in from sign-up. Without a usable answer a sign-in has merely not
// reached the service, but a sign-up may already have created the account, so its outcome is
// unknown. A clear refusal gives Other for both.
TEST(AccountApiClient, FailedActionOutcome) {
  struct Row {
    AccountApiError error;
    FailedActionOutcome after_signin;
    FailedActionOutcome after_signup;
  };
  using F = FailedActionOutcome;
  // Two Rejected rows carry the very codes of TemporarilyUnavailable and InvalidResponse and still
  // give Other: the kind of error decides, not its code text.
  const Row rows[] = {
      {TemporarilyUnavailable{}, F::ServiceUnreachable, F::OutcomeUnknown},
      {InvalidResponse{}, F::ServiceUnreachable, F::OutcomeUnknown},
      {Rejected{"bad_credentials", "No.", 401}, F::Other, F::Other},
      {Rejected{"temporarily_unavailable", "x", 503}, F::Other, F::Other},
      {Rejected{"invalid_account_api_response", "x", 400}, F::Other, F::Other},
      {ClientUpdateRequired{}, F::Other, F::Other},
      {InvalidRequest{"request is too large"}, F::Other, F::Other},
      {CredentialStorageUnavailable{}, F::Other, F::Other},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failed_action_outcome(row.error, false), row.after_signin) << row.error.code();
    EXPECT_EQ(failed_action_outcome(row.error, true), row.after_signup) << row.error.code();
  }
}

// InvalidRequest brings its own text and Rejected both its code and its text; the other kinds have
// fixed ones.
TEST(AccountApiClient, ErrorCodesAndTexts) {
  struct Row {
    AccountApiError error;
    const char* code;
    const char* text;
  };
  const Row rows[] = {
      {InvalidBaseUrl{}, "invalid_account_api_base_url", "account service address is invalid"},
      {InvalidClientVersion{}, "invalid_client_version", "installed client version is invalid"},
      {ProtocolVersionUnsupported{}, "protocol_version_unsupported", "client protocol is unsupported"},
      {InvalidRequest{"invalid session target"}, "invalid_request", "invalid session target"},
      {InvalidResponse{}, "invalid_account_api_response", "account service returned an invalid response"},
      {CredentialStorageUnavailable{}, "credential_storage_unavailable", "secure credential storage is unavailable"},
      {TemporarilyUnavailable{}, "temporarily_unavailable", "account service is temporarily unavailable"},
      {ClientUpdateRequired{}, "client_update_required", "client update required"},
      {Rejected{"x_y", "Message.", 409}, "x_y", "Message."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.display(), row.text);
  }
  const NativeAuthenticatedAccount account = *read_account_document<NativeAuthenticatedAccount>(authenticated_json());
  EXPECT_EQ(clone_session_tokens(account),
            (AccountSessionTokens{SecretText(kAccessToken), SecretText(kRefreshToken), "9"}));
  // Only the access token comes from the argument; the other two values are fixed texts.
  EXPECT_EQ(local_session_tokens(SecretText("abc")),
            (AccountSessionTokens{SecretText("abc"), SecretText("local-refresh-token"), "local-client-session"}));
}

}  // namespace
